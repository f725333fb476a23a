/*
 * Tests that the TDM print calls turn the items of order 50 into jobs on the fake printers, set
 * each item's PEVI_IMPRESSO flag, and report failures through log lines, the standing printer
 * notice, message boxes or a returned text. SetUp stores four shipped templates and opens order
 * 50. Each test inserts items with Item, makes one or more print calls (ImprimirItensPedido,
 * ImprimirItensObs, ImprimirPedido or the event server), then compares Jobs and Impressos with
 * what a sector, observation or closing ticket should produce. The parameterised suites share the
 * fixture and differ only in the setup statements, the items and the expected tickets.
 */
#include <gtest/gtest.h>

#include <map>

#include "PrintDb.h"
#include "core/Settings.h"
#include "orders/TDM.h"
#include "printing/AvisoImpressoras.h"
#include "printing/GeradorRelatorio.h"
#include "printing/PrinterSystem.h"
#include "support/EventServer.h"

namespace sc {
namespace {

using testing::PrintDb;

// Sample rows: sector 1 "Cozinha" prints template 1 per item on printer 1 ("Cozinha"); sector 2 "Bar"
// prints template 2 grouped on printer 2 ("Bar"). Products: 1 X-Burguer and 4 Feijão Tropeiro in the
// kitchen, 2 Suco de Açaí and 3 Refrigerante Lata in the bar, 5 Água Mineral does not print.
class TicketsTest : public ::testing::Test {
protected:
    // Template codes 1 to 4 are what SIMP_ARQUIVO and the settings edt_relatorio ("3") and edt_obs
    // ("4") refer to. The order is inserted open ('A') at table 2, and its PEV_DT_EMISSAO is what
    // the closing ticket shows as its opening time.
    void SetUp() override {
        env.StoreShippedTemplate(1, "setor-item");
        env.StoreShippedTemplate(2, "setor-agrupado");
        env.StoreShippedTemplate(3, "fechamento");
        env.StoreShippedTemplate(4, "observacao");
        env.Exec(
            "insert into TB_PEDIDO_VENDA (PEV_ID, PEV_EMPRESA, PEV_MESA, PEV_STATUS, PEV_DT_EMISSAO) "
            "values (50, 1, 2, 'A', '2024-05-10 19:30:00')");
    }

    // seq becomes PEVI_SEQUENCIA, the key of Impressos; produto is a TB_PRODUTO id. A nullptr in
    // impresso or obs is stored as SQL null, not as an empty string.
    struct NovoItem {
        int seq, produto;
        const char* impresso = "N";
        const char* obs = nullptr;
    };
    // The row is built by insert-select from TB_PRODUTO, so the quantity is always 2 and the
    // prices are copied from the product's sale price. A product id with no row inserts nothing.
    void Item(const NovoItem& i) {
        auto con = env.Db().Connect();
        con.Execute(
            "insert into TB_PEDIDO_VENDA_ITEM (PEVI_EMPRESA, PEVI_PEDIDO_VENDA, PEVI_SEQUENCIA, "
            "PEVI_PRODUTO, "
            "PEVI_QUANTIDADE, PEVI_VALOR_UNITARIO, PEVI_SUB_TOTAL, PEVI_VALOR_TOTAL, PEVI_IMPRESSO, "
            "PEVI_OBSERVACAO) "
            "select 1, 50, :seq, PRD_ID, 2, PRD_PRECO_VENDA, 2 * PRD_PRECO_VENDA, 2 * PRD_PRECO_VENDA, :imp, "
            ":obs "
            "from TB_PRODUTO where PRD_ID = :prd",
            {{"seq", i.seq},
             {"prd", i.produto},
             {"imp", i.impresso ? db::Value(i.impresso) : db::Value()},
             {"obs", i.obs ? db::Value(i.obs) : db::Value()}});
    }
    // Keyed by sequence, so comparing with an expected std::map does not depend on the order the
    // rows come back in.
    std::map<int, std::string> Impressos() {
        std::map<int, std::string> out;
        auto con = env.Db().Connect();
        for (const auto& row : con.Query("select PEVI_SEQUENCIA, PEVI_IMPRESSO from TB_PEDIDO_VENDA_ITEM "
                                         "where PEVI_PEDIDO_VENDA = 50"))
            out[static_cast<int>(row[0].AsInt())] = row[1].AsString();
        return out;
    }
    // Printer and text of each job, in order.
    std::vector<std::pair<std::string, std::string>> Jobs() {
        // Kept in the order the fake printers recorded the jobs; the tests compare tickets by
        // index, so print order is part of what they check.
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& j : env.Printers().Jobs()) out.emplace_back(j.printer, j.text);
        return out;
    }

