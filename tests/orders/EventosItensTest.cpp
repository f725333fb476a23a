/*
 * Tests the item events over real HTTP: listing an order's or a comanda's items, removing an item,
 * and moving a whole order or one item to another table or comanda. The Transferencias fixture
 * seeds a source order 7 (comanda "300") and a target order 8 (table "12"). Each test issues
 * requests and compares the results with Itens, Complementos, Nota, Ordem, Estado and Log. The
 * last tests check that a transfer is all-or-nothing: a trigger refuses one of its statements, and
 * TDM::InseriItem writes items into the target from two threads while the transfer runs.
 */
#include <algorithm>
#include <atomic>
#include <thread>

#include "EventosFixture.h"
#include "db/Pool.h"
#include "orders/TDM.h"

namespace sc::test {
namespace {

using Texts = std::vector<std::string>;

// Uses the shared fixture unchanged, giving these tests a suite of their own.
class EventosItens : public EventosFixture {};

// --- Item lists

TEST_F(EventosItens, ListarProdutoComanda2ListsEveryItemNewestFirstWhateverTheOrdersState) {
    // The order is closed ('F'), yet its items are still listed.
    Pedido(7, "PEV_STATUS", "'F'");
    Item(7, 1, {.produto = 1});
    // Items go in as 1, 3, 2, so newest-first order means by item number descending (3, 2, 1), not
    // by insertion. Product 2 is the juice and product 3 the soda.
    Item(7, 3, {.produto = 2});
    Item(7, 2, {.produto = 3});
    const auto r = Get("/ListarProdutoComanda2?id_pedido=7");
    ASSERT_EQ(r.status, 200) << r.body;
    const auto rows = Linhas(r);
    ASSERT_EQ(rows.size(), 3);
    Texts seen;
    for (const auto& row : rows)
        seen.push_back(std::to_string(row.toObject()["PEVI_SEQUENCIA"].toInt()) + " " +
                       row.toObject()["PRD_DESCRICAO"].toString().toStdString());
    EXPECT_EQ(seen, (Texts{"3 Suco de Açaí", "2 Refrigerante Lata", "1 X-Burguer"}));
    // Every item column first, the product's description last.
    EXPECT_TRUE(r.body.ends_with(R"(, "PRD_DESCRICAO": "X-Burguer"}])")) << r.body;
    // The first 36 characters pin PEVI_EMPRESA as the first key of the first row and the ": "
    // separator the reply uses.
    EXPECT_EQ(r.body.substr(0, 36), R"([{"PEVI_EMPRESA": 1, "PEVI_PEDIDO_VE)");
}

TEST_F(EventosItens, ItemListsAnswerOkWhenThereIsNothingToList) {
    Pedido(7, "PEV_COMANDA", "'300'");
    // The cases are: an empty or missing id, an order without items, an order that does not exist,
    // a comanda whose order has no items, an unknown comanda and an empty comanda. Each must give
    // 200 with the OK object.
    for (const char* target :
         {"/ListarProdutoComanda2?id_pedido=", "/ListarProdutoComanda2", "/ListarProdutoComanda2?id_pedido=7",
          "/ListarProdutoComanda2?id_pedido=8", "/ListarProdutoComanda?id_comanda=300",
          "/ListarProdutoComanda?id_comanda=301", "/ListarProdutoComanda?id_comanda="}) {
        const auto r = Get(target);
        EXPECT_EQ(r.status, 200) << target;
        EXPECT_EQ(r.body, R"({"retorno":"OK"})") << target;
    }
}

TEST_F(EventosItens, ListarProdutoComanda2NamesAnIdThatIsNoNumber) {
    const auto r = Get("/ListarProdutoComanda2?id_pedido=abc");
    // This refusal is a 500 whose body is plain text, not a retorno object.
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "Parametro id_pedido inválido: 'abc' não é um número inteiro");
}

TEST_F(EventosItens, ListarProdutoComandaPrefersTheComandaOrderAndAddsTheCustomer) {
    Pedido(7, "PEV_MESA", "2");                         // table "12"
    Pedido(8, "PEV_COMANDA, PEV_CLIENTE", "'12', 20");  // comanda "12"
    // Order 9 has both a table and a comanda code, so it shows which of the two the comanda lookup
    // uses.
    Pedido(9, "PEV_MESA, PEV_COMANDA", "3, '500'");     // comanda 500 served at table "13"
    Item(7, 1, {.produto = 1});
    Item(8, 1, {.produto = 2});
    Item(8, 2, {.produto = 3});
    Item(9, 1, {.produto = 4});

    const auto comanda = Get("/ListarProdutoComanda?id_comanda=12");
    const auto rows = Linhas(comanda);
    // Order 8 holds comanda "12" and order 7 holds table "12". Two rows mean order 8 was chosen,
    // and the first row is its item 2 because items come newest first.
    ASSERT_EQ(rows.size(), 2) << comanda.body;
    EXPECT_EQ(rows[0].toObject()["PEVI_PEDIDO_VENDA"].toInt(), 8);
    EXPECT_EQ(rows[0].toObject()["PEVI_SEQUENCIA"].toInt(), 2);
    EXPECT_NE(comanda.body.find(
                  R"("PRD_DESCRICAO": "Refrigerante Lata", "PES_RSOCIAL_NOME": "Jo\u00E3o da Silva", )"
                  R"("PES_FANTASIA_APELIDO": "Jo\u00E3o", "PES_CELULAR": "11990001000", )"
                  R"("PES_CNPJ_CPF": "12345678909"})"),
              std::string::npos)
        << comanda.body;

    // The table's own order once no comanda has the code; without customer the person columns are null.
    Sql("UPDATE TB_PEDIDO_VENDA SET PEV_STATUS = 'C' WHERE PEV_ID = 8");
    const auto mesa = Get("/ListarProdutoComanda?id_comanda=12");
    ASSERT_EQ(Linhas(mesa).size(), 1);
    EXPECT_NE(
        mesa.body.find(R"("PES_RSOCIAL_NOME": null, "PES_FANTASIA_APELIDO": null, "PES_CELULAR": null, )"
                       R"("PES_CNPJ_CPF": null})"),
        std::string::npos)
        << mesa.body;

    // A table order that carries a comanda code is not found by its table code here.
    EXPECT_EQ(Get("/ListarProdutoComanda?id_comanda=13").body, R"({"retorno":"OK"})");
    EXPECT_EQ(Linhas(Get("/ListarProdutoComanda?id_comanda=500")).size(), 1);
}

// --- Removal

TEST_F(EventosItens, RemovalWithoutObservationReportDeletesTheItemAndItsComplementsQuietly) {
    // The stored total of 30 and the 'X' flag are what the removal is expected to recompute and
    // reset.
    Pedido(7, "PEV_VALOR_TOTAL, PEV_AGUARDANDO", "30, 'X'");
    Item(7, 1, {.total = 10});
    Item(7, 2, {.total = 20});
    Complemento(7, 1, 1);
    Complemento(7, 2, 1);
    Complemento(7, 2, 3);

    // Removing item 2 drops its two complement rows with it. The order total becomes the remaining
    // item's 10, the waiting flag returns to 'N', and nothing is logged.
    EXPECT_EQ(Retorno("/ExcluirProdutoComanda?id_comanda=7&id_consumo=2"), "OK");
    EXPECT_EQ(Itens(7), (Texts{"1:1"}));
    EXPECT_EQ(Complementos(7), (Texts{"1:1"}));
    EXPECT_DOUBLE_EQ(Coluna(7, "PEV_VALOR_TOTAL").AsDouble(), 10);
    EXPECT_EQ(Coluna(7, "PEV_AGUARDANDO").AsString(), "N");
    EXPECT_EQ(Log(), Texts{});

    // The number freed and taken again by a new item brings no complement with it.
    Item(7, 2);
    EXPECT_EQ(Complementos(7), (Texts{"1:1"}));
}

TEST_F(EventosItens, RemovalOfAnItemNumberTheOrderLacksChangesNothingButTheTotals) {
    // The stored total of 99 does not match the items' sum of 10, which shows the total is
    // recomputed from the items even when nothing was removed.
    Pedido(7, "PEV_VALOR_TOTAL", "99");
    Item(7, 1, {.total = 10});
    EXPECT_EQ(Retorno("/ExcluirProdutoComanda?id_comanda=7&id_consumo=5"), "OK");
    EXPECT_EQ(Itens(7), (Texts{"1:1"}));
    EXPECT_DOUBLE_EQ(Coluna(7, "PEV_VALOR_TOTAL").AsDouble(), 10);
    EXPECT_EQ(Log(), Texts{});
}

TEST_F(EventosItens, RemovalRefusesMissingParametersAndAnswersConversionFailures) {
    Pedido(7);
    Item(7, 1);
    const std::string antes = Estado();
    // A missing or empty order or item gets the same text, and these refusals are not logged.
    for (const char* target : {"/ExcluirProdutoComanda?id_comanda=7", "/ExcluirProdutoComanda?id_consumo=1",
                               "/ExcluirProdutoComanda?id_comanda=&id_consumo=1"})
        EXPECT_EQ(Retorno(target), "Parametros não informados") << target;
    const std::string recusa = "Parametro id_consumo inválido: 'x1' não é um número inteiro";
    // A non-numeric item number is answered with a named refusal that is also logged.
    EXPECT_EQ(Retorno("/ExcluirProdutoComanda?id_comanda=7&id_consumo=x1"), recusa);
    EXPECT_EQ(Estado(), antes);
    EXPECT_EQ(Log(), (Texts{recusa}));
    // An item number that is no number is refused by name in a transfer too.
    LogSink::Instance().Clear();
    // Table "11" has no order here, yet the bad sequencia is what gets reported, so the parameter
    // check comes before the order lookup.
    EXPECT_EQ(Retorno("/TransferirItem?id_comanda_de=11&id_comanda_para=12&sequencia=abc"),
              "Parametro sequencia inválido: 'abc' não é um número inteiro");
    EXPECT_EQ(Estado(), antes);
}

// --- Transfers

// Order 7 at comanda "300" (items 1, 2, 3, complements on 1 and 3, one payment) and order 8 at table
// "12" whose highest item number is 5.
class Transferencias : public EventosFixture {
protected:
    void SetUp() override {
        EventosFixture::SetUp();
        // Source order 7: comanda "300", seller 10, customer 20, total 60 over 3 items, service
        // charge 6, received 15, installments 5.
        Pedido(7,
               "PEV_COMANDA, PEV_VENDEDOR, PEV_CLIENTE, PEV_VALOR_TOTAL, PEV_QTDE_ITENS, PEV_TOTAL_TX_SERV, "
               "PEV_VALOR_TOTAL_RECEBIDO, PEV_VALOR_TOTAL_PARCELADO",
               "'300', 10, 20, 60, 3, 6, 15, 5");
        Item(7, 1, {.produto = 1, .total = 10, .obs = "sem sal"});
        Item(7, 2, {.produto = 2, .total = 20});
        Item(7, 3, {.produto = 3, .total = 30});
        Complemento(7, 1, 1);
        Complemento(7, 1, 3);
        Complemento(7, 3, 2);
        // One payment row of 15 on the source, which a merge or an opening must carry to the
        // target.
        Sql("INSERT INTO TB_PEDIDO_VENDA_FIN (PEVF_EMPRESA, PEVF_PEDIDO_VENDA, PEVF_VALOR) VALUES (1, 7, "
            "15)");
        // Target order 8 is table "12" with service charge 1, received 2 and NULL installments,
        // which tests how a NULL sum is counted.
        Pedido(8, "PEV_MESA, PEV_TOTAL_TX_SERV, PEV_VALOR_TOTAL_RECEBIDO, PEV_VALOR_TOTAL_PARCELADO",
               "2, 1, 2, NULL");
        // Item numbers 2 and 5 leave a gap, so the highest number (5) differs from the item count
        // (2).
        Item(8, 2, {.produto = 4, .total = 7});
        Item(8, 5, {.produto = 4, .total = 3});
        Complemento(8, 5, 1);
        // Clears the log so each test's Log check sees only its own requests.
        LogSink::Instance().Clear();
    }
};

TEST_F(Transferencias, MergingAnOrderRenumbersAfterTheTargetsHighestItem) {
    EXPECT_EQ(Retorno("/TransferirComanda?id_comanda_de=300&id_comanda_para=12"), "OK");

    // Moved items are renumbered as the target's highest number plus their own: 1, 2 and 3 become
    // 6, 7 and 8. Their complements follow, so 1:1 and 1:3 become 6:1 and 6:3, and 3:2 becomes
    // 8:2.
    EXPECT_EQ(Itens(8), (Texts{"2:4", "5:4", "6:1", "7:2", "8:3"}));
    EXPECT_EQ(Complementos(8), (Texts{"5:1", "6:1", "6:3", "8:2"}));
    EXPECT_EQ(Itens(7), Texts{});
    EXPECT_EQ(Complementos(7), Texts{});
    // Each moved item's note is replaced, so item 1's "sem sal" is lost, while target item 5 keeps
    // its empty note.
    for (int n : {6, 7, 8}) EXPECT_EQ(Nota(8, n), "Transferido da Mesa: 300");
    EXPECT_EQ(Nota(8, 5), "");

    const db::Row alvo = Ordem(8);
    // The amounts are added: service 1 + 6 = 7 and received 2 + 15 = 17. The total is recomputed
    // from the items: 7 + 3 + 10 + 20 + 30 = 70.
    EXPECT_DOUBLE_EQ(alvo["PEV_TOTAL_TX_SERV"].AsDouble(), 7);
    EXPECT_DOUBLE_EQ(alvo["PEV_VALOR_TOTAL_RECEBIDO"].AsDouble(), 17);
    EXPECT_DOUBLE_EQ(alvo["PEV_VALOR_TOTAL_PARCELADO"].AsDouble(), 5);  // was empty: counted from 0
    EXPECT_DOUBLE_EQ(alvo["PEV_VALOR_TOTAL"].AsDouble(), 70);
    EXPECT_EQ(alvo["PEV_OBSERVACAO"].AsString(), "MESA TRANSFERIDA ");
    EXPECT_EQ(alvo["PEV_STATUS"].AsString(), "A");

    const db::Row origem = Ordem(7);
    // The source is cancelled ('C'), and its payment row now belongs to order 8.
    EXPECT_EQ(origem["PEV_STATUS"].AsString(), "C");
    EXPECT_EQ(origem["PEV_OBSERVACAO"].AsString(), "MESA TRANSFERIDA ");
    EXPECT_DOUBLE_EQ(origem["PEV_VALOR_TOTAL"].AsDouble(), 60);  // its own figures stay
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM TB_PEDIDO_VENDA_FIN WHERE PEVF_PEDIDO_VENDA = 8"), 1);
    EXPECT_EQ(Log(), (Texts{"Transferindo Mesa/Comanda de :300 para 12"}));
}

TEST_F(Transferencias, MergingIntoAnOrderWithoutItemsKeepsTheNumbers) {
    Sql("DELETE FROM TB_PEDIDO_VENDA_ITEM_COMP WHERE PEVC_PEDIDO_VENDA = 8");
    Sql("DELETE FROM TB_PEDIDO_VENDA_ITEM WHERE PEVI_PEDIDO_VENDA = 8");
    EXPECT_EQ(Retorno("/TransferirComanda?id_comanda_de=300&id_comanda_para=12"), "OK");
    // With no items in the target the highest number counts as 0, so the items keep 1, 2 and 3.
    EXPECT_EQ(Itens(8), (Texts{"1:1", "2:2", "3:3"}));
    EXPECT_EQ(Complementos(8), (Texts{"1:1", "1:3", "3:2"}));
}

TEST_F(Transferencias, TransferToACodeWithoutOrderOpensOneWithTheSourcesFigures) {
    EXPECT_EQ(Retorno("/TransferirComanda?id_comanda_de=300&id_comanda_para=400"), "OK");

    const auto novo = con_->QueryOne("SELECT PEV_ID FROM TB_PEDIDO_VENDA WHERE PEV_COMANDA = '400'");
    ASSERT_TRUE(novo);
    const int id = static_cast<int>((*novo)[0].AsInt());
    // The fixture set the order sequence to 100, so the first order opened by a transfer is 101.
    EXPECT_EQ(id, 101);
    const db::Row alvo = Ordem(id);
    EXPECT_EQ(alvo["PEV_STATUS"].AsString(), "A");
    EXPECT_EQ(alvo["PEV_VENDEDOR"].AsInt(), 10);
    EXPECT_EQ(alvo["PEV_CLIENTE"].AsInt(), 20);
    EXPECT_DOUBLE_EQ(alvo["PEV_QTDE_ITENS"].AsDouble(), 3);
    EXPECT_DOUBLE_EQ(alvo["PEV_VALOR_TOTAL"].AsDouble(), 60);
    EXPECT_DOUBLE_EQ(alvo["PEV_TOTAL_TX_SERV"].AsDouble(), 6);
    EXPECT_DOUBLE_EQ(alvo["PEV_VALOR_TOTAL_RECEBIDO"].AsDouble(), 15);
    EXPECT_DOUBLE_EQ(alvo["PEV_VALOR_TOTAL_PARCELADO"].AsDouble(), 5);
    EXPECT_EQ(alvo["PEV_OBSERVACAO"].AsString(), "MESA TRANSFERIDA ");
    EXPECT_EQ(Itens(id), (Texts{"1:1", "2:2", "3:3"}));
    EXPECT_EQ(Complementos(id), (Texts{"1:1", "1:3", "3:2"}));
    // When a new order is opened, the notes are kept as they were instead of being replaced with
    // the transfer text.
    EXPECT_EQ(Nota(id, 1), "sem sal");
    EXPECT_EQ(Contar("SELECT COUNT(*) FROM TB_PEDIDO_VENDA_FIN WHERE PEVF_PEDIDO_VENDA = 101"), 1);
    EXPECT_EQ(Coluna(7, "PEV_STATUS").AsString(), "C");
    EXPECT_DOUBLE_EQ(Coluna(7, "PEV_TOTAL_TX_SERV").AsDouble(), 6);
}

TEST_F(Transferencias, TransferirItemRenumbersByTheTargetsHighestItem) {
    EXPECT_EQ(Retorno("/TransferirItem?id_comanda_de=300&id_comanda_para=12&sequencia=3"), "OK");
    // Only the number formula changes the item: 5 + 3 = 8, not the next free number 6. Target
    // total 7 + 3 + 30 = 40; source 10 + 20 = 30.
    EXPECT_EQ(Itens(8), (Texts{"2:4", "5:4", "8:3"}));
    EXPECT_EQ(Complementos(8), (Texts{"5:1", "8:2"}));
    EXPECT_EQ(Nota(8, 8), "Transferido da Mesa: 300");
    EXPECT_EQ(Itens(7), (Texts{"1:1", "2:2"}));
    EXPECT_EQ(Complementos(7), (Texts{"1:1", "1:3"}));
    EXPECT_DOUBLE_EQ(Coluna(8, "PEV_VALOR_TOTAL").AsDouble(), 40);
    EXPECT_DOUBLE_EQ(Coluna(7, "PEV_VALOR_TOTAL").AsDouble(), 30);
    EXPECT_DOUBLE_EQ(Coluna(8, "PEV_TOTAL_TX_SERV").AsDouble(), 1);  // no amount moves with an item
    // Moving one item never closes the source, even when it is left empty.
    EXPECT_EQ(Coluna(7, "PEV_STATUS").AsString(), "A");
    EXPECT_EQ(Log(), (Texts{"Transferindo Item 3 da Mesa/Comanda :300 para 12"}));
}

TEST_F(Transferencias, TransferirItemToACodeWithoutOrderOpensOneWithTheItemsFigures) {
    // Leaves order 7 with only item 1, so that the opened order's figures (total 10, one item)
    // come from that item alone.
    Sql("DELETE FROM TB_PEDIDO_VENDA_ITEM WHERE PEVI_PEDIDO_VENDA = 7 AND PEVI_SEQUENCIA <> 1");
    EXPECT_EQ(Retorno("/TransferirItem?id_comanda_de=300&id_comanda_para=13&sequencia=1"), "OK");
    const db::Row alvo = Ordem(101);
    // Table code "13" is id 3, so the new order is a table order. It also copies the source's
    // customer.
    EXPECT_EQ(alvo["PEV_MESA"].AsInt(), 3);
    EXPECT_DOUBLE_EQ(alvo["PEV_VALOR_TOTAL"].AsDouble(), 10);
    EXPECT_DOUBLE_EQ(alvo["PEV_QTDE_ITENS"].AsDouble(), 1);
    EXPECT_EQ(alvo["PEV_CLIENTE"].AsInt(), 20);
    EXPECT_EQ(Itens(101), (Texts{"1:1"}));
    EXPECT_EQ(Complementos(101), (Texts{"1:1", "1:3"}));
    EXPECT_EQ(Nota(101, 1), "sem sal");
    // The source stays open although it is empty now, with its totals recomputed.
    EXPECT_EQ(Coluna(7, "PEV_STATUS").AsString(), "A");
    EXPECT_DOUBLE_EQ(Coluna(7, "PEV_VALOR_TOTAL").AsDouble(), 0);
}

TEST_F(Transferencias, ASourceCodeWithAQuoteIsStoredInTheNoteAsTyped) {
    // The quote is doubled only inside the SQL literal; the stored comanda is O'Bar.
    Sql("UPDATE TB_PEDIDO_VENDA SET PEV_COMANDA = 'O''Bar' WHERE PEV_ID = 7");
    EXPECT_EQ(Retorno("/TransferirItem?id_comanda_de=" + Url("O'Bar") + "&id_comanda_para=12&sequencia=2"),
              "OK");
    // Item 2 becomes 5 + 2 = 7. The later merge moves items 1 and 3 to 7 + 1 = 8 and 7 + 3 = 10,
    // so item 8 is the former item 1.
    EXPECT_EQ(Nota(8, 7), "Transferido da Mesa: O'Bar");
    EXPECT_EQ(Retorno("/TransferirComanda?id_comanda_de=" + Url("O'Bar") + "&id_comanda_para=12"), "OK");
    EXPECT_EQ(Nota(8, 8), "Transferido da Mesa: O'Bar");
}

TEST_F(Transferencias, TheTransfersLookupFindsATableOrderThatCarriesAComandaCode) {
    Sql("UPDATE TB_PEDIDO_VENDA SET PEV_MESA = 4 WHERE PEV_ID = 7");  // comanda 300 served at table "14"
    // Code "14" reaches order 7 through its table, although the order also carries comanda "300".
    // The note records the code as it was requested.
    EXPECT_EQ(Retorno("/TransferirItem?id_comanda_de=14&id_comanda_para=12&sequencia=1"), "OK");
    EXPECT_EQ(Itens(8), (Texts{"2:4", "5:4", "6:1"}));
    EXPECT_EQ(Nota(8, 6), "Transferido da Mesa: 14");
}

TEST_F(Transferencias, RefusedTransfersChangeNothing) {
    struct Caso {
        std::string target;
        std::string retorno;
    };
    // The cases cover: no open source order (with the target existing or not), source and target
    // in the same order, an item number the source lacks, and missing parameters. Each must be
    // refused with no row changed.
    const std::vector<Caso> casos = {
        {"/TransferirComanda?id_comanda_de=999&id_comanda_para=12",
         "Nenhum pedido aberto para a mesa/comanda 999"},
        {"/TransferirComanda?id_comanda_de=999&id_comanda_para=400",
         "Nenhum pedido aberto para a mesa/comanda 999"},
        {"/TransferirItem?id_comanda_de=999&id_comanda_para=400&sequencia=1",
         "Nenhum pedido aberto para a mesa/comanda 999"},
        {"/TransferirComanda?id_comanda_de=300&id_comanda_para=300",
         "A mesa/comanda 300 e a mesa/comanda 300 estão no mesmo pedido"},
        {"/TransferirItem?id_comanda_de=12&id_comanda_para=12&sequencia=2",
         "A mesa/comanda 12 e a mesa/comanda 12 estão no mesmo pedido"},
        {"/TransferirItem?id_comanda_de=300&id_comanda_para=12&sequencia=4",
         "Item 4 não encontrado na mesa/comanda 300"},
        {"/TransferirItem?id_comanda_de=300&id_comanda_para=400&sequencia=4",
         "Item 4 não encontrado na mesa/comanda 300"},
        {"/TransferirComanda?id_comanda_de=300", "Parametros não informados"},
        {"/TransferirComanda?id_comanda_para=300", "Parametros não informados"},
        {"/TransferirItem?id_comanda_de=300&id_comanda_para=12", "Parametros não informados"},
    };
    const std::string antes = Estado();
    for (const auto& c : casos) {
        EXPECT_EQ(Retorno(c.target), c.retorno) << c.target;
        EXPECT_EQ(Estado(), antes) << c.target;
    }
}

TEST_F(Transferencias, AComandaServedAtATableIsTheSameOrderAsTheTable) {
    Sql("UPDATE TB_PEDIDO_VENDA SET PEV_MESA = 4 WHERE PEV_ID = 7");
    const std::string antes = Estado();
    // Order 7 now sits at table "14" while keeping comanda "300", so both codes resolve to one
    // order and the merge is refused.
    EXPECT_EQ(Retorno("/TransferirComanda?id_comanda_de=300&id_comanda_para=14"),
              "A mesa/comanda 300 e a mesa/comanda 14 estão no mesmo pedido");
    EXPECT_EQ(Estado(), antes);
}

TEST_F(Transferencias, AFailedOpeningOfTheTargetMovesNothing) {
    // A NULL sequence value makes opening an order for code "400" fail, for a whole-order transfer
    // and for an item transfer alike.
    Sql("UPDATE TB_SEQUENCIAL SET SEQ_SEQUENCIAL = NULL WHERE SEQ_TABELA = 'TB_PEDIDO_VENDA'");
    const std::string antes = Estado();
    EXPECT_EQ(Retorno("/TransferirComanda?id_comanda_de=300&id_comanda_para=400"),
              "Não foi possível abrir o pedido da mesa/comanda 400");
    EXPECT_EQ(Retorno("/TransferirItem?id_comanda_de=300&id_comanda_para=400&sequencia=1"),
              "Não foi possível abrir o pedido da mesa/comanda 400");
    EXPECT_EQ(Estado(), antes);
    const Texts log = Log();
    // The two refused requests leave six log lines. The second line is the engine's error while
    // opening the order, and the third is the refusal sent back to the app.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[1].rfind("Erro Abrindo comanda: ", 0), 0u) << log[1];
    EXPECT_EQ(log[2], "Não foi possível abrir o pedido da mesa/comanda 400");
}

// A trigger refuses one statement in the middle of the transfer: everything before it is undone.
TEST_F(Transferencias, ATransferThatFailsInItsMiddleLeavesBothOrdersAsTheyWere) {
    struct Caso {
        std::string gatilho;  // the trigger's table and condition
        std::string target;
    };
    // The trigger fires BEFORE UPDATE, so each case fails at the step that updates complement or
    // payment rows. This covers merge into an existing target, opening a new target, and moving
    // one item.
    const std::vector<Caso> casos = {
        {"TB_PEDIDO_VENDA_ITEM_COMP", "/TransferirComanda?id_comanda_de=300&id_comanda_para=12"},
        {"TB_PEDIDO_VENDA_FIN", "/TransferirComanda?id_comanda_de=300&id_comanda_para=12"},
        {"TB_PEDIDO_VENDA_FIN", "/TransferirComanda?id_comanda_de=300&id_comanda_para=400"},
        {"TB_PEDIDO_VENDA_ITEM_COMP", "/TransferirItem?id_comanda_de=300&id_comanda_para=12&sequencia=1"},
        {"TB_PEDIDO_VENDA_ITEM_COMP", "/TransferirItem?id_comanda_de=300&id_comanda_para=400&sequencia=1"},
    };
    Sql("CREATE EXCEPTION E_RECUSA 'recusado pelo teste'");
    const std::string antes = Estado();
    for (const auto& c : casos) {
        con_->RunScript("SET TERM ^ ;\nCREATE TRIGGER T_RECUSA FOR " + c.gatilho +
                        " ACTIVE BEFORE UPDATE POSITION 0 AS BEGIN EXCEPTION E_RECUSA; END^\nSET TERM ; ^\n");
        db::Pool::Instance().Clear();  // statements prepared before the trigger existed do not fire it
        const std::string retorno = Retorno(c.target);
        // The app is told it was the database; the engine's text is the log's.
        EXPECT_EQ(retorno, "Erro no banco de dados; o detalhe está no log do servidor") << c.target;
        const auto linhas = LogSink::Instance().Lines();
        EXPECT_TRUE(std::any_of(linhas.begin(), linhas.end(), [](const std::string& l) {
            return l.find("recusado pelo teste") != std::string::npos;
        })) << c.target;
        // Every row of every order table must match the state before the request, so the steps
        // that ran before the refused one were undone.
        EXPECT_EQ(Estado(), antes) << c.gatilho << " " << c.target;
        // The pooled connections are discarded again before the trigger is dropped, so the next
        // case starts with fresh connections.
        db::Pool::Instance().Clear();
        Sql("DROP TRIGGER T_RECUSA");
    }
    Sql("DROP EXCEPTION E_RECUSA");
}

// Items keep arriving for the target while the transfer runs: none is lost and no number repeats.
TEST_F(Transferencias, ATransferWhileItemsAreInsertedIntoTheTargetKeepsEveryItem) {
    constexpr int kRodadas = 4;
    constexpr int kInsercoes = 12;
    for (int rodada = 0; rodada < kRodadas; ++rodada) {
        // Each round uses its own source order and comanda (20 with "600", 21 with "601" and so
        // on), while order 8 keeps every item from earlier rounds.
        const int origem = 20 + rodada;
        const std::string codigo = std::to_string(600 + rodada);
        Pedido(origem, "PEV_COMANDA", "'" + codigo + "'");
        for (int n = 1; n <= 3; ++n) Item(origem, n, {.produto = 2, .total = 9});
        // Complement 5 is "Sem gelo"; it marks the moved juices so they can be counted after the
        // merge.
        for (int n = 1; n <= 3; ++n) Complemento(origem, n, 5);
        const std::int64_t antes =
            Contar("SELECT COUNT(*) FROM TB_PEDIDO_VENDA_ITEM WHERE PEVI_PEDIDO_VENDA = 8");

        // Two waiters' items go to table "12" (the queue's road: a connection of their own each); the
        // transfer starts once the first of them is in.
        std::atomic<int> gravados{0}, feitos{0};
        std::vector<std::thread> garcons;
        for (int t = 0; t < 2; ++t)
            garcons.emplace_back([&] {
                db::Connection con = database_->Connect();
                for (int i = 0; i < kInsercoes / 2; ++i) {
                    // Each thread inserts 6 items into order 8 on its own connection, so 12
                    // inserts race with the transfer's renumbering.
                    const auto r = TDM().InseriItem(con, {.pedido = orders::IdPedido(8),
                                                          .produto = orders::IdProduto(1),
                                                          .complementos = "1",
                                                          .vendedor = orders::IdVendedor(10),
                                                          .comanda = "12",
                                                          .quantidade = 1,
                                                          .total = 12.5,
                                                          .print = "N"});
                    // Both counters are atomic because the two threads update them at the same
                    // time.
                    gravados += r == TDM::ResultadoItem::Gravado;
                    ++feitos;
                }
            });
        while (feitos == 0) std::this_thread::yield();
        EXPECT_EQ(Retorno("/TransferirComanda?id_comanda_de=" + codigo + "&id_comanda_para=12"), "OK");
        for (auto& g : garcons) g.join();

        // Every insert must report Gravado, which means none was refused because of the transfer.
        EXPECT_EQ(gravados, kInsercoes);
        // The target must grow by exactly the 3 moved items plus the 12 inserted ones; a lost item
        // or a clash on an item number would change the count.
        EXPECT_EQ(Contar("SELECT COUNT(*) FROM TB_PEDIDO_VENDA_ITEM WHERE PEVI_PEDIDO_VENDA = 8"),
                  antes + 3 + kInsercoes);
        // The moved items kept their own complements: each of them is a juice with "Sem gelo".
        EXPECT_EQ(Contar("SELECT COUNT(*) FROM TB_PEDIDO_VENDA_ITEM_COMP c JOIN TB_PEDIDO_VENDA_ITEM i ON "
                         "i.PEVI_PEDIDO_VENDA = c.PEVC_PEDIDO_VENDA AND i.PEVI_SEQUENCIA = c.PEVC_ITEM WHERE "
                         "c.PEVC_PEDIDO_VENDA = 8 AND c.PEVC_COMPLEMENTO = 5 AND i.PEVI_PRODUTO = 2"),
                  3 * (rodada + 1));
        // Exactly this round's three juices carry this round's source code in their note.
        EXPECT_EQ(Contar("SELECT COUNT(*) FROM TB_PEDIDO_VENDA_ITEM WHERE PEVI_PEDIDO_VENDA = 8 AND "
                         "PEVI_PRODUTO = 2 AND PEVI_OBSERVACAO = 'Transferido da Mesa: " +
                         codigo + "'"),
                  3);
        // After all the concurrent writes, the stored total of order 8 must still equal the sum of
        // its items.
        EXPECT_EQ(
            Contar("SELECT COUNT(*) FROM TB_PEDIDO_VENDA p WHERE p.PEV_ID = 8 AND p.PEV_VALOR_TOTAL = "
                   "(SELECT SUM(PEVI_VALOR_TOTAL) FROM TB_PEDIDO_VENDA_ITEM WHERE PEVI_PEDIDO_VENDA = 8)"),
            1);
    }
}

}  // namespace
}  // namespace sc::test
