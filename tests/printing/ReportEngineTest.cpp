/*
 * Drives the report engine end to end. Templates are loaded from XML text, variables are set as
 * expression strings, and datasets come from a provider callback instead of a database.
 * PrepareReport lays out pages that are checked in memory (items, positions, sizes) and, after
 * ExportPdf, read back as text with poppler's tools. Parameterised suites render expressions
 * against a fixed three-row dataset and expect a ReportError with a given text from damaged
 * templates. The remaining tests cover dataset errors, SQL parameter scanning, what loading
 * resets, and that every shipped template parses.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <regex>

#include "PrintSupport.h"
#include "printing/Report.h"

namespace sc::report {
namespace {

using sc::testing::PdfPages;
using sc::testing::PdfText;
using sc::testing::Table;

// Positions of the needles in the haystack, in the given order; fails when one is missing or out of order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& needles) {
    // Each search starts past the previous match, so a needle that appears only before an earlier
    // one counts as missing. ASSERT_NE in this void helper only returns from the helper; the
    // calling test carries on.
    std::size_t at = 0;
    for (const auto& n : needles) {
        const auto found = text.find(n, at);
        ASSERT_NE(found, std::string::npos) << "\"" << n << "\" missing (or out of order) in:\n" << text;
        at = found + n.size();
    }
}

// An 80 mm roll with height 0, which the first test expects to come out as one page as tall as its
// content; the itens rows are grouped by SETOR, and both datasets take :ID.
const char* kTicket = R"(<?xml version="1.0" encoding="UTF-8"?>
<report name="Fechamento">
  <page width="80" height="0" left="3" right="3" top="2" bottom="2"/>
  <dataset name="pedido">select PEV_ID, PEV_MESA from TB_PEDIDO_VENDA where PEV_ID = :ID</dataset>
  <dataset name="itens">select SETOR, NOME, QTD, TOTAL from ITENS where PEDIDO = :ID</dataset>
  <band type="title" height="6">
    <text x="0" y="0" w="74" h="5" size="11" bold="true" align="center">[NomeFantasia]</text>
  </band>
  <band type="pageheader" height="5">
    <text x="0" y="0" w="74" h="4">Pedido [pedido.PEV_ID] Mesa [pedido.PEV_MESA]</text>
  </band>
  <band type="groupheader" dataset="itens" condition="[itens.SETOR]" height="5">
    <text x="0" y="0" w="74" h="4" bold="true">Setor [itens.SETOR] ([COUNT(itens)] itens)</text>
  </band>
  <band type="data" dataset="itens" height="4">
    <text x="0" y="0" w="10" h="4">[FormatFloat('0', itens.QTD)]x</text>
    <text x="10" y="0" w="44" h="4">[itens.NOME]</text>
    <text x="54" y="0" w="20" h="4" align="right">[FormatFloat('#,##0.00', itens.TOTAL)]</text>
  </band>
  <band type="groupfooter" dataset="itens" height="5">
    <text x="0" y="0" w="74" h="4" align="right">Subtotal [FormatFloat('#,##0.00', SUM(itens.TOTAL))]</text>
  </band>
  <band type="summary" height="6">
    <line x1="0" y1="0.5" x2="74" y2="0.5" width="0.3" style="dash"/>
    <text x="0" y="1" w="74" h="4" bold="true">TOTAL [FormatFloat('R$ #,##0.00', SUM(itens.TOTAL))]</text>
  </band>
  <band type="pagefooter" height="5">
    <text x="0" y="0" w="74" h="4" align="center">Obrigado pela preferencia</text>
  </band>
</report>)";

DataProvider TicketData() {
    // Each call checks that exactly one parameter, ID, arrives with value 42; both datasets of
    // kTicket use :ID, so this runs once per dataset.
    return [](const std::string& sql, const db::Params& params) {
        EXPECT_EQ(params.size(), 1u);
        EXPECT_EQ(params[0].first, "ID");
        EXPECT_EQ(params[0].second, db::Value(42));
        // The dataset is told apart only by its SQL text: the order query names TB_PEDIDO_VENDA,
        // and any other query gets the items.
        if (sql.find("TB_PEDIDO_VENDA") != std::string::npos)
            return Table({"PEV_ID", "PEV_MESA"}, {{42, "7"}});
        // The totals behind the expected text: BAR 15 + 4.5 = 19,50, COZINHA 1.289,90, grand total
        // 1.309,40.
        return Table({"SETOR", "NOME", "QTD", "TOTAL"}, {{"BAR", "Suco de laranja", 2.0, 15.0},
                                                         {"BAR", "Agua com gas", 1.0, 4.5},
                                                         {"COZINHA", "File a parmegiana", 1.0, 1289.9}});
    };
}

// Every band kind on an 80 mm roll: title, page header, group header and footer around the rows of a
// dataset, summary with a sum over all rows, page footer; read back from the PDF.
TEST(ReportEngine, EveryBandKindOnARollComesOutInOrder) {
    QTemporaryDir dir;
    Report r;
    r.LoadFromText(kTicket);
    // Variable values are expressions, so the text is a quoted literal whose doubled quote renders
    // as one: Cantina D'Italia.
    r.SetVariable("NomeFantasia", "'Cantina D''Italia'");
    r.SetVariable("ID", "'42'");
    r.PrepareReport(TicketData());
    ASSERT_EQ(r.Prepared().pages.size(), 1u);
    const std::string pdf = dir.filePath("t.pdf").toStdString();
    r.ExportPdf(pdf);
    EXPECT_EQ(PdfPages(pdf), 1);
    const std::string text = PdfText(pdf);
    ExpectInOrder(text, {"Cantina D'Italia", "Pedido 42 Mesa 7", "Setor BAR (2 itens)", "2x",
                         "Suco de laranja", "15,00", "1x", "Agua com gas", "4,50", "Subtotal 19,50",
                         "Setor COZINHA (1 itens)", "File a parmegiana", "1.289,90", "Subtotal 1.289,90",
                         "TOTAL R$ 1.309,40", "Obrigado pela preferencia"});
    // A roll is one page as long as its content, 80 mm wide.
    EXPECT_NEAR(r.Prepared().width, 80.0, 1e-9);
    // From the top margin 2, then title 6 and page header 5. Two groups each add header 5 and
    // footer 5, and the three rows add 4 each (2*(5+4+5)+4 = 32). Then summary 6, page footer 5
    // and bottom margin 2, 58 mm in all.
    EXPECT_NEAR(r.Prepared().height, 2 + 6 + 5 + 2 * (5 + 4 + 5) + 4 + 6 + 5 + 2, 1e-6);
}

TEST(ReportEngine, MasterBandOverAnEmptyDatasetPrintsNoRowsNorGroups) {
    Report r;
    r.LoadFromText(kTicket);
    // Here ID is an unquoted numeric expression.
    r.SetVariable("ID", "42");
    r.PrepareReport([](const std::string& sql, const db::Params&) {
        if (sql.find("TB_PEDIDO_VENDA") != std::string::npos) return Table({"PEV_ID", "PEV_MESA"}, {});
        return Table({"SETOR", "NOME", "QTD", "TOTAL"}, {});
    });
    const std::string text = r.Prepared().Text();
    EXPECT_EQ(text.find("Setor"), std::string::npos);
    EXPECT_EQ(text.find("Subtotal"), std::string::npos);
    // Two spaces between the labels: with no order row both fields render empty.
    EXPECT_NE(text.find("Pedido  Mesa "), std::string::npos) << text;
    // SUM over no rows gives 0, so the summary band still prints with a zero total.
    EXPECT_NE(text.find("TOTAL R$ 0,00"), std::string::npos) << text;
}

// A long product name wraps inside the roll's width; the note below it moves down with it.
TEST(ReportEngine, WordWrapAtRollWidthPushesWhatIsBelow) {
    // The usable width is 58 - 2 - 2 = 54 mm, matching every text's w; the note has
    // collapse="true" and the end marker sits at y 9.
    const char* xml = R"(<report>
      <page width="58" left="2" right="2"/>
      <dataset name="i">select NOME, OBS from X</dataset>
      <band type="data" dataset="i" height="10">
        <text x="0" y="0" w="54" h="5" size="10" wrap="true">[i.NOME]</text>
        <text x="0" y="5" w="54" h="4" size="8" collapse="true">Obs: [i.OBS]</text>
        <text x="0" y="9" w="54" h="1" size="2">fim</text>
      </band>
    </report>)";
    const std::string longName =
        "Picanha grelhada na brasa com farofa de bacon arroz biro biro feijao tropeiro e vinagrete da casa";
    Report r;
    r.LoadFromText(xml);
    r.PrepareReport([&](const std::string&, const db::Params&) {
        return Table({"NOME", "OBS"}, {{longName, "sem cebola"}, {"Coca-Cola", ""}});
    });
    const auto& items = r.Prepared().pages.at(0).items;
    // Three items for the first row (name, note, end) and two for the second, whose empty note
    // collapses.
    ASSERT_EQ(items.size(), 5u);  // the empty note takes no room and is not placed
    const auto& name = items[0];
    const auto& note = items[1];
    EXPECT_GT(name.h, 10.0);  // several lines
    // The wrapped name grows past its 5 mm, and the note is placed directly below it rather than
    // at its template y of 5.
    EXPECT_NEAR(note.y, name.y + name.h, 1e-6);
    // Second row: no note, so its end marker sits right below the name.
    const auto& name2 = items[3];
    const auto& end2 = items[4];
    // With the note collapsed, the end marker moves up from its template y of 9 to just below the
    // 5 mm name.
    EXPECT_NEAR(end2.y, name2.y + 5, 1e-6);

    QTemporaryDir dir;
    const std::string pdf = dir.filePath("w.pdf").toStdString();
    r.ExportPdf(pdf);
    const std::string text = PdfText(pdf);
    // Every word arrives, over more than one line, and the note comes after the whole name.
    std::string flat = std::regex_replace(text, std::regex("\\s+"), " ");
    EXPECT_NE(flat.find(longName), std::string::npos) << text;
    // At least two newlines before the note show the name was laid out over several lines in the
    // PDF.
    EXPECT_GE(std::count(text.begin(), text.begin() + static_cast<long>(text.find("sem cebola")), '\n'), 2)
        << text;
    ExpectInOrder(text, {"vinagrete da casa", "Obs: sem cebola", "Coca-Cola"});
    // No "Obs:" after Coca-Cola: the collapsed note left no label behind.
    EXPECT_EQ(text.find("Obs:", text.find("Coca-Cola")), std::string::npos);
}

TEST(ReportEngine, LogoPictureIsDrawnFromAJpegFileWhateverItsName) {
    QTemporaryDir dir;
    // The name says .bmp but the bytes are JPEG, so the picture must be recognised by its content.
    const std::string logo = dir.filePath("LogoTemp.bmp").toStdString();  // JPEG data under a .bmp name
    sc::testing::WriteFile(logo, sc::testing::MakeJpeg(120, 60));
    const char* xml = R"(<report>
      <band type="title" height="22">
        <picture x="0" y="0" w="40" h="20" align="center" source="[Logomarca]"/>
        <text x="0" y="20" w="70" h="4">Logo acima</text>
      </band>
    </report>)";
    Report r;
    r.LoadFromText(xml);
    // QuotedLiteral turns the path into a string-literal expression, as SetVariable expects
    // expressions.
    r.SetVariable("Logomarca", sc::report::QuotedLiteral(logo));
    // An empty provider: this template has no datasets to fetch.
    r.PrepareReport({});
    ASSERT_EQ(r.Prepared().pages[0].items.size(), 2u);
    const QImage& img = r.Prepared().pages[0].items[0].image;
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), 120);
    EXPECT_EQ(img.height(), 60);

    const std::string pdf = dir.filePath("logo.pdf").toStdString();
    r.ExportPdf(pdf);
    QProcess images;
    images.start("pdfimages", {"-list", QString::fromStdString(pdf)});
    ASSERT_TRUE(images.waitForFinished(30000));
    const std::string list = images.readAllStandardOutput().toStdString();
    // pdfimages -list prints each embedded image's width as a column, so " 120 " shows the picture
    // went into the PDF at its own size.
    EXPECT_NE(list.find(" 120 "), std::string::npos) << list;

    // Without the variable (a company without a logo) the ticket still prints, without a picture.
    Report none;
    none.LoadFromText(xml);
    none.PrepareReport({});
    // An unset variable renders empty, which leaves a null image and no error.
    EXPECT_TRUE(none.Prepared().pages[0].items[0].image.isNull());
    none.ExportPdf(dir.filePath("nologo.pdf").toStdString());
    EXPECT_NE(PdfText(dir.filePath("nologo.pdf").toStdString()).find("Logo acima"), std::string::npos);
}

// On A4, rows that do not fit go to the next page, each page with its header and its footer.
TEST(ReportEngine, A4PagesBreakWithHeaderAndFooterOnEveryPage) {
    const char* xml = R"(<report>
      <page width="210" height="297" left="10" right="10" top="10" bottom="10"/>
      <dataset name="d">select N from X</dataset>
      <band type="pageheader" height="8"><text x="0" y="0" w="190" h="6" bold="true">Relatorio de vendas</text></band>
      <band type="data" dataset="d" height="10"><text x="0" y="0" w="190" h="8">Linha [d.N]</text></band>
      <band type="pagefooter" height="8"><text x="0" y="0" w="190" h="6" align="right">Pagina [Page] de [Pages]</text></band>
    </report>)";
    std::vector<std::vector<db::Value>> rows;
    // 60 rows at 26 a page split 26, 26, 8, hence three pages.
    for (int i = 1; i <= 60; ++i) rows.push_back({i});
    Report r;
    r.LoadFromText(xml);
    r.PrepareReport([&](const std::string&, const db::Params&) { return Table({"N"}, rows); });
    // 297 - 20 margins - 8 header - 8 footer = 261 mm: 26 rows a page.
    ASSERT_EQ(r.Prepared().pages.size(), 3u);
    QTemporaryDir dir;
    const std::string pdf = dir.filePath("a4.pdf").toStdString();
    r.ExportPdf(pdf);
    EXPECT_EQ(PdfPages(pdf), 3);
    const std::string text = PdfText(pdf);
    ExpectInOrder(text,
                  {"Relatorio de vendas", "Linha 1\n", "Linha 26", "Pagina 1 de 3", "Relatorio de vendas",
                   "Linha 27", "Pagina 2 de 3", "Relatorio de vendas", "Linha 60", "Pagina 3 de 3"});
}

struct ExprCase {
    const char* name;
    const char* expr;
    const char* expected;
};

class ReportExpressions : public ::testing::TestWithParam<ExprCase> {};

TEST_P(ReportExpressions, EvaluateToTheirText) {
    const auto& c = GetParam();
    // One dataset, named as the expressions refer to it; the expected texts show field references
    // read its first row.
    std::vector<DatasetState> datasets(1);
    datasets[0].name = "itens";
    datasets[0].rows = Table({"QTD", "VALOR", "NOME", "DATA", "NADA"},
                             {{2, 10.5, "X-Burguer", db::Timestamp{{2024, 3, 9}, {7, 5, 3, 0}}, nullptr},
                              {1, 4.25, "Suco", nullptr, nullptr},
                              {3, 0.333, "Cafe", nullptr, nullptr}});
    EvalContext ctx;
    ctx.datasets = &datasets;
    // The doubled quote renders as one; DOBRO refers to another variable, so variables are
    // evaluated as expressions when used.
    ctx.variables["EMPRESA"] = "'O''Neil Bar'";
    ctx.variables["ID"] = "'15'";
    ctx.variables["DOBRO"] = "ID * 2";
    // Registered in upper case but called as valorPorExtenso in the cases, so function lookup
    // ignores case.
    ctx.functions["VALORPOREXTENSO"] = [](const std::vector<Val>& a) {
        return Val("extenso de " + a.at(0).Text());
    };
    EXPECT_EQ(TextTemplate(c.expr).Render(ctx), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportExpressions,
    ::testing::Values(ExprCase{"quoted variable", "[EMPRESA]", "O'Neil Bar"},
                      ExprCase{"variable arithmetic", "[DOBRO]", "30"},
                      ExprCase{"field of the current row", "[itens.NOME] x[itens.QTD]", "X-Burguer x2"},
                      ExprCase{"field case-insensitive", "[ITENS.nome]", "X-Burguer"},
                      ExprCase{"decimal default", "[itens.VALOR]", "10,5"},
                      ExprCase{"sum over the dataset", "[SUM(itens.QTD * itens.VALOR)]", "26,249"},
                      ExprCase{"count", "[COUNT(itens)]", "3"},
                      ExprCase{"money", "[FormatFloat('#,##0.00', 1234567.891)]", "1.234.567,89"},
                      ExprCase{"half cent rounds up", "[FormatFloat('0.00', 2.675)]", "2,68"},
                      ExprCase{"negative", "[FormatFloat('#,##0.00', -1500)]", "-1.500,00"},
                      ExprCase{"optional decimals", "[FormatFloat('0.##', 3.5)]", "3,5"},
                      ExprCase{"prefix", "[FormatFloat('R$ 0.00', 0)]", "R$ 0,00"},
                      ExprCase{"date and time", "[FormatDateTime('dd/mm/yyyy hh:nn', itens.DATA)]",
                               "09/03/2024 07:05"},
                      ExprCase{"timestamp default", "[itens.DATA]", "09/03/2024 07:05:03"},
                      ExprCase{"concatenation", "['Mesa ' + ID]", "Mesa 15"},
                      ExprCase{"registered function", "[valorPorExtenso(itens.VALOR)]", "extenso de 10,5"},
                      ExprCase{"unset variable is empty", "<[Logomarca]>", "<>"},
                      ExprCase{"null formats as nothing", "<[FormatFloat('0.00', itens.NADA)]>", "<>"},
                      ExprCase{"bracket in a literal", "['[a]']", "[a]"},
                      ExprCase{"division by zero", "[10 / 0]", "0"}),
    [](const auto& info) {
        // Same sanitising as for the other parameterised suites: every non-alphanumeric character
        // becomes '_'.
        std::string n = info.param.name;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

struct BadTemplate {
    const char* name;
    const char* xml;
    const char* message;  // part of the error text
};

class ReportBadTemplates : public ::testing::TestWithParam<BadTemplate> {};

// A damaged template fails with a text for the warning box; nothing crashes.
TEST_P(ReportBadTemplates, FailWithAClearMessage) {
    const auto& c = GetParam();
    Report r;
    try {
        r.LoadFromText(c.xml);
        // Set for every case but used only by the self-referencing one. Because it is set after
        // LoadFromText, loading does not clear it.
        r.SetVariable("Loop", "Loop + 1");
        // The provider returns one row with column A whatever the query, so dataset errors come
        // from the template, not the data.
        r.PrepareReport([](const std::string&, const db::Params&) { return Table({"A"}, {{1}}); });
        // Reached only when nothing threw. An exception other than ReportError is not caught here
        // and fails the test through gtest.
        FAIL() << c.name << ": no error";
    } catch (const ReportError& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
}

// Each message is a fragment of the error text, often the offending name itself, such as "hieght",
// "<box>" or ":NADA".
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportBadTemplates,
    ::testing::Values(
        BadTemplate{"empty", "", "Modelo de relatório vazio"},
        BadTemplate{"blank", "  \r\n ", "Modelo de relatório vazio"},
        BadTemplate{"not xml", "PK\x03\x04 binary junk", "Modelo de relatório inválido"},
        BadTemplate{"truncated", "<report><band type=\"title\" height=\"5\"><text w=\"5\">x",
                    "Modelo de relatório inválido"},
        BadTemplate{"wrong root", "<relatorio/>", "<report>"},
        BadTemplate{"no bands", "<report><page width=\"80\"/></report>", "nenhuma banda"},
        BadTemplate{"unknown band", "<report><band type=\"detail\"/></report>", "tipo de banda desconhecido"},
        BadTemplate{"unknown element", "<report><band type=\"title\"><box/></band></report>", "<box>"},
        BadTemplate{"unknown attribute", "<report><band type=\"title\" hieght=\"3\"/></report>", "hieght"},
        BadTemplate{"bad number", "<report><band type=\"title\" height=\"abc\"/></report>", "height"},
        BadTemplate{"data band without dataset", "<report><band type=\"data\"/></report>", "sem dataset"},
        BadTemplate{"unknown dataset", "<report><band type=\"data\" dataset=\"x\"/></report>",
                    "dataset desconhecido"},
        BadTemplate{"unclosed bracket",
                    "<report><band type=\"title\"><text w=\"9\">[ID</text></band></report>", "sem ']'"},
        BadTemplate{"bad expression",
                    "<report><band type=\"title\"><text w=\"9\">[1 +]</text></band></report>",
                    "Erro na expressão"},
        BadTemplate{"unknown field",
                    "<report><dataset name=\"d\">select A from T</dataset><band type=\"data\" dataset=\"d\">"
                    "<text w=\"9\">[d.B]</text></band></report>",
                    "Campo desconhecido: d.B"},
        BadTemplate{"unknown parameter",
                    "<report><dataset name=\"d\">select A from T where A = :NADA</dataset>"
                    "<band type=\"data\" dataset=\"d\"/></report>",
                    ":NADA"},
        BadTemplate{"unknown function",
                    "<report><band type=\"title\"><text w=\"9\">[Foo(1)]</text></band></report>",
                    "Função desconhecida: Foo"},
        BadTemplate{"self-referencing variable",
                    "<report><band type=\"title\"><text w=\"9\">[Loop]</text></band></report>", "circular"}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(ReportEngine, DatasetFailureNamesTheDataset) {
    Report r;
    r.LoadFromText(kTicket);
    r.SetVariable("ID", "1");
    try {
        r.PrepareReport([](const std::string&, const db::Params&) -> DataTable {
            // The provider's DbError comes back as a ReportError naming the failing dataset;
            // pedido is the one expected to fail here.
            throw db::DbError("Column unknown PEV_MESAX");
        });
        FAIL();
    } catch (const ReportError& e) {
        EXPECT_STREQ(e.what(), "Erro no dataset pedido: Column unknown PEV_MESAX");
    }
}

TEST(ReportEngine, ParameterNamesSkipQuotesAndComments) {
    EXPECT_EQ(
        ParameterNames("select ':X', \"A:B\" from t -- :C\n where a = :ID and b = :id2 /* :D */ and c = :ID"),
        (std::vector<std::string>{"ID", "id2"}));
    // The colon inside a quoted time literal is not a parameter, so the list is empty.
    EXPECT_EQ(ParameterNames("select cast('10:30' as time) from rdb$database"), std::vector<std::string>{});
}