    // Declared before dm, so the database and printers are built before TDM and destroyed after
    // it.
    PrintDb env;
    // Collects log lines, message boxes and notices, so a test can check how a failure was told as
    // well as that it happened.
    test::CapturedMessages messages;
    TDM dm;
};

// One scenario for SectorTickets; name also becomes the test's suffix.
struct SectorCase {
    const char* name;
    std::vector<const char*> setup;                        // statements run before the items go in
    std::vector<std::tuple<int, int, const char*>> items;  // item, product, PEVI_IMPRESSO
    // Each expected ticket: printer and texts it shows (and texts it must not show, after "!").
    std::vector<std::pair<const char*, std::vector<const char*>>> tickets;
    // Compared whole, so every inserted item must be listed with its flag.
    std::map<int, std::string> flags;  // PEVI_IMPRESSO afterwards
};

class SectorTickets : public TicketsTest, public ::testing::WithParamInterface<SectorCase> {};

// Runs a single ImprimirItensPedido and checks the jobs, their printers and texts, and the flags
// it leaves.
TEST_P(SectorTickets, PrintTheNewItemsAndMarkThem) {
    const auto& c = GetParam();
    // Setup runs before the items go in, so sector, product and printing changes are in place when
    // the items are read.
    for (const char* sql : c.setup) env.Exec(sql);
    for (const auto& [seq, prd, imp] : c.items) Item({seq, prd, imp});
    dm.ImprimirItensPedido(50);

    const auto jobs = Jobs();
    // Ticket count and order must both match; a missing or extra ticket fails here before any text
    // is checked.
    ASSERT_EQ(jobs.size(), c.tickets.size()) << c.name;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(jobs[i].first, c.tickets[i].first) << c.name << " ticket " << i;
        for (const char* needle : c.tickets[i].second) {
            // A leading '!' marks text that must be absent; needle + 1 skips the marker.
            if (needle[0] == '!')
                EXPECT_EQ(jobs[i].second.find(needle + 1), std::string::npos)
                    << c.name << " ticket " << i << " shows " << needle + 1 << ":\n"
                    << jobs[i].second;
            else
                EXPECT_NE(jobs[i].second.find(needle), std::string::npos)
                    << c.name << " ticket " << i << " lacks " << needle << ":\n"
                    << jobs[i].second;
        }
    }
    EXPECT_EQ(Impressos(), c.flags) << c.name;
    // No case may raise a message box, including the one whose printings have no printer.
    EXPECT_TRUE(messages.Boxes().empty()) << c.name;
}

