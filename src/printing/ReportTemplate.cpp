/*
 * Parses a report template's XML into a ReportTemplate and rejects anything it does not know, so a
 * bad file fails while it loads rather than while it prints. ParseTemplate reads the <report> root
 * and its <page>, <dataset> and <band> children in one pass; ReadBand and ReadObject read each
 * band and the objects inside it. Every attribute goes through Attributes, which first rejects
 * unknown names and then converts and checks each value. Every error ends in Fail, which adds the
 * XML line to the message. A final pass checks how bands and datasets refer to one another.
 */
#include "printing/ReportTemplate.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <set>

namespace sc::report {
namespace {

// The reader's current line is used, so the message points at the element being read when the
// error was found.
std::string Where(const QXmlStreamReader& xml) {
    return " (linha " + std::to_string(xml.lineNumber()) + ")";
}

// Because this is [[noreturn]], callers such as Flag, AlignValue, ReadObject and ReadBandKind can
// end on a Fail call without a return statement.
[[noreturn]] void Fail(const QXmlStreamReader& xml, const std::string& why) {
    throw ReportError("Modelo de relatório inválido: " + why + Where(xml));
}

// Holds a reference to the reader, so it is only used while the element it was built for is
// current; each use in this file is a local or a temporary.
class Attributes {
public:
    // Attribute names are checked once, here, so a misspelt attribute such as "widht" is an error
    // instead of being silently replaced by its default.
    Attributes(const QXmlStreamReader& xml, std::set<QString> allowed) : xml_(xml), attrs_(xml.attributes()) {
        for (const auto& a : attrs_)
            if (!allowed.count(a.name().toString()))
                Fail(xml, "atributo desconhecido \"" + a.name().toString().toStdString() + "\" em <" +
                              xml.name().toString().toStdString() + ">");
    }
    bool Has(const char* name) const { return attrs_.hasAttribute(QLatin1String(name)); }
    std::string Text(const char* name, const std::string& def = {}) const {
        return Has(name) ? attrs_.value(QLatin1String(name)).toString().toStdString() : def;
    }
    // A decimal comma is accepted: " 2,5 " is trimmed, becomes "2.5" and gives 2.5. Negative
    // values and text that is not a number fail, so every length and size in a template is zero or
    // more.
    double Number(const char* name, double def) const {
        if (!Has(name)) return def;
        QString s = attrs_.value(QLatin1String(name)).toString().trimmed();
        s.replace(',', '.');
        bool ok = false;
        const double v = s.toDouble(&ok);
        if (!ok || v < 0)
            Fail(xml_, std::string("valor inválido em ") + name + "=\"" + s.toStdString() + "\"");
        return v;
    }
    // Only the listed spellings are accepted, in any letter case; an empty value such as bold=""
    // is not among them and fails.
    bool Flag(const char* name, bool def) const {
        if (!Has(name)) return def;
        const QString s = attrs_.value(QLatin1String(name)).toString().trimmed().toLower();
        if (s == "true" || s == "1" || s == "s" || s == "sim") return true;
        if (s == "false" || s == "0" || s == "n" || s == "nao" || s == "não") return false;
        Fail(xml_, std::string("valor inválido em ") + name + "=\"" + s.toStdString() + "\"");
    }
    // A missing align attribute means left; any other value must be spelled exactly, in lower
    // case.
    Align AlignValue(const char* name) const {
        const std::string s = Text(name, "left");
        if (s == "left") return Align::Left;
        if (s == "center") return Align::Center;
        if (s == "right") return Align::Right;
        Fail(xml_, std::string("alinhamento inválido \"") + s + "\"");
    }

private:
    const QXmlStreamReader& xml_;
    QXmlStreamAttributes attrs_;
};

// Turns a parse error in an object's text into a template error that carries the XML line where
// the text sits.
TextTemplate ParseText(const QXmlStreamReader& xml, const std::string& text) {
    try {
        return TextTemplate(text);
    } catch (const ReportError& e) {
        Fail(xml, e.what());
    }
}

ReportObject ReadObject(QXmlStreamReader& xml) {
    ReportObject obj;
    const QString tag = xml.name().toString();
    if (tag == "text") {
        Attributes a(xml,
                     {"x", "y", "w", "h", "font", "size", "bold", "italic", "align", "wrap", "collapse"});
        auto& t = obj.text;
        obj.kind = ReportObject::Kind::Text;
        t.x = a.Number("x", 0);
        t.y = a.Number("y", 0);
        t.w = a.Number("w", 0);
        t.h = a.Number("h", 0);
        t.font = a.Text("font", t.font);
        t.size = a.Number("size", t.size);
        t.bold = a.Flag("bold", false);
        t.italic = a.Flag("italic", false);
        t.align = a.AlignValue("align");
        t.wrap = a.Flag("wrap", false);
        t.collapse = a.Flag("collapse", false);
        // The height may stay 0, but a text object needs a positive width.
        if (t.w <= 0) Fail(xml, "<text> sem largura (w)");
        if (t.size <= 0) Fail(xml, "<text> com tamanho de fonte inválido");
        // ErrorOnUnexpectedElement makes a child element inside <text> a reader error, which the
        // next line turns into a Fail; the text's [expression] parts are parsed only after the
        // whole content is read.
        const std::string content =
            xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement).toStdString();
        if (xml.hasError()) Fail(xml, xml.errorString().toStdString());
        t.text = ParseText(xml, content);
        return obj;
    }
    if (tag == "line") {
        Attributes a(xml, {"x1", "y1", "x2", "y2", "width", "style"});
        auto& l = obj.line;
        obj.kind = ReportObject::Kind::Line;
        l.x1 = a.Number("x1", 0);
        l.y1 = a.Number("y1", 0);
        l.x2 = a.Number("x2", 0);
        l.y2 = a.Number("y2", 0);
        l.width = a.Number("width", l.width);
        const std::string style = a.Text("style", "solid");
        if (style != "solid" && style != "dash") Fail(xml, "estilo de linha inválido \"" + style + "\"");
        l.dashed = style == "dash";
        // A line has no content, so skipCurrentElement moves the reader past its end tag and
        // ignores anything inside it.
        xml.skipCurrentElement();
        return obj;
    }
    if (tag == "picture") {
        Attributes a(xml, {"x", "y", "w", "h", "source", "align", "collapse"});
        auto& p = obj.picture;
        obj.kind = ReportObject::Kind::Picture;
        p.x = a.Number("x", 0);
        p.y = a.Number("y", 0);
        p.w = a.Number("w", 0);
        p.h = a.Number("h", 0);
        p.align = a.AlignValue("align");
        p.collapse = a.Flag("collapse", false);
        if (p.w <= 0 || p.h <= 0) Fail(xml, "<picture> sem largura ou altura");
        // The source is a text template and can be built from expressions; a missing attribute
        // gives an empty template.
        p.source = ParseText(xml, a.Text("source"));
        xml.skipCurrentElement();
        return obj;
    }
    Fail(xml, "elemento desconhecido <" + tag.toStdString() + ">");
}

BandKind ReadBandKind(const QXmlStreamReader& xml, const std::string& type) {
    // Type names are matched exactly, in lower case; an empty or missing type attribute fails as
    // unknown.
    static const std::pair<const char*, BandKind> kinds[] = {{"title", BandKind::Title},
                                                             {"pageheader", BandKind::PageHeader},
                                                             {"groupheader", BandKind::GroupHeader},
                                                             {"data", BandKind::Data},
                                                             {"groupfooter", BandKind::GroupFooter},
                                                             {"summary", BandKind::Summary},
                                                             {"pagefooter", BandKind::PageFooter}};
    for (const auto& [name, kind] : kinds)
        if (type == name) return kind;
    Fail(xml, "tipo de banda desconhecido \"" + type + "\"");
}

Band ReadBand(QXmlStreamReader& xml) {
    Attributes a(xml, {"type", "height", "dataset", "condition"});
    Band band;
    band.kind = ReadBandKind(xml, a.Text("type"));
    band.height = a.Number("height", 0);
    band.dataset = a.Text("dataset");
    // Only data and group bands belong to a dataset; for the other kinds a dataset attribute is an
    // error, not something ignored.
    const bool needsDataset = band.kind == BandKind::Data || band.kind == BandKind::GroupHeader ||
                              band.kind == BandKind::GroupFooter;
    if (needsDataset && band.dataset.empty()) Fail(xml, "banda \"" + a.Text("type") + "\" sem dataset");
    if (!needsDataset && !band.dataset.empty()) Fail(xml, "banda \"" + a.Text("type") + "\" não usa dataset");
    if (band.kind == BandKind::GroupHeader) {
        std::string cond = a.Text("condition");
        // The brackets of a condition written as in a text object are stripped: "[PEDIDO]" is
        // parsed as PEDIDO, while "[]" becomes empty and fails.
        if (cond.size() >= 2 && cond.front() == '[' && cond.back() == ']')
            cond = cond.substr(1, cond.size() - 2);
        if (cond.empty()) Fail(xml, "banda groupheader sem condition");
        try {
            band.condition = ParseExpr(cond);
        } catch (const ReportError& e) {
            Fail(xml, e.what());
        }
    }
    while (xml.readNextStartElement()) band.objects.push_back(ReadObject(xml));
    if (xml.hasError()) Fail(xml, xml.errorString().toStdString());
    return band;
}

}  // namespace

