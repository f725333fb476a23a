#pragma once

#include <QImage>
#include <string>
#include <vector>

#include "printing/ReportExpr.h"
#include "printing/ReportTemplate.h"

class QPrinter;

namespace sc::report {

// One thing placed on a prepared page; coordinates in millimetres from the paper's top left corner.
struct PlacedItem {
    ReportObject::Kind kind = ReportObject::Kind::Text;
    double x = 0, y = 0, w = 0, h = 0;  // text and picture box; line: from (x, y) to (w, h)
    std::string text;
    std::string font;
    double size = 9;
    bool bold = false, italic = false, wrap = false;
    Align align = Align::Left;
    double lineWidth = 0.2;
    bool dashed = false;
    QImage image;
};

struct PreparedPage {
    std::vector<PlacedItem> items;
};

struct PreparedReport {
    double width = 0, height = 0;  // paper size of every page
    std::vector<PreparedPage> pages;
    // The texts of every page in reading order, one line per text object (tests, logs).
    std::string Text() const;
};

// What the print needs besides the report: the print dialog switch, the printer and the copies.
struct PrintOptions {
    bool showDialog = false;
    std::string printer;
    int copies = 1;
};

// The report object: a template with its variables and functions, prepared into pages and rendered
// with QPainter. Not thread-safe: the process prints one report at a time.
class Report {
public:
    // Loading clears whatever the report held: template, variables, functions, prepared pages.
    void LoadFromFile(const std::string& path);  // throws ReportError
    void LoadFromText(const std::string& xml);   // throws ReportError
    bool Loaded() const { return loaded_; }

    // A variable holds an expression: a text value is passed as a quoted literal ('O''Neil').
    void SetVariable(const std::string& name, const std::string& expression);
    bool HasVariable(const std::string& name) const;
    std::string Variable(const std::string& name) const;

    // Registers a function for the template's expressions by its declaration,
    // "function valorPorExtenso(Vlr: Real): string". Without an implementation it gives nothing.
    void AddFunction(const std::string& declaration, const std::string& category,
                     const std::string& description, ReportFunction implementation = {});
    bool HasFunction(const std::string& name) const;

    // Runs the template's datasets through the provider and lays the pages out, discarding what
    // was prepared before.
    void PrepareReport(const DataProvider& data);  // throws ReportError
    const PreparedReport& Prepared() const { return prepared_; }

    // Paints the prepared pages on a printer (its page size is set from the template).
    void Render(QPrinter& printer) const;  // throws ReportError
    void ExportPdf(const std::string& path, const std::string& title = {}) const;

    PrintOptions& Options() { return options_; }
    const ReportTemplate& Template() const { return template_; }

private:
    ReportTemplate template_;
    bool loaded_ = false;
    EvalContext ctx_;
    struct FunctionInfo {
        std::string name, declaration, category, description;
    };
    std::vector<FunctionInfo> functionInfo_;
    PreparedReport prepared_;
    PrintOptions options_;
};

// The datasets' parameter names in a statement: ":NAME" outside quotes and comments, each once.
std::vector<std::string> ParameterNames(const std::string& sql);

// Decodes an image file's bytes: JPEG data through libjpeg whatever the file's name, other
// formats through Qt. A null image when the bytes are no picture.
QImage DecodeImage(const std::string& bytes);

}  // namespace sc::report