// Worked cases: in "grouped versus per item", sector 1 prints one Cozinha ticket per item (items
// 1, 2 and 3), and sector 2 prints one Bar ticket for items 4 to 6, at 2 units each, hence "6
// unidade(s) em 3 linha(s)". "two printings" adds a per-item printing of sector 1 on printer 2, so
// each kitchen item also reaches Bar. A null template code marks items without printing them,
// while a null or 0 printer prints nothing and leaves the flags "N".
INSTANTIATE_TEST_SUITE_P(
    Cases, SectorTickets,
    ::testing::Values(
        SectorCase{"all printed", {}, {{1, 1, "S"}, {2, 2, "S"}}, {}, {{1, "S"}, {2, "S"}}},
        SectorCase{"product that does not print", {}, {{1, 5, "N"}}, {}, {{1, "N"}}},
        SectorCase{"null flag counts as not printed",
                   {},
                   {{1, 1, nullptr}},
                   {{"Cozinha", {"X-Burguer"}}},
                   {{1, "S"}}},
        SectorCase{"grouped versus per item",
                   {},
                   {{1, 1, "N"}, {2, 4, "N"}, {3, 1, "N"}, {4, 2, "N"}, {5, 3, "N"}, {6, 2, "N"}},
                   {{"Cozinha", {"Cozinha", "MESA 12", "Item 1", "X-Burguer", "!Feijão"}},
                    {"Cozinha", {"Item 2", "Feijão Tropeiro", "!X-Burguer"}},
                    {"Cozinha", {"Item 3", "X-Burguer"}},
                    {"Bar",
                     {"Bar", "MESA 12", "Suco de Açaí", "Refrigerante Lata", "6 unidade(s) em 3 linha(s)",
                      "!X-Burguer"}}},
                   {{1, "S"}, {2, "S"}, {3, "S"}, {4, "S"}, {5, "S"}, {6, "S"}}},
        SectorCase{
            "two printings of one sector",
            {"insert into TB_SETOR_IMPRESSOES (SIMP_SETOR, SIMP_SEQUENCIA, SIMP_ARQUIVO, SIMP_IMPRESSORA, "
             "SIMP_AGRUPAR_ITENS, SIMP_NR_VIAS) values (1, 2, 1, 2, 'N', 2)"},
            {{1, 1, "N"}, {2, 4, "N"}},
            {{"Cozinha", {"X-Burguer"}},
             {"Cozinha", {"Feijão Tropeiro"}},
             {"Bar", {"X-Burguer"}},
             {"Bar", {"Feijão Tropeiro"}}},
            {{1, "S"}, {2, "S"}}},
        SectorCase{
            "grouped printing of sector 0 number 0 prints too",
            {"insert into TB_SETOR (SET_ID, SET_DESCRICAO) values (0, 'Sobremesas')",
             "update TB_PRODUTO set PRD_SETOR = 0 where PRD_ID = 4",
             "insert into TB_SETOR_IMPRESSOES (SIMP_SETOR, SIMP_SEQUENCIA, SIMP_ARQUIVO, SIMP_IMPRESSORA, "
             "SIMP_AGRUPAR_ITENS) values (0, 0, 2, 1, 'S')"},
            {{1, 4, "N"}, {2, 4, "N"}},
            {{"Cozinha", {"Sobremesas", "Feijão Tropeiro", "4 unidade(s) em 2 linha(s)"}}},
            {{1, "S"}, {2, "S"}}},
        SectorCase{"null template code prints nothing but marks",
                   {"update TB_SETOR_IMPRESSOES set SIMP_ARQUIVO = null where SIMP_SETOR = 1"},
                   {{1, 1, "N"}, {2, 2, "N"}},
                   {{"Bar", {"Suco de Açaí"}}},
                   {{1, "S"}, {2, "S"}}},
        SectorCase{"printing without a printer",
                   {"update TB_SETOR_IMPRESSOES set SIMP_IMPRESSORA = null where SIMP_SETOR = 1",
                    "update TB_SETOR_IMPRESSOES set SIMP_IMPRESSORA = 0 where SIMP_SETOR = 2"},
                   {{1, 1, "N"}, {2, 2, "N"}},
                   {},
                   {{1, "N"}, {2, "N"}}}),
    [](const auto& info) {
        // gtest accepts only letters, digits and underscores in parameter names, so "all printed"
        // becomes "all_printed". The unsigned char cast keeps std::isalnum defined for bytes above
        // 127.
        std::string n = info.param.name;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// Copies come from SIMP_NR_VIAS, and the job's printer from the sector printing's printer row.
TEST_F(TicketsTest, CopiesAndTheSectorPrintersNameReachThePrinter) {
    env.Exec("update TB_SETOR_IMPRESSOES set SIMP_NR_VIAS = 2 where SIMP_SETOR = 2");
    // Product 2 belongs to the bar sector, so exactly one grouped Bar ticket is expected.
    Item({1, 2});
    dm.ImprimirItensPedido(50);
    ASSERT_EQ(env.Printers().Jobs().size(), 1u);
    EXPECT_EQ(env.Printers().Jobs()[0].printer, "Bar");
    EXPECT_EQ(env.Printers().Jobs()[0].copies, 2);
}

// A refused ticket leaves its items unprinted; the next batch of the order prints them once.
TEST_F(TicketsTest, RefusedTicketPrintsWithTheNextBatchAndNothingTwice) {
    // Item 1 goes to the refusing kitchen and item 2 to the bar, so the run succeeds only in part.
    env.Printers().Refuse("Cozinha");
    Item({1, 1});
    Item({2, 2});
    dm.ImprimirItensPedido(50);
    // Only the refused item stays "N"; the bar item is marked even though the same run failed
    // elsewhere.
    EXPECT_EQ(Impressos(), (std::map<int, std::string>{{1, "N"}, {2, "S"}}));
    ASSERT_EQ(Jobs().size(), 1u);
    EXPECT_EQ(Jobs()[0].first, "Bar");
    // Told once, held by nobody: the log line and the printer's line on the standing notice, no box.
    const std::string motivo = "O sistema de impressão recusou o trabalho para a impressora \"Cozinha\"";
    // The exact log text: ticket kind, item, order and printer, then the printing system's reason.
    const std::string falha =
        "Ticket não impresso: Pedido por item (item 1) do pedido 50 na impressora Cozinha: " + motivo;
    EXPECT_TRUE(messages.Boxes().empty());
    EXPECT_TRUE(messages.Notices().empty());
    EXPECT_EQ(messages.LogLines(), (std::vector<std::string>{falha}));
    // The standing notice counts the tickets waiting per printer; it is the only place the failure
    // stays visible.
    EXPECT_EQ(AvisoImpressoras::Instance().Texto(), "Impressora Cozinha: 1 ticket aguardando: " + motivo);

    // Passing false lifts the refusal for the following runs.
    env.Printers().Refuse("Cozinha", false);
    Item({3, 4});
    dm.ImprimirItensPedido(50);
    dm.ImprimirItensPedido(50);  // a retry prints nothing more
    const auto jobs = Jobs();
    // Jobs accumulate across runs: the Bar ticket from the first run, then the owed item 1 before
    // the new item 3.
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[1].first, "Cozinha");
    EXPECT_NE(jobs[1].second.find("Item 1"), std::string::npos);
    EXPECT_EQ(jobs[2].first, "Cozinha");
    EXPECT_NE(jobs[2].second.find("Item 3"), std::string::npos);
    EXPECT_EQ(Impressos(), (std::map<int, std::string>{{1, "S"}, {2, "S"}, {3, "S"}}));
    // The notice empties once the owed ticket has printed.
    EXPECT_EQ(AvisoImpressoras::Instance().Texto(), "");
    const auto lines = messages.LogLines();
    // One failure line and one recovery line. rfind(..., 0) == 0 tests only the prefix, since the
    // text inside the parentheses is not fixed.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(
        lines[1].rfind("Ticket impresso após falha: Pedido por item (item 1) do pedido 50 na impressora "
                       "Cozinha (",
                       0),
        0u)
        << lines[1];
}