// The default branch covers Picture. A line can run either way, so its top is the smaller y: a
// line from y1=5 to y2=2 gives Top 2 and Bottom 5.
double ReportObject::Top() const {
    switch (kind) {
        case Kind::Text:
            return text.y;
        case Kind::Line:
            return std::min(line.y1, line.y2);
        default:
            return picture.y;
    }
}

double ReportObject::Bottom() const {
    switch (kind) {
        case Kind::Text:
            return text.y + text.h;
        case Kind::Line:
            return std::max(line.y1, line.y2);
        default:
            return picture.y + picture.h;
    }
}

ReportTemplate ParseTemplate(const std::string& data) {
    // Empty or whitespace-only data gets its own message instead of a generic XML error.
    if (data.find_first_not_of(" \t\r\n") == std::string::npos)
        throw ReportError("Modelo de relatório vazio");
    QXmlStreamReader xml(QByteArray::fromStdString(data));
    ReportTemplate rt;
    if (!xml.readNextStartElement()) {
        if (xml.hasError()) Fail(xml, xml.errorString().toStdString());
        Fail(xml, "nenhum elemento <report>");
    }
    if (xml.name() != QLatin1String("report")) Fail(xml, "o elemento raiz deve ser <report>");
    rt.name = Attributes(xml, {"name"}).Text("name");
    bool hasPage = false;
    while (xml.readNextStartElement()) {
        const QString tag = xml.name().toString();
        if (tag == "page") {
            Attributes a(xml, {"width", "height", "left", "right", "top", "bottom"});
            rt.page.width = a.Number("width", rt.page.width);
            rt.page.height = a.Number("height", rt.page.height);
            rt.page.left = a.Number("left", rt.page.left);
            rt.page.right = a.Number("right", rt.page.right);
            rt.page.top = a.Number("top", rt.page.top);
            rt.page.bottom = a.Number("bottom", rt.page.bottom);
            // The printable width after the margins must be at least 5 mm: the defaults give 80 -
            // 2 - 2 = 76. A height of 0 is a roll and skips the height check.
            if (rt.page.width - rt.page.left - rt.page.right < 5) Fail(xml, "largura de papel insuficiente");
            if (rt.page.height > 0 && rt.page.height - rt.page.top - rt.page.bottom < 10)
                Fail(xml, "altura de papel insuficiente");
            hasPage = true;
            xml.skipCurrentElement();
        } else if (tag == "dataset") {
            DatasetDef ds;
            ds.name = Attributes(xml, {"name"}).Text("name");
            if (ds.name.empty()) Fail(xml, "<dataset> sem nome");
            // Dataset names are compared ignoring letter case, the same way the band checks below
            // look datasets up.
            for (const auto& other : rt.datasets)
                if (QString::fromStdString(other.name)
                        .compare(QString::fromStdString(ds.name), Qt::CaseInsensitive) == 0)
                    Fail(xml, "dataset repetido \"" + ds.name + "\"");
            // The statement is the element's trimmed text; a child element inside <dataset> is a
            // reader error.
            ds.sql = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement).trimmed().toStdString();
            if (xml.hasError()) Fail(xml, xml.errorString().toStdString());
            if (ds.sql.empty()) Fail(xml, "dataset \"" + ds.name + "\" sem consulta");
            rt.datasets.push_back(std::move(ds));
        } else if (tag == "band") {
            rt.bands.push_back(ReadBand(xml));
        } else {
            Fail(xml, "elemento desconhecido <" + tag.toStdString() + ">");
        }
    }
    if (xml.hasError()) Fail(xml, xml.errorString().toStdString());
    (void)hasPage;  // a template without <page> prints on an 80 mm roll

    // The cross-checks run only after every element is read, so a band may come before the dataset
    // it names.
    auto known = [&](const std::string& name) {
        return std::any_of(rt.datasets.begin(), rt.datasets.end(), [&](const DatasetDef& d) {
            return QString::fromStdString(d.name).compare(QString::fromStdString(name),
                                                          Qt::CaseInsensitive) == 0;
        });
    };
    auto count = [&](BandKind kind, const std::string& dataset) {
        return std::count_if(rt.bands.begin(), rt.bands.end(), [&](const Band& b) {
            return b.kind == kind && QString::fromStdString(b.dataset).compare(
                                         QString::fromStdString(dataset), Qt::CaseInsensitive) == 0;
        });
    };
    if (rt.bands.empty()) throw ReportError("Modelo de relatório inválido: nenhuma banda");
    // Each rule is checked from every band of the dataset, so the first band that breaks a rule
    // raises the error. For example, two data bands for "itens" fail on the first of them, and a
    // groupfooter for "itens" with no groupheader fails even when a data band exists.
    for (const auto& b : rt.bands) {
        if (b.dataset.empty()) continue;
        if (!known(b.dataset))
            throw ReportError("Modelo de relatório inválido: dataset desconhecido \"" + b.dataset + "\"");
        if (b.kind != BandKind::Data && count(BandKind::Data, b.dataset) == 0)
            throw ReportError("Modelo de relatório inválido: banda de grupo sem banda data do dataset \"" +
                              b.dataset + "\"");
        if ((b.kind == BandKind::GroupHeader || b.kind == BandKind::GroupFooter ||
             b.kind == BandKind::Data) &&
            count(b.kind, b.dataset) > 1)
            throw ReportError(
                "Modelo de relatório inválido: mais de uma banda do mesmo tipo para o dataset \"" +
                b.dataset + "\"");
        if (b.kind == BandKind::GroupFooter && count(BandKind::GroupHeader, b.dataset) == 0)
            throw ReportError("Modelo de relatório inválido: groupfooter sem groupheader do dataset \"" +
                              b.dataset + "\"");
    }
    return rt;
}

}  // namespace sc::report
