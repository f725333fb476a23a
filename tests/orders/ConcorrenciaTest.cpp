/*
 * Concurrency tests for orders. Several threads insert items into one order while others open
 * orders and a back-office loop takes ids from the same counter row. Afterwards the test checks
 * that item numbers run without gaps, that totals match the items, and that no id was handed out
 * twice. A second test has openings race to create a missing counter row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

#include "PedidoFixture.h"
#include "orders/Transacao.h"

namespace sc::test {
namespace {

using Concorrencia = PedidoFixture;

// The back office's own programs take ids from the same counter row, each in a transaction of its own.
std::int64_t IdDoBackOffice(db::Connection& con) {
    // The loop retries a whole transaction for as long as the error is a conflict. Any other
    // error, or a conflict after the thousandth attempt, is rethrown to the caller.
    for (int tentativa = 1;; ++tentativa) {
        try {
            // Each attempt begins its own transaction, so a retry starts from fresh reads of the
            // counter.
            auto tx = con.Begin();
            const auto row = con.QueryOne(
                "update TB_SEQUENCIAL set SEQ_SEQUENCIAL = SEQ_SEQUENCIAL + 1 where SEQ_TABELA = "
                "'TB_PEDIDO_VENDA' "
                "returning SEQ_SEQUENCIAL");
            // The row is read without a check. The counter row already exists because the test
            // opens an order before this thread starts.
            const std::int64_t id = (*row)[0].AsInt();
            con.Execute(
                "insert into TB_PEDIDO_VENDA (PEV_ID, PEV_STATUS, PEV_COMANDA) values (:id, 'A', "
                "'BACKOFFICE')",
                {{"id", static_cast<long long>(id)}});
            tx.Commit();
            return id;
        } catch (const db::DbError& e) {
            if (!orders::EhConflito(e) || tentativa > 1000) throw;
        }
    }
}

// 8 threads insert 50 items each into one order (one through the global module, as the main thread
// does, three inside transactions of their own) while 4 threads open orders for new codes and a back-office
// program takes ids from the same counter: every item number and every order id unique, the totals those of
// the items.
TEST_F(Concorrencia, InsertionsAndOpeningsAtOnce) {
    // Service charge at 10 (the third argument): the expected 520 below is 10% of the 5200 item
    // subtotal.
    ServiceCharge("N", "P", 10);
    const std::string pedido = Abrir("C1");
    ASSERT_NE(pedido, "-1");

    // 8 × 50 = 400 items into one order, half of them burgers; 4 × 10 = 40 openings; and 20
    // back-office ids, all drawn from one counter.
    constexpr int kInseridores = 8, kItens = 50, kAbridores = 4, kAberturas = 10, kBackOffice = 20;
    std::mutex mutex;
    std::vector<std::string> abertos;
    std::vector<std::int64_t> doBackOffice;
    std::vector<std::thread> threads;
    for (int t = 0; t < kInseridores; ++t)
        threads.emplace_back([&, t] {
            // Threads 1 to 3 insert inside transactions of their own, as the item queue does.
            std::optional<db::Connection> propria;
            // Only threads 1 to 3 get a connection of their own. The others insert without one,
            // through the overload that takes only the item.
            if (t >= 1 && t <= 3) propria.emplace(database_->Connect());
            for (int i = 0; i < kItens; ++i) {
                TDM local;
                // Thread 0 shares the fixture's DM(); every other thread builds its own TDM for
                // each item.
                TDM& dm = t == 0 ? DM() : local;
                // Burgers alternate with i + t, so every thread inserts exactly 25 of each kind:
                // 200 burgers at 20 and 200 others at 6 across all threads.
                const bool burger = (i + t) % 2 == 0;
                const orders::IdProduto produto(burger ? 10 : 11);
                // Only burgers carry complement 1, which gives the 200 complement rows checked
                // later.
                const std::string complementos = burger ? "1" : "";
                const double total = burger ? 20 : 6, vlAdd = burger ? 3 : 0;
                const orders::NovoItem item{.pedido = orders::IdPedido(std::stoll(pedido)),
                                            .produto = produto,
                                            .complementos = complementos,
                                            .vendedor = orders::IdVendedor(77),
                                            .comanda = "C1",
                                            .quantidade = 1,
                                            .total = total,
                                            .vlAdd = vlAdd,
                                            .print = "S"};
                // The result of this overload is not checked; only the final item count catches a
                // lost insert.
                if (!propria) {
                    dm.InseriItem(item);
                    continue;
                }
                auto tx = propria->Begin();
                const auto resultado = dm.InseriItem(*propria, item);
                // Inside its own transaction, every insert must report Gravado before the commit.
                EXPECT_EQ(resultado, TDM::ResultadoItem::Gravado);
                tx.Commit();
            }
        });
    for (int t = 0; t < kAbridores; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kAberturas; ++i) {
                // Codes "N<t>-<i>" differ for every opening, so the 40 openings must leave 40
                // distinct codes.
                const std::string id =
                    Abrir("N" + std::to_string(t) + "-" + std::to_string(i), "", "77", 1, 1);
                std::lock_guard lock(mutex);
                abertos.push_back(id);
            }
        });
    threads.emplace_back([&] {
        auto con = database_->Connect();
        for (int i = 0; i < kBackOffice; ++i) {
            const std::int64_t id = IdDoBackOffice(con);
            std::lock_guard lock(mutex);
            doBackOffice.push_back(id);
        }
    });
    for (auto& th : threads) th.join();

    // GoogleTest evaluates the streamed message only when the check fails, so front() is reached
    // only on a non-empty log.
    EXPECT_TRUE(Log().empty()) << Log().front();

    const auto itens = Itens(pedido);
    ASSERT_EQ(itens.Size(), static_cast<std::size_t>(kInseridores * kItens));
    // Item numbers must run 1 to 400 with no repeat or gap, in the order Itens returns them.
    for (std::size_t k = 0; k < itens.Size(); ++k)
        EXPECT_EQ(itens[k]["PEVI_SEQUENCIA"].AsInt(), static_cast<int>(k + 1));
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA_ITEM_COMP where PEVC_COMPLEMENTO = 1"),
              kInseridores * kItens / 2);

    const auto somas = con_->QueryOne(
        "select sum(PEVI_SUB_TOTAL), sum(PEVI_VALOR_TOTAL), sum(PEVI_VALOR_TX_SERVICO) from "
        "TB_PEDIDO_VENDA_ITEM "
        "where PEVI_PEDIDO_VENDA = :id",
        {{"id", pedido}});
    const auto p = Pedido(pedido);
    // 200 × 20 + 200 × 6 = 5200, both in the item sum and in the order header.
    EXPECT_TRUE(Igual((*somas)[0], 200 * 20 + 200 * 6));
    EXPECT_TRUE(Igual((*p)["PEV_SUB_TOTAL"], 200 * 20 + 200 * 6));
    EXPECT_TRUE(Igual((*p)["PEV_TOTAL_TX_SERV"], 520.0));
    EXPECT_TRUE(Igual((*somas)[2], 520.0));
    EXPECT_TRUE(Igual((*p)["PEV_VALOR_TOTAL"], (*somas)[1]));
    // Every item's total is its base plus its spread share (2.30 and 0.60).
    EXPECT_TRUE(Igual((*somas)[1], 200 * 25.30 + 200 * 6.60));

    // The set starts with the first order's id so that no later opening may repeat it.
    std::set<std::int64_t> ids{std::stoll(pedido)};
    for (const auto& id : abertos) {
        ASSERT_NE(id, "-1");
        EXPECT_TRUE(ids.insert(std::stoll(id)).second) << "order id " << id << " handed out twice";
    }
    for (const auto id : doBackOffice)
        EXPECT_TRUE(ids.insert(id).second) << "order id " << id << " handed out twice";
    // 1 + 40 + 20 = 61 orders. Every row in the table must be one of the ids collected, with none
    // written twice under one id.
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA"), static_cast<std::int64_t>(ids.size()));
    EXPECT_EQ(
        Contar("select count(distinct PEV_COMANDA) from TB_PEDIDO_VENDA where PEV_COMANDA starting with 'N'"),
        kAbridores * kAberturas);
    // The counter ends at the largest id handed out by either path.
    EXPECT_EQ(Contar("select SEQ_SEQUENCIAL from TB_SEQUENCIAL where SEQ_TABELA = 'TB_PEDIDO_VENDA'"),
              *ids.rbegin());
}

// Openings that all find the counter row missing still take ids of their own.
TEST_F(Concorrencia, OpeningsThatCreateTheCounterAtOnce) {
    constexpr int kThreads = 8;
    std::vector<std::string> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { ids[t] = Abrir("M" + std::to_string(t), "", "", 0, 1); });
    for (auto& th : threads) th.join();
    std::sort(ids.begin(), ids.end(),
              [](const auto& a, const auto& b) { return std::stoll(a) < std::stoll(b); });
    // After sorting, the ids must be exactly 1 to 8: none skipped, none repeated.
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(ids[t], std::to_string(t + 1));
    // Racing creators still leave a single counter row.
    EXPECT_EQ(Contar("select count(*) from TB_SEQUENCIAL"), 1);
    EXPECT_TRUE(Log().empty());
}

}  // namespace
}  // namespace sc::test