// A printer that refused a ticket is not handed the run's next ones: each fails with its reason and
// is told, and the other printers' tickets go out.
TEST_F(TicketsTest, PrinterThatRefusedIsNotAskedAgainInTheSameRun) {
    // Items 1, 2 and 4 are kitchen products and item 3 is a bar product, so three kitchen tickets
    // are due but only the first reaches the printer.
    env.Printers().Refuse("Cozinha");
    Item({1, 1});
    Item({2, 4});
    Item({3, 2});
    Item({4, 1});
    dm.ImprimirItensPedido(50);
    // One attempt: after the refusal, the run's later kitchen tickets fail without being sent.
    EXPECT_EQ(env.Printers().Attempts("Cozinha"), 1);
    ASSERT_EQ(Jobs().size(), 1u);
    EXPECT_EQ(Jobs()[0].first, "Bar");
    EXPECT_EQ(Impressos(), (std::map<int, std::string>{{1, "N"}, {2, "N"}, {3, "S"}, {4, "N"}}));
    const auto lines = messages.LogLines();
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i],
                  "Ticket não impresso: Pedido por item (item " + std::to_string(i == 2 ? 4 : i + 1) +
                      ") do pedido 50 na impressora Cozinha: O sistema de impressão recusou o trabalho "
                      "para a impressora \"Cozinha\"");
}

