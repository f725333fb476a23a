#pragma once

#include <string>
#include <vector>

#include "printing/ReportExpr.h"

namespace sc::report {

// A report template as read from its XML file (the format is described in printing/README.md).
// Every length is in millimetres, every font size in points.

struct PageSetup {
    double width = 80;  // paper width
    double height = 0;  // 0: a roll, one page as long as the content
    double left = 2, right = 2, top = 2, bottom = 2;
};

enum class Align { Left, Center, Right };

struct TextObject {
    double x = 0, y = 0, w = 0, h = 0;
    std::string font = "DejaVu Sans";
    double size = 9;
    bool bold = false, italic = false;
    Align align = Align::Left;
    bool wrap = false;
    bool collapse = false;  // no room when its expressions all come out empty: what is below moves up
    TextTemplate text;
};

struct LineObject {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    double width = 0.2;
    bool dashed = false;
};

struct PictureObject {
    double x = 0, y = 0, w = 0, h = 0;
    TextTemplate source;  // a file path; empty: nothing is drawn
    Align align = Align::Left;
    bool collapse = false;  // no picture: takes no room
};

struct ReportObject {
    enum class Kind { Text, Line, Picture } kind = Kind::Text;
    TextObject text;
    LineObject line;
    PictureObject picture;
    double Top() const;
    double Bottom() const;
};

enum class BandKind { Title, PageHeader, GroupHeader, Data, GroupFooter, Summary, PageFooter };

struct Band {
    BandKind kind = BandKind::Data;
    double height = 0;
    std::string dataset;  // data, group header and group footer bands
    ExprPtr condition;    // group header: a new group starts when its value changes
    std::vector<ReportObject> objects;
};

struct DatasetDef {
    std::string name;
    std::string sql;
};

struct ReportTemplate {
    std::string name;
    PageSetup page;
    std::vector<DatasetDef> datasets;
    std::vector<Band> bands;  // in the file's order
};

// Throws ReportError with a text that says what is wrong and where.
ReportTemplate ParseTemplate(const std::string& xml);

}  // namespace sc::report
