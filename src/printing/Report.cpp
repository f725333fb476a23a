/*
 * Lays out a report template as pages of placed items in millimetres and paints them to a QPrinter
 * or a PDF file. Report keeps the template, the variables and the functions in its EvalContext.
 * PrepareReport fetches each dataset's rows, taking SQL parameters from report variables of the
 * same name, then hands the template to Layout. Layout walks the bands top to bottom: title and
 * page headers open a page, data bands repeat once per row between group headers and footers,
 * summary bands follow, and page footers close each page. Render then converts millimetres to
 * device pixels at the printer's own resolution. A page height of zero or less means a roll: one
 * page exactly as tall as its content.
 */
#include "printing/Report.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>
#include <sstream>

#include "util/AsciiText.h"
#include "util/Jpeg.h"

namespace sc::report {
namespace {

// Layout is measured at the resolution the PDF is painted at, so wrapped lines break the same way.
constexpr double kDpi = 1200;
// 25.4 mm make an inch, so 10 mm at 1200 dpi is about 472.4 px.
double MmToPx(double mm, double dpi = kDpi) {
    return mm * dpi / 25.4;
}
double PxToMm(double px, double dpi = kDpi) {
    return px * 25.4 / dpi;
}

QFont MakeFont(const std::string& family, double size, bool bold, bool italic) {
    QFont f(QString::fromStdString(family));
    f.setPointSizeF(size);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

// Text always hangs from the top of its box, and anything but Center or Right aligns left.
// Measuring and painting both use these flags, so lines break the same way in both.
int TextFlags(Align align, bool wrap) {
    int flags = Qt::AlignTop;
    flags |= align == Align::Center  ? Qt::AlignHCenter
             : align == Align::Right ? Qt::AlignRight
                                     : Qt::AlignLeft;
    if (wrap) flags |= Qt::TextWordWrap;
    return flags;
}

// Font metrics are taken on an 8x8 image whose dots per metre match kDpi, so they follow that
// resolution and not the screen's.
class Measurer {
public:
    Measurer() : device_(8, 8, QImage::Format_ARGB32) {
        // 1200 / 0.0254 is about 47244.09, which rounds to 47244 dots per metre.
        const int dpm = static_cast<int>(kDpi / 0.0254 + 0.5);
        device_.setDotsPerMeterX(dpm);
        device_.setDotsPerMeterY(dpm);
    }
    // Returns the height in mm that the text needs when wrapped into the item's width. The box is
    // 1e7 px tall so its height never clips the result.
    double TextHeight(const PlacedItem& item) {
        const QFontMetricsF fm(MakeFont(item.font, item.size, item.bold, item.italic), &device_);
        const QRectF box(0, 0, MmToPx(item.w), 1e7);
        const QRectF need =
            fm.boundingRect(box, TextFlags(item.align, item.wrap), QString::fromStdString(item.text));
        return PxToMm(need.height());
    }

private:
    QImage device_;
};

// A band after its objects grew, collapsed and moved down: its final height and the items left to
// place.
struct MeasuredBand {
    double height = 0;
    std::vector<PlacedItem> items;  // y from the band's top, x from the paper's left margin
};

// Reads the whole file and decodes it. An empty path or a file that cannot be opened gives a null
// image, which a collapsing picture treats as absent.
QImage LoadPicture(const std::string& path) {
    if (path.empty()) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return DecodeImage(bytes.str());
}

// Single use: Run writes into out_. y_ is the next free position in mm on the current page, and
// bodyTop_ is where that page's body starts below the title and headers.
class Layout {
public:
    Layout(const ReportTemplate& t, EvalContext& ctx) : t_(t), ctx_(ctx) {}

    // Only Data and Summary bands are placed here, in template order. Title, PageHeader and
    // PageFooter bands come in through NewPage and FinishPage, and group bands through PrintData.
    PreparedReport Run() {
        PreparedReport out;
        out.width = t_.page.width;
        out_ = &out;
        NewPage();
        for (const auto& band : t_.bands) {
            if (band.kind == BandKind::Data)
                PrintData(band);
            else if (band.kind == BandKind::Summary)
                Place(Measure(band));
        }
        FinishPage();
        // A roll ends after its last footer plus the bottom margin, with 10 mm as the least
        // height. A sheet keeps the template's page height.
        if (Roll())
            out.height = std::max(y_ + t_.page.bottom, 10.0);
        else
            out.height = t_.page.height;
        return out;
    }

private:
    bool Roll() const { return t_.page.height <= 0; }

    // Builds each object's item from the current row and variables. It then moves each object down
    // by the growth of the objects above it and stretches the band by the change of its lowest
    // point.
    MeasuredBand Measure(const Band& band) {
        MeasuredBand mb;
        struct Entry {
            const ReportObject* obj;
            PlacedItem item;
            double growth = 0;
            double shift = 0;
        };
        std::vector<Entry> entries;
        for (const auto& obj : band.objects) {
            Entry e{&obj, {}, 0, 0};
            PlacedItem& it = e.item;
            it.kind = obj.kind;
            switch (obj.kind) {
                case ReportObject::Kind::Text: {
                    const auto& t = obj.text;
                    it.x = t.x, it.y = t.y, it.w = t.w, it.h = t.h;
                    it.font = t.font, it.size = t.size, it.bold = t.bold, it.italic = t.italic;
                    it.align = t.align, it.wrap = t.wrap;
                    bool empty = false;
                    it.text = t.text.Render(ctx_, empty);
                    // A collapsing empty text gets height 0 and is dropped later. A wrapped text
                    // grows to the height it needs but never shrinks below its design height, so
                    // growth here is zero or more.
                    if (t.collapse && empty)
                        it.h = 0;
                    else if (t.wrap)
                        it.h = std::max(t.h, measurer_.TextHeight(it));
                    e.growth = it.h - t.h;
                    break;
                }
                case ReportObject::Kind::Line: {
                    const auto& l = obj.line;
                    // For lines, x and y hold the first end and w and h hold the second end, not a
                    // size. Later steps therefore shift h along with y, and w along with x.
                    it.x = l.x1, it.y = l.y1, it.w = l.x2, it.h = l.y2;
                    it.lineWidth = l.width, it.dashed = l.dashed;
                    break;
                }
                case ReportObject::Kind::Picture: {
                    const auto& p = obj.picture;
                    it.x = p.x, it.y = p.y, it.w = p.w, it.h = p.h, it.align = p.align;
                    it.image = LoadPicture(p.source.Render(ctx_));
                    if (p.collapse && it.image.isNull()) {
                        it.h = 0;
                        e.growth = -p.h;
                    }
                    break;
                }
            }
            entries.push_back(std::move(e));
        }
        // What sits below a grown (or collapsed) object moves with it.
        std::vector<std::size_t> order(entries.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        // The stable sort keeps template order among objects with the same top.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return entries[a].obj->Top() < entries[b].obj->Top();
        });
        double designBottom = 0, finalBottom = 0;
        // Example: text A, top 0 and bottom 10, grows by 5, and B has top 12. A's bottom 10 is at
        // or above 12, so aboveDesign is 10 and aboveFinal is 15. B's shift is 5 and B now starts
        // at 17.
        for (std::size_t k = 0; k < order.size(); ++k) {
            Entry& e = entries[order[k]];
            // Keep the gap to the lowest of the objects above, wherever they ended.
            double aboveDesign = -1, aboveFinal = -1;
            for (std::size_t j = 0; j < k; ++j) {
                const Entry& above = entries[order[j]];
                // An object whose design bottom lies below this object's top stands beside it, not
                // above it, and does not push it.
                if (above.obj->Bottom() > e.obj->Top() + 1e-6) continue;
                aboveDesign = std::max(aboveDesign, above.obj->Bottom());
                aboveFinal = std::max(aboveFinal, above.obj->Bottom() + above.shift + above.growth);
            }
            e.shift = aboveDesign < 0 ? 0 : aboveFinal - aboveDesign;
            designBottom = std::max(designBottom, e.obj->Bottom());
            finalBottom = std::max(finalBottom, e.obj->Bottom() + e.shift + e.growth);
        }
        // The band's design height plus the change of its lowest bottom. Example: a 20 mm band
        // whose lowest bottom moves from 18 to 25 becomes 27 mm, with 0 as the least. A band with
        // no objects keeps its design height.
        mb.height = entries.empty() ? band.height : std::max(0.0, band.height + finalBottom - designBottom);
        for (auto& e : entries) {
            e.item.y += e.shift;
            if (e.item.kind == ReportObject::Kind::Line) e.item.h += e.shift;
            e.item.x += t_.page.left;
            if (e.item.kind == ReportObject::Kind::Line) e.item.w += t_.page.left;
            // Collapsed texts and pictures, with height 0 or less, are dropped. Lines are always
            // kept, since their h is an end point.
            if (e.item.kind != ReportObject::Kind::Line && e.item.h <= 0) continue;
            mb.items.push_back(std::move(e.item));
        }
        return mb;
    }

    // Measures the page footers anew on every call, so their expressions are evaluated against the
    // context as it stands then.
    double FooterHeight() {
        double h = 0;
        for (const auto& b : t_.bands)
            if (b.kind == BandKind::PageFooter) h += Measure(b).height;
        return h;
    }

    // Copies a measured band onto the last page at `top`. For lines both ends move.
    void Put(const MeasuredBand& mb, double top) {
        for (auto item : mb.items) {
            item.y += top;
            if (item.kind == ReportObject::Kind::Line) item.h += top;
            out_->pages.back().items.push_back(std::move(item));
        }
    }

    // On a sheet, a band that would run into the footer area starts a new page. A page whose body
    // is still empty takes the band anyway, so a band taller than a page is placed instead of
    // opening empty page after empty page.
    void Place(const MeasuredBand& mb) {
        if (!Roll() && y_ + mb.height > t_.page.height - t_.page.bottom - FooterHeight() &&
            y_ > bodyTop_ + 1e-6) {
            FinishPage();
            NewPage();
        }
        Put(mb, y_);
        y_ += mb.height;
    }

    // ctx_.page is set to the 1-based page number before the headers are measured, so their
    // expressions can show it. The title bands print only on the first page, above the page
    // headers.
    void NewPage() {
        out_->pages.emplace_back();
        ctx_.page = static_cast<int>(out_->pages.size());
        y_ = t_.page.top;
        if (out_->pages.size() == 1)
            for (const auto& b : t_.bands)
                if (b.kind == BandKind::Title) {
                    const MeasuredBand mb = Measure(b);
                    Put(mb, y_);
                    y_ += mb.height;
                }
        for (const auto& b : t_.bands)
            if (b.kind == BandKind::PageHeader) {
                const MeasuredBand mb = Measure(b);
                Put(mb, y_);
                y_ += mb.height;
            }
        bodyTop_ = y_;
    }

    // On a sheet the footers are pinned above the bottom margin. On a roll they follow the
    // content, and y_ moves past them.
    void FinishPage() {
        double at = Roll() ? y_ : t_.page.height - t_.page.bottom - FooterHeight();
        for (const auto& b : t_.bands)
            if (b.kind == BandKind::PageFooter) {
                const MeasuredBand mb = Measure(b);
                Put(mb, at);
                at += mb.height;
            }
        if (Roll()) y_ = at;
    }

    // Dataset names match without regard to ASCII case. The first band of that kind wins.
    const Band* Find(BandKind kind, const std::string& dataset) const {
        for (const auto& b : t_.bands)
            if (b.kind == kind && ToUpperAscii(b.dataset) == ToUpperAscii(dataset)) return &b;
        return nullptr;
    }

    // The group key of every row is evaluated first, so a group's end is known before its header
    // is placed. A group is a run of consecutive rows with equal keys: keys A A B give groups
    // [0,2) and [2,3).
    void PrintData(const Band& data) {
        DatasetState* ds = ctx_.FindDataset(data.dataset);
        const std::size_t n = ds->rows.rows.size();
        const Band* header = Find(BandKind::GroupHeader, data.dataset);
        const Band* footer = Find(BandKind::GroupFooter, data.dataset);
        std::vector<std::string> keys;
        if (header)
            for (std::size_t r = 0; r < n; ++r) {
                ds->current = r;
                keys.push_back(Evaluate(header->condition, ctx_).Text());
            }
        std::size_t groupBegin = 0;
        for (std::size_t r = 0; r < n; ++r) {
            // At a key change, the previous group's footer is placed first, then the new group's
            // header.
            if (header && (r == 0 || keys[r] != keys[r - 1])) {
                if (r > 0 && footer) PrintGroupBand(*footer, *ds, groupBegin, r);
                groupBegin = r;
                std::size_t end = r + 1;
                while (end < n && keys[end] == keys[r]) ++end;
                PrintGroupBand(*header, *ds, r, end);
                ds->inGroup = true;
                ds->groupBegin = r;
                ds->groupEnd = end;
            }
            ds->current = r;
            Place(Measure(data));
        }
        // The last group's footer follows the last row. A dataset with no rows gets no group
        // bands, and it ends outside group mode with row 0 current.
        if (n > 0 && footer) PrintGroupBand(*footer, *ds, groupBegin, n);
        ds->inGroup = false;
        ds->current = 0;
    }

    // Sets the group's range for the band's expressions. A header is evaluated on the group's
    // first row and a footer on its last.
    void PrintGroupBand(const Band& band, DatasetState& ds, std::size_t begin, std::size_t end) {
        ds.inGroup = true;
        ds.groupBegin = begin;
        ds.groupEnd = end;
        ds.current = band.kind == BandKind::GroupFooter ? end - 1 : begin;
        Place(Measure(band));
    }

    const ReportTemplate& t_;
    EvalContext& ctx_;
    Measurer measurer_;
    PreparedReport* out_ = nullptr;
    double y_ = 0, bodyTop_ = 0;
};

// Takes the text before the first '(' and after the last space or tab, with whitespace removed:
// "int  Sum(a, b)" gives "Sum". Without a '(' the whole declaration is used.
std::string FunctionName(const std::string& declaration) {
    std::string s = declaration;
    const auto open = s.find('(');
    s = s.substr(0, open);
    const auto space = s.find_last_of(" \t");
    if (space != std::string::npos) s = s.substr(space + 1);
    s.erase(std::remove_if(s.begin(), s.end(),
                           [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
            s.end());
    return s;
}

}  // namespace

// The text items of all pages in order, one per line. Lines and pictures are left out.
std::string PreparedReport::Text() const {
    std::string out;
    for (const auto& page : pages)
        for (const auto& item : page.items)
            if (item.kind == ReportObject::Kind::Text) out += item.text + "\n";
    return out;
}

void Report::LoadFromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ReportError("Não foi possível abrir o modelo de relatório " + path);
    std::ostringstream data;
    data << in.rdbuf();
    LoadFromText(data.str());
}

// Everything is cleared before parsing, so a failing ParseTemplate leaves the report unloaded.
// Variables and functions set earlier are dropped, so they must be set after loading.
void Report::LoadFromText(const std::string& xml) {
    template_ = {};
    loaded_ = false;
    ctx_ = EvalContext{};
    functionInfo_.clear();
    prepared_ = {};
    template_ = ParseTemplate(xml);
    loaded_ = true;
}

// Names are stored in ASCII upper case, so lookups ignore case. The value is an expression that is
// parsed and evaluated when the report is prepared.
void Report::SetVariable(const std::string& name, const std::string& expression) {
    ctx_.variables[ToUpperAscii(name)] = expression;
}

bool Report::HasVariable(const std::string& name) const {
    return ctx_.variables.count(ToUpperAscii(name)) > 0;
}

std::string Report::Variable(const std::string& name) const {
    auto it = ctx_.variables.find(ToUpperAscii(name));
    return it == ctx_.variables.end() ? std::string() : it->second;
}

// Without an implementation, the function returns an empty Val, so expressions can still name it.
// Adding the same name again replaces the implementation but adds another functionInfo_ entry.
void Report::AddFunction(const std::string& declaration, const std::string& category,
                         const std::string& description, ReportFunction implementation) {
    const std::string name = FunctionName(declaration);
    if (name.empty()) throw ReportError("Declaração de função inválida: " + declaration);
    functionInfo_.push_back({name, declaration, category, description});
    ctx_.functions[ToUpperAscii(name)] = implementation
                                             ? std::move(implementation)
                                             : ReportFunction([](const std::vector<Val>&) { return Val(); });
}

bool Report::HasFunction(const std::string& name) const {
    return ctx_.functions.count(ToUpperAscii(name)) > 0;
}

std::vector<std::string> ParameterNames(const std::string& sql) {
    std::vector<std::string> names;
    auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; };
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            const auto close = sql.find(c, i + 1);
            if (close == std::string::npos) break;
            i = close;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            const auto eol = sql.find('\n', i);
            if (eol == std::string::npos) break;
            i = eol;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            const auto close = sql.find("*/", i + 2);
            if (close == std::string::npos) break;
            i = close + 1;
        } else if (c == ':' && i + 1 < sql.size() && ident(sql[i + 1]) && (i == 0 || !ident(sql[i - 1]))) {
            std::size_t j = i + 1;
            while (j < sql.size() && ident(sql[j])) ++j;
            std::string name = sql.substr(i + 1, j - i - 1);
            if (std::none_of(names.begin(), names.end(),
                             [&](const std::string& n) { return ToUpperAscii(n) == ToUpperAscii(name); }))
                names.push_back(name);
            i = j - 1;
        }
    }
    return names;
}

