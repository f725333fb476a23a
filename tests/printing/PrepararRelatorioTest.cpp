/*
 * Tests PrepararRelatorio, which fetches a report template by code from the database into a cache
 * file beside the executable, sets company and id variables on DMGeradorRelatorios().rptPreview,
 * and submits the rendered PDF to the installed printer system. It returns a ResultadoImpressao:
 * estado is Impresso, NadaAImprimir or Falhou, with the reason in erro. Failures come back in that
 * result rather than as a message box, while an unreachable database throws. PrintDb supplies the
 * database, fake printers whose default is "Caixa", and the executable folder; CapturedMessages
 * records boxes, notices and log lines.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <thread>

#include "PrintDb.h"
#include "PrintSupport.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "printing/GeradorRelatorio.h"

namespace sc {
namespace {

using testing::PrintDb;
using Estado = ResultadoImpressao::Estado;

// Shows every variable the routine sets, the registered function, and a query on the ids.
const char* kVariaveis = R"(<report name="Variaveis">
  <dataset name="p">select cast(:ID as integer) + cast(:ID2 as integer) as SOMA from rdb$database</dataset>
  <band type="title" height="80">
    <text x="0" y="0" w="70" h="4">RS=[RazaoSocial]</text>
    <text x="0" y="4" w="70" h="4">NF=[NomeFantasia]</text>
    <text x="0" y="8" w="70" h="4">CNPJ=[CNPJ] IE=[IE]</text>
    <text x="0" y="12" w="70" h="4">END=[Endereco],[Numero],[Bairro]</text>
    <text x="0" y="16" w="70" h="4">CEP=[CEP] [Cidade]/[Uf]</text>
    <text x="0" y="20" w="70" h="4">TEL=[Telefone] FAX=[Fax]</text>
    <text x="0" y="24" w="70" h="4">EMAIL=[Email]</text>
    <text x="0" y="28" w="70" h="4">EMP=[CodigoEmpresa] ID=[ID] ID2=[ID2] SOMA=[p.SOMA]</text>
    <text x="0" y="32" w="70" h="8" wrap="true">EXT=[valorPorExtenso(p.SOMA)]</text>
    <text x="0" y="40" w="70" h="4">LOGO=&lt;[Logomarca]&gt;</text>
  </band>
</report>)";

// Prints both ids, so each kept job can be matched to the call that made it.
const char* kSimples = R"(<report name="Simples"><band type="title" height="6">
  <text x="0" y="0" w="70" h="5">Ticket [ID]/[ID2]</text></band></report>)";

class PrepararRelatorioTest : public ::testing::Test {
protected:
    PrintDb env;
    test::CapturedMessages messages;
};

TEST_F(PrepararRelatorioTest, FetchesTheTemplateAndHandsItTheCompanyAndTheIds) {
    env.StoreTemplate(7, kVariaveis);
    const auto r = PrepararRelatorio({.rel = 7, .id = 15, .id2 = 6, .impressora = "Cozinha"});
    ASSERT_EQ(r.estado, Estado::Impresso) << r.erro;
    // The cache file holds the template byte for byte.
    const auto cache = env.ExeDir() / "Rel Temp" / "Rel-7.fr3";
    EXPECT_EQ(testing::ReadFile(cache.string()), kVariaveis);

    const auto jobs = env.Printers().Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].printer, "Cozinha");
    EXPECT_EQ(jobs[0].copies, 1);
    const std::string& t = jobs[0].text;
    // SOMA is computed by the template's dataset: 15 + 6 = 21, and EXT is that 21 spelled out by
    // valorPorExtenso. LOGO=<> shows Logomarca printing empty when there is no logo.
    for (const char* expected :
         {"RS=Restaurante Exemplo Ltda", "NF=Sabor da Praça", "CNPJ=12.345.678/0001-95 IE=123456789110",
          "END=Rua das Laranjeiras,100,Centro", "CEP=01001-000 São Paulo/SP", "TEL=1133334444 FAX=1133334445",
          "EMAIL=contato@sabordapraca.com.br", "EMP=1 ID=15 ID2=6 SOMA=21", "EXT=VINTE e UM REAIS",
          "LOGO=<>"})
        EXPECT_NE(t.find(expected), std::string::npos) << expected << " not in:\n" << t;
    EXPECT_TRUE(messages.Boxes().empty());

    // The variables in the order of the table, each a quoted literal; no logo: no Logomarca.
    auto& rpt = DMGeradorRelatorios().rptPreview;
    // Each variable is handed over as a quoted literal: id2 6 becomes '6'.
    EXPECT_EQ(rpt.Variable("CNPJ"), "'12.345.678/0001-95'");
    EXPECT_EQ(rpt.Variable("ID2"), "'6'");
    EXPECT_FALSE(rpt.HasVariable("Logomarca"));
}

TEST_F(PrepararRelatorioTest, ReportCodeZeroOrLessDoesNothingAtAll) {
    env.StoreTemplate(7, kSimples);
    // The database setting points at a missing file, so any connection would throw. A code of 0 or
    // -1 must therefore return before connecting, and no cache folder is made.
    SettingsStore::Instance().Update([](Settings& s) { s.edt_banco = "/nao/existe.fdb"; });
    for (int rel : {0, -1}) {
        const auto r = PrepararRelatorio({.rel = rel, .id = 1, .id2 = 1});
        EXPECT_EQ(r.estado, Estado::NadaAImprimir);
    }
    EXPECT_TRUE(env.Printers().Jobs().empty());
    EXPECT_FALSE(std::filesystem::exists(env.ExeDir() / "Rel Temp"));
    EXPECT_TRUE(messages.Boxes().empty());
}

TEST_F(PrepararRelatorioTest, CacheFileIsFetchedWhenMissingAndKeptWhenNotAskedFor) {
    env.StoreTemplate(7, kSimples);
    // Missing: fetched although the caller did not ask for it.
    ASSERT_EQ(PrepararRelatorio({.rel = 7, .id = 1, .id2 = 1, .buscarArquivo = false}).estado,
              Estado::Impresso);
    const auto cache = (env.ExeDir() / "Rel Temp" / "Rel-7.fr3").string();
    EXPECT_EQ(testing::ReadFile(cache), kSimples);

    // Present and not asked for: the database is not read, the file is used as it is.
    const std::string local = std::string(kSimples).replace(std::string(kSimples).find("Ticket"), 6, "Local");
    testing::WriteFile(cache, local);
    ASSERT_EQ(PrepararRelatorio({.rel = 7, .id = 2, .id2 = 2, .buscarArquivo = false}).estado,
              Estado::Impresso);
    EXPECT_EQ(testing::ReadFile(cache), local);
    // Asked for: rewritten from the database.
    ASSERT_EQ(PrepararRelatorio({.rel = 7, .id = 3, .id2 = 3}).estado, Estado::Impresso);
    EXPECT_EQ(testing::ReadFile(cache), kSimples);

    const auto jobs = env.Printers().Jobs();
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_NE(jobs[0].text.find("Ticket 1/1"), std::string::npos);
    EXPECT_NE(jobs[1].text.find("Local 2/2"), std::string::npos);
    EXPECT_NE(jobs[2].text.find("Ticket 3/3"), std::string::npos);
}

TEST_F(PrepararRelatorioTest, CopiesBelowTwoGiveOne) {
    env.StoreTemplate(7, kSimples);
    // Copies 0, 1 and -1 each become 1; 3 stays 3. Jobs are kept in call order, so indexes follow
    // this list.
    for (int vias : {0, 1, -1, 3})
        PrepararRelatorio({.rel = 7, .id = 1, .id2 = 1, .impressora = "Bar", .vias = vias});
    const auto jobs = env.Printers().Jobs();
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_EQ(jobs[0].copies, 1);
    EXPECT_EQ(jobs[1].copies, 1);
    EXPECT_EQ(jobs[2].copies, 1);
    EXPECT_EQ(jobs[3].copies, 3);
}

TEST_F(PrepararRelatorioTest, EmptyPrinterNameGoesToTheDefaultPrinterAlsoAfterANamedOne) {
    env.StoreTemplate(7, kSimples);
    PrepararRelatorio({.rel = 7, .id = 1, .id2 = 1, .impressora = "Bar"});
    // No printer is named, so this job goes to the default "Caixa" rather than repeating the
    // earlier "Bar": no printer choice carries over between calls.
    PrepararRelatorio({.rel = 7, .id = 2, .id2 = 1});
    const auto jobs = env.Printers().Jobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].printer, "Bar");
    EXPECT_EQ(jobs[1].printer, "Caixa");
}

TEST_F(PrepararRelatorioTest, PrinterThatIsNotInstalledGoesToTheDefaultAndSaysSo) {
    env.StoreTemplate(7, kSimples);
    // This name is not in the fake's list. The job falls back to the default and still counts as
    // printed, and the fallback is only logged.
    const auto r = PrepararRelatorio({.rel = 7, .id = 1, .id2 = 1, .impressora = "\\\\servidor\\cozinha"});
    EXPECT_EQ(r.estado, Estado::Impresso);
    ASSERT_EQ(env.Printers().Jobs().size(), 1u);
    EXPECT_EQ(env.Printers().Jobs()[0].printer, "Caixa");
    const auto lines = messages.LogLines();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  "Impressora não encontrada: \\\\servidor\\cozinha. Imprimindo na impressora padrão: Caixa"),
        lines.end());
}

TEST_F(PrepararRelatorioTest, QuoteInTheCompanyNameArrivesDoubled) {
    // In SQL '' is one quote, so the company name stored is Bar do O'Neil. The variable must
    // double it again inside its quoted literal, while the printed text shows the single quote and
    // the &, < and > as written.
    env.Exec(
        "update TB_EMPRESA set EMP_RAZAO_SOCIAL = 'Bar do O''Neil', EMP_FANTASIA = '''Aspas'' & <sinais>' "
        "where EMP_ID = 1");
    env.ReloadCompany();
    env.StoreTemplate(7, kVariaveis);
    ASSERT_EQ(PrepararRelatorio({.rel = 7, .id = 1, .id2 = 1}).estado, Estado::Impresso);
    EXPECT_EQ(DMGeradorRelatorios().rptPreview.Variable("RazaoSocial"), "'Bar do O''Neil'");
    const std::string text = env.Printers().Jobs().at(0).text;
    EXPECT_NE(text.find("RS=Bar do O'Neil"), std::string::npos) << text;
    EXPECT_NE(text.find("NF='Aspas' & <sinais>"), std::string::npos) << text;
}

TEST_F(PrepararRelatorioTest, CompanyLogoIsWrittenBesideTheExecutableAndDrawn) {
    // A 90 by 40 JPEG is stored as the company logo; ReloadCompany makes the routine see the new
    // row.
    const std::string jpeg = testing::MakeJpeg(90, 40);
    {
        auto con = env.Db().Connect();
        con.Execute("update TB_EMPRESA set EMP_LOGO = :logo where EMP_ID = 1", {{"logo", db::Bytes{jpeg}}});
    }
    env.ReloadCompany();
    env.StoreTemplate(7, R"(<report><band type="title" height="20">
        <picture x="0" y="0" w="40" h="15" source="[Logomarca]"/>
        <text x="0" y="15" w="70" h="4">[Logomarca]</text></band></report>)");
    // Run twice, so the second run has to overwrite the LogoTemp.bmp the first one wrote.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(PrepararRelatorio({.rel = 7, .id = 1, .id2 = 1}).estado, Estado::Impresso);
    const auto logo = env.ExeDir() / "LogoTemp.bmp";
    EXPECT_EQ(testing::ReadFile(logo.string()), jpeg);  // the JPEG bytes, whatever the name
    EXPECT_EQ(DMGeradorRelatorios().rptPreview.Variable("Logomarca"), report::QuotedLiteral(logo.string()));
    const auto jobs = env.Printers().Jobs();
    ASSERT_EQ(jobs.size(), 2u);
    for (const auto& job : jobs) {
        QProcess images;
        images.start("pdfimages", {"-list", QString::fromStdString(job.pdf)});
        ASSERT_TRUE(images.waitForFinished(30000));
        // Looks for the 90 given to MakeJpeg among the sizes pdfimages lists, showing the picture
        // was drawn in each job.
        EXPECT_NE(images.readAllStandardOutput().toStdString().find(" 90 "), std::string::npos);
    }
}

// A template that is missing or broken, or a printer that refuses: the reason comes back to the
// caller, which goes on.
TEST_F(PrepararRelatorioTest, FailuresWhilePrintingAreReturnedWithoutABox) {
    struct Case {
        const char* name;
        int rel;
        const char* printer;
        const char* reason;
    };
    env.StoreTemplate(7, kSimples);
    env.StoreTemplate(8, "<report><band type=\"title\"><text w=\"9\">[nada.X]</text></band></report>");
    env.Printers().Refuse("Bar");
    // Code 1 has a row with no file, 99 has no row, 8 reads a dataset "nada" the template never
    // defines, and 7 goes to the refusing "Bar".
    const Case cases[] = {
        {"template without a file", 1, "", "Modelo de relatório vazio"},
        {"code without a row", 99, "", "Modelo de relatório vazio"},
        {"broken template", 8, "", "Conjunto de dados desconhecido: nada"},
        {"printer refusing", 7, "Bar", "recusou o trabalho"},
    };
    for (const auto& c : cases) {
        messages.Clear();
        ResultadoImpressao r;
        // Each failure must come back in the result, never as an exception.
        ASSERT_NO_THROW(r = PrepararRelatorio({.rel = c.rel, .id = 1, .id2 = 1, .impressora = c.printer}))
            << c.name;
        EXPECT_EQ(r.estado, Estado::Falhou) << c.name;
        EXPECT_NE(r.erro.find(c.reason), std::string::npos) << c.name << ": " << r.erro;
        // Nothing waits on a box; the ticket routines, which know the order, tell the operator.
        EXPECT_TRUE(messages.Boxes().empty()) << c.name;
        EXPECT_TRUE(messages.Notices().empty()) << c.name;
    }
    EXPECT_TRUE(env.Printers().Jobs().empty());
    // The code without a row left an empty cache file.
    EXPECT_EQ(std::filesystem::file_size(env.ExeDir() / "Rel Temp" / "Rel-99.fr3"), 0u);
}

TEST_F(PrepararRelatorioTest, DatabaseThatCannotBeReachedRaisesToTheCaller) {
    env.StoreTemplate(7, kSimples);
    SettingsStore::Instance().Update([](Settings& s) { s.edt_banco = "/nao/existe/banco.fdb"; });
    // Only the unreachable database escapes as db::DbError, and it still neither opens a box nor
    // submits a job.
    EXPECT_THROW(PrepararRelatorio({.rel = 7, .id = 1, .id2 = 1}), db::DbError);
    EXPECT_TRUE(messages.Boxes().empty());
    EXPECT_TRUE(env.Printers().Jobs().empty());
}

// A failed print opens no box, so nothing runs nested inside it (a box's event loop once started a
// second print on the same thread) and nobody waits on a click.
TEST_F(PrepararRelatorioTest, FailedPrintOpensNoBoxAndRunsNothingNested) {
    class Reentrant : public MessageService {
    public:
        // Were a box ever shown, it would start a second print from inside it, mimicking a nested
        // event loop.
        bool Show(MessageKind, const std::string&, bool answer) override {
            shown = true;
            inner = PrepararRelatorio({.rel = 7, .id = 2, .id2 = 2, .impressora = "Cozinha"});
            return answer;
        }
        void Notice(const std::string&) override {}
        bool shown = false;
        ResultadoImpressao inner;
    };
    auto service = std::make_shared<Reentrant>();
    SetMessageService(service);
    env.StoreTemplate(7, kSimples);
    env.Printers().Refuse("Bar");
    const auto outer = PrepararRelatorio({.rel = 7, .id = 1, .id2 = 1, .impressora = "Bar"});
    // Reset before the checks, so a failed assertion does not leave this service installed for
    // later tests.
    SetMessageService(nullptr);
    EXPECT_EQ(outer.estado, Estado::Falhou);
    EXPECT_FALSE(service->shown);
    // Show never ran, so inner keeps its default-constructed estado.
    EXPECT_EQ(service->inner.estado, Estado::NadaAImprimir);
    EXPECT_TRUE(env.Printers().Jobs().empty());
    // After the failure the next print goes out normally; nothing is left stuck by the failed one.
    EXPECT_EQ(PrepararRelatorio({.rel = 7, .id = 3, .id2 = 3, .impressora = "Cozinha"}).estado,
              Estado::Impresso);
}

// The main thread and eight request threads print at once: every ticket comes out whole, with its own ids.
TEST_F(PrepararRelatorioTest, PrintsFromManyThreadsComeOutWholeOneAfterAnother) {
    // The database computes N = ID * 1000 + ID2 for each job. For thread 3 that is id 3, id2 13
    // and code 3013, so any mixing of one job's ids with another's dataset breaks the match.
    env.StoreTemplate(7, R"(<report name="Concorrente">
      <dataset name="d">select cast(:ID as integer) * 1000 + cast(:ID2 as integer) as N from rdb$database</dataset>
      <band type="title" height="12">
        <text x="0" y="0" w="70" h="5">Inicio [ID]</text>
        <text x="0" y="5" w="70" h="5">Codigo [d.N] segundo [ID2]</text></band></report>)");
    std::vector<std::thread> threads;
    // Slot 0 is the main thread's and slots 1 to 8 the threads', so each writer has its own
    // element.
    std::vector<ResultadoImpressao> results(9);
    for (int t = 1; t <= 8; ++t)
        threads.emplace_back([t, &results] {
            results[t] = PrepararRelatorio({.rel = 7, .id = t, .id2 = t + 10, .impressora = "Cozinha"});
        });
    // Id 100 and id2 110 keep the main thread's ticket apart from the threads' ids 1 to 8 while
    // keeping id2 = id + 10.
    results[0] = PrepararRelatorio({.rel = 7, .id = 0 + 100, .id2 = 110, .impressora = "Cozinha"});
    for (auto& th : threads) th.join();
    for (const auto& r : results) EXPECT_EQ(r.estado, Estado::Impresso) << r.erro;

    const auto jobs = env.Printers().Jobs();
    ASSERT_EQ(jobs.size(), 9u);
    std::set<int> seen;
    for (const auto& job : jobs) {
        int id = 0, codigo = 0, id2 = 0;
        const auto at = job.text.find("Inicio");
        ASSERT_NE(at, std::string::npos) << job.text;
        // Reads the three numbers after "Inicio" in the order the extracted text gives them; fewer
        // than 3 means the ticket came out split or garbled.
        ASSERT_EQ(std::sscanf(job.text.c_str() + at, "Inicio %d Codigo %d segundo %d", &id, &codigo, &id2), 3)
            << job.text;
        EXPECT_EQ(codigo, id * 1000 + id2) << job.text;
        EXPECT_EQ(id2, id + 10);
        seen.insert(id);
    }
    // Nine distinct ids, 1 to 8 and 100: no ticket printed twice and none lost.
    EXPECT_EQ(seen.size(), 9u);
    EXPECT_TRUE(messages.Boxes().empty());
}

}  // namespace
}  // namespace sc
