/*
 * Checks how inserting items spreads the order's service charge over them and corrects the total
 * onto the first item. Each case sets the service-charge settings and opens an order, then inserts
 * items. It compares each item's share and total with the expected ones, and does the same for the
 * order's charge, type, value and totals. The later tests call the spread and correction routines
 * directly on rows edited by hand and check what each one writes to the log.
 */
#include <gtest/gtest.h>

#include "PedidoFixture.h"
#include "orders/Conversoes.h"

namespace sc::test {
namespace {

using orders::TextoDe;
using Rateio = PedidoFixture;

// Logged text when the correction reads an empty charge or sum as a double; it appears once for
// each correction that meets one.
constexpr const char* kNullParaDouble = "Could not convert variant of type (Null) into type (Double)";

// The service charge of the table settings, spread over the items and corrected onto the first one,
// after the last of a few insertions into one order.
TEST_F(Rateio, ServiceChargeSharesAndCorrection) {
    struct Case {
        const char* name;
        const char* finalizar;
        const char* tipo;
        db::Value valor;
        std::vector<ItemArgs> itens;
        std::vector<db::Value> shares;
        std::vector<double> totals;
        db::Value orderCharge;
        double orderTotal;
        std::vector<std::string> log;
    };
    // i20add3 carries 3 of complements: its share stays 2.00, 10 % of the sub total 20, while its
    // total becomes 25.30, which is 10 % over 23.
    const ItemArgs i20{.total = 20}, i30{.total = 30}, i20add3{.total = 20, .vl_add = 3}, i333{.total = 3.33},
        i10{.total = 10}, i100{.total = 100};
    // For P the value is a percent of each sub total, and the order's charge is corrected onto the
    // first item: three shares of 0.33 sum to 0.99 against 1.00, so the first takes 0.34. For V
    // the value is a percent for the shares but the order's charge itself: 50 % of 10 is 5 per
    // item, and 50 − 10 = 40 lifts the first to 45. The item totals stay at 15, so the order total
    // is 30.
    const Case cases[] = {
        {"P 10 on 20 and 30", "N", "P", 10, {i20, i30}, {2.0, 3.0}, {22, 33}, 5.0, 55, {}},
        {"blank TX_FINALIZAR counts as N", "", "P", 10, {i20, i30}, {2.0, 3.0}, {22, 33}, 5.0, 55, {}},
        {"complements in the base, charge on sub totals",
         "N",
         "P",
         10,
         {i20add3, i30},
         {2.0, 3.0},
         {25.30, 33.00},
         5.0,
         58.30,
         {}},
        {"three items of 3.33: the first takes the cent",
         "N",
         "P",
         10,
         {i333, i333, i333},
         {0.34, 0.33, 0.33},
         {3.66, 3.66, 3.66},
         1.0,
         10.98,
         {}},
        {"value 50 on two items", "N", "V", 50, {i10, i10}, {45.0, 5.0}, {15, 15}, 50.0, 30, {}},
        {"value 5 on three items",
         "N",
         "V",
         5,
         {i100, i100, i100},
         {-5.0, 5.0, 5.0},
         {105, 105, 105},
         5.0,
         315,
         {}},
        {"TX_FINALIZAR S: no charge",
         "S",
         "P",
         10,
         {i20, i30},
         {nullptr, nullptr},
         {20, 30},
         nullptr,
         50,
         {}},
        {"no type: no charge", "N", "", 10, {i20}, {nullptr}, {20}, nullptr, 20, {}},
        {"value 0: no charge", "N", "P", 0, {i20}, {nullptr}, {20}, nullptr, 20, {}},
        {"no value: no charge", "N", "P", nullptr, {i20}, {nullptr}, {20}, nullptr, 20, {}},
        {"other type: spread without an order charge to correct to",
         "N",
         "X",
         10,
         {i20, i30},
         {2.0, 3.0},
         {22, 33},
         nullptr,
         55,
         {kNullParaDouble, kNullParaDouble}},
    };
    // Settings are set before the order is opened, and the log is cleared so that only this case's
    // messages are compared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogSink::Instance().Clear();
        ServiceCharge(c.finalizar, c.tipo, c.valor);
        const std::string id = Abrir("C1");
        // Only the state after the last insertion is compared.
        for (const auto& item : c.itens) Inserir(id, item);

        const auto itens = Itens(id);
        ASSERT_EQ(itens.Size(), c.itens.size());
        for (std::size_t k = 0; k < itens.Size(); ++k) {
            EXPECT_TRUE(Igual(itens[k]["PEVI_VALOR_TX_SERVICO"], c.shares[k])) << "share of item " << k + 1;
            EXPECT_TRUE(Igual(itens[k]["PEVI_VALOR_TOTAL"], c.totals[k])) << "total of item " << k + 1;
        }
        const auto p = Pedido(id);
        EXPECT_TRUE(Igual((*p)["PEV_TOTAL_TX_SERV"], c.orderCharge));
        EXPECT_TRUE(Igual((*p)["PEV_VALOR_TOTAL"], c.orderTotal));
        EXPECT_TRUE(Igual((*p)["PEV_VALOR_TOTAL_RECEBER"], c.orderTotal));
        // An order without a charge records neither type nor value; otherwise it keeps the type
        // letter and value it was charged with.
        if (c.orderCharge.IsNull()) {
            EXPECT_TRUE((*p)["PEV_TIPO_VALOR_SERV"].IsNull());
        } else {
            EXPECT_EQ(TextoDe((*p)["PEV_TIPO_VALOR_SERV"]), c.tipo);
            EXPECT_TRUE(Igual((*p)["PEV_VALOR_TX_SERV"], c.valor));
        }
        // The X case logs once per insertion, because its order holds no charge for the correction
        // to read.
        EXPECT_EQ(Log(), c.log);
    }
}

// An order that took the percentage keeps its own rate when the settings turn to another type letter.
TEST_F(Rateio, OrderKeepsItsPercentageUnderAnotherTypeLetter) {
    ServiceCharge("N", "P", 10);
    const std::string id = Abrir("C1");
    Inserir(id, {.total = 20});
    // The settings change after the order already took P 10, and the second insertion must still
    // use the order's rate.
    ServiceCharge("N", "X", 20);
    Inserir(id, {.total = 30});
    const auto itens = Itens(id);
    // Shares at the order's 10 %, corrected towards the charge the order still holds (2.00).
    EXPECT_TRUE(Igual(itens[1]["PEVI_VALOR_TX_SERVICO"], 3.0));
    // Shares of 2.00 and 3.00 sum to 5.00 against the order's 2.00, so the first item moves by
    // −3.00, from 2.00 to −1.00.
    EXPECT_TRUE(Igual(itens[0]["PEVI_VALOR_TX_SERVICO"], -1.0));
    EXPECT_TRUE(Igual((*Pedido(id))["PEV_TOTAL_TX_SERV"], 2.0));
}

TEST_F(Rateio, SpreadRoutineOnItsOwn) {
    const std::string id = Abrir("C1");
    Inserir(id, {.total = 20});
    Inserir(id, {.total = 30});
    Inserir(id, {.total = 40});
    // Blanks the second item's sub total and moves the third item to another company, so one
    // spread shows how each kind of item is treated.
    con_->Execute("update TB_PEDIDO_VENDA_ITEM set PEVI_SUB_TOTAL = null where PEVI_SEQUENCIA = 2");
    con_->Execute("update TB_PEDIDO_VENDA_ITEM set PEVI_EMPRESA = 2 where PEVI_SEQUENCIA = 3");
    // The spread takes 12.5 as a percent: 12.5 % of 20 gives a share of 2.50 and a total of 22.50.
    TDM().RatearTxServicoPedidoItem(std::stoi(id), Currency::FromDouble(12.5));
    const auto itens = Itens(id);
    EXPECT_TRUE(Igual(itens[0]["PEVI_VALOR_TX_SERVICO"], 2.5));
    EXPECT_TRUE(Igual(itens[0]["PEVI_VALOR_TOTAL"], 22.5));
    EXPECT_TRUE(itens[1]["PEVI_VALOR_TX_SERVICO"].IsNull());  // an empty sub total: empty share and total
    EXPECT_TRUE(itens[1]["PEVI_VALOR_TOTAL"].IsNull());
    EXPECT_TRUE(itens[2]["PEVI_VALOR_TX_SERVICO"].IsNull());  // another company's item is left alone
    EXPECT_TRUE(Igual(itens[2]["PEVI_VALOR_TOTAL"], 40.0));
    EXPECT_TRUE(Log().empty());

    // The correction counts the empty share as nothing and moves the difference onto the first item.
    con_->Execute("update TB_PEDIDO_VENDA set PEV_TOTAL_TX_SERV = 3.1 where PEV_ID = :id", {{"id", id}});
    // The shares sum to 2.50 with the empty one counted as zero, so 3.10 − 2.50 = 0.60 lifts the
    // first share to 3.10; item totals are not touched.
    TDM().CorrigeRateio(std::stoi(id));
    EXPECT_TRUE(Igual(Itens(id)[0]["PEVI_VALOR_TX_SERVICO"], 3.1));
    EXPECT_TRUE(Igual(Itens(id)[0]["PEVI_VALOR_TOTAL"], 22.5));
    EXPECT_TRUE(Log().empty());
}

TEST_F(Rateio, CorrectionWithNothingToCorrectLogsTheConversion) {
    const std::string empty = Abrir("C1");
    TDM().CorrigeRateio(std::stoi(empty));  // no items: the sum is empty
    const std::string id = Abrir("C2");
    Inserir(id, {.total = 20});
    TDM().RatearTxServicoPedidoItem(std::stoi(id), Currency::FromDouble(10));
    TDM().CorrigeRateio(std::stoi(id));  // the order has no charge
    EXPECT_EQ(Log(), (std::vector<std::string>{kNullParaDouble, kNullParaDouble}));
    EXPECT_TRUE(Igual(Itens(id)[0]["PEVI_VALOR_TX_SERVICO"], 2.0));

    LogSink::Instance().Clear();
    // A company setting that is not an integer makes the spread log the failed conversion.
    SettingsStore::Instance().Update([](Settings& s) { s.edt_empresa = "x"; });
    TDM().RatearTxServicoPedidoItem(std::stoi(id), Currency::FromDouble(10));
    EXPECT_EQ(Log(), std::vector<std::string>{"'x' is not a valid integer value"});
}

}  // namespace
}  // namespace sc::test