// prepared_ is emptied first, so a failure leaves nothing to render. Reset clears ctx_.datasets on
// every exit, because the states it points to are freed when this returns.
void Report::PrepareReport(const DataProvider& data) {
    prepared_ = {};
    if (!loaded_) throw ReportError("Nenhum modelo de relatório carregado");
    auto states = std::make_shared<std::vector<DatasetState>>();
    ctx_.datasets = states.get();
    ctx_.page = ctx_.pages = 0;
    struct Reset {
        EvalContext& ctx;
        ~Reset() { ctx.datasets = nullptr; }
    } reset{ctx_};
    for (const auto& def : template_.datasets) {
        db::Params params;
        for (const auto& name : ParameterNames(def.sql)) {
            if (!HasVariable(name))
                throw ReportError("Parâmetro :" + name + " do dataset " + def.name +
                                  " não é uma variável do relatório");
            // The variable's text is parsed as an expression and evaluated now; its value becomes
            // the SQL parameter.
            params.emplace_back(name, Evaluate(ParseExpr(Variable(name)), ctx_).ToDb());
        }
        if (!data) throw ReportError("O relatório não tem conexão para o dataset " + def.name);
        DatasetState st;
        st.name = def.name;
        try {
            st.rows = data(def.sql, params);
        } catch (const std::exception& e) {
            throw ReportError("Erro no dataset " + def.name + ": " + e.what());
        }
        states->push_back(std::move(st));
    }
    PreparedReport result = Layout(template_, ctx_).Run();
    // ctx_.pages stays 0 for a roll or a single page. Only a sheet report of two or more pages is
    // laid out twice.
    if (template_.page.height > 0 && result.pages.size() > 1) {
        // Pages is known only now: lay out again so page footers can show it.
        ctx_.pages = static_cast<int>(result.pages.size());
        result = Layout(template_, ctx_).Run();
    }
    prepared_ = std::move(result);
}