// An item with two printings whose second printer refuses: the first ticket is not printed again,
// the second comes out with the next batch, and only then is the item marked.
TEST_F(TicketsTest, PrintingThatWentOutIsNotRepeatedWhenAnotherFailed) {
    // Gives sector 2 a second, grouped printing on printer 3; the insert that follows creates that
    // printer as "Caixa".
    env.Exec(
        "insert into TB_SETOR_IMPRESSOES (SIMP_SETOR, SIMP_SEQUENCIA, SIMP_ARQUIVO, SIMP_IMPRESSORA, "
        "SIMP_AGRUPAR_ITENS) values (2, 2, 2, 3, 'S')");
    env.Exec("insert into TB_IMPRESSORA (IMP_ID, IMP_NOME, IMP_CAMINHO) values (3, 'Caixa', 'Caixa')");
    env.Printers().Refuse("Caixa");
    Item({4, 2});
    Item({5, 3});
    // Bar printed, yet both items stay "N" because their Caixa printing failed.
    dm.ImprimirItensPedido(50);
    ASSERT_EQ(Jobs().size(), 1u);
    EXPECT_EQ(Impressos(), (std::map<int, std::string>{{4, "N"}, {5, "N"}}));

    env.Printers().Refuse("Caixa", false);
    // Another bar item, so the next run holds one new item and two owed ones.
    Item({6, 2});
    dm.ImprimirItensPedido(50);
    const auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), 3u);
    // The bar's second ticket shows only the new item; the cashier's all three.
    EXPECT_EQ(jobs[1].first, "Bar");
    // The Bar printing already went out for items 4 and 5, so its new ticket holds only item 6 (2
    // units, 1 line). Caixa still owes all three: 3 lines of 2 units make 6.
    EXPECT_NE(jobs[1].second.find("2 unidade(s) em 1 linha(s)"), std::string::npos) << jobs[1].second;
    EXPECT_EQ(jobs[1].second.find("Refrigerante"), std::string::npos) << jobs[1].second;
    EXPECT_EQ(jobs[2].first, "Caixa");
    EXPECT_NE(jobs[2].second.find("6 unidade(s) em 3 linha(s)"), std::string::npos) << jobs[2].second;
    EXPECT_EQ(Impressos(), (std::map<int, std::string>{{4, "S"}, {5, "S"}, {6, "S"}}));
    // With every printing done, another run adds no job.
    dm.ImprimirItensPedido(50);
    EXPECT_EQ(Jobs().size(), 3u);
}

TEST_F(TicketsTest, TemplateThatCannotBeFetchedRaisesAfterTheOtherTicketsWentOut) {
    Item({1, 1});
    Item({2, 2});
    // A folder at this path makes the template file impossible to write, so the kitchen ticket
    // cannot be produced.
    std::filesystem::create_directories(env.ExeDir() / "Rel Temp" /
                                        "Rel-1.fr3");  // a folder: cannot be written
    // The error is thrown, but only after the Bar ticket went out and item 2 was marked; item 1
    // stays "N".
    EXPECT_ANY_THROW(dm.ImprimirItensPedido(50));
    ASSERT_EQ(Jobs().size(), 1u);
    EXPECT_EQ(Jobs()[0].first, "Bar");
    EXPECT_EQ(Impressos(), (std::map<int, std::string>{{1, "N"}, {2, "S"}}));
}

// obs is the observation stored on the item; cancelaSetor is the value set for CANCELASETOR;
// tickets lists the expected printer and the texts each job must show.
struct ObsCase {
    const char* name;
    const char* obs;
    const char* cancelaSetor;
    std::vector<std::pair<const char*, std::vector<const char*>>> tickets;
};

