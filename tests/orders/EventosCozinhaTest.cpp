/*
 * Tests the kitchen and bill-request events over real HTTP: the kitchen panel, the production text
 * of an item, stepping an item's preparation state, editing its note and closing a comanda for
 * payment. Each test seeds orders and items through the shared fixture after its SetUp has emptied
 * the order tables. It then calls the server with Get or Retorno and checks three things: the
 * reply, the rows read back through Preparo, Estado or Resumo, and the operator's log. Painel and
 * Fechamento add their own seed rows on top of the base SetUp.
 */
#include "EventosFixture.h"

namespace sc::test {
namespace {

using Texts = std::vector<std::string>;

// Adds to the shared fixture the readers for a panel reply and for one item's stored preparation
// state.
class EventosCozinha : public EventosFixture {
protected:
    // "order/item" of every panel row, in order.
    static Texts Chaves(const HttpReply& r) {
        // Linhas reads the body as a JSON array, so a reply that is a retorno object gives no rows
        // and Chaves comes back empty.
        Texts out;
        for (const auto& row : Linhas(r))
            out.push_back(std::to_string(row.toObject()["PEVI_PEDIDO_VENDA"].toInt()) + "/" +
                          std::to_string(row.toObject()["PEVI_SEQUENCIA"].toInt()));
        return out;
    }
    // Reads the state straight from the table, not from a reply. A NULL state is returned as the
    // text "null" so it compares like the other states. The result is dereferenced unchecked, so
    // the item must exist.
    std::string Preparo(int pedido, int item) {
        const auto r = con_->QueryOne(
            "SELECT PEVI_STATUS_PREPARO FROM TB_PEDIDO_VENDA_ITEM WHERE PEVI_PEDIDO_VENDA = :p AND "
            "PEVI_SEQUENCIA = :s",
            {{"p", pedido}, {"s", item}});
        return (*r)[0].IsNull() ? "null" : (*r)[0].AsString();
    }
};

// --- Kitchen panel

// Order 7 at table "12": kitchen items 1 (waiting, 12:05), 2 (in preparation, 12:00), 3 (done), 4 (no
// state), a bar item 5 (waiting) and item 6 of a product that is not on the panel. Order 8 is closed.
class Painel : public EventosCozinha {
protected:
    void SetUp() override {
        // The base SetUp must run first: it deletes every order and item, so the rows below are
        // the only ones the panel can see.
        EventosCozinha::SetUp();
        // Table id 2 is the table the sample database codes "12", which the full panel shows as
        // MSA_CODIGO.
        Pedido(7, "PEV_MESA", "2");
        Item(7, 1, {.produto = 1, .lancamento = "2024-01-01 12:05:00"});
        Item(7, 2, {.produto = 4, .preparo = "P", .lancamento = "2024-01-01 12:00:00"});
        Item(7, 3, {.produto = 1, .preparo = "E"});
        // An empty preparo is written as NULL by Item, which gives the "no state" row that sorts
        // first on the full panel.
        Item(7, 4, {.produto = 1, .preparo = ""});
        Item(7, 5, {.produto = 2, .lancamento = "2024-01-01 12:01:00"});
        Item(7, 6, {.produto = 3});
        // Pedido only sets 'A' where the status is still NULL, so this order stays closed with
        // 'F'.
        Pedido(8, "PEV_STATUS", "'F'");
        Item(8, 1, {.produto = 1});
    }
};

TEST_F(Painel, ASellerWithASectorSeesThatSectorsWaitingAndStartedItems) {
    const auto r = Get("/PainelCozinha?vendedor=beto");
    ASSERT_EQ(r.status, 200) << r.body;
    // Seller "beto" is in sector 1, so bar item 5 is left out; done item 3 and stateless item 4
    // are left out too. Waiting item 1 comes before item 2, which is in preparation, although item
    // 1 was entered later.
    EXPECT_EQ(Chaves(r), (Texts{"7/1", "7/2"}));
    EXPECT_EQ(r.body.find("MSA_CODIGO"), std::string::npos);
    // The item's columns, then the order's, then the product's.
    const auto item = r.body.find("\"PEVI_EMPRESA\"");
    const auto pedido = r.body.find("\"PEV_ID\"");
    const auto produto = r.body.find("\"PRD_ID\"");
    EXPECT_TRUE(item < pedido && pedido < produto) << r.body;
}

TEST_F(Painel, AnyoneElseSeesEverySectorWithTheTables) {
    // A seller without a sector, an unknown seller, an empty name and no parameter at all must all
    // give the same full panel.
    for (const char* target : {"/PainelCozinha?vendedor=ana", "/PainelCozinha?vendedor=ninguem",
                               "/PainelCozinha?vendedor=", "/PainelCozinha"}) {
        const auto r = Get(target);
        ASSERT_EQ(r.status, 200) << target << r.body;
        // Nulls sort first, then waiting items by entry time, then those in preparation.
        EXPECT_EQ(Chaves(r), (Texts{"7/4", "7/5", "7/1", "7/2"})) << target;
        EXPECT_NE(r.body.find(R"("MSA_CODIGO": "12")"), std::string::npos) << target;
    }
}

TEST_F(Painel, NothingToPrepareAnswersOk) {
    // With no WHERE clause this marks every item done, including stateless item 4 and the closed
    // order's item, so no row qualifies for either kind of seller.
    Sql("UPDATE TB_PEDIDO_VENDA_ITEM SET PEVI_STATUS_PREPARO = 'E'");
    EXPECT_EQ(Get("/PainelCozinha?vendedor=ana").body, R"({"retorno":"OK"})");
    EXPECT_EQ(Get("/PainelCozinha?vendedor=beto").body, R"({"retorno":"OK"})");
}

// --- Production text

TEST_F(EventosCozinha, DetalheProducaoWritesTheProductionTextAsItIs) {
    Pedido(7);
    // The note carries raw double quotes, and mode 2 prints as "Ao ponto". The expected body shows
    // that the text is placed inside the retorno string without JSON escaping.
    Item(7, 1, {.produto = 1, .obs = "sem sal, \"bem\" quente", .modo = "2"});
    Complemento(7, 1, 3);
    // Complement 3 (remove) is stored before complement 1 (add), yet the text lists ACRESCENTAR
    // Bacon before RETIRAR Sem cebola.
    Complemento(7, 1, 1);
    Item(7, 2, {.produto = 4});

    const auto com = Get("/DetalheProducao?pedido=7&sequencia=1");
    EXPECT_EQ(com.status, 200);
    EXPECT_EQ(com.body,
              "{\"retorno\":\"\r\nX-Burguer\r\n\r\nModo de Preparo: Ao ponto\r\n\r\nACRESCENTAR Bacon\r\n"
              "RETIRAR Sem cebola\r\n\r\nObservações: sem sal, \"bem\" quente\r\n \"}");

    // An item with no mode, complements or note still gets every heading, each followed by an
    // empty section.
    const auto sem = Get("/DetalheProducao?pedido=7&sequencia=2");
    EXPECT_EQ(
        sem.body,
        "{\"retorno\":\"\r\nFeijão Tropeiro\r\n\r\nModo de Preparo: \r\n\r\n \r\n\r\nObservações: \r\n \"}");

    // An item number the order lacks is answered with the plain OK object, while an empty number
    // fails with 500.
    EXPECT_EQ(Get("/DetalheProducao?pedido=7&sequencia=3").body, R"({"retorno":"OK"})");
    EXPECT_EQ(Get("/DetalheProducao?pedido=7&sequencia=").status, 500);
}

// --- Preparation state

TEST_F(EventosCozinha, AlteraPreparoStepsAnItemForwardOnly) {
    Pedido(7);
    // Item uses the default preparo "A", so item 1 starts as waiting.
    Item(7, 1);
    Item(7, 2, {.preparo = ""});
    // The loop drives A to P, then P to E, and a third call leaves E unchanged while still
    // answering OK.
    for (const char* esperado : {"P", "E", "E"}) {
        EXPECT_EQ(Retorno("/AlteraPreparo?pedido=7&sequencia=1"), "OK");
        EXPECT_EQ(Preparo(7, 1), esperado);
    }
    // A NULL state jumps straight to E rather than to P.
    EXPECT_EQ(Retorno("/AlteraPreparo?pedido=7&sequencia=2"), "OK");
    EXPECT_EQ(Preparo(7, 2), "E");
    EXPECT_EQ(Retorno("/AlteraPreparo?pedido=7&sequencia=9"), "OK");
}

TEST_F(EventosCozinha, NoteAndStateEventsNeedBothOrderAndItem) {
    Pedido(7);
    Item(7, 1, {.obs = "antes"});
    const std::string antes = Estado();
    // Any request missing either the order or the item, or passing an empty one, gets the same
    // message.
    for (const char* target :
         {"/AlteraPreparo?pedido=7", "/AlteraPreparo?sequencia=1", "/AlteraObs?pedido=7&obs=x",
          "/AlteraObs?item=1&obs=x", "/AlteraObs?pedido=&item=1"})
        EXPECT_EQ(Retorno(target), "Parametro pedido ou item não informado") << target;
    EXPECT_EQ(Estado(), antes);
    // These refusals happen before anything is written to the operator's log.
    EXPECT_EQ(Log(), Texts{});
}

TEST_F(EventosCozinha, AlteraPreparoAnswersAnIdThatIsNoNumberInRetorno) {
    const std::string retorno = Retorno("/AlteraPreparo?pedido=abc&sequencia=1");
    EXPECT_EQ(retorno, "Parametro pedido inválido: 'abc' não é um número inteiro");
    // Unlike a missing parameter, a non-numeric id is both answered and logged with the same text.
    EXPECT_EQ(Log(), (Texts{retorno}));
}

// --- Notes

TEST_F(EventosCozinha, AlteraObsStoresTheNoteAndLogsIt) {
    Pedido(7);
    Item(7, 1, {.obs = "antes"});
    EXPECT_EQ(Retorno("/AlteraObs?pedido=7&item=1&obs=" + Url("sem cebola, por favor")), "OK");
    EXPECT_EQ(Nota(7, 1), "sem cebola, por favor");
    EXPECT_EQ(Log(), (Texts{"Alterando observação do pedido 7 Item: 1 OBS: sem cebola, por favor"}));

    // An empty obs is accepted and leaves the note reading as empty.
    EXPECT_EQ(Retorno("/AlteraObs?pedido=7&item=1&obs="), "OK");
    EXPECT_EQ(Nota(7, 1), "");
}

// --- Bill request

class Fechamento : public EventosCozinha {
protected:
    void SetUp() override {
        EventosCozinha::SetUp();
        // Order 7 carries both comanda "300" and table id 2 (code "12"), with a total of 150 to
        // divide among persons and cover.
        Pedido(7, "PEV_COMANDA, PEV_MESA, PEV_VALOR_TOTAL, PEV_AGUARDANDO", "'300', 2, 150, 'N'");
    }
    void Cover(const char* tipo, const char* valor) {
        // The arguments are spliced into the SQL as literals, so callers pass quoted text such as
        // "'P'" or the word NULL. Every row of TB_MESA_CONF is updated.
        Sql(std::string("UPDATE TB_MESA_CONF SET MSC_TIPO_COVER = ") + tipo + ", MSC_VALOR_COVER = " + valor);
    }
    std::string Resumo() {
        // Joins seven columns of order 7, each followed by a blank, with NULL written as "null";
        // this is why every expected string ends in a space.
        const db::Row p = Ordem(7);
        std::string out;
        for (const char* c : {"PEV_QTDE_PESSOAS", "PEV_VALOR_PESSOA", "PEV_AGUARDANDO", "PEV_TIPO_COVER",
                              "PEV_VALOR_COVER", "PEV_TOTAL_COVER", "PEV_VALOR_TOTAL"})
            out += (p[c].IsNull() ? "null" : p[c].AsString()) + " ";
        return out;
    }
};

TEST_F(Fechamento, PersonsCoverAndWaitingFlag) {
    struct Caso {
        const char* tipo;
        const char* valor;
        std::string pessoas;
        std::string esperado;
    };
    // Worked cases: no persons counts as 1, so each pays 150. Four persons pay 150/4 = 37.5. Type
    // P at 10 gives a cover of 10% of 150 = 15. Type V at 5 with 4 persons gives 5 × 4 = 20. A
    // zero value, a NULL type or an unknown type 'Z' leave all cover columns NULL. The total stays
    // 150 in every case.
    const std::vector<Caso> casos = {
        {"NULL", "NULL", "", "1 150 X null null null 150 "},
        {"NULL", "NULL", "4", "4 37.5 X null null null 150 "},
        {"'P'", "10", "3", "3 50 X P 10 15 150 "},
        {"'V'", "5", "4", "4 37.5 X V 5 20 150 "},
        {"'P'", "0", "2", "2 75 X null null null 150 "},
        {"NULL", "10", "2", "2 75 X null null null 150 "},
        {"'Z'", "10", "2", "2 75 X null null null 150 "},
    };
    for (const auto& c : casos) {
        // Each case starts from the same unflagged, uncovered order, so the columns left over from
        // the previous case cannot leak into the next one.
        Sql("UPDATE TB_PEDIDO_VENDA SET PEV_QTDE_PESSOAS = NULL, PEV_VALOR_PESSOA = NULL, PEV_AGUARDANDO = "
            "'N', "
            "PEV_TIPO_COVER = NULL, PEV_VALOR_COVER = NULL, PEV_TOTAL_COVER = NULL");
        Cover(c.tipo, c.valor);
        EXPECT_EQ(Retorno("/EncerrarComanda?id_comanda=300&pessoas=" + c.pessoas), "OK");
        EXPECT_EQ(Resumo(), c.esperado) << c.tipo << " " << c.valor << " " << c.pessoas;
    }
    // With no table configuration row at all, the request still succeeds and writes no cover.
    Sql("DELETE FROM TB_MESA_CONF");
    EXPECT_EQ(Retorno("/EncerrarComanda?id_comanda=300&pessoas=2"), "OK");
    EXPECT_EQ(Resumo(), "2 75 X null null null 150 ");
    EXPECT_EQ(Log(), Texts{});
}

TEST_F(Fechamento, ATableCodeFindsItsOrderAlsoWhenItCarriesAComandaCode) {
    // "12" is the table code of order 7, which also has comanda "300"; the lookup still finds the
    // order.
    EXPECT_EQ(Retorno("/EncerrarComanda?id_comanda=12&pessoas=2"), "OK");
    EXPECT_EQ(Resumo(), "2 75 X null null null 150 ");
}

TEST_F(Fechamento, RefusedBillRequestsChangeNothing) {
    struct Caso {
        std::string target;
        std::string retorno;
    };
    const std::vector<Caso> casos = {
        {"/EncerrarComanda?id_comanda=300", "Invalid DWParam"},
        {"/EncerrarComanda?pessoas=2", "Parametro id_comanda não informado"},
        {"/EncerrarComanda?id_comanda=999&pessoas=2", "Nenhum pedido aberto para a mesa/comanda 999"},
        {"/EncerrarComanda?id_comanda=300&pessoas=0", "Quantidade de pessoas inválida: 0"},
        {"/EncerrarComanda?id_comanda=300&pessoas=-2", "Quantidade de pessoas inválida: -2"},
        {"/EncerrarComanda?id_comanda=300&pessoas=2.5", "Quantidade de pessoas inválida: 2.5"},
        {"/EncerrarComanda?id_comanda=300&pessoas=dois", "Quantidade de pessoas inválida: dois"},
    };
    // With a percentage cover configured, any request that was applied would fill the cover
    // columns, so the unchanged Estado shows it was not.
    Cover("'P'", "10");
    const std::string antes = Estado();
    for (const auto& c : casos) {
        // The log is cleared on each pass so that Log holds only the current request's lines.
        LogSink::Instance().Clear();
        EXPECT_EQ(Retorno(c.target), c.retorno) << c.target;
        EXPECT_EQ(Estado(), antes) << c.target;
        // Only refusals after the parameter check reach the operator's log.
        const bool logado = c.retorno != "Parametro id_comanda não informado";
        EXPECT_EQ(Log(), logado ? Texts{c.retorno} : Texts{}) << c.target;
    }
}

}  // namespace
}  // namespace sc::test
