/*
 * Tests for opening an order through the fixture's Abrir helper. They check where the id comes
 * from (the TB_SEQUENCIAL counter row), how the code and table arguments fill PEV_MESA and
 * PEV_COMANDA, which defaults the new TB_PEDIDO_VENDA row carries, and how a failure comes back as
 * "-1" with one log line. Each test calls Abrir and then reads rows back through Pedido, Contar
 * and con_. Table-driven cases either empty the tables or call SetUp again so that one case's rows
 * do not reach the next. One test uses a trigger to make a counter increment fail once and checks
 * that it is retried without taking an extra id.
 */
#include <gtest/gtest.h>

#include "PedidoFixture.h"
#include "orders/Conversoes.h"
#include "orders/Sequencial.h"
#include "orders/Transacao.h"

namespace sc::test {
namespace {

using Abertura = PedidoFixture;

// The order id from the counter row: created when missing, moved past orders that already hold ids.
TEST_F(Abertura, CounterHandsOutIdsPastExistingOrders) {
    // Each case gives the rows present before the opening, the id the opening must return and the
    // value the counter row must hold afterwards.
    struct Case {
        const char* name;
        const char* setup;
        const char* expectedId;
        std::int64_t expectedCounter;
    };
    const Case cases[] = {
        {"counter missing", "", "1", 1},
        {"counter behind two orders",
         "insert into TB_SEQUENCIAL (SEQ_TABELA, SEQ_SEQUENCIAL, SEQ_EMPRESA) values ('TB_PEDIDO_VENDA', 10, "
         "1);"
         "insert into TB_PEDIDO_VENDA (PEV_ID, PEV_STATUS) values (11, 'F');"
         "insert into TB_PEDIDO_VENDA (PEV_ID, PEV_STATUS) values (12, 'F');",
         "13", 13},
        {"counter missing while order 1 exists",
         "insert into TB_PEDIDO_VENDA (PEV_ID, PEV_STATUS) values (1, 'F');", "2", 2},
        {"other counters left alone",
         "insert into TB_SEQUENCIAL (SEQ_TABELA, SEQ_SEQUENCIAL, SEQ_EMPRESA) values ('TB_PESSOA', 500, 1);"
         "insert into TB_SEQUENCIAL (SEQ_TABELA, SEQ_SEQUENCIAL, SEQ_EMPRESA) values ('TB_PEDIDO_VENDA', 41, "
         "1);",
         "42", 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both tables are emptied at the start of every case, so the counter starts from only what
        // setup inserts. The TB_PESSOA row of the last case survives to the checks after the loop
        // only because no case follows it.
        Run("delete from TB_PEDIDO_VENDA; delete from TB_SEQUENCIAL;");
        // An empty setup string means the counter row is missing and the opening must create it.
        if (*c.setup) Run(c.setup);
        // The company comes from the settings, not from an argument, and PEV_EMPRESA must follow
        // it even though seeded counter rows carry company 1.
        SettingsStore::Instance().Update([](Settings& s) { s.edt_empresa = "3"; });
        // For example, a counter at 10 with orders 11 and 12 already present must return 13, not
        // 11, and leave the counter row at 13. On failure, the last log line is shown.
        EXPECT_EQ(Abrir("C1"), c.expectedId) << (Log().empty() ? "" : Log().back());
        const auto counter = con_->QueryOne(
            "select SEQ_SEQUENCIAL, SEQ_EMPRESA from TB_SEQUENCIAL where SEQ_TABELA = 'TB_PEDIDO_VENDA'");
        ASSERT_TRUE(counter);
        EXPECT_EQ((*counter)[0].AsInt(), c.expectedCounter);
        ASSERT_TRUE(Pedido(c.expectedId));
        EXPECT_EQ((*Pedido(c.expectedId))["PEV_EMPRESA"].AsInt(), 3);
    }
    // Contar reads a single value here rather than a count. The TB_PESSOA row still holds company
    // 1 and value 500, so opening orders never touched another table's counter.
    EXPECT_EQ(Contar("select SEQ_EMPRESA from TB_SEQUENCIAL where SEQ_TABELA = 'TB_PESSOA'"), 1);
    EXPECT_EQ(Contar("select SEQ_SEQUENCIAL from TB_SEQUENCIAL where SEQ_TABELA = 'TB_PESSOA'"), 500);
    EXPECT_TRUE(Log().empty());
}

TEST_F(Abertura, TableCodeComandaCodeAndComandaServedAtATable) {
    struct Case {
        const char* comanda;
        const char* mesa;
        db::Value expectedMesa;
        db::Value expectedComanda;
    };
    // The stored PEV_MESA is not the code given. Code 5 stores 51 whatever mesa holds, and mesa 7
    // beside comanda C100 stores 71. Mesa 99 stores null while the comanda is still kept, so an
    // unmatched table is dropped rather than refused.
    const Case cases[] = {
        {"5", "", 51, nullptr},         // a table's code: the order belongs to the table
        {"5", "7", 51, nullptr},        // whatever mesa holds
        {"C100", "", nullptr, "C100"},  // any other code is a comanda
        {"C100", "7", 71, "C100"},      // a comanda served at table 7
        {"C100", "99", nullptr, "C100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.comanda) + "/" + c.mesa);
        const std::string id = Abrir(c.comanda, c.mesa);
        // "-1" is Abrir's failure answer. Checking it first keeps the row checks from running
        // against a missing order.
        ASSERT_NE(id, "-1");
        const auto p = Pedido(id);
        EXPECT_EQ(p->operator[]("PEV_MESA"), c.expectedMesa);
        EXPECT_EQ(p->operator[]("PEV_COMANDA"), c.expectedComanda);
    }
}

TEST_F(Abertura, OrderRowCarriesTheFirstItemAndTheDefaults) {
    // The arguments are code C1, no table, seller 77, first item total 35.5 and quantity 2, as the
    // expectations below bear out.
    const std::string id = Abrir("C1", "", "77", 35.5, 2);
    const auto p = Pedido(id);
    ASSERT_TRUE(p);
    const db::Row& r = *p;
    for (const char* col : {"PEV_STATUS", "PEV_STATUS_DELIVERY", "PEV_TIPO_TELA"})
        EXPECT_EQ(r[col].AsString(), "A") << col;
    EXPECT_EQ(r["PEV_DELIVERY"].AsString(), "N");
    EXPECT_EQ(r["PEV_ABERTO"].AsString(), "N");
    // User "1" and company 1 are not passed to Abrir; they come from the fixture's settings.
    EXPECT_EQ(r["PEV_USUARIO"].AsString(), "1");
    EXPECT_EQ(r["PEV_EMPRESA"].AsInt(), 1);
    EXPECT_EQ(r["PEV_VENDEDOR"].AsInt(), 77);
    // No customer is passed, so 900 comes from the order defaults. The next test shows the same
    // value for an empty customer.
    EXPECT_EQ(r["PEV_CLIENTE"].AsInt(), 900);
    EXPECT_EQ(r["PEV_NATUREZA_OPERACAO"].AsInt(), 5);
    EXPECT_EQ(r["PEV_GERA_FINANCEIRO"].AsString(), "S");
    EXPECT_DOUBLE_EQ(r["PEV_QTDE_ITENS"].AsDouble(), 2);
    for (const char* col : {"PEV_VALOR_TOTAL", "PEV_SUB_TOTAL", "PEV_VALOR_TOTAL_RECEBER"})
        EXPECT_DOUBLE_EQ(r[col].AsDouble(), 35.5) << col;
    // These money columns must be written as 0 rather than left null, so sums over them never meet
    // a null.
    for (const char* col : {"PEV_TOTAL_NOTA", "PEV_VALOR_TOTAL_PARCELADO", "PEV_VALOR_TOTAL_RECEBIDO",
                            "PEV_VALOR_DESCONTO", "PEV_VALOR_ACRESCIMO", "PEV_VALOR_COMISSAO",
                            "PEV_VALOR_COMPL_ADD", "PEV_VALOR_COMPL_RET", "PEV_TROCO_APP"}) {
        EXPECT_FALSE(r[col].IsNull()) << col;
        EXPECT_EQ(r[col].AsDouble(), 0) << col;
    }
    // All four moments are set when the order is opened.
    for (const char* col : {"PEV_DT_EMISSAO", "PEV_DT_ENTREGA", "PEV_DT_LANCAMENTO", "PEV_DT_HR_ATEDIMENTO"})
        EXPECT_FALSE(r[col].IsNull()) << col;
    EXPECT_TRUE(r["PEV_MESA"].IsNull());
    EXPECT_EQ(r["PEV_COMANDA"].AsString(), "C1");
}

TEST_F(Abertura, CustomerAndOperationTypeFromTheOrderDefaults) {
    struct Case {
        const char* name;
        const char* setup;
        const char* cliente;
        db::Value expectedCliente;
        db::Value expectedNatureza;
        db::Value expectedGeraFinanceiro;
    };
    // Without the defaults row, an empty customer, the operation type and PEV_GERA_FINANCEIRO all
    // stay null, while a given customer is still stored. PEV_GERA_FINANCEIRO follows the operation
    // type: "S" for type 5, null when there is no type, and empty text for type 6, which does not
    // exist.
    const Case cases[] = {
        {"customer given", "", "42", 42, 5, "S"},
        {"empty customer: final consumer", "", "", 900, 5, "S"},
        {"no defaults row", "delete from TB_PEDIDO_VENDA_CONFIG;", "", nullptr, nullptr, nullptr},
        {"no defaults row, customer given", "delete from TB_PEDIDO_VENDA_CONFIG;", "42", 42, nullptr,
         nullptr},
        {"empty operation type", "update TB_PEDIDO_VENDA_CONFIG set PVC_NAT_OP_PDV = null;", "", 900, nullptr,
         nullptr},
        {"operation type that does not exist", "update TB_PEDIDO_VENDA_CONFIG set PVC_NAT_OP_PDV = 6;", "",
         900, 6, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs again for every case so that the defaults row, deleted or changed by earlier
        // cases, is restored.
        SetUp();
        if (*c.setup) Run(c.setup);
        const std::string id = Abrir("C1", "", "77", 10, 1, c.cliente);
        ASSERT_NE(id, "-1");
        const auto p = Pedido(id);
        EXPECT_EQ(p->operator[]("PEV_CLIENTE"), c.expectedCliente);
        EXPECT_EQ(p->operator[]("PEV_NATUREZA_OPERACAO"), c.expectedNatureza);
        const db::Value gera = p->operator[]("PEV_GERA_FINANCEIRO");
        // TextoDe trims trailing blanks (ConversoesTest turns "S  " into "S"), so a padded column
        // value still matches the expected text.
        if (c.expectedGeraFinanceiro.IsNull())
            EXPECT_TRUE(gera.IsNull());
        else
            EXPECT_EQ(orders::TextoDe(gera), c.expectedGeraFinanceiro.AsString());
    }
}

// Firebird 3 in read committed may answer a counter's increment with "no current record for fetch operation"
// when a concurrent increment moves the row under it (seldom: about once in 80,000 openings by eight threads
// at once). A trigger makes the engine give that answer once, with its own error: the increment runs again,
// and the opening, like a person id drawn inside a caller's transaction, takes the next id.
TEST_F(Abertura, AnIncrementTheEngineLosesToAConcurrentOneRunsAgain) {
    // The counters start at 7 and 500. A lost increment retried once must give 8 and 501; counting
    // it twice would show as 9 or 502.
    Run("insert into TB_SEQUENCIAL (SEQ_TABELA, SEQ_SEQUENCIAL, SEQ_EMPRESA) values ('TB_PEDIDO_VENDA', 7, "
        "1);"
        "insert into TB_SEQUENCIAL (SEQ_TABELA, SEQ_SEQUENCIAL, SEQ_EMPRESA) values ('TB_PESSOA', 500, 1);"
        "create table T_LINHA_PERDIDA (N integer);");
    // The positioned update of a cursor past its last row is the engine's own "no current record".
    Run("SET TERM ^ ;\n"
        "CREATE TRIGGER T_LINHA_PERDIDA_BU FOR TB_SEQUENCIAL ACTIVE BEFORE UPDATE POSITION 0 AS\n"
        "DECLARE c CURSOR FOR (SELECT N FROM T_LINHA_PERDIDA WHERE N < 0);\n"
        "DECLARE n INTEGER;\n"
        "BEGIN\n"
        "  IF (EXISTS(SELECT * FROM T_LINHA_PERDIDA)) THEN\n"
        "  BEGIN\n"
        "    IN AUTONOMOUS TRANSACTION DO DELETE FROM T_LINHA_PERDIDA;\n"
        "    OPEN c;\n"
        "    FETCH c INTO :n;\n"
        "    UPDATE T_LINHA_PERDIDA SET N = N WHERE CURRENT OF c;\n"
        "  END\n"
        "END^\n"
        "SET TERM ; ^\n");
    db::Pool::Instance().Clear();  // statements prepared before the trigger existed do not fire it

    // Each inserted row arms exactly one failure. The trigger deletes the row in an autonomous
    // transaction before failing, so the delete survives the failed update and the retry passes.
    Run("insert into T_LINHA_PERDIDA (N) values (1);");
    EXPECT_EQ(Abrir("C1"), "8") << (Log().empty() ? "" : Log().back());
    // An empty table shows that the trigger really fired during the opening.
    EXPECT_EQ(Contar("select count(*) from T_LINHA_PERDIDA"), 0);  // the increment was lost once
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA where PEV_ID = 8 and PEV_COMANDA = 'C1'"), 1);

    Run("insert into T_LINHA_PERDIDA (N) values (1);");
    {
        // A connection and transaction of the test's own stand in for a caller that draws a person
        // id inside its own unit of work.
        auto con = database_->Connect();
        auto tx = con.Begin();
        // EmUnidade must redo the increment inside the caller's still-open transaction and still
        // yield 501.
        const auto pessoa = orders::EmUnidade(con, [&] { return orders::IncrementarContadorPessoa(con); });
        tx.Commit();
        ASSERT_TRUE(pessoa);
        EXPECT_EQ(*pessoa, 501);
    }
    EXPECT_EQ(Contar("select SEQ_SEQUENCIAL from TB_SEQUENCIAL where SEQ_TABELA = 'TB_PESSOA'"), 501);
    EXPECT_EQ(Contar("select count(*) from T_LINHA_PERDIDA"), 0);
    EXPECT_TRUE(Log().empty());

    // The pool is cleared again so no statement prepared while the trigger existed stays cached
    // past its drop.
    db::Pool::Instance().Clear();
    Run("drop trigger T_LINHA_PERDIDA_BU; drop table T_LINHA_PERDIDA;");
}

// A failed opening leaves no order behind and says why.
TEST_F(Abertura, FailuresReturnMinusOneAndLogTheReason) {
    // The company "abc" is no integer, so the opening fails before an id is taken.
    SettingsStore::Instance().Update([](Settings& s) { s.edt_empresa = "abc"; });
    EXPECT_EQ(Abrir("C1"), "-1");
    SettingsStore::Instance().Update([](Settings& s) { s.edt_empresa = "1"; });
    // The third argument is the seller; "vendedor" fails the same integer conversion.
    EXPECT_EQ(Abrir("C1", "", "vendedor"), "-1");
    // A counter row whose value is null is refused with its own message rather than treated as 0.
    Run("insert into TB_SEQUENCIAL (SEQ_TABELA, SEQ_SEQUENCIAL, SEQ_EMPRESA) values ('TB_PEDIDO_VENDA', "
        "null, 1);");
    EXPECT_EQ(Abrir("C1"), "-1");
    // Each failure writes exactly one line, prefixed "Erro Abrindo comanda: ", in the order the
    // failures happened.
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         "Erro Abrindo comanda: 'abc' is not a valid integer value",
                         "Erro Abrindo comanda: 'vendedor' is not a valid integer value",
                         "Erro Abrindo comanda: O contador TB_SEQUENCIAL de TB_PEDIDO_VENDA está vazio "
                         "(SEQ_SEQUENCIAL nulo)",
                     }));
    // None of the three failures left a partial order behind.
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA"), 0);

    // The log is cleared so the next check sees only the connection failure.
    LogSink::Instance().Clear();
    SettingsStore::Instance().Update([](Settings& s) { s.edt_banco = "/nonexistent/folder/none.fdb"; });
    EXPECT_EQ(Abrir("C1"), "-1");
    ASSERT_EQ(Log().size(), 1u);
    // The connection error's text comes from the database driver, so only the prefix is checked.
    EXPECT_EQ(Log()[0].rfind("Erro Abrindo comanda: ", 0), 0u) << Log()[0];
}

}  // namespace
}  // namespace sc::test