class ObservationTickets : public TicketsTest, public ::testing::WithParamInterface<ObsCase> {};

TEST_P(ObservationTickets, GoToTheFirstSectorPrinterAndTheCancellationCopy) {
    const auto& c = GetParam();
    // edt_obs picks the observation template (code 4) and edt_impressora names the printer that
    // receives the cancellation copy.
    SettingsStore::Instance().Update([&](Settings& s) {
        s.edt_obs = "4";
        s.edt_impressora = "Caixa";
        s.CANCELASETOR = c.cancelaSetor;
    });
    // A second kitchen printing on printer 2 ("Bar"). No case expects a Bar job, so only the
    // sector's first printing gets the observation.
    env.Exec(
        "insert into TB_SETOR_IMPRESSOES (SIMP_SETOR, SIMP_SEQUENCIA, SIMP_ARQUIVO, SIMP_IMPRESSORA, "
        "SIMP_AGRUPAR_ITENS) values (1, 2, 1, 2, 'N')");
    // The item is already printed ("S"); the observation ticket is separate from the item's own
    // ticket.
    Item({3, 1, "S", c.obs});
    // nullopt means no failure to report.
    EXPECT_EQ(dm.ImprimirItensObs(50, 3), std::nullopt) << c.name;
    const auto jobs = Jobs();
    ASSERT_EQ(jobs.size(), c.tickets.size()) << c.name;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(jobs[i].first, c.tickets[i].first) << c.name;
        for (const char* needle : c.tickets[i].second)
            EXPECT_NE(jobs[i].second.find(needle), std::string::npos) << c.name << ": " << needle << "\n"
                                                                      << jobs[i].second;
    }
}