TEST(ReportEngine, LoadingClearsVariablesAndFunctions) {
    Report r;
    r.LoadFromText(kTicket);
    r.SetVariable("ID", "1");
    r.AddFunction("function valorPorExtenso(Vlr: Real): string", "Minhas Funções",
                  "Retorna valor por extenso");
    // Lookups ignore case: "id" finds the variable set as "ID".
    EXPECT_TRUE(r.HasVariable("id"));
    EXPECT_TRUE(r.HasFunction("VALORPOREXTENSO"));
    // Loading the same template again drops the variable and the function added after the first
    // load.
    r.LoadFromText(kTicket);
    EXPECT_FALSE(r.HasVariable("ID"));
    EXPECT_FALSE(r.HasFunction("valorPorExtenso"));
}

}  // namespace
}  // namespace sc::report

namespace sc::report {
namespace {

// The templates the demo database and the ticket tests use are well formed.
TEST(ReportEngine, ShippedTemplatesParse) {
    const auto dir = std::filesystem::path(SC_TEMPLATES_DIR);
    int count = 0;
    // Only .xml files in the folder count.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".xml") continue;
        ++count;
        Report r;
        EXPECT_NO_THROW(r.LoadFromFile(entry.path().string())) << entry.path();
        EXPECT_FALSE(r.Template().name.empty()) << entry.path();
    }
    // Exactly four templates are expected, so adding or removing one means changing this count.
    EXPECT_EQ(count, 4);
}

}  // namespace
}  // namespace sc::report
