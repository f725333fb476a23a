/*
 * Tests for the delivery endpoints, driven through FilaFixture's HTTP Get. Replies are JSON of the
 * form {"retorno":...}: "OK" plus the id for an opening, "OK" for an item, or the reason for a
 * refusal, with the reply status 200 either way. Parameterized suites list the refused requests,
 * and each must leave no row behind. Further tests check that a delivery header matches a
 * comanda's header, that simultaneous openings from both paths get distinct ids, and that
 * GravaItensDelivery turns queued rows into one delivery order.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "FilaFixture.h"
#include "orders/TDM.h"

namespace sc::test {
namespace {

using Delivery = FilaFixture;

// obs arrives percent-encoded; the first test expects it stored decoded.
const char* kAbrir =
    "/AdicionarDelivery?cliente=20&qtd=1&vl_total=30&usuario=ana&obs=port%C3%A3o%20azul&idforma=4&troco=50";

// valor is placed into the JSON as is, with no escaping.
std::string Retorno(const std::string& valor) {
    return R"({"retorno":")" + valor + R"("})";
}

TEST_F(Delivery, OpensADeliveryOrderForTheCustomer) {
    const HttpReply r = Get(kAbrir);
    ASSERT_EQ(r.status, 200);
    // The first opening in an empty database gets id 1, so the reply is "OK1".
    ASSERT_EQ(r.body, Retorno("OK1"));
    const auto p = Query("select * from TB_PEDIDO_VENDA where PEV_ID = 1").First();
    EXPECT_EQ(p["PEV_DELIVERY"].AsString(), "S");
    EXPECT_EQ(p["PEV_STATUS"].AsString(), "A");
    EXPECT_EQ(p["PEV_STATUS_DELIVERY"].AsString(), "A");
    EXPECT_EQ(p["PEV_TIPO_TELA"].AsString(), "A");
    EXPECT_TRUE(p["PEV_MESA"].IsNull());
    EXPECT_TRUE(p["PEV_COMANDA"].IsNull());
    EXPECT_TRUE(p["PEV_ABERTO"].IsNull());
    EXPECT_EQ(p["PEV_CLIENTE"].AsInt(), 20);
    EXPECT_EQ(p["PEV_VENDEDOR"].AsInt(), 10);  // the customer's seller
    EXPECT_DOUBLE_EQ(p["PEV_VALOR_TOTAL"].AsDouble(), 30);
    EXPECT_DOUBLE_EQ(p["PEV_VALOR_TOTAL_RECEBER"].AsDouble(), 30);
    EXPECT_DOUBLE_EQ(p["PEV_TROCO_APP"].AsDouble(), 50);
    EXPECT_EQ(p["PEV_OBSERVACAO"].AsString(), "portão azul");
    EXPECT_EQ(p["PEV_FORMA_PAGTO_APP"].AsString(), "4");
    EXPECT_EQ(p["PEV_NATUREZA_OPERACAO"].AsInt(), 1);
    EXPECT_EQ(p["PEV_GERA_FINANCEIRO"].AsString(), "S");
    EXPECT_EQ(p["PEV_USUARIO"].AsString(), "1");
    EXPECT_DOUBLE_EQ(p["PEV_QTDE_ITENS"].AsDouble(), 1);
    // The opening created the counter row and left it at 1.
    EXPECT_EQ(Um("select SEQ_SEQUENCIAL from TB_SEQUENCIAL where SEQ_TABELA = 'TB_PEDIDO_VENDA'"), "1");
}

// The two openings write one header: a column they share may not drift apart in one of them.
TEST_F(Delivery, ADeliveryHeaderDiffersFromAComandasOnlyWhereADeliveryIsNoComanda) {
    const auto comanda = TDM().AbreComanda("C9", "", "10", 30, 2, "20");
    // The delivery passes no seller, yet its seller column must match the comanda's "10", which is
    // customer 20's seller.
    const auto delivery = TDM().AbreComandaDelivery("", "", "", 30, 2, "20", "", "", 0);
    ASSERT_EQ(comanda, orders::IdPedido(1));
    ASSERT_EQ(delivery, orders::IdPedido(2));
    const auto daComanda = Query("select * from TB_PEDIDO_VENDA where PEV_ID = 1").First();
    const auto doDelivery = Query("select * from TB_PEDIDO_VENDA where PEV_ID = 2").First();
    // The id, the moments of the opening, and what a delivery has in place of a code.
    const std::set<std::string> proprias = {"PEV_ID",           "PEV_DT_EMISSAO",    "PEV_DT_ENTREGA",
                                            "PEV_DT_LANCAMENTO", "PEV_DT_HR_ATEDIMENTO", "PEV_COMANDA",
                                            "PEV_DELIVERY",     "PEV_ABERTO",        "PEV_OBSERVACAO",
                                            "PEV_FORMA_PAGTO_APP"};
    // Every column outside the list must agree in null-ness and, when both are set, in text.
    for (const auto& coluna : daComanda.Columns()) {
        if (proprias.count(coluna.label)) continue;
        const db::Value& a = daComanda[coluna.label];
        const db::Value& b = doDelivery[coluna.label];
        EXPECT_EQ(a.IsNull(), b.IsNull()) << coluna.label;
        if (!a.IsNull() && !b.IsNull()) {
            EXPECT_EQ(a.AsString(), b.AsString()) << coluna.label;
        }
    }
    EXPECT_EQ(daComanda["PEV_COMANDA"].AsString(), "C9");
    EXPECT_EQ(doDelivery["PEV_DELIVERY"].AsString(), "S");
}

TEST_F(Delivery, CustomerWithoutSellerGivesAnOrderWithoutSeller) {
    // Customer 22 has no seller. The empty troco is stored as 0, not null.
    ASSERT_EQ(Get("/AdicionarDelivery?cliente=22&qtd=1&vl_total=10&obs=&idforma=1&troco=").body,
              Retorno("OK1"));
    EXPECT_TRUE(Query("select PEV_VENDEDOR from TB_PEDIDO_VENDA").First()[0].IsNull());
    EXPECT_DOUBLE_EQ(Query("select PEV_TROCO_APP from TB_PEDIDO_VENDA").First()[0].AsDouble(), 0);
}

// An order written without the counter holds the next id: the opening takes the one after it.
TEST_F(Delivery, CounterBehindExistingOrdersSkipsTheirIds) {
    // Order 1 is written without touching the counter, so the opening must skip to 2.
    Sql("insert into TB_PEDIDO_VENDA (PEV_ID, PEV_EMPRESA, PEV_STATUS, PEV_COMANDA) values (1, 1, 'A', 'X')");
    ASSERT_EQ(Get(kAbrir).body, Retorno("OK2"));
    EXPECT_EQ(Um("select PEV_DELIVERY from TB_PEDIDO_VENDA where PEV_ID = 2"), "S");
}

// logado says whether the refusal text must also be the single log line.
struct CasoAbertura {
    const char* nome;
    std::string alvo;
    std::string retorno;
    bool logado;
};

class AberturaRecusada : public FilaFixture, public ::testing::WithParamInterface<CasoAbertura> {};

TEST_P(AberturaRecusada, NothingIsOpened) {
    const CasoAbertura& caso = GetParam();
    const HttpReply r = Get(caso.alvo);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, Retorno(caso.retorno));
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA"), 0);
    if (caso.logado)
        EXPECT_EQ(Log(), std::vector<std::string>{caso.retorno});
    else
        EXPECT_TRUE(Log().empty());
}

// A missing customer is refused without a log line. A missing obs, idforma or troco is logged as
// "Invalid DWParam", while an empty obs= is accepted. A non-numeric total is refused with the
// parameter name in the message.
INSTANTIATE_TEST_SUITE_P(
    Casos, AberturaRecusada,
    ::testing::Values(
        CasoAbertura{"NoCustomer", "/AdicionarDelivery?qtd=1&vl_total=30&obs=&idforma=1&troco=0",
                     "Parametros não informados", false},
        CasoAbertura{"NoObs", "/AdicionarDelivery?cliente=20&qtd=1&vl_total=30&idforma=1&troco=0",
                     "Invalid DWParam", true},
        CasoAbertura{"NoPaymentMethod", "/AdicionarDelivery?cliente=20&qtd=1&vl_total=30&obs=&troco=0",
                     "Invalid DWParam", true},
        CasoAbertura{"NoChange", "/AdicionarDelivery?cliente=20&qtd=1&vl_total=30&obs=&idforma=1",
                     "Invalid DWParam", true},
        CasoAbertura{"TotalThatIsNoNumber",
                     "/AdicionarDelivery?cliente=20&qtd=1&vl_total=trinta&obs=&idforma=1&troco=0",
                     "vl_total: 'trinta' is not a valid floating point value", true},
        // A customer id that is no number is refused by name before anything is opened.
        CasoAbertura{"CustomerThatIsNoNumber",
                     "/AdicionarDelivery?cliente=joao&qtd=1&vl_total=30&obs=&idforma=1&troco=0",
                     "Parametro cliente inválido: 'joao' não é um número inteiro", true}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(Delivery, ItemsGoToTheDeliveryOrderWithServiceChargeAndNoSeller) {
    ASSERT_EQ(Get(kAbrir).body, Retorno("OK1"));
    // The add-on value is stored times the quantity: 3 × 2 = 6. The total 34.10 exceeds 25 + 6 =
    // 31 by 3.10, the service charge the test name speaks of.
    const HttpReply r =
        Get("/AdicionarProdutoDelivery?id_pedido=1&id_produto=1&qtd=2&vl_total=25&obs=bem%20passado&"
            "complementos=1&modo=3&"
            "vl_add=3&vl_ret=0&usuario=ana&print=N&unidade=");
    EXPECT_EQ(r.body, Retorno("OK"));
    const auto i = Query("select * from TB_PEDIDO_VENDA_ITEM").First();
    EXPECT_EQ(i["PEVI_PEDIDO_VENDA"].AsInt(), 1);
    EXPECT_TRUE(i["PEVI_VENDEDOR"].IsNull());
    EXPECT_EQ(i["PEVI_IMPRESSO"].AsString(), "N");  // print "S" whatever the app sent
    EXPECT_DOUBLE_EQ(i["PEVI_VALOR_COMPL_ADD"].AsDouble(), 6);
    EXPECT_DOUBLE_EQ(i["PEVI_VALOR_TOTAL"].AsDouble(), 34.10);
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA_ITEM_COMP"), 1);
    EXPECT_DOUBLE_EQ(Query("select PEV_VALOR_TOTAL from TB_PEDIDO_VENDA").First()[0].AsDouble(), 34.10);
}

struct CasoItem {
    const char* nome;
    std::string alvo;
    std::string retorno;
    std::string log;  // the line the operator's log gets; empty: none
};

class ItemDeliveryRecusado : public FilaFixture, public ::testing::WithParamInterface<CasoItem> {};

TEST_P(ItemDeliveryRecusado, NoItemAndTheAppIsTold) {
    // Order 1 is opened first and the log cleared, so only the item request's own line is
    // compared.
    Get(kAbrir);
    LogSink::Instance().Clear();
    const CasoItem& caso = GetParam();
    const HttpReply r = Get(caso.alvo);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, Retorno(caso.retorno));
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA_ITEM"), 0);
    if (caso.log.empty())
        EXPECT_TRUE(Log().empty());
    else
        EXPECT_EQ(Log(), std::vector<std::string>{caso.log});
}

// Every case appends its own id_pedido, qtd and unidade to this base.
const std::string kItem =
    "/AdicionarProdutoDelivery?id_produto=1&vl_total=12.5&obs=&complementos=&modo=&vl_add=0&vl_ret=0";

// A missing qtd is refused without a log line. Every other refusal here is logged with the same
// text the app receives.
INSTANTIATE_TEST_SUITE_P(
    Casos, ItemDeliveryRecusado,
    ::testing::Values(CasoItem{"NoQuantity", kItem + "&id_pedido=1&unidade=", "Parametros não informados",
                               ""},
                      CasoItem{"NoUnit", kItem + "&id_pedido=1&qtd=1", "Invalid DWParam", "Invalid DWParam"},
                      CasoItem{"EmptyOrderId", kItem + "&id_pedido=&qtd=1&unidade=",
                               "Parametro id_pedido não informado", "Parametro id_pedido não informado"},
                      CasoItem{"ZeroQuantity", kItem + "&id_pedido=1&qtd=0&unidade=",
                               "Parametro qtd inválido: a quantidade não pode ser zero",
                               "Parametro qtd inválido: a quantidade não pode ser zero"},
                      CasoItem{"NoSuchOrder", kItem + "&id_pedido=77&qtd=1&unidade=",
                               "Parametro id_pedido inválido: pedido '77' não encontrado",
                               "Parametro id_pedido inválido: pedido '77' não encontrado"}),
    [](const auto& info) { return std::string(info.param.nome); });

// A failure inside the order routines, past the request's own checks, is answered with the line the
// operator's log gets, written there once, unless the line is the database's own text.
TEST_F(Delivery, AnOpeningThatFailsIsAnsweredWithItsLogLine) {
    // The counter row stays but holds null, which makes the opening fail inside the order
    // routines.
    Sql("update TB_SEQUENCIAL set SEQ_SEQUENCIAL = null where SEQ_TABELA = 'TB_PEDIDO_VENDA'");
    const std::string linha =
        "Abrindo comanda: O contador TB_SEQUENCIAL de TB_PEDIDO_VENDA está vazio (SEQ_SEQUENCIAL nulo)";
    // Here the reply and the log line carry no "Erro " prefix.
    EXPECT_EQ(Get(kAbrir).body, Retorno(linha));
    EXPECT_EQ(Log(), std::vector<std::string>{linha});
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA"), 0);
}

TEST_F(Delivery, AnItemTheDatabaseRefusesIsAnsweredWithoutTheDatabasesText) {
    ASSERT_EQ(Get(kAbrir).body, Retorno("OK1"));
    LogSink::Instance().Clear();
    // The exception and trigger make every item insert fail with the engine's own text.
    Sql("CREATE EXCEPTION E_RECUSA 'recusado pelo teste'");
    database_->Connect().RunScript(
        "SET TERM ^ ;\nCREATE TRIGGER T_RECUSA FOR TB_PEDIDO_VENDA_ITEM ACTIVE BEFORE INSERT POSITION 0 AS "
        "BEGIN EXCEPTION E_RECUSA; END^\nSET TERM ; ^\n");
    db::Pool::Instance().Clear();  // statements prepared before the trigger existed do not fire it
    const HttpReply r =
        Get("/AdicionarProdutoDelivery?id_pedido=1&id_produto=1&qtd=1&vl_total=5&obs=&complementos=&modo=&"
            "vl_add=0&vl_ret=0&unidade=");
    // The pool is cleared before the drop so that no cached statement outlives the trigger.
    db::Pool::Instance().Clear();
    Sql("DROP TRIGGER T_RECUSA");
    Sql("DROP EXCEPTION E_RECUSA");
    const auto log = Log();
    ASSERT_EQ(log.size(), 1u);
    // The log line starts with "Passo 1Inserindo item:" and carries the engine's text, which the
    // reply leaves out.
    EXPECT_EQ(log[0].rfind("Passo 1Inserindo item:", 0), 0u) << log[0];
    EXPECT_NE(log[0].find("recusado pelo teste"), std::string::npos) << log[0];
    // The engine's text is the log's; the app is told it was the database.
    EXPECT_EQ(r.body, Retorno("Item não gravado. Erro no banco de dados; o detalhe está no log do servidor"));
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA_ITEM"), 0);
}

// Openings at the same moment, from the apps and from the queue's comandas, never share an id.
TEST_F(Delivery, SimultaneousOpeningsGetDistinctIds) {
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::vector<std::string> ids;
    std::vector<std::string> falhas;
    // Eight threads make ten openings each. Even threads go through HTTP, giving 40 deliveries;
    // odd threads call AbreComanda with codes such as C100 to C109, giving 40 comandas.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                std::string id;
                std::string falha;
                if (t % 2 == 0) {
                    const std::string body = HttpClient(server_->Port()).Get(kAbrir).body;
                    if (body.starts_with(R"({"retorno":"OK)"))
                        id = body.substr(14, body.size() - 16);
                    else
                        falha = body;
                } else {
                    TDM dm;
                    const auto aberto = dm.AbreComanda("C" + std::to_string(t * 100 + i), "", "", 1, 1, "");
                    if (aberto)
                        id = aberto->Texto();
                    else
                        falha = "AbreComanda: nenhum pedido";
                }
                std::lock_guard lock(mutex);
                ids.push_back(id);
                if (!falha.empty()) falhas.push_back(falha);
            }
        });
    for (auto& t : threads) t.join();
    // On failure, the whole log is printed to show why an opening failed.
    EXPECT_EQ(falhas, std::vector<std::string>{}) << ::testing::PrintToString(Log());
    // Duplicate ids would shrink the set below 80.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 80u);
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA"), 80);
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA where PEV_DELIVERY = 'S'"), 40);
}

// The whole queue into one delivery order, opened from the first row with that row's seller.
TEST_F(Delivery, GravaItensDeliveryTurnsTheQueueIntoOneOrder) {
    // Two queued rows for comanda D1. The first carries customer 20 and user beto; the second has
    // no customer and user ana.
    Sql("insert into TB_FILA_SERVIDOR_KZ (ID_COMANDA, ID_PRODUTO, QTD, VL_TOTAL, USUARIO, PRINT, CLIENTE, "
        "IMPRESSO) "
        "values ('D1', 1, 2, 0, 'beto', 'S', '20', 'N')");
    Sql("insert into TB_FILA_SERVIDOR_KZ (ID_COMANDA, ID_PRODUTO, QTD, VL_TOTAL, USUARIO, PRINT, IMPRESSO) "
        "values ('D1', 2, 1, 9, 'ana', 'S', 'N')");
    DM().GravaItensDelivery();
    ASSERT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA"), 1);
    const auto p =
        Query("select PEV_ID, PEV_DELIVERY, PEV_VENDEDOR, PEV_CLIENTE from TB_PEDIDO_VENDA").First();
    EXPECT_EQ(p["PEV_DELIVERY"].AsString(), "S");
    EXPECT_EQ(p["PEV_VENDEDOR"].AsInt(), 11);
    // The order takes the first row's customer and seller. Each item keeps the seller of its own
    // row: 11 and then 10.
    EXPECT_EQ(p["PEV_CLIENTE"].AsInt(), 20);
    // The first row's VL_TOTAL of 0 is stored as 25.00, so a zero total is not kept as sent.
    EXPECT_EQ(
        Um("select list(PEVI_SUB_TOTAL, ' ') from (select PEVI_SUB_TOTAL from TB_PEDIDO_VENDA_ITEM order by "
           "PEVI_SEQUENCIA)"),
        "25.00 9.00");
    EXPECT_EQ(
        Um("select list(PEVI_VENDEDOR, ' ') from (select PEVI_VENDEDOR from TB_PEDIDO_VENDA_ITEM order by "
           "PEVI_SEQUENCIA)"),
        "11 10");
    // Both queued rows are marked printed once they have been turned into items.
    EXPECT_EQ(Contar("select count(*) from TB_FILA_SERVIDOR_KZ where IMPRESSO = 'S'"), 2);
}

}  // namespace
}  // namespace sc::test