// The spaced "C A N C E L A D O" observation is what makes a ticket a cancellation. With
// CANCELASETOR "N" a second copy goes to the edt_impressora printer (Caixa); with "S" only the
// sector's printer gets it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObservationTickets,
    ::testing::Values(ObsCase{"note",
                              "sem cebola",
                              "N",
                              {{"Cozinha", {"OBSERVAÇÃO", "X-Burguer", "Obs: sem cebola", "Item 3"}}}},
                      ObsCase{"cancellation with CANCELASETOR N",
                              "C A N C E L A D O",
                              "N",
                              {{"Cozinha", {"*** CANCELADO ***", "NÃO PREPARAR", "X-Burguer"}},
                               {"Caixa", {"*** CANCELADO ***", "X-Burguer"}}}},
                      ObsCase{"cancellation with CANCELASETOR S",
                              "C A N C E L A D O",
                              "S",
                              {{"Cozinha", {"*** CANCELADO ***"}}}}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// Product 5 has no printing, so the observation prints nothing and still counts as success
// (nullopt).
TEST_F(TicketsTest, ObservationOfAnItemThatDoesNotPrintIsNothingAndAFailureIsReturned) {
    SettingsStore::Instance().Update([](Settings& s) { s.edt_obs = "4"; });
    Item({1, 5, "S", "gelada"});
    EXPECT_EQ(dm.ImprimirItensObs(50, 1), std::nullopt);
    EXPECT_TRUE(Jobs().empty());

    Item({2, 1, "S", "sem sal"});
    env.Printers().Refuse("Cozinha");
    // A refused kitchen printer turns the same call into a returned failure text.
    EXPECT_NE(dm.ImprimirItensObs(50, 2), std::nullopt);
}

// usuario is the USU_ID passed to ImprimirPedido; printer and line are the expected job printer
// and log line.
struct ClosingCase {
    const char* name;
    const char* impressora;  // edt_impressora
    const char* setup;
    int usuario;
    const char* printer;
    const char* line;
};

class ClosingTickets : public TicketsTest, public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(ClosingTickets, ChooseThePrinterAndLogIt) {
    const auto& c = GetParam();
    SettingsStore::Instance().Update([&](Settings& s) {
        s.edt_relatorio = "3";
        s.edt_impressora = c.impressora;
    });
    // An empty setup string is skipped; *c.setup is non-zero only when it has text.
    if (*c.setup) env.Exec(c.setup);
    Item({1, 1});
    EXPECT_EQ(dm.ImprimirPedido(50, c.usuario), std::nullopt) << c.name;
    ASSERT_EQ(Jobs().size(), 1u) << c.name;
    EXPECT_EQ(Jobs()[0].first, c.printer) << c.name;
    const auto lines = messages.LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.name;
}

// Choice order seen in these cases: a non-empty edt_impressora wins over the user's printer. Next
// comes the user's USU_IMPRESSORA (printer 1, Cozinha). A user without a printer, or user 0, falls
// back to Caixa with the default-printer log line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClosingTickets,
    ::testing::Values(
        ClosingCase{"closing printer box", "Bar", "update TB_USUARIO set USU_IMPRESSORA = 1 where USU_ID = 1",
                    1, "Bar", "Imprimindo Fechamento do pedido: 50 na impressora padrão: Bar"},
        ClosingCase{"user without printer", "", "", 1, "Caixa",
                    "Imprimindo Fechamento do pedido: 50 na impressora padrão do windows. "},
        ClosingCase{"user printer", "", "update TB_USUARIO set USU_IMPRESSORA = 1 where USU_ID = 1", 1,
                    "Cozinha", "Imprimindo Fechamento do pedido: 50 na impressora: Cozinha"},
        ClosingCase{"no user", "", "update TB_USUARIO set USU_IMPRESSORA = 1 where USU_ID = 1", 0, "Caixa",
                    "Imprimindo Fechamento do pedido: 50 na impressora padrão do windows. "}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// What a customer reads on the closing ticket: the house, the items, service charge, cover, total and
// the share of each person.
TEST_F(TicketsTest, ClosingTicketShowsTheBill) {
    SettingsStore::Instance().Update([](Settings& s) { s.edt_relatorio = "3"; });
    // Product 1 at 12.50, two units, gives 25.00.
    Item({1, 1});                            // 2 x 12.50
    Item({2, 2});                            // 2 x 9.00
    // Its cancellation observation keeps it off the bill, as the Feijão check at the end of the
    // test shows.
    Item({3, 4, "S", "C A N C E L A D O"});  // cancelled: not on the bill
    env.Exec(
        "update TB_PEDIDO_VENDA_ITEM set PEVI_VALOR_TX_SERVICO = PEVI_SUB_TOTAL / 10, "
        "PEVI_VALOR_TOTAL = PEVI_SUB_TOTAL * 1.1 where PEVI_PEDIDO_VENDA = 50");
    // 43.00 subtotal plus 10% service (4.30) makes 47.30. The ticket adds the 10.00 cover, giving
    // 57.30, and divides it among 2 people for 28.65 each.
    env.Exec(
        "update TB_PEDIDO_VENDA set PEV_VALOR_TOTAL = 47.30, PEV_SUB_TOTAL = 43.00, PEV_TOTAL_TX_SERV = "
        "4.30, "
        "PEV_VALOR_TX_SERV = 10, PEV_TIPO_VALOR_SERV = 'P', PEV_QTDE_PESSOAS = 2, PEV_TOTAL_COVER = 10.00 "
        "where PEV_ID = 50");
    EXPECT_EQ(dm.ImprimirPedido(50, 1), std::nullopt);
    ASSERT_EQ(Jobs().size(), 1u);
    const std::string t = Jobs()[0].second;
    for (const char* needle : {"Sabor da Praça",
                               "Restaurante Exemplo Ltda",
                               "CNPJ 12.345.678/0001-95",
                               "Rua das Laranjeiras, 100 - Centro",
                               "São Paulo/SP",
                               "CONFERÊNCIA DE CONTA",
                               "MESA 12",
                               "Pedido 50",
                               "Aberto em 10/05/2024 19:30",
                               "X-Burguer",
                               "25,00",
                               "Suco de Açaí",
                               "18,00",
                               "Subtotal",
                               "43,00",
                               "Taxa de serviço (10,00%)",
                               "4,30",
                               "Couvert",
                               "10,00",
                               "TOTAL",
                               "R$ 57,30",
                               "Por pessoa (2)",
                               "28,65"})
        EXPECT_NE(t.find(needle), std::string::npos) << needle << " not in:\n" << t;
    EXPECT_EQ(t.find("Feijão"), std::string::npos) << t;
}

// Bar is both the configured closing printer and refusing, so the closing ticket fails.
TEST_F(TicketsTest, ClosingTicketThatDoesNotGoOutIsReturnedAfterItsLogLine) {
    SettingsStore::Instance().Update([](Settings& s) {
        s.edt_relatorio = "3";
        s.edt_impressora = "Bar";
    });
    env.Printers().Refuse("Bar");
    Item({1, 1});
    // A non-null return carries the failure, and the log line for the attempt is still written.
    EXPECT_NE(dm.ImprimirPedido(50, 1), std::nullopt);
    const auto lines = messages.LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Imprimindo Fechamento do pedido: 50 na impressora padrão: Bar"),
              lines.end());
    EXPECT_TRUE(messages.Boxes().empty());
    // The failure reaches the user as one notice, not a box.
    EXPECT_EQ(messages.Notices().size(), 1u);
}

// The waiter app asks for the closing ticket; a failure on the way answers its text and is logged.
TEST_F(TicketsTest, ImprimirPedidoEventAnswersWhatBecameOfTheTicket) {
    // jobs is a running total across the cases, since nothing clears the fake printers between
    // them.
    struct Case {
        const char* name;
        const char* query;
        const char* relatorio;
        bool refuse;
        const char* body;
        std::size_t jobs;  // jobs printed so far
        const char* logged;
    };
    // The cases run in order on one server. "printed" makes the only job, and with the printer
    // refusing the count stays at 1. The "5x" case answers with the parse error text and logs it.
    const Case cases[] = {
        {"no id", "", "3", false, R"({"retorno":"Parametro pedido não informado"})", 0, nullptr},
        {"empty id", "?id=", "3", false, R"({"retorno":"Parametro pedido não informado"})", 0, nullptr},
        {"no closing template", "?id=50", "", false, R"({"retorno":"OK"})", 0, nullptr},
        {"id not a number", "?id=5x", "3", false, R"({"retorno":"'5x' is not a valid integer value"})", 0,
         "'5x' is not a valid integer value"},
        {"printed", "?id=50", "3", false, R"({"retorno":"OK"})", 1, nullptr},
        {"printer refusing", "?id=50", "3", true,
         R"({"retorno":"Ticket não impresso: Conferência de mesa do pedido 50 na impressora Caixa: O sistema de )"
         R"(impressão recusou o trabalho para a impressora \"Caixa\""})",
         1,
         "Ticket não impresso: Conferência de mesa do pedido 50 na impressora Caixa: O sistema de impressão "
         "recusou o trabalho para a impressora \"Caixa\""},
    };
    // One item, so the closing ticket has something to show.
    Item({1, 1});
    test::EventServer server;
    for (const auto& c : cases) {
        // Cleared per case, so the logged check sees only this request's lines.
        messages.Clear();
        SettingsStore::Instance().Update([&](Settings& s) { s.edt_relatorio = c.relatorio; });
        // Set on every case, so one case's refusal does not carry into the next.
        env.Printers().Refuse("Caixa", c.refuse);
        const auto reply = server.Get(std::string("/ImprimirPedido") + c.query);
        EXPECT_EQ(reply.status, 200) << c.name;
        EXPECT_EQ(reply.body, c.body) << c.name;
        EXPECT_EQ(env.Printers().Jobs().size(), c.jobs) << c.name;
        if (c.logged) {
            const auto lines = messages.LogLines();
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.logged), lines.end()) << c.name;
        }
    }
    // The single job is the closing ticket from the "printed" case.
    EXPECT_NE(env.Printers().Jobs().at(0).text.find("CONFERÊNCIA DE CONTA"), std::string::npos);
}

}  // namespace
}  // namespace sc
