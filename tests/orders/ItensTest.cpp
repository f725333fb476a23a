/*
 * Tests for inserting items into an order through PedidoFixture. Each test opens an order for a
 * comanda with Abrir, adds items with Inserir, and reads the stored rows back through Itens,
 * Pedido and Complementos. It then checks item amounts, units, print flags, complements, item
 * numbering and order totals. Settings that steer conversion are changed through SettingsStore
 * before the insertion they affect. A successful insertion must leave Log empty, and a refused one
 * must leave exactly one line that names the step where it stopped.
 */
#include <gtest/gtest.h>

#include "PedidoFixture.h"
#include "orders/Conversoes.h"

namespace sc::test {
namespace {

using orders::TextoDe;
using InsercaoItens = PedidoFixture;

// Reads a column of a row as a double, so money, quantity and weight checks can use
// EXPECT_DOUBLE_EQ.
double Num(const db::Row& r, const char* col) {
    return r[col].AsDouble();
}

TEST_F(InsercaoItens, AmountsOfOneItemBeforeAnyServiceCharge) {
    const std::string id = Abrir("C1");
    // Worked numbers: 2 units for a total of 10 give a unit price of 5.00 and a subtotal of 10.
    // The added and removed complement values are per unit, so 1.5 and 0.5 become 3.00 and 1.00,
    // and the item total is 10 + 3 - 1 = 12.
    Inserir(id, {.quantidade = 2, .total = 10, .vl_add = 1.5, .vl_ret = 0.5, .obs = "sem sal", .modo = "3"});
    const auto itens = Itens(id);
    ASSERT_EQ(itens.Size(), 1u);
    const db::Row& i = itens[0];
    EXPECT_EQ(i["PEVI_SEQUENCIA"].AsInt(), 1);
    EXPECT_EQ(i["PEVI_EMPRESA"].AsInt(), 1);
    EXPECT_EQ(i["PEVI_PRODUTO"].AsInt(), 10);
    EXPECT_EQ(i["PEVI_DESCRICAO"].AsString(), "X-BURGER");
    EXPECT_DOUBLE_EQ(Num(i, "PEVI_VALOR_UNITARIO"), 5.00);
    EXPECT_DOUBLE_EQ(Num(i, "PEVI_SUB_TOTAL"), 10.00);
    EXPECT_DOUBLE_EQ(Num(i, "PEVI_VALOR_COMPL_ADD"), 3.00);
    EXPECT_DOUBLE_EQ(Num(i, "PEVI_VALOR_COMPL_RET"), 1.00);
    EXPECT_DOUBLE_EQ(Num(i, "PEVI_VALOR_TOTAL"), 12.00);
    EXPECT_DOUBLE_EQ(Num(i, "PEVI_QUANTIDADE"), 2);
    EXPECT_DOUBLE_EQ(Num(i, "PEVI_QUANTIDADE_NF"), 2);
    for (const char* col :
         {"PEVI_VALOR_DESCONTO", "PEVI_VALOR_ACRESCIMO", "PEVI_DESCONTO", "PEVI_ACRESCIMO"}) {
        EXPECT_FALSE(i[col].IsNull()) << col;
        EXPECT_EQ(Num(i, col), 0) << col;
    }
    // No service charge is configured in this test, so the charge column stays null, unlike the
    // zeroed discount columns above.
    EXPECT_TRUE(i["PEVI_VALOR_TX_SERVICO"].IsNull());
    EXPECT_EQ(TextoDe(i["PEVI_APLICA_DESCONTO"]), "S");
    EXPECT_EQ(TextoDe(i["PEVI_SELECIONADO"]), "S");
    EXPECT_EQ(TextoDe(i["PEVI_STATUS_VALOR"]), "N");
    EXPECT_EQ(TextoDe(i["PEVI_STATUS_PREPARO"]), "A");
    EXPECT_EQ(TextoDe(i["PEVI_IMPRESSO"]), "N");
    EXPECT_EQ(i["PEVI_OBSERVACAO"].AsString(), "sem sal");
    EXPECT_EQ(i["PEVI_MODO_PREPARO"].AsInt(), 3);
    EXPECT_EQ(i["PEVI_VENDEDOR"].AsInt(), 77);
    EXPECT_FALSE(i["PEVI_DT_LANCAMENTO"].IsNull());
    EXPECT_DOUBLE_EQ(Num(i, "PEVI_PESO_LIQUIDO"), 0.5);
    EXPECT_DOUBLE_EQ(Num(i, "PEVI_PESO_BRUTO"), 0.6);

    const auto p = Pedido(id);
    EXPECT_DOUBLE_EQ(Num(*p, "PEV_VALOR_TOTAL"), 12.00);
    EXPECT_DOUBLE_EQ(Num(*p, "PEV_VALOR_TOTAL_RECEBER"), 12.00);
    EXPECT_DOUBLE_EQ(Num(*p, "PEV_SUB_TOTAL"), 10.00);
    EXPECT_DOUBLE_EQ(Num(*p, "PEV_PESO_LIQUIDO"), 0.5);
    EXPECT_DOUBLE_EQ(Num(*p, "PEV_PESO_BRUTO"), 0.6);
    EXPECT_EQ(TextoDe((*p)["PEV_AGUARDANDO"]), "N");
    // The streamed message is evaluated only when the expectation fails, so Log()[0] is read only
    // when the log is not empty.
    EXPECT_TRUE(Log().empty()) << Log()[0];
}

TEST_F(InsercaoItens, SaleUnits) {
    struct Case {
        const char* name;
        const char* unidadePrincipal;
        const char* produto;
        const char* unidade;
        double q, total;
        db::Value unVenda, fator, qtdeConversao, estoque, quantidade, volume, pesoLiquido, unitario;
    };
    // Product 12 is checked with box factor 12 and 0.35 net weight per unit. Writing 2 CX in the
    // main unit stores 24 UN at 48 / 24 = 2.0 each, weighing 8.4. Writing the box as a box keeps 2
    // CX at 24.0 with factor 12, stock 24 and weight 0.7. The unit match is case-sensitive, so
    // "un" is treated as an extra unit with null conversion fields.
    const Case cases[] = {
        {"main unit", "N", "12", "", 2, 16, "UN", "M", 1.0, 2.0, 2.0, 2.0, 0.7, 8.0},
        {"main unit named", "S", "12", "UN", 2, 16, "UN", "M", 1.0, 2.0, 2.0, 2.0, 0.7, 8.0},
        {"box, written in the main unit", "S", "12", "CX", 2, 48, "UN", "M", 1.0, 24.0, 24.0, 24.0, 8.4, 2.0},
        {"box, written as a box", "N", "12", "CX", 2, 48, "CX", "M", 12.0, 24.0, 2.0, 2.0, 0.7, 24.0},
        {"main unit in other letter case is an extra unit", "N", "12", "un", 1, 8, "un", nullptr, nullptr,
         nullptr, 1.0, 1.0, 0.35, 8.0},
        {"no weights", "N", "11", "", 3, 18, "UN", "M", 1.0, 3.0, 3.0, 3.0, nullptr, 6.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting is changed before the order is opened, so each case inserts under its own
        // UNIDADEPRINCIPAL.
        SettingsStore::Instance().Update([&](Settings& s) { s.UNIDADEPRINCIPAL = c.unidadePrincipal; });
        const std::string id = Abrir("C1");
        Inserir(id, {.produto = c.produto, .quantidade = c.q, .total = c.total, .unidade = c.unidade});
        const auto itens = Itens(id);
        // On failure, the last log line tells why no item was written.
        ASSERT_EQ(itens.Size(), 1u) << (Log().empty() ? "" : Log().back());
        const db::Row& i = itens[0];
        EXPECT_TRUE(Igual(i["PEVI_UN_VENDA"], c.unVenda)) << "PEVI_UN_VENDA";
        EXPECT_TRUE(Igual(i["PEVI_FATOR_CONVERSAO"], c.fator)) << "PEVI_FATOR_CONVERSAO";
        EXPECT_TRUE(Igual(i["PEVI_QTDE_CONVERSAO"], c.qtdeConversao)) << "PEVI_QTDE_CONVERSAO";
        EXPECT_TRUE(Igual(i["PEVI_QTDE_ESTOQUE"], c.estoque)) << "PEVI_QTDE_ESTOQUE";
        EXPECT_TRUE(Igual(i["PEVI_QUANTIDADE"], c.quantidade)) << "PEVI_QUANTIDADE";
        EXPECT_TRUE(Igual(i["PEVI_QUANTIDADE_NF"], c.quantidade)) << "PEVI_QUANTIDADE_NF";
        EXPECT_TRUE(Igual(i["PEVI_VOLUME_ITEM"], c.volume)) << "PEVI_VOLUME_ITEM";
        EXPECT_TRUE(Igual(i["PEVI_PESO_LIQUIDO"], c.pesoLiquido)) << "PEVI_PESO_LIQUIDO";
        EXPECT_TRUE(Igual(i["PEVI_VALOR_UNITARIO"], c.unitario)) << "PEVI_VALOR_UNITARIO";
        EXPECT_DOUBLE_EQ(Num(i, "PEVI_SUB_TOTAL"), c.total);
    }
    EXPECT_TRUE(Log().empty());
}

// Held-back items ("A") print with the next item that asks for printing.
TEST_F(InsercaoItens, PrintFlagAndHeldBackItems) {
    struct Case {
        const char* print;
        const char* newItem;
        const char* heldBackAfter;
    };
    // Only print "S" releases the held item back to "N". Only print "N" writes the new item as
    // "S". Any other value, including an empty one, writes the new item as "N" and leaves the held
    // item as "A".
    const Case cases[] = {{"N", "S", "A"}, {"S", "N", "N"}, {"X", "N", "A"}, {"", "N", "A"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("print '") + c.print + "'");
        const std::string id = Abrir("C1");
        Inserir(id, {});
        con_->Execute("update TB_PEDIDO_VENDA_ITEM set PEVI_IMPRESSO = 'A' where PEVI_PEDIDO_VENDA = :id",
                      {{"id", id}});
        Inserir(id, {.print = c.print});
        const auto itens = Itens(id);
        ASSERT_EQ(itens.Size(), 2u);
        EXPECT_EQ(TextoDe(itens[0]["PEVI_IMPRESSO"]), c.heldBackAfter);
        EXPECT_EQ(TextoDe(itens[1]["PEVI_IMPRESSO"]), c.newItem);
    }
}

// The back office holds items back without writing the order row, so nothing tells the server that
// the order changed between its insertions: the next item to print still releases every held one, and
// only those, at once.
TEST_F(InsercaoItens, ItemsHeldBackBehindTheServersBackPrintWithTheNextItemToPrint) {
    struct Passo {
        std::vector<int> reter;  // items the back office holds back, or none: an insertion
        const char* print;
        const char* flags;  // every item's PEVI_IMPRESSO afterwards, in item order
    };
    // Trace of steps 4 to 7: holding items 2 and 3 gives NAA. Print "N" appends S, and "X" appends
    // N. Print "S" then turns only the two A items into N: item 4 keeps its S, and the new item is
    // N.
    const Passo passos[] = {
        {{}, "S", "N"},       {{}, "S", "NN"},      {{}, "N", "NNS"},     {{2, 3}, "", "NAA"},
        {{}, "N", "NAAS"},    {{}, "X", "NAASN"},   {{}, "S", "NNNSNN"},  {{1, 4}, "", "ANNANN"},
        {{}, "S", "NNNNNNN"}, {{7}, "", "NNNNNNA"}, {{}, "", "NNNNNNAN"}, {{}, "S", "NNNNNNNNN"},
    };
    // The second pass enables the service charge and uses a fresh order on another comanda, so the
    // flag sequence must hold with the charge as well.
    for (const bool taxa : {false, true}) {
        SCOPED_TRACE(taxa ? "service charge" : "no service charge");
        if (taxa) ServiceCharge("N", "P", 10);
        const std::string id = Abrir(taxa ? "C2" : "C1");
        for (std::size_t p = 0; p < std::size(passos); ++p) {
            SCOPED_TRACE("step " + std::to_string(p + 1));
            for (const int seq : passos[p].reter)
                con_->Execute(
                    "update TB_PEDIDO_VENDA_ITEM set PEVI_IMPRESSO = 'A' where PEVI_PEDIDO_VENDA = :id and "
                    "PEVI_SEQUENCIA = :seq",
                    {{"id", id}, {"seq", seq}});
            // Holding steps write only the items and never call Inserir, so the order row does not
            // change between insertions.
            if (passos[p].reter.empty()) Inserir(id, {.print = passos[p].print});
            std::string flags;
            for (const db::Row& item : Itens(id)) flags += TextoDe(item["PEVI_IMPRESSO"]);
            EXPECT_EQ(flags, passos[p].flags);
        }
    }
    EXPECT_TRUE(Log().empty());
}

TEST_F(InsercaoItens, ComplementsOfTheProductThatAreActive) {
    const std::string id = Abrir("C1");
    // 4 belongs to another product, 3 is inactive, 99 does not exist.
    Inserir(id, {.vl_add = 3, .complementos = "1, 2,3,4,99,1"});
    const auto comps = Complementos(id);
    ASSERT_EQ(comps.Size(), 2u);
    EXPECT_EQ(comps[0]["PEVC_COMPLEMENTO"].AsInt(), 1);
    EXPECT_EQ(TextoDe(comps[0]["PEVC_TIPO"]), "A");
    EXPECT_DOUBLE_EQ(Num(comps[0], "PEVC_VALOR"), 3);
    EXPECT_EQ(comps[1]["PEVC_COMPLEMENTO"].AsInt(), 2);
    EXPECT_EQ(TextoDe(comps[1]["PEVC_TIPO"]), "R");
    EXPECT_FALSE(comps[1]["PEVC_VALOR"].IsNull());
    EXPECT_DOUBLE_EQ(Num(comps[1], "PEVC_VALOR"), 0);
    for (const auto& c : comps) {
        EXPECT_EQ(c["PEVC_ITEM"].AsInt(), 1);
        EXPECT_EQ(c["PEVC_EMPRESA"].AsInt(), 1);
    }
    // The complements' own values do not enter the item: vl_add does.
    EXPECT_DOUBLE_EQ(Num(Itens(id)[0], "PEVI_VALOR_TOTAL"), 23);

    // Complement 4 belongs to product 11, so it is accepted here and attached to item 2 of the
    // same order.
    Inserir(id, {.produto = "11", .total = 6, .complementos = "4"});
    EXPECT_EQ(Complementos(id).Size(), 3u);
    EXPECT_EQ(Complementos(id)[2]["PEVC_ITEM"].AsInt(), 2);
    EXPECT_TRUE(Log().empty());
}

TEST_F(InsercaoItens, ItemNumbersFollowTheOrdersHighest) {
    const std::string id = Abrir("C1");
    for (int i = 0; i < 3; ++i) Inserir(id, {});
    // After deleting item 3 the highest number is 2, so the next insertion is numbered 3 again.
    // Numbering is per order, so the other order's first item is 1.
    con_->Execute("delete from TB_PEDIDO_VENDA_ITEM where PEVI_PEDIDO_VENDA = :id and PEVI_SEQUENCIA = 3",
                  {{"id", id}});
    Inserir(id, {});
    const std::string other = Abrir("C2");
    Inserir(other, {});
    const auto itens = Itens(id);
    ASSERT_EQ(itens.Size(), 3u);
    EXPECT_EQ(itens[2]["PEVI_SEQUENCIA"].AsInt(), 3);
    EXPECT_EQ(Itens(other)[0]["PEVI_SEQUENCIA"].AsInt(), 1);
}

// An insertion does not read the order's items again while the order row holds what the last one wrote:
// another program that changes items and writes the order row is seen at once; one that leaves the order
// row alone is seen within a bounded number of insertions.
TEST_F(InsercaoItens, TotalsFollowItemsChangedByAnotherProgram) {
    const std::string id = Abrir("C1");
    for (int i = 0; i < 3; ++i) Inserir(id, {.total = 10});
    const auto total = [&] { return Num(*Pedido(id), "PEV_VALOR_TOTAL"); };
    const auto soma = [&] {
        return con_
            ->QueryOne("select sum(PEVI_VALOR_TOTAL) from TB_PEDIDO_VENDA_ITEM where PEVI_PEDIDO_VENDA = :id",
                       {{"id", id}})
            ->Values()[0]
            .AsDouble();
    };
    const auto mudarItem = [&](int seq, double valor) {
        con_->Execute(
            "update TB_PEDIDO_VENDA_ITEM set PEVI_SUB_TOTAL = :v, PEVI_VALOR_TOTAL = :v where "
            "PEVI_PEDIDO_VENDA = "
            ":id and PEVI_SEQUENCIA = :s",
            {{"v", valor}, {"id", id}, {"s", seq}});
    };

    // Item 2 goes from 10 to 50 and the order row is written, so the insertion recounts: 10 + 50 +
    // 10 + 10 = 80.
    mudarItem(2, 50);
    con_->Execute("update TB_PEDIDO_VENDA set PEV_AGUARDANDO = 'S' where PEV_ID = :id", {{"id", id}});
    Inserir(id, {.total = 10});
    EXPECT_DOUBLE_EQ(total(), 80);

    // This time the order row is left alone, so the total may stay stale: 80 + 10 = 90 against an
    // item sum of 30 + 50 + 10 + 10 = 100. The loop keeps inserting until the two agree. insercoes
    // counts the insertion just made, and 64 is the bound being tested.
    mudarItem(1, 30);
    Inserir(id, {.total = 10});
    int insercoes = 1;
    while (total() != soma() && insercoes < 100) {
        Inserir(id, {.total = 10});
        ++insercoes;
    }
    EXPECT_DOUBLE_EQ(total(), soma());
    EXPECT_LE(insercoes, 64);
}

// Items that cannot be written leave nothing behind and say why, led by the step they stopped at.
TEST_F(InsercaoItens, RefusedItemsWriteNothingAndLogTheStep) {
    const std::string id = Abrir("C1");
    // This item is the only one expected to remain in the table, which is why the count below
    // stays at 1 after every refused case.
    Inserir(id, {.total = 20});
    struct Case {
        const char* name;
        std::string pedido;
        ItemArgs args;
        const char* unidadePrincipal;
        std::string expectedLine;
    };
    // A quantity of 0 divides the total by zero. With 0 / 0 the error is reported as an invalid
    // operation instead. A list that is not comma-separated ids is refused before anything is
    // written, and its line carries the step prefix.
    const Case cases[] = {
        {"quantity 0",
         id,
         {.quantidade = 0, .total = 10},
         "N",
         "Inserindo item:Floating point division by zero"},
        {"quantity and total 0",
         id,
         {.quantidade = 0, .total = 0},
         "N",
         "Inserindo item:Invalid floating point operation"},
        {"failed opening",
         "-1",
         {},
         "N",
         "Inserindo item:Pedido -1 não encontrado; item do produto 10 não gravado"},
        {"order that does not exist",
         "4711",
         {},
         "N",
         "Inserindo item:Pedido 4711 não encontrado; item do produto 10 não gravado"},
        {"product that does not exist",
         id,
         {.produto = "999"},
         "N",
         "Inserindo item:Produto 999 não encontrado; item não gravado"},
        {"extra unit missing, written in the main unit",
         id,
         {.produto = "12", .unidade = "GF"},
         "S",
         "Inserindo item:Could not convert variant of type (Null) into type (Double)"},
        {"complements that are no list of ids",
         id,
         {.complementos = "1) or (1=1"},
         "N",
         "Passo 2Inserindo item:Lista de complementos inválida: '1) or (1=1'"},
    };
    // The order row is captured once, and every refused case must leave it exactly as it was.
    const auto before = Pedido(id);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared per case so each case is checked against exactly its own single line.
        LogSink::Instance().Clear();
        SettingsStore::Instance().Update([&](Settings& s) { s.UNIDADEPRINCIPAL = c.unidadePrincipal; });
        Inserir(c.pedido, c.args);
        EXPECT_EQ(Log(), std::vector<std::string>{c.expectedLine});
        EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA_ITEM"), 1);
        EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA_ITEM_COMP"), 0);
        EXPECT_EQ(Pedido(id)->Values(), before->Values());
    }
}

TEST_F(InsercaoItens, AtualizarTotalSumsTheItemsAndClearsTheWaitingFlag) {
    const std::string id = Abrir("C1", "", "77", 99, 1);
    Inserir(id, {.total = 20});
    Inserir(id, {.produto = "11", .total = 6});
    con_->Execute(
        "update TB_PEDIDO_VENDA set PEV_AGUARDANDO = 'X', PEV_VALOR_TOTAL = 0, PEV_SUB_TOTAL = 0 where "
        "PEV_ID = :id",
        {{"id", id}});
    // This update has no order filter, but only item 2 of the first order exists at this point.
    con_->Execute("update TB_PEDIDO_VENDA_ITEM set PEVI_VALOR_TOTAL = 7 where PEVI_SEQUENCIA = 2");
    // Totals are recomputed from the items: 20 + 7 = 27 for the total and amount to receive.
    // Subtotal stays 20 + 6 = 26 because only the item total was changed. The waiting flag goes
    // from "X" to "N".
    TDM().AtualizarTotal(orders::IdPedido(std::stoll(id)));
    const auto p = Pedido(id);
    EXPECT_EQ(TextoDe((*p)["PEV_AGUARDANDO"]), "N");
    EXPECT_DOUBLE_EQ(Num(*p, "PEV_VALOR_TOTAL"), 27);
    EXPECT_DOUBLE_EQ(Num(*p, "PEV_VALOR_TOTAL_RECEBER"), 27);
    EXPECT_DOUBLE_EQ(Num(*p, "PEV_SUB_TOTAL"), 26);
    EXPECT_DOUBLE_EQ(Num(*p, "PEV_PESO_BRUTO"), 0.3);

    // An order without items: every sum counts as 0.
    const std::string empty = Abrir("C2", "", "77", 50, 1);
    TDM().AtualizarTotal(orders::IdPedido(std::stoll(empty)));
    EXPECT_DOUBLE_EQ(Num(*Pedido(empty), "PEV_VALOR_TOTAL"), 0);
    EXPECT_DOUBLE_EQ(Num(*Pedido(empty), "PEV_PESO_BRUTO"), 0);

    // No order with the id: nothing to write, nothing to tell.
    TDM().AtualizarTotal(orders::IdPedido(999999));
    EXPECT_TRUE(Log().empty());
}

}  // namespace
}  // namespace sc::test