// The page size comes from the prepared width and height in mm. Full page with zero margins makes
// item coordinates count from the paper's edge.
void Report::Render(QPrinter& printer) const {
    if (prepared_.pages.empty()) throw ReportError("O relatório não foi preparado");
    const double w = prepared_.width, h = prepared_.height;
    // QPageSize gets the short side first, and the orientation is set apart. An 80 x 300 mm roll
    // is portrait, and 297 x 210 mm is landscape.
    const bool landscape = w > h;
    const QPageSize size(QSizeF(std::min(w, h), std::max(w, h)), QPageSize::Millimeter, QString(),
                         QPageSize::ExactMatch);
    printer.setFullPage(true);
    printer.setPageLayout(QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                      QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&printer)) throw ReportError("Não foi possível iniciar a impressão");
    // Items are converted at the printer's resolution, not at kDpi.
    const double dpi = printer.resolution();
    for (std::size_t p = 0; p < prepared_.pages.size(); ++p) {
        if (p > 0 && !printer.newPage()) throw ReportError("Não foi possível iniciar uma nova página");
        for (const auto& it : prepared_.pages[p].items) {
            switch (it.kind) {
                case ReportObject::Kind::Text: {
                    painter.setFont(MakeFont(it.font, it.size, it.bold, it.italic));
                    painter.setPen(Qt::black);
                    painter.drawText(
                        QRectF(MmToPx(it.x, dpi), MmToPx(it.y, dpi), MmToPx(it.w, dpi), MmToPx(it.h, dpi)),
                        TextFlags(it.align, it.wrap), QString::fromStdString(it.text));
                    break;
                }
                case ReportObject::Kind::Line: {
                    QPen pen(Qt::black, MmToPx(it.lineWidth, dpi), it.dashed ? Qt::DashLine : Qt::SolidLine);
                    painter.setPen(pen);
                    painter.drawLine(QPointF(MmToPx(it.x, dpi), MmToPx(it.y, dpi)),
                                     QPointF(MmToPx(it.w, dpi), MmToPx(it.h, dpi)));
                    break;
                }
                case ReportObject::Kind::Picture: {
                    if (it.image.isNull()) break;
                    const QRectF box(MmToPx(it.x, dpi), MmToPx(it.y, dpi), MmToPx(it.w, dpi),
                                     MmToPx(it.h, dpi));
                    // The picture is scaled to fit its box without distortion. It sits at the
                    // box's top and is moved right according to its alignment.
                    QSizeF fit = QSizeF(it.image.size()).scaled(box.size(), Qt::KeepAspectRatio);
                    double left = box.left();
                    if (it.align == Align::Center)
                        left += (box.width() - fit.width()) / 2;
                    else if (it.align == Align::Right)
                        left += box.width() - fit.width();
                    painter.drawImage(QRectF(QPointF(left, box.top()), fit), it.image);
                    break;
                }
            }
        }
    }
    if (!painter.end()) throw ReportError("Não foi possível concluir a impressão");
}

// The document name falls back to the template's name. Rendering that leaves no file at `path`
// counts as a failure.
void Report::ExportPdf(const std::string& path, const std::string& title) const {
    // A printer made from no printer info writes PDF and never asks the print system anything.
    QPrinter printer(QPrinterInfo(), QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(path));
    printer.setDocName(QString::fromStdString(title.empty() ? template_.name : title));
    printer.setCreator(QStringLiteral("Servidor Comanda"));
    Render(printer);
    if (!QFileInfo(QString::fromStdString(path)).isFile())
        throw ReportError("Não foi possível gravar o arquivo " + path);
}

// ---------------------------------------------------------------- pictures

QImage DecodeImage(const std::string& bytes) {
    // Bytes starting with FF D8, the JPEG start-of-image marker, go to DecodeJpeg. Anything else
    // is left to Qt's own format detection.
    if (bytes.size() > 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xD8) {
        // Pictures are drawn in colour: a grayscale JPEG is spread over the three channels.
        const QImage image = DecodeJpeg(bytes);
        return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB888);
    }
    return QImage::fromData(QByteArray::fromStdString(bytes));
}

}  // namespace sc::report
