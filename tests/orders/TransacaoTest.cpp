/*
 * Checks that an item insertion and the routines it calls are all-or-nothing, alone and inside a
 * caller's transaction. Each test either adds a check constraint so that one write fails, or opens
 * a transaction on the fixture's connection. It then compares snapshots of the order's rows or
 * counts rows. A second connection is used where committed rows must be told apart from
 * uncommitted ones.
 */
#include <gtest/gtest.h>

#include "PedidoFixture.h"
#include "orders/Transacao.h"

namespace sc::test {
namespace {

using Transacao = PedidoFixture;

// Everything an order and its items hold, to compare before and after.
std::vector<std::vector<db::Value>> Estado(db::Connection& con, const std::string& id) {
    // Collects the order's row, its items by sequence and its complements by id, each as its
    // column values, so that comparing two snapshots catches a stray write in any of the three
    // tables.
    std::vector<std::vector<db::Value>> estado;
    for (const char* sql :
         {"select * from TB_PEDIDO_VENDA where PEV_ID = :id",
          "select * from TB_PEDIDO_VENDA_ITEM where PEVI_PEDIDO_VENDA = :id order by PEVI_SEQUENCIA",
          "select * from TB_PEDIDO_VENDA_ITEM_COMP where PEVC_PEDIDO_VENDA = :id order by PEVC_ID"})
        for (const auto& row : con.Query(sql, {{"id", id}})) estado.push_back(row.Values());
    return estado;
}

// The database refuses a write at some step of an insertion: the item row, its complements, the
// service charge, the shares and the totals all stay as they were, and the log names the step.
TEST_F(Transacao, FailureAtAnyStepLeavesTheOrderAsBefore) {
    struct Case {
        const char* name;
        const char* table;
        const char* check;
        ItemArgs item;
        const char* marker;
    };
    // Most cases add a check that only the second item's write breaks. The first item leaves a
    // charge of 2.00 and a total of 25.30, and a second item of 30 would raise the charge to 5.00,
    // give it a share of 3.00 and bring the total to 58.30.
    const Case cases[] = {
        {"item row", "", "", {.total = 30, .obs = std::string(1001, 'x')}, "Passo 1"},
        {"second complement",
         "TB_PEDIDO_VENDA_ITEM_COMP",
         "PEVC_COMPLEMENTO <> 2",
         {.total = 30, .complementos = "1,2"},
         "Passo 2"},
        {"order's charge",
         "TB_PEDIDO_VENDA",
         "PEV_TOTAL_TX_SERV is null or PEV_TOTAL_TX_SERV < 5",
         {.total = 30},
         "Passo 2"},
        {"spread",
         "TB_PEDIDO_VENDA_ITEM",
         "PEVI_VALOR_TX_SERVICO is null or PEVI_VALOR_TX_SERVICO < 2.5",
         {.total = 30},
         "Passo 9"},
        {"correction",
         "TB_PEDIDO_VENDA_ITEM",
         "PEVI_VALOR_TX_SERVICO is null or PEVI_VALOR_TX_SERVICO > 2.1",
         {.total = 30},
         "Passo 10"},
        {"totals", "TB_PEDIDO_VENDA", "PEV_VALOR_TOTAL < 50", {.total = 30}, "Passo 12"},
    };
    // The first item is inserted once, before the cases, and every case tries the same kind of
    // second insertion against it.
    ServiceCharge("N", "P", 10);
    const std::string id = Abrir("C1");
    Inserir(id, {.total = 20, .vl_add = 3, .complementos = "1"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db::Pool::Instance().Clear();
        // An empty table name adds no check; that case fails on the 1001-character observation
        // alone.
        if (*c.table)
            Run(std::string("alter table ") + c.table + " add constraint CK_TESTE check (" + c.check + ");");
        LogSink::Instance().Clear();
        const auto before = Estado(*con_, id);

        Inserir(id, c.item);

        EXPECT_EQ(Estado(*con_, id), before);
        // Exactly one log line is expected for each refused insertion.
        ASSERT_EQ(Log().size(), 1u);
        // rfind from position 0 only matches at the start, so the line must begin with the step
        // marker followed by the fixed text.
        EXPECT_EQ(Log()[0].rfind(std::string(c.marker) + "Inserindo item:", 0), 0u) << Log()[0];
        db::Pool::Instance().Clear();
        // Drops the check so that the next case starts from the same tables.
        if (*c.table) Run(std::string("alter table ") + c.table + " drop constraint CK_TESTE;");
    }
    // Nothing was left half-done: the next item goes in whole.
    Inserir(id, {.total = 30});
    // Two items and 58.30 = 25.30 + 33.00, the same result as inserting both with no failures in
    // between.
    ASSERT_EQ(Itens(id).Size(), 2u);
    EXPECT_TRUE(Igual((*Pedido(id))["PEV_VALOR_TOTAL"], 58.30));
}

// Inside a caller's transaction the routines' writes commit or roll back with the caller's own, and a
// refused item leaves the caller's transaction usable.
TEST_F(Transacao, RoutinesJoinTheCallersTransaction) {
    const std::string id = Abrir("C1");
    // A second connection, used to see only committed rows.
    auto outra = database_->Connect();
    {
        auto tx = con_->Begin();
        con_->Execute("update TB_MESA set MSA_STATUS = 'X' where MSA_ID = 51");
        EXPECT_EQ(TDM().InseriItem(*con_, {.pedido = orders::IdPedido(std::stoll(id)),
                                           .produto = orders::IdProduto(10),
                                           .complementos = "1",
                                           .vendedor = orders::IdVendedor(77),
                                           .comanda = "C1",
                                           .quantidade = 1,
                                           .total = 20,
                                           .vlAdd = 3,
                                           .print = "S"}),
                  TDM::ResultadoItem::Gravado);
        const auto aberto = TDM().AbreComanda(*con_, "C2", "", "77", 5, 1, "");
        ASSERT_TRUE(aberto);
        const std::string novo = aberto->Texto();
        EXPECT_EQ(outra.Query("select * from TB_PEDIDO_VENDA_ITEM").Size(), 0u);  // not committed yet
        tx.Rollback();
        // The order opened inside the rolled-back transaction is gone as well.
        EXPECT_FALSE(Pedido(novo));
    }
    // The rollback also undid the item, its complement and the table status that the caller wrote
    // itself.
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA_ITEM"), 0);
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA_ITEM_COMP"), 0);
    EXPECT_EQ(Contar("select count(*) from TB_MESA where MSA_STATUS = 'X'"), 0);

    {
        auto tx = con_->Begin();
        con_->Execute("update TB_MESA set MSA_STATUS = 'X' where MSA_ID = 51");
        // Two refused items come first in the same transaction, then one that is written; the
        // refusals must not spoil the caller's transaction.
        EXPECT_EQ(TDM().InseriItem(*con_, {.pedido = orders::IdPedido(std::stoll(id)),
                                           .produto = orders::IdProduto(999),
                                           .vendedor = orders::IdVendedor(77),
                                           .comanda = "C1",
                                           .quantidade = 1,
                                           .total = 20,
                                           .print = "S"}),
                  TDM::ResultadoItem::Recusado);
        EXPECT_EQ(TDM().InseriItem(*con_, {.pedido = orders::IdPedido(std::stoll(id)),
                                           .produto = orders::IdProduto(10),
                                           .complementos = "1,x",
                                           .vendedor = orders::IdVendedor(77),
                                           .comanda = "C1",
                                           .quantidade = 1,
                                           .total = 20,
                                           .print = "S"}),
                  TDM::ResultadoItem::Recusado);
        EXPECT_EQ(TDM().InseriItem(*con_, {.pedido = orders::IdPedido(std::stoll(id)),
                                           .produto = orders::IdProduto(10),
                                           .vendedor = orders::IdVendedor(77),
                                           .comanda = "C1",
                                           .quantidade = 1,
                                           .total = 20,
                                           .print = "S"}),
                  TDM::ResultadoItem::Gravado);
        tx.Commit();
    }
    EXPECT_EQ(Contar("select count(*) from TB_MESA where MSA_STATUS = 'X'"), 1);
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA_ITEM"), 1);
    // The unknown product is refused before any step marker, while the bad complement list is
    // refused at step 2.
    EXPECT_EQ(Log(),
              (std::vector<std::string>{"Inserindo item:Produto 999 não encontrado; item não gravado",
                                        "Passo 2Inserindo item:Lista de complementos inválida: '1,x'"}));

    // Without a transaction of the caller's, each routine commits its own.
    EXPECT_EQ(TDM().InseriItem(*con_, {.pedido = orders::IdPedido(std::stoll(id)),
                                       .produto = orders::IdProduto(11),
                                       .vendedor = orders::IdVendedor(77),
                                       .comanda = "C1",
                                       .quantidade = 1,
                                       .total = 6,
                                       .print = "S"}),
              TDM::ResultadoItem::Gravado);
    // Both rows are visible from the other connection: the one committed with the caller's
    // transaction and this one, committed by the routine itself.
    EXPECT_EQ(outra.Query("select * from TB_PEDIDO_VENDA_ITEM").Size(), 2u);
    TDM().AtualizarTotal(*con_, orders::IdPedido(std::stoll(id)));
    // 26.00 = 20 + 6, the totals of the two written items.
    EXPECT_TRUE(Igual((*Pedido(id))["PEV_VALOR_TOTAL"], 26.0));
}

// A unit whose work returns a failure takes back its writes, as one that raises does: on a transaction of
// its own, and under its savepoint inside the caller's, which stays usable for the caller's other writes.
TEST_F(Transacao, AUnitThatReturnsAFailureTakesBackItsWrites) {
    // Runs one unit that sets a table's status and then returns either a Falha or the table
    // number; EmUnidade hands that result back.
    const auto marcar = [&](int mesa, const char* status, bool recusar) {
        return orders::EmUnidade(*con_, [&]() -> orders::Resultado<int> {
            con_->Execute("update TB_MESA set MSA_STATUS = :s where MSA_ID = :id",
                          {{"s", status}, {"id", mesa}});
            if (recusar) return orders::Falha{.texto = "recusado"};
            return mesa;
        });
    };
    const auto recusado = marcar(51, "X", true);
    // With no caller transaction, the failing unit's update is undone, so no table is left with
    // status X.
    ASSERT_FALSE(recusado);
    EXPECT_EQ(recusado.Erro().texto, "recusado");
    EXPECT_EQ(Contar("select count(*) from TB_MESA where MSA_STATUS = 'X'"), 0);
    {
        auto tx = con_->Begin();
        con_->Execute("update TB_MESA set MSA_STATUS = 'Y' where MSA_ID = 71");
        // Inside the caller's transaction the failed unit is undone under its savepoint. The next
        // unit and the caller's own update of table 71 still commit.
        EXPECT_FALSE(marcar(51, "X", true));
        EXPECT_TRUE(marcar(51, "Z", false));
        tx.Commit();
    }
    EXPECT_EQ(Contar("select count(*) from TB_MESA where MSA_STATUS = 'X'"), 0);
    EXPECT_EQ(Contar("select count(*) from TB_MESA where MSA_ID = 71 and MSA_STATUS = 'Y'"), 1);
    EXPECT_EQ(Contar("select count(*) from TB_MESA where MSA_ID = 51 and MSA_STATUS = 'Z'"), 1);
}

}  // namespace
}  // namespace sc::test
