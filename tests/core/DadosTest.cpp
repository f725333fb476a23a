/*
 * Tests the start-up of TDados against real test databases. AbrirConexao opens `Con` with the
 * given parameters and checks for the queue table TB_FILA_SERVIDOR_KZ. If the table is missing, it
 * runs a script that makes the table, its key, index, sequence and trigger, and shows one success
 * text. It also makes the held-back-items index on TB_PEDIDO_VENDA_ITEM when no usable one exists.
 * Other tests cover failed scripts, unreachable databases, the errors `Con` logs and
 * ConexaoPrivada following the live settings. In each test, CapturedMessages collects the shown
 * texts and log lines separately, so both can be compared exactly.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/Dados.h"
#include "core/Settings.h"
#include "db/Database.h"
#include "support/CapturedMessages.h"
#include "support/TestDatabase.h"

namespace sc {
namespace {

using test::CapturedMessages;
using test::TestDatabase;

// The one text a start shows after it creates the queue table; the leading blank is part of the
// expected string.
const char* const kSucesso = " Base de dados atualizada com sucesso...";

// Options for a database with no schema, so the only objects in it are those AbrirConexao makes;
// the file name is a parameter so odd paths can be tried.
TestDatabase::Options Empty(std::string fileName = "test.fdb") {
    return TestDatabase::Options{.schema = false, .fileName = std::move(fileName)};
}

// Returns the first column of the single row as an integer; the result is dereferenced unchecked,
// so the query must return a row.
std::int64_t Count(db::Connection& c, const std::string& sql) {
    return c.QueryOne(sql)->operator[](0).AsInt();
}

// The first start builds the whole queue table and shows the success text; a second start on the
// same file finds the table and shows nothing.
TEST(TDados, FirstStartCreatesTheQueueTableAndTheNextStartNothing) {
    TestDatabase db(Empty());
    CapturedMessages captured;
    {
        TDados dados;
        dados.AbrirConexao(db.Params());
        EXPECT_TRUE(dados.Conectado());
        EXPECT_EQ(captured.Texts(), std::vector<std::string>{kSucesso});
    }
    auto c = db.Connect();
    // Ordering by field position makes the comparison check the declared column order as well as
    // the names.
    const db::ResultSet fields = c.Query(
        "SELECT TRIM(RDB$FIELD_NAME) AS NAME FROM RDB$RELATION_FIELDS "
        "WHERE RDB$RELATION_NAME = 'TB_FILA_SERVIDOR_KZ' ORDER BY RDB$FIELD_POSITION");
    std::vector<std::string> names;
    for (const auto& row : fields) names.push_back(row["NAME"].AsString());
    EXPECT_EQ(names, (std::vector<std::string>{"ID", "ID_COMANDA", "ID_PRODUTO", "QTD", "VL_TOTAL", "VL_ADD",
                                               "VL_RET", "OBS", "COMPLEMENTOS", "MODO", "USUARIO", "MESA",
                                               "PRINT", "CLIENTE", "UNIDADE", "IMPRESSO"}));
    EXPECT_EQ(Count(c,
                    "SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS WHERE RDB$CONSTRAINT_NAME = "
                    "'PK_TB_FILA_SERVIDOR_KZ' AND RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'"),
              1);
    EXPECT_EQ(Count(c, "SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'TB_FILA_SERVIDOR_KZ_IDX1'"),
              1);
    EXPECT_EQ(
        Count(c,
              "SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = 'GEN_TB_FILA_SERVIDOR_KZ_ID'"),
        1);
    // The script writes the trigger in lower case; the server keeps the name upper-cased.
    EXPECT_EQ(Count(c,
                    "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'TB_FILA_SERVIDOR_KZ_BI' "
                    "AND RDB$TRIGGER_TYPE = 1 AND RDB$TRIGGER_SEQUENCE = 0 AND RDB$TRIGGER_INACTIVE = 0"),
              1);

    // The texts are cleared so that anything the second start shows would be caught.
    captured.Clear();
    TDados again;
    again.AbrirConexao(db.Params());
    EXPECT_TRUE(captured.Texts().empty());
    EXPECT_TRUE(again.Conectado());
}

// The trigger fills a null ID from the sequence: comanda 10 gets 1 and 11 gets 2. The explicit 50
// is kept and does not move the sequence, so the next null gets 3.
TEST(TDados, InsertWithoutIdTakesTheSequencesNextValue) {
    TestDatabase db(Empty());
    CapturedMessages captured;
    TDados dados;
    dados.AbrirConexao(db.Params());
    auto& con = dados.Con();
    const char* insert =
        "INSERT INTO TB_FILA_SERVIDOR_KZ (ID, ID_COMANDA, IMPRESSO) VALUES (:id, :c, 'N') RETURNING ID";
    EXPECT_EQ(con.QueryOne(insert, {{"id", nullptr}, {"c", "10"}})->operator[](0).AsInt(), 1);
    EXPECT_EQ(con.QueryOne(insert, {{"id", nullptr}, {"c", "11"}})->operator[](0).AsInt(), 2);
    EXPECT_EQ(con.QueryOne(insert, {{"id", 50}, {"c", "12"}})->operator[](0).AsInt(), 50);
    EXPECT_EQ(con.QueryOne(insert, {{"id", nullptr}, {"c", "13"}})->operator[](0).AsInt(), 3);
}

// A sequence made in advance makes the creation script fail. The shown text then carries the error
// of the probe for the table, not the error of the script.
TEST(TDados, ScriptFailureShowsTheProbesFailure) {
    TestDatabase db(Empty());
    // The sequence gets the same name the script uses, so the script's CREATE collides with it.
    db.Run("CREATE SEQUENCE GEN_TB_FILA_SERVIDOR_KZ_ID;");
    CapturedMessages captured;
    TDados dados;
    dados.AbrirConexao(db.Params());
    const auto texts = captured.Texts();
    ASSERT_EQ(texts.size(), 1u);
    const std::string prefix = "Instale o Firebird ou configure corretamente. ";
    EXPECT_EQ(texts[0].substr(0, prefix.size()), prefix);
    EXPECT_NE(texts[0].find("TB_FILA_SERVIDOR_KZ"), std::string::npos)
        << texts[0];  // the probe's, not the script's
    EXPECT_EQ(texts[0].find("GEN_TB_FILA_SERVIDOR_KZ_ID"), std::string::npos) << texts[0];
    // The connection was already open when the script failed, so `dados` still counts as
    // connected.
    EXPECT_TRUE(dados.Conectado());
}

// Start-up goes on with `Con` closed; a later use connects again with the same parameters.
TEST(TDados, UnreachableDatabaseShowsErrorAndConnectsAgainOnALaterUse) {
    // Each case fails in a different way, and all of them must show the same single error text and
    // leave `Con` closed.
    TestDatabase db(Empty());
    struct Case {
        const char* name;
        db::ConnectionParams params;
    };
    std::vector<Case> cases;
    // A file that does not exist yet; it is created at the end of the test to show that a later
    // use reconnects.
    db::ConnectionParams missing = db.Params();
    missing.database += ".later.fdb";
    cases.push_back({"missing file", missing});
    db::ConnectionParams noName = db.Params();
    noName.database.clear();
    cases.push_back({"no database name", noName});
    // A wrong password is tried only on a server, since the embedded engine ignores passwords.
    if (TestDatabase::OnServer()) {
        db::ConnectionParams wrongPassword = db.Params();
        wrongPassword.password += "-wrong";
        cases.push_back({"wrong password", wrongPassword});
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CapturedMessages captured;
        TDados dados;
        dados.AbrirConexao(k.params);
        EXPECT_EQ(captured.Texts(), std::vector<std::string>{"Erro ao acessar o banco"});
        EXPECT_FALSE(dados.Conectado());
        // While the connection is closed, asking for `Con` tries again and throws DbError.
        EXPECT_THROW(dados.Con(), db::DbError);
    }

    CapturedMessages captured;
    TDados dados;
    // This start fails because the file is missing. Creating the file afterwards lets the next
    // `Con()` connect with the parameters remembered from AbrirConexao; RDB$DATABASE always has
    // one row.
    dados.AbrirConexao(missing);
    db::CreateDatabase(missing, db::CreateOptions{"WIN1252", 8192, false});
    EXPECT_EQ(Count(dados.Con(), "SELECT COUNT(*) FROM RDB$DATABASE"), 1);
    // Fechar releases the connection of `dados` before the file is dropped.
    dados.Fechar();
    db::DropDatabase(missing);
}

// `Con` logs two kinds of errors, a violation of UniqueKey_Orders and a locked record, and shows
// neither as a text; other failures pass without a log line.
TEST(TDados, ConErrorLogsLockedRecordsAndTheOrdersUniqueKey) {
    TestDatabase db(Empty());
    db.Run(
        "CREATE TABLE PEDIDOS (ID INTEGER NOT NULL, NUM INTEGER, CONSTRAINT PK_PEDIDOS PRIMARY KEY (ID), "
        "CONSTRAINT UniqueKey_Orders UNIQUE (NUM));"
        "INSERT INTO PEDIDOS VALUES (1, 1);");
    CapturedMessages captured;
    TDados dados;
    dados.AbrirConexao(db.Params());
    captured.Clear();
    auto& con = dados.Con();

    // Number 1 already exists, so this breaks UniqueKey_Orders; the next insert breaks PK_PEDIDOS
    // instead.
    EXPECT_THROW(con.Execute("INSERT INTO PEDIDOS VALUES (2, 1)"), db::DbError);
    EXPECT_THROW(con.Execute("INSERT INTO PEDIDOS VALUES (1, 2)"), db::DbError);  // another key: not logged
    EXPECT_THROW(con.Execute("INSERT INTO NADA VALUES (1)"), db::DbError);

    // A second connection updates row 1 and holds the change uncommitted in `holding`.
    auto other = db.Connect();
    auto holding = other.Begin();
    other.Execute("UPDATE PEDIDOS SET NUM = 5 WHERE ID = 1");
    {
        // With `wait` false, the conflicting update fails at once instead of blocking until
        // `holding` ends.
        auto tx = con.Begin(db::TransactionOptions{.wait = false});
        EXPECT_THROW(con.Execute("UPDATE PEDIDOS SET NUM = 6 WHERE ID = 1"), db::DbError);
    }
    // The rollback comes after `tx` has ended at the closing brace.
    holding.Rollback();

    EXPECT_EQ(captured.LogLines(), (std::vector<std::string>{"Erro de chave de acesso...",
                                                             "Registro bloqueado.. tente mais tarde..."}));
    EXPECT_TRUE(captured.Texts().empty());
}

// The boxes are the live settings: each private connection reaches what they name at that moment,
// while `Con` stays on the database it was opened with.
TEST(TDados, PrivateConnectionFollowsTheSettingsBoxesAtOnce) {
    // Two databases with the same table and different rows, so `which` tells which one a
    // connection reached.
    TestDatabase first(Empty()), second(Empty());
    first.Run("CREATE TABLE WHICH (NAME VARCHAR(10)); INSERT INTO WHICH VALUES ('first');");
    second.Run("CREATE TABLE WHICH (NAME VARCHAR(10)); INSERT INTO WHICH VALUES ('second');");
    CapturedMessages captured;
    TDados dados;
    dados.AbrirConexao(first.Params());
    const auto which = [](db::Connection& c) {
        return c.QueryOne("SELECT NAME FROM WHICH")->operator[](0).AsString();
    };

    // Points the settings boxes at the first database.
    first.UseInSettings();
    EXPECT_EQ(which(*ConexaoPrivada()), "first");
    // After edt_banco changes, the next ConexaoPrivada reaches the second database, while `Con`
    // keeps its first connection.
    SettingsStore::Instance().Update([&](Settings& s) { s.edt_banco = second.Params().database; });
    EXPECT_EQ(which(*ConexaoPrivada()), "second");
    EXPECT_EQ(which(dados.Con()), "first");

    // Changing the password in the settings affects only the private connections made after it.
    SettingsStore::Instance().Update([&](Settings& s) { s.edt_senha += "x"; });
    if (TestDatabase::OnServer()) {
        EXPECT_THROW(ConexaoPrivada(), db::DbError);
    } else {
        EXPECT_EQ(which(*ConexaoPrivada()), "second");  // the embedded engine ignores the password
    }
    dados.Fechar();
    // Clears db::Pool so that no connection kept there outlives the two test databases.
    db::Pool::Instance().Clear();
}

// Quotes and blanks in the path or the password are data, never syntax.
TEST(TDados, PathAndPasswordWithQuotesAndBlanksWork) {
    // An apostrophe, double quotes and blanks in the file name must reach the engine unchanged.
    TestDatabase db(Empty("it's a \"db\" file.fdb"));
    CapturedMessages captured;
    TDados owner;
    owner.AbrirConexao(db.Params());
    EXPECT_EQ(captured.Texts(), std::vector<std::string>{kSucesso});
    owner.Fechar();

    db::ConnectionParams params = db.Params();
    // A password with both kinds of quote and a blank. On a server, a user is created with it,
    // with the apostrophe doubled inside the SQL literal, and given rights on the queue table and
    // its sequence.
    params.password = "p'w \"x\" y";
    if (TestDatabase::OnServer()) {
        db.Run(
            "CREATE OR ALTER USER SC_QUOTE PASSWORD 'p''w \"x\" y' USING PLUGIN Srp;"
            "GRANT ALL ON TB_FILA_SERVIDOR_KZ TO SC_QUOTE;"
            "GRANT USAGE ON SEQUENCE GEN_TB_FILA_SERVIDOR_KZ_ID TO SC_QUOTE;");
        params.user = "SC_QUOTE";
    }
    captured.Clear();
    {
        TDados dados;
        // No text means the connection succeeded and the queue table made by the earlier start was
        // found.
        dados.AbrirConexao(params);
        EXPECT_TRUE(captured.Texts().empty());
        // The apostrophe travels as a bound parameter; the trigger supplies the ID that is left
        // out.
        dados.Con().Execute("INSERT INTO TB_FILA_SERVIDOR_KZ (ID_COMANDA) VALUES (:c)", {{"c", "it's"}});
        EXPECT_EQ(Count(dados.Con(), "SELECT COUNT(*) FROM TB_FILA_SERVIDOR_KZ"), 1);
    }
    if (TestDatabase::OnServer()) db.Run("DROP USER SC_QUOTE USING PLUGIN Srp;");
}

// The active indexes of the item table that lead with the order and the print flag, by name.
std::vector<std::string> IndicesDeRetidos(db::Connection& c) {
    std::vector<std::string> nomes;
    for (const auto& row :
         c.Query("select trim(i.RDB$INDEX_NAME) from RDB$INDICES i where i.RDB$RELATION_NAME = "
                 "'TB_PEDIDO_VENDA_ITEM' and coalesce(i.RDB$INDEX_INACTIVE, 0) = 0 and (select count(*) from "
                 "RDB$INDEX_SEGMENTS s where s.RDB$INDEX_NAME = i.RDB$INDEX_NAME and s.RDB$FIELD_POSITION < "
                 "2 and "
                 "s.RDB$FIELD_NAME in ('PEVI_PEDIDO_VENDA', 'PEVI_IMPRESSO')) = 2 order by 1"))
        nomes.push_back(row[0].AsString());
    return nomes;
}

// The release of an order's held-back items needs an index on the order and the print flag: start-up makes
// it when none is there, and takes the back office's own when it has one.
TEST(TDados, StartUpMakesTheHeldBackItemsIndexOnlyWhenTheBackOfficeHasNone) {
    struct Case {
        const char* name;
        // An empty string means the database has no index of its own before start-up.
        const char* before;  // the back office's own index, if any
        std::vector<std::string> after;
    };
    const std::vector<Case> cases = {
        {"none", "", {"TB_PEDIDO_VENDA_ITEM_KZ_IDX1"}},
        {"the same columns under another name",
         "CREATE INDEX BO_ITENS_IMPRESSO ON TB_PEDIDO_VENDA_ITEM (PEVI_PEDIDO_VENDA, PEVI_IMPRESSO);",
         {"BO_ITENS_IMPRESSO"}},
        {"the columns the other way round",
         "CREATE DESCENDING INDEX BO_IMPRESSO_PEDIDO ON TB_PEDIDO_VENDA_ITEM (PEVI_IMPRESSO, "
         "PEVI_PEDIDO_VENDA);",
         {"BO_IMPRESSO_PEDIDO"}},
        {"leading a longer index",
         "CREATE INDEX BO_LONGO ON TB_PEDIDO_VENDA_ITEM (PEVI_PEDIDO_VENDA, PEVI_IMPRESSO, PEVI_PRODUTO);",
         {"BO_LONGO"}},
        {"an inactive one does not serve",
         "CREATE INDEX BO_PARADO ON TB_PEDIDO_VENDA_ITEM (PEVI_PEDIDO_VENDA, PEVI_IMPRESSO);\n"
         "ALTER INDEX BO_PARADO INACTIVE;",
         {"TB_PEDIDO_VENDA_ITEM_KZ_IDX1"}},
        {"only the order does not serve",
         "CREATE INDEX BO_PEDIDO ON TB_PEDIDO_VENDA_ITEM (PEVI_PEDIDO_VENDA, PEVI_PRODUTO);",
         {"TB_PEDIDO_VENDA_ITEM_KZ_IDX1"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The default options give a database with a schema, so the item table exists.
        TestDatabase db;
        // `*k.before` is false only for the empty string of the "none" case.
        if (*k.before) db.Run(k.before);
        CapturedMessages captured;
        // Two starts on each database: the second must neither add a duplicate index nor log
        // anything.
        for (int start = 0; start < 2; ++start) {
            TDados dados;
            dados.AbrirConexao(db.Params());
            EXPECT_TRUE(dados.Conectado());
        }
        EXPECT_TRUE(captured.LogLines().empty());
        auto c = db.Connect();
        EXPECT_EQ(IndicesDeRetidos(c), k.after);
    }
}

// An empty schema has no item table, so start-up skips the index without a log line.
TEST(TDados, ADatabaseWithoutTheItemTableGetsNoIndexAndNoComplaint) {
    TestDatabase db(Empty());
    CapturedMessages captured;
    TDados dados;
    dados.AbrirConexao(db.Params());
    EXPECT_TRUE(captured.LogLines().empty());
    EXPECT_EQ(Count(dados.Con(),
                    "SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME STARTING WITH "
                    "'TB_PEDIDO_VENDA_ITEM_KZ'"),
              0);
}

// A back-office screen in the middle of writing an item makes the engine refuse the index at once: one line
// for the operator, start-up goes on, and the next start makes it.
TEST(TDados, AnIndexRefusedWhileTheTableIsInUseLeavesOneLineAndTheNextStartMakesIt) {
    TestDatabase db;
    CapturedMessages captured;
    {
        // An open transaction with an uncommitted insert into the item table stays open through
        // the whole start.
        auto tela = db.Connect();
        auto tx = tela.Begin();
        tela.Execute("insert into TB_PEDIDO_VENDA_ITEM (PEVI_PEDIDO_VENDA, PEVI_SEQUENCIA) values (1, 1)");
        TDados dados;
        dados.AbrirConexao(db.Params());
        EXPECT_TRUE(dados.Conectado());
        // The queue table is still created; the refused index does not stop start-up.
        EXPECT_EQ(Count(dados.Con(), "SELECT COUNT(*) FROM TB_FILA_SERVIDOR_KZ"), 0);
        const auto linhas = captured.LogLines();
        ASSERT_EQ(linhas.size(), 1u);
        // `rfind(..., 0) == 0` tests the prefix; the engine's own message follows it.
        EXPECT_EQ(linhas[0].rfind("Índice TB_PEDIDO_VENDA_ITEM_KZ_IDX1 não criado; ", 0), 0u) << linhas[0];
        // The engine's error must be flattened onto that one log line.
        EXPECT_EQ(linhas[0].find('\n'), std::string::npos);
        EXPECT_EQ(captured.Texts(), std::vector<std::string>{kSucesso});
        auto c = db.Connect();
        EXPECT_TRUE(IndicesDeRetidos(c).empty());
    }
    // `tela` and its transaction ended at the closing brace, so this start can build the index
    // without a log line.
    captured.Clear();
    TDados dados;
    dados.AbrirConexao(db.Params());
    EXPECT_TRUE(captured.LogLines().empty());
    auto c = db.Connect();
    EXPECT_EQ(IndicesDeRetidos(c), std::vector<std::string>{"TB_PEDIDO_VENDA_ITEM_KZ_IDX1"});
}

}  // namespace
}  // namespace sc
