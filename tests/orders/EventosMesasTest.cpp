/*
 * Exercises the table and comanda HTTP events of a shared EventServer against one sample test
 * database. The database and server live for the whole suite. Each test first resets settings,
 * order rows and table configuration, then seeds rows with Pedido or Sql, calls Get and checks the
 * exact body, the status, the row keys or the captured log lines. Several tests point edt_banco at
 * a missing file or change edt_empresa. They rely on the next SetUp calling UseInSettings and
 * restoring company "1" before anything else runs.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

#include "core/Log.h"
#include "core/Settings.h"
#include "json/ObjectWriter.h"
#include "support/EventServer.h"
#include "support/TestDatabase.h"

namespace sc {
namespace {

using test::HttpReply;

// Fixture shared by every test here; database_ and server_ are static, so state written by one
// test survives into the next unless SetUp undoes it.
class EventosMesas : public ::testing::Test {
protected:
    // The database is built before the server and torn down after it, so the server never runs
    // without its database.
    static void SetUpTestSuite() {
        database_ = std::make_unique<test::TestDatabase>(test::TestDatabase::Options{.sample = true});
        server_ = std::make_unique<test::EventServer>();
    }
    static void TearDownTestSuite() {
        server_.reset();
        database_.reset();
    }

    // UseInSettings comes first so a missing-file edt_banco left by an earlier test is replaced
    // before the company is reset to "1".
    void SetUp() override {
        database_->UseInSettings();
        SettingsStore::Instance().Update([](Settings& s) { s.edt_empresa = "1"; });
        // Clears every order and restores the table and ticket switches, ordering mode 'M'
        // included. It also drops the extra tables (ids above 6) and people (ids from 90) that
        // tests insert. MSA_STATUS is not reset here, so a test that changes it must restore it
        // itself.
        database_->Run(
            "DELETE FROM TB_PEDIDO_VENDA;\n"
            "UPDATE TB_MESA_CONF SET MSC_USAR_MESA = 'S', MSC_USAR_COMANDA = 'S', MSC_ORDENAR = 'M';\n"
            "UPDATE TB_INGRESSO_CONF SET INGC_OBRIGAR_INGRESSO = 'N';\n"
            "DELETE FROM TB_MESA WHERE MSA_ID > 6;\n"
            "DELETE FROM TB_PESSOA WHERE PES_ID >= 90;\n"
            "COMMIT;\n");
        // Echo is off and the sink emptied so each test can count exactly the lines its own calls
        // log; TearDown turns echo back on.
        LogSink::Instance().SetEchoToStderr(false);
        LogSink::Instance().Clear();
    }
    void TearDown() override { LogSink::Instance().SetEchoToStderr(true); }

    // An order row; the columns not named stay null.
    void Pedido(int id, const std::string& columns, const std::string& values) {
        // Columns and values are pasted into the SQL as given, so callers quote string values
        // themselves; e.g. Pedido(3, "PEV_MESA", "2") runs INSERT ... (PEV_ID, PEV_MESA) VALUES
        // (3, 2).
        database_->Run("INSERT INTO TB_PEDIDO_VENDA (PEV_ID, " + columns + ") VALUES (" + std::to_string(id) +
                       ", " + values + ");\nCOMMIT;\n");
    }
    // Each statement is committed on its own so the server's connection sees it before the next
    // Get.
    void Sql(const std::string& statement) { database_->Run(statement + ";\nCOMMIT;\n"); }

    HttpReply Get(const std::string& target) { return server_->Get(target); }

    // A body that is not a JSON array, such as an error text, yields an empty array rather than
    // failing.
    static QJsonArray Rows(const HttpReply& r) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).array();
    }

    // "code/id" of every row, in order.
    static std::vector<std::string> Keys(const HttpReply& r) {
        std::vector<std::string> keys;
        for (const auto& row : Rows(r)) {
            const auto o = row.toObject();
            // A missing PEV_ID reads as 0 and a missing or null code as an empty string, so such
            // rows still produce a key like "/0".
            keys.push_back(o["MSA_CODIGO"].toString().toStdString() + "/" +
                           std::to_string(o["PEV_ID"].toInt()));
        }
        return keys;
    }

    // Defined once below; reset only by TearDownTestSuite.
    static std::unique_ptr<test::TestDatabase> database_;
    static std::unique_ptr<test::EventServer> server_;
};

std::unique_ptr<test::TestDatabase> EventosMesas::database_;
std::unique_ptr<test::EventServer> EventosMesas::server_;

using Codes = std::vector<std::string>;

// Only table id 2 (code "12") gets an order, so the other active tables 11 to 15 come back with
// the no-order fragment. Table 16 (id 6) is left out because it is inactive.
TEST_F(EventosMesas, ListarComandaWritesEveryActiveTableWithItsOpenOrder) {
    // The reported total comes from the receivable columns, not PEV_VALOR_TOTAL: 30 - 10 - 5 = 15.
    // The attendance field is expected to repeat the launch value although this row leaves it
    // null.
    Pedido(7,
           "PEV_EMPRESA, PEV_MESA, PEV_STATUS, PEV_VALOR_TOTAL, PEV_VALOR_TOTAL_RECEBER, "
           "PEV_VALOR_TOTAL_RECEBIDO,"
           " PEV_VALOR_TOTAL_PARCELADO, PEV_DT_LANCAMENTO",
           "1, 2, 'A', 0, 30, 10, 5, '2021-08-25 12:30:15'");
    const auto r = Get("/ListarComanda");
    ASSERT_EQ(r.status, 200) << r.body;
    // Fragment shared by every table without an open order: STATUS "F", PEV_ID -1 and empty or
    // null order fields.
    const std::string noOrder = R"("STATUS": "F", "PEV_ID": -1, "PEV_MESA": "", "PEV_COMANDA": "", )"
                                R"("PEV_VALOR_TOTAL": 0, "PEV_DT_LANCAMENTO": null, "PEV_AGUARDANDO": "N", )"
                                R"("PEV_STATUS": null, "PEV_DT_HR_ATEDIMENTO": null})";
    EXPECT_EQ(r.body,
              R"([{"MSA_CODIGO": "11", )" + noOrder +
                  R"(, {"MSA_CODIGO": "12", "STATUS": "A", "PEV_ID": 7, "PEV_MESA": "2", "PEV_COMANDA": "", )"
                  R"("PEV_VALOR_TOTAL": 15, "PEV_DT_LANCAMENTO": "3839056215", "PEV_AGUARDANDO": "N", )"
                  R"("PEV_STATUS": "A", "PEV_DT_HR_ATEDIMENTO": "3839056215"}, {"MSA_CODIGO": "13", )" +
                  noOrder + R"(, {"MSA_CODIGO": "14", )" + noOrder + R"(, {"MSA_CODIGO": "15", )" + noOrder +
                  "]");
}

// Orders 4 (company 2), 5 ('C'), 6 (inactive table 6) and 8 ('F') must not appear. States A, B and
// D are joined, and table 14 carries two orders.
TEST_F(EventosMesas, ListarComandaJoinsOnlyThisCompanysOrdersInListedStates) {
    Pedido(1, "PEV_EMPRESA, PEV_MESA, PEV_STATUS, PEV_AGUARDANDO", "1, 4, 'D', 'S'");
    Pedido(2, "PEV_EMPRESA, PEV_MESA, PEV_STATUS", "1, 4, 'B'");
    Pedido(3, "PEV_EMPRESA, PEV_MESA, PEV_STATUS", "1, 2, 'A'");
    Pedido(4, "PEV_EMPRESA, PEV_MESA, PEV_STATUS", "2, 3, 'A'");  // another company
    Pedido(5, "PEV_EMPRESA, PEV_MESA, PEV_STATUS", "1, 5, 'C'");  // cancelled
    Pedido(6, "PEV_EMPRESA, PEV_MESA, PEV_STATUS", "1, 6, 'A'");  // inactive table
    Pedido(8, "PEV_EMPRESA, PEV_MESA, PEV_STATUS", "1, 1, 'F'");  // finished

    // Ordered by code first ("M"): the table with two orders is listed twice, the waiting one first.
    EXPECT_EQ(Keys(Get("/ListarComanda")), (Codes{"11/-1", "12/3", "13/-1", "14/1", "14/2", "15/-1"}));

    // Otherwise tables with an order first, waiting ones first, then by code.
    Sql("UPDATE TB_MESA_CONF SET MSC_ORDENAR = 'S'");
    // With 'S' the tables with an order come first: the waiting order 14/1 ahead, then 12/3 and
    // 14/2 by code, then the free tables by code.
    EXPECT_EQ(Keys(Get("/ListarComanda")), (Codes{"14/1", "12/3", "14/2", "11/-1", "13/-1", "15/-1"}));
    Sql("UPDATE TB_MESA_CONF SET MSC_ORDENAR = NULL");
    // A null ordering mode sorts the same as 'S'; only 'M' switches to code-first order.
    EXPECT_EQ(Keys(Get("/ListarComanda")), (Codes{"14/1", "12/3", "14/2", "11/-1", "13/-1", "15/-1"}));
}

// Tables 1 to 5 are made inactive or null and table 6 is already inactive, so no table qualifies
// and the body is the empty array.
TEST_F(EventosMesas, ListarComandaWithoutTablesIsAnEmptyList) {
    Sql("UPDATE TB_MESA SET MSA_STATUS = 'I' WHERE MSA_ID IN (1, 2)");
    Sql("UPDATE TB_MESA SET MSA_STATUS = NULL WHERE MSA_ID IN (3, 4, 5)");
    EXPECT_EQ(Get("/ListarComanda").body, "[]");
    // Restores the sample statuses, since SetUp leaves MSA_STATUS untouched.
    Sql("UPDATE TB_MESA SET MSA_STATUS = 'A' WHERE MSA_ID <= 5");
}

// A zero total keeps table 12 "A" in the plain list but makes the search report it "F". A total of
// 0.01 is open in both, and table 11 without an order is "F" in both.
TEST_F(EventosMesas, ZeroTotalIsOpenInTheListButClosedInTheSearch) {
    Pedido(3, "PEV_EMPRESA, PEV_MESA, PEV_STATUS, PEV_VALOR_TOTAL", "1, 2, 'A', 0");
    Pedido(4, "PEV_EMPRESA, PEV_MESA, PEV_STATUS, PEV_VALOR_TOTAL", "1, 3, 'A', 0.01");
    // Returns "?" when no row carries the code, so a missing table fails the comparison instead of
    // matching.
    const auto status = [](const HttpReply& r, const char* code) {
        for (const auto& row : Rows(r))
            if (row.toObject()["MSA_CODIGO"].toString() == code)
                return row.toObject()["STATUS"].toString().toStdString();
        return std::string("?");
    };
    const auto lista = Get("/ListarComanda");
    const auto busca = Get("/ListarComandaBusca?comanda=1");
    EXPECT_EQ(status(lista, "12"), "A");
    EXPECT_EQ(status(busca, "12"), "F");
    EXPECT_EQ(status(lista, "13"), "A");
    EXPECT_EQ(status(busca, "13"), "A");
    EXPECT_EQ(status(lista, "11"), "F");
    EXPECT_EQ(status(busca, "11"), "F");
}

TEST_F(EventosMesas, ListarComandaBuscaMatchesTableOrComandaCodes) {
    // Adds a lower-case code, a null code and a code with a quote. Table 8's null code matches no
    // query below, not even the match-all ones.
    Sql("INSERT INTO TB_MESA (MSA_ID, MSA_EMPRESA, MSA_CODIGO, MSA_STATUS) VALUES (7, 1, 'xa1', 'A')");
    Sql("INSERT INTO TB_MESA (MSA_ID, MSA_EMPRESA, MSA_CODIGO, MSA_STATUS) VALUES (8, 1, NULL, 'A')");
    Sql("INSERT INTO TB_MESA (MSA_ID, MSA_EMPRESA, MSA_CODIGO, MSA_STATUS) VALUES (9, 1, 'it''s', 'A')");
    Pedido(1, "PEV_EMPRESA, PEV_MESA, PEV_COMANDA, PEV_STATUS", "1, 3, 'ba1', 'A'");
    struct Case {
        const char* query;
        Codes keys;
    };
    // Matching covers both table code and order comanda and ignores case: "a1" hits table 13
    // through comanda 'ba1' and table xa1 by its code. "%25" arrives as '%' and, like an empty
    // query, matches every coded table. "1_" needs one character after the 1, so xa1 drops out.
    // Rows with an order come first, then the rest by code.
    const Case cases[] = {
        {"a1", {"13/1", "xa1/-1"}},
        {"A1", {"13/1", "xa1/-1"}},
        {"%25", {"13/1", "11/-1", "12/-1", "14/-1", "15/-1", "IT'S/-1", "xa1/-1"}},
        {"", {"13/1", "11/-1", "12/-1", "14/-1", "15/-1", "IT'S/-1", "xa1/-1"}},
        {"1_", {"13/1", "11/-1", "12/-1", "14/-1", "15/-1"}},
        {"t's", {"it's/-1"}},
        {"nada", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto r = Get(std::string("/ListarComandaBusca?comanda=") + c.query);
        ASSERT_EQ(r.status, 200) << r.body;
        auto keys = Keys(r);
        for (auto& k : keys)
            if (k == "it's/-1" && std::string(c.query) != "t's") k = "IT'S/-1";
        EXPECT_EQ(keys, c.keys);
    }
}

// Only orders 1, 2 and 3 qualify. The others have an empty comanda, none at all, another company,
// or state 'F'.
TEST_F(EventosMesas, ListarComandasListsOpenComandaOrdersOfTheCompany) {
    Sql("INSERT INTO TB_PESSOA (PES_ID, PES_RSOCIAL_NOME) VALUES (90, 'Cliente Um Com Um Nome Bem "
        "Comprido')");
    Pedido(1,
           "PEV_EMPRESA, PEV_MESA, PEV_COMANDA, PEV_STATUS, PEV_CLIENTE, PEV_VALOR_TOTAL, "
           "PEV_VALOR_TOTAL_RECEBIDO,"
           " PEV_DT_LANCAMENTO, PEV_DT_HR_ATEDIMENTO",
           "1, 2, '200', 'A', 90, 50, 20, '2021-08-25', '2021-08-25 12:00:00'");
    Pedido(2, "PEV_EMPRESA, PEV_COMANDA, PEV_STATUS, PEV_AGUARDANDO", "1, '300', 'B', 'S'");
    Pedido(3, "PEV_EMPRESA, PEV_COMANDA, PEV_STATUS", "1, '100', 'D'");
    Pedido(4, "PEV_EMPRESA, PEV_COMANDA, PEV_STATUS", "1, '', 'A'");
    Pedido(5, "PEV_EMPRESA, PEV_MESA, PEV_STATUS", "1, 3, 'A'");
    Pedido(6, "PEV_EMPRESA, PEV_COMANDA, PEV_STATUS", "2, '400', 'A'");
    Pedido(7, "PEV_EMPRESA, PEV_COMANDA, PEV_STATUS", "1, '500', 'F'");

    const auto r = Get("/ListarComandas");
    ASSERT_EQ(r.status, 200) << r.body;
    const auto rows = Rows(r);
    // Waiting order 2 comes first, then by comanda: '100' (order 3) before '200' (order 1).
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].toObject()["PEV_ID"].toInt(), 2);
    EXPECT_EQ(rows[1].toObject()["PEV_ID"].toInt(), 3);
    // The customer name is cut to its first 25 characters. The total is 50 - 20 = 30.
    EXPECT_EQ(
        r.body.substr(r.body.find("{\"MSA_CODIGO\": \"12\"")),
        R"({"MSA_CODIGO": "12", "PES_NOME": "Cliente Um Com Um Nome Be", "STATUS": "A", "PEV_ID": 1, )"
        R"("PEV_MESA": "2", "PEV_COMANDA": "200", "PEV_VALOR_TOTAL": 30, "PEV_DT_LANCAMENTO": "3839011200", )"
        R"("PEV_STATUS": "A", "PEV_AGUARDANDO": "N", "PEV_DT_HR_ATEDIMENTO": "3839054400"}])");
    // An order without a table has an empty table code and a null name. The waiting 'B' order is
    // expected to show STATUS "F".
    EXPECT_NE(
        r.body.find(R"({"MSA_CODIGO": "", "PES_NOME": null, "STATUS": "F", "PEV_ID": 2, "PEV_MESA": "", )"),
        std::string::npos);
}

// The search also returns table order 1 through its customer name, which the plain comanda list
// would skip.
TEST_F(EventosMesas, ListarComandasBuscaMatchesCustomerNameOrCode) {
    Sql("INSERT INTO TB_PESSOA (PES_ID, PES_RSOCIAL_NOME) VALUES (90, 'Cliente Um')");
    Sql("INSERT INTO TB_PESSOA (PES_ID, PES_RSOCIAL_NOME) VALUES (91, 'Outro')");
    Pedido(1, "PEV_EMPRESA, PEV_MESA, PEV_STATUS, PEV_CLIENTE", "1, 2, 'A', 90");  // a table order
    Pedido(2, "PEV_EMPRESA, PEV_COMANDA, PEV_STATUS, PEV_CLIENTE", "1, '300', 'A', 91");
    Pedido(3, "PEV_EMPRESA, PEV_COMANDA, PEV_STATUS", "1, 'CLI9', 'A'");
    Pedido(4, "PEV_EMPRESA, PEV_COMANDA, PEV_STATUS, PEV_CLIENTE", "1, '301', 'C', 90");
    const auto ids = [&](const std::string& busca) {
        std::vector<int> out;
        for (const auto& row : Rows(Get("/ListarComandasBusca?comanda=" + busca)))
            out.push_back(row.toObject()["PEV_ID"].toInt());
        return out;
    };
    // "cli" adds order 3 through comanda 'CLI9', case ignored. "30" finds '300' but not cancelled
    // '301'. "o'" matches nothing, so the quote is taken literally.
    EXPECT_EQ(ids("cliente"), (std::vector<int>{1}));
    EXPECT_EQ(ids("cli"), (std::vector<int>{1, 3}));
    EXPECT_EQ(ids("30"), (std::vector<int>{2}));
    EXPECT_EQ(ids("o'"), (std::vector<int>{}));
    Sql("DELETE FROM TB_PESSOA WHERE PES_ID IN (90, 91)");
}

// Each list event fills an empty company setting with "1". A non-numeric company answers 500 and
// names the value in the body.
TEST_F(EventosMesas, ListsPutOneIntoAnEmptyCompanyBoxAndRefuseAnotherText) {
    Pedido(1, "PEV_EMPRESA, PEV_COMANDA, PEV_STATUS", "1, '300', 'A'");
    for (const char* event :
         {"/ListarComanda", "/ListarComandaBusca", "/ListarComandas", "/ListarComandasBusca"}) {
        SCOPED_TRACE(event);
        SettingsStore::Instance().Update([](Settings& s) { s.edt_empresa.clear(); });
        const auto r = Get(event);
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(SettingsStore::Instance().Snapshot().edt_empresa, "1");

        SettingsStore::Instance().Update([](Settings& s) { s.edt_empresa = "x"; });
        const auto bad = Get(event);
        EXPECT_EQ(bad.status, 500);
        EXPECT_NE(bad.body.find("'x'"), std::string::npos) << bad.body;
    }
    SettingsStore::Instance().Update([](Settings& s) { s.edt_empresa = "2"; });
    // Company 2 owns no comanda orders, so its list is empty.
    EXPECT_EQ(Get("/ListarComandas").body, "[]");
}

TEST_F(EventosMesas, ExisteComandaByModeAndCode) {
    Pedido(1, "PEV_EMPRESA, PEV_COMANDA, PEV_STATUS", "1, '300', 'A'");
    Pedido(2, "PEV_EMPRESA, PEV_COMANDA, PEV_STATUS", "1, '301', 'B'");
    struct Case {
        const char* usarMesa;
        const char* usarComanda;
        const char* code;
        const char* retorno;
    };
    // With both switches on, table codes 11 and 16 (inactive) answer OK, and comanda '300' with an
    // 'A' order also answers OK. The 'B' order '301' and unknown '999' answer "OKK". With comandas
    // off or null an unknown code is invalid. With tables off or null every code answers OK.
    const Case cases[] = {
        {"'S'", "'S'", "11", "OK"},
        {"'S'", "'N'", "11", "OK"},
        {"'S'", "'N'", "999", "Comanda inválida"},
        {"'S'", "NULL", "999", "Comanda inválida"},
        {"'S'", "'S'", "999", "OKK"},
        {"'S'", "'S'", "300", "OK"},
        {"'S'", "'S'", "301", "OKK"},
        {"'N'", "'S'", "999", "OK"},
        {"NULL", "'X'", "999", "OK"},
        {"'S'", "'S'", "16", "OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.usarMesa) + " " + c.usarComanda + " " + c.code);
        Sql(std::string("UPDATE TB_MESA_CONF SET MSC_USAR_MESA = ") + c.usarMesa +
            ", MSC_USAR_COMANDA = " + c.usarComanda);
        const auto r = Get(std::string("/ExisteComanda?comanda=") + c.code);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, std::string("{\"retorno\":\"") + c.retorno + "\"}");
    }
    // A company without table settings: table codes only.
    SettingsStore::Instance().Update([](Settings& s) { s.edt_empresa = "2"; });
    EXPECT_EQ(Get("/ExisteComanda?comanda=12").body, R"({"retorno":"OK"})");
    EXPECT_EQ(Get("/ExisteComanda?comanda=300").body, R"({"retorno":"Comanda inválida"})");
}

TEST_F(EventosMesas, ExisteComandaFailures) {
    // A missing parameter is the only case here answered with status 500.
    EXPECT_EQ(Get("/ExisteComanda").body, "Invalid DWParam");
    EXPECT_EQ(Get("/ExisteComanda").status, 500);
    SettingsStore::Instance().Update([](Settings& s) { s.edt_banco = "/nao/existe.fdb"; });
    // The empty code is refused before the unreachable database is touched. Code 11 then answers
    // the search error with status 200.
    EXPECT_EQ(Get("/ExisteComanda?comanda=").body, R"({"retorno":"Comanda inválida"})");
    const auto r = Get("/ExisteComanda?comanda=11");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"retorno":"Erro ao procurar comanda"})");
    SettingsStore::Instance().Update([](Settings& s) { s.edt_empresa = ""; });
    database_->UseInSettings();
    EXPECT_EQ(Get("/ExisteComanda?comanda=11").body, R"({"retorno":"Erro ao procurar comanda"})");
    // None of these failures writes a log line.
    EXPECT_TRUE(LogSink::Instance().Lines().empty());
}

TEST_F(EventosMesas, BloquearComandaBlocksTheOrderById) {
    Pedido(123, "PEV_EMPRESA, PEV_COMANDA, PEV_STATUS", "1, '300', 'A'");
    // The parameter is an order id, not a comanda code. Order 123 moves to 'B', and an unknown id
    // still answers OK.
    EXPECT_EQ(Get("/BloquearComanda?comanda=123").body, R"({"retorno":"OK"})");
    EXPECT_EQ(database_->Connect()
                  .QueryOne("SELECT PEV_STATUS FROM TB_PEDIDO_VENDA WHERE PEV_ID = 123")
                  ->
                  operator[](0)
                  .AsString(),
              "B");
    EXPECT_EQ(Get("/BloquearComanda?comanda=999").body, R"({"retorno":"OK"})");
    EXPECT_EQ(Get("/BloquearComanda?comanda=").body, R"({"retorno":"Parametro comanda não informado"})");
    EXPECT_TRUE(LogSink::Instance().Lines().empty());

    // A value that is no id is refused by name: logged and answered, status 200.
    const auto r = Get("/BloquearComanda?comanda=1%20or%201=1");
    EXPECT_EQ(r.status, 200);
    const auto lines = LogSink::Instance().Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Parametro comanda inválido: '1 or 1=1' não é um número inteiro");
    EXPECT_EQ(r.body, json::Retorno(lines[0]));
    EXPECT_EQ(database_->Connect()
                  .QueryOne("SELECT COUNT(*) FROM TB_PEDIDO_VENDA WHERE PEV_STATUS = 'B'")
                  ->
                  operator[](0)
                  .AsInt(),
              1);

    // An unreachable database turns the block into status 500.
    SettingsStore::Instance().Update([](Settings& s) { s.edt_banco = "/nao/existe.fdb"; });
    EXPECT_EQ(Get("/BloquearComanda?comanda=123").status, 500);
}

TEST_F(EventosMesas, ComandaBloqueada) {
    Pedido(1, "PEV_EMPRESA, PEV_COMANDA, PEV_STATUS", "1, '300', 'B'");
    Pedido(2, "PEV_EMPRESA, PEV_COMANDA, PEV_STATUS", "1, '300', 'A'");
    Pedido(3, "PEV_EMPRESA, PEV_COMANDA, PEV_STATUS", "1, '301', 'A'");
    Pedido(4, "PEV_EMPRESA, PEV_COMANDA, PEV_STATUS", "2, '302', 'B'");
    const auto bloqueada = [&](const char* code) {
        return Get(std::string("/ComandaBloqueada?comanda=") + code).body;
    };
    // Comanda '300' has one 'B' and one 'A' order and answers "S", so any blocked order counts.
    // Company 2's '302' also answers "S", so the company is not filtered.
    EXPECT_EQ(bloqueada("300"), R"({"retorno":"S"})");
    EXPECT_EQ(bloqueada("302"), R"({"retorno":"S"})");
    EXPECT_EQ(bloqueada("301"), R"({"retorno":"N"})");
    EXPECT_EQ(bloqueada("999"), R"({"retorno":"N"})");
    // Once a ticket is required, an unknown or empty comanda answers "S", while an open one still
    // answers "N".
    Sql("UPDATE TB_INGRESSO_CONF SET INGC_OBRIGAR_INGRESSO = 'S'");
    EXPECT_EQ(bloqueada("999"), R"({"retorno":"S"})");
    EXPECT_EQ(bloqueada("301"), R"({"retorno":"N"})");
    EXPECT_EQ(bloqueada(""), R"({"retorno":"S"})");
}

TEST_F(EventosMesas, SaidaAnswersTheLatestOrdersStateAndCustomer) {
    Sql("INSERT INTO TB_PESSOA (PES_ID, PES_RSOCIAL_NOME) VALUES (90, 'Cliente Um')");
    Sql("INSERT INTO TB_PESSOA (PES_ID, PES_RSOCIAL_NOME) VALUES (91, 'Zé \"Bigode\" / Filho')");
    Pedido(1, "PEV_EMPRESA, PEV_COMANDA, PEV_STATUS, PEV_CLIENTE", "1, '300', 'F', 91");
    Pedido(2, "PEV_EMPRESA, PEV_COMANDA, PEV_STATUS, PEV_CLIENTE", "1, '300', 'A', 90");
    Pedido(3, "PEV_EMPRESA, PEV_COMANDA, PEV_STATUS", "2, '301', 'F'");
    Pedido(4, "PEV_EMPRESA, PEV_COMANDA, PEV_STATUS, PEV_CLIENTE", "1, '302', 'F', 91");
    Pedido(5, "PEV_EMPRESA, PEV_COMANDA, PEV_STATUS", "1, '303', 'B'");
    const auto saida = [&](const char* code) { return Get(std::string("/Saida?comanda=") + code); };
    // For '300', order 2 ('A', customer 90) wins over order 1 ('F', customer 91). The reply joins
    // state and name.
    EXPECT_EQ(saida("300").body, R"({"retorno":"ACliente Um"})");
    EXPECT_EQ(saida("301").body, R"({"retorno":"F"})");
    // Quotes and the slash in the name are JSON-escaped as \" and \/.
    EXPECT_EQ(saida("302").body, "{\"retorno\":\"FZé \\\"Bigode\\\" \\/ Filho\"}");
    // A blocked comanda and an empty code both get the empty reply instead of a retorno.
    EXPECT_EQ(saida("303").body, R"({"MESSAGE":"OK",  "RESULT":"OK"})");
    EXPECT_EQ(saida("999").body, R"({"retorno":"ANAO ENCONTRADO"})");
    EXPECT_EQ(saida("").body, R"({"MESSAGE":"OK",  "RESULT":"OK"})");
    EXPECT_EQ(saida("300").status, 200);
    Sql("DELETE FROM TB_PESSOA WHERE PES_ID IN (90, 91)");
}

TEST_F(EventosMesas, StatusAnswersWrappedMembersByStateAndOpenFlag) {
    struct Case {
        const char* status;
        const char* aberto;
        const char* object;
    };
    // For 'A' the open flag answers as is, and null or other values give an empty object. 'B'
    // answers only when open. 'C', 'D' and 'F' open repeat the retorno member twice. 'F' not open
    // and 'C' null give it once.
    const Case cases[] = {
        {"'A'", "'N'", R"({"retorno":"N"})"},
        {"'A'", "'S'", R"({"retorno":"S"})"},
        {"'A'", "NULL", "{}"},
        {"'A'", "'X'", "{}"},
        {"'B'", "'S'", R"({"retorno":"S"})"},
        {"'B'", "'N'", "{}"},
        {"'C'", "'S'", R"({"retorno":"S","retorno":"S"})"},
        {"'D'", "'S'", R"({"retorno":"S","retorno":"S"})"},
        {"'F'", "'S'", R"({"retorno":"S","retorno":"S"})"},
        {"'F'", "'N'", R"({"retorno":"S"})"},
        {"'C'", "NULL", R"({"retorno":"S"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " " + c.aberto);
        Sql("DELETE FROM TB_PEDIDO_VENDA");
        Pedido(10, "PEV_EMPRESA, PEV_STATUS, PEV_ABERTO", std::string("1, ") + c.status + ", " + c.aberto);
        const auto r = Get("/Status?id_pedido=10");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, std::string(R"({"PARAMS":[null], "RESULT":[)") + c.object + "]}");
    }
    // An unknown id answers "S" and an empty one "N", with nothing logged.
    EXPECT_EQ(Get("/Status?id_pedido=999").body, R"({"PARAMS":[null], "RESULT":[{"retorno":"S"}]})");
    EXPECT_EQ(Get("/Status?id_pedido=").body, R"({"PARAMS":[null], "RESULT":[{"retorno":"N"}]})");
    EXPECT_TRUE(LogSink::Instance().Lines().empty());
}

TEST_F(EventosMesas, StatusFailuresAreLoggedAndAnswerTheWrappedEmptyReply) {
    const std::string wrappedEmpty = R"({"PARAMS":[null], "RESULT":[{"MESSAGE":"OK",  "RESULT":"OK"}]})";
    // Both a non-numeric and a missing id answer 200 with the wrapped empty reply, and each logs
    // one line.
    const auto bad = Get("/Status?id_pedido=abc");
    EXPECT_EQ(bad.status, 200);
    EXPECT_EQ(bad.body, wrappedEmpty);
    const auto missing = Get("/Status");
    EXPECT_EQ(missing.body, wrappedEmpty);
    const auto lines = LogSink::Instance().Lines();
    ASSERT_EQ(lines.size(), 2u);
    // The first line carries the engine's own text after the prefix; the second names the missing
    // parameter.
    EXPECT_EQ(lines[0].rfind("Erro ao consultar status: ", 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), std::string("Erro ao consultar status: ").size());
    EXPECT_EQ(lines[1], "Erro ao consultar status: Invalid DWParam");
}

// The app is told the database cannot be reached, without its path; the log keeps the engine's text.
TEST_F(EventosMesas, ListStyleEventsFailWithAShortTextAndTheLogKeepsTheDetail) {
    // Both events answer the same fixed text with status 500, and each logs one line that still
    // names the database file.
    SettingsStore::Instance().Update([](Settings& s) { s.edt_banco = "/nao/existe.fdb"; });
    for (const char* event : {"/ListarComandas", "/ComandaBloqueada?comanda=1"}) {
        SCOPED_TRACE(event);
        const auto r = Get(event);
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(r.body, "Banco de dados indisponível; tente de novo em instantes");
    }
    const auto lines = LogSink::Instance().Lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) EXPECT_NE(line.find("existe.fdb"), std::string::npos) << line;
}

}  // namespace
}  // namespace sc
