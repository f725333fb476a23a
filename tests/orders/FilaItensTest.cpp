#include <gtest/gtest.h>

#include <QTimer>
#include <atomic>
#include <thread>

#include "FilaFixture.h"
#include "app/Startup.h"
#include "app/TFrmPrincipal.h"
#include "orders/Conversoes.h"
#include "orders/EscritorPedidos.h"
#include "orders/FilaImpressao.h"
#include "orders/NumeroApp.h"
#include "orders/TDM.h"

namespace sc::test {
namespace {

using Pares = std::vector<std::pair<std::string, std::string>>;

std::string Codificar(const std::string& text) {
    return UrlEncode(text);
}

std::string Alvo(const std::string& evento, const Pares& pares) {
    std::string alvo = "/" + evento + "?";
    for (const auto& [nome, valor] : pares) alvo += nome + "=" + Codificar(valor) + "&";
    alvo.pop_back();
    return alvo;
}

// An app item with the usual fields; `mudar` overrides or removes ("<fora>") some of them.
Pares ItemApp(const Pares& mudar = {}) {
    Pares pares{{"id_comanda", "100"}, {"id_produto", "1"}, {"qtd", "1"}, {"vl_total", "12.50"},
                {"vl_add", "0"},       {"vl_ret", "0"},     {"obs", ""},  {"complementos", ""},
                {"modo", ""},          {"usuario", "ana"},  {"mesa", ""}, {"print", "S"},
                {"cliente", ""}};
    for (const auto& [nome, valor] : mudar) {
        auto it = std::find_if(pares.begin(), pares.end(), [&](const auto& p) { return p.first == nome; });
        if (valor == "<fora>") {
            if (it != pares.end()) pares.erase(it);
        } else if (it != pares.end()) {
            it->second = valor;
        } else {
            pares.emplace_back(nome, valor);
        }
    }
    return pares;
}

using FilaItensTeste = FilaFixture;

// The road of one app order: the request only queues the item; the drain opens the comanda's order, writes
// the item with its complements, seller and service charge, prints the kitchen's ticket once and logs it.
TEST_F(FilaItensTeste, AnAppItemBecomesAnOrderItemAndATicket) {
    const HttpReply r = Get(Alvo("AdicionarProdutoComanda", ItemApp({{"qtd", "2"},
                                                                     {"vl_total", "25,00"},
                                                                     {"vl_add", "3"},
                                                                     {"obs", "sem sal"},
                                                                     {"complementos", "1,3,4"},
                                                                     {"modo", "2"}})));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"retorno":"OK"})");
    EXPECT_EQ(Contar("select count(*) from TB_FILA_SERVIDOR_KZ where IMPRESSO = 'N'"), 1);
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA"), 0);

    ASSERT_TRUE(Drenar(true));
    const auto pedidos = Query(
        "select PEV_ID, PEV_COMANDA, PEV_MESA, PEV_VENDEDOR, PEV_VALOR_TOTAL, PEV_TOTAL_TX_SERV "
        "from TB_PEDIDO_VENDA");
    ASSERT_EQ(pedidos.Size(), 1u);
    const auto& pedido = pedidos.First();
    EXPECT_EQ(pedido["PEV_COMANDA"].AsString(), "100");
    EXPECT_TRUE(pedido["PEV_MESA"].IsNull());
    EXPECT_EQ(pedido["PEV_VENDEDOR"].AsInt(), 10);
    const auto itens = Query(
        "select PEVI_PRODUTO, PEVI_QUANTIDADE, PEVI_SUB_TOTAL, PEVI_VALOR_COMPL_ADD, PEVI_VALOR_TOTAL, "
        "PEVI_VALOR_TX_SERVICO, PEVI_VENDEDOR, PEVI_OBSERVACAO, PEVI_MODO_PREPARO, PEVI_IMPRESSO "
        "from TB_PEDIDO_VENDA_ITEM");
    ASSERT_EQ(itens.Size(), 1u);
    const auto& item = itens.First();
    EXPECT_EQ(item["PEVI_PRODUTO"].AsInt(), 1);
    EXPECT_DOUBLE_EQ(item["PEVI_QUANTIDADE"].AsDouble(), 2);
    EXPECT_DOUBLE_EQ(item["PEVI_SUB_TOTAL"].AsDouble(), 25);
    EXPECT_DOUBLE_EQ(item["PEVI_VALOR_COMPL_ADD"].AsDouble(), 6);
    // Service charge 10 %: share 3.10 of the base 31.00, corrected to the order's 2.50.
    EXPECT_DOUBLE_EQ(item["PEVI_VALOR_TOTAL"].AsDouble(), 34.10);
    EXPECT_DOUBLE_EQ(item["PEVI_VALOR_TX_SERVICO"].AsDouble(), 2.50);
    EXPECT_DOUBLE_EQ(pedido["PEV_TOTAL_TX_SERV"].AsDouble(), 2.50);
    EXPECT_DOUBLE_EQ(pedido["PEV_VALOR_TOTAL"].AsDouble(), 34.10);
    EXPECT_EQ(item["PEVI_VENDEDOR"].AsInt(), 10);
    EXPECT_EQ(item["PEVI_OBSERVACAO"].AsString(), "sem sal");
    EXPECT_EQ(item["PEVI_MODO_PREPARO"].AsInt(), 2);
    // Complement 4 is inactive: bacon and no onion only.
    EXPECT_EQ(
        Um("select list(PEVC_COMPLEMENTO, ',') from (select PEVC_COMPLEMENTO from TB_PEDIDO_VENDA_ITEM_COMP "
           "order by PEVC_COMPLEMENTO)"),
        "1,3");

    const auto tickets = impressoras_->Trabalhos();
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_EQ(tickets[0].impressora, "Cozinha");
    for (const char* texto : {"COMANDA 100", "X-Burguer", "+ Bacon", "- Sem cebola", "Preparo: Ao ponto",
                              "Obs: sem sal", "Garçom: Ana"})
        EXPECT_NE(tickets[0].texto.find(texto), std::string::npos) << texto << "\n" << tickets[0].texto;
    EXPECT_EQ(Um("select PEVI_IMPRESSO from TB_PEDIDO_VENDA_ITEM"), "S");
    EXPECT_EQ(Um("select IMPRESSO from TB_FILA_SERVIDOR_KZ"), "S");
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         "Recebendo Item: Mesa/Comanda: /100 Produto: 1 R$ 25 Complementos: 1,3,4",
                         "Imprimindo Itens da Comanda :100"}));
}

TEST_F(FilaItensTeste, PriceOfTheProductWhenTheTotalIsZero) {
    Get(Alvo("AdicionarProdutoComanda", ItemApp({{"vl_total", "0"}, {"qtd", "2"}})));
    ASSERT_TRUE(Drenar());
    EXPECT_DOUBLE_EQ(Query("select PEVI_SUB_TOTAL from TB_PEDIDO_VENDA_ITEM").First()[0].AsDouble(), 25.00);
    EXPECT_DOUBLE_EQ(Query("select PEVI_VALOR_UNITARIO from TB_PEDIDO_VENDA_ITEM").First()[0].AsDouble(),
                     12.50);
}

// Both rows in one batch: the first opens the order, the second finds it; one ticket run, one log line.
TEST_F(FilaItensTeste, TwoRowsForANewCodeOpenOneOrderPrintedOnce) {
    Get(Alvo("AdicionarProdutoComanda", ItemApp({{"id_comanda", "200"}})));
    Get(Alvo("AdicionarProdutoComanda",
             ItemApp({{"id_comanda", "200"}, {"id_produto", "2"}, {"vl_total", "9"}})));
    ASSERT_TRUE(Drenar());
    ASSERT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA"), 1);
    const int pedido = Contar("select PEV_ID from TB_PEDIDO_VENDA");
    EXPECT_EQ(
        Contar("select count(*) from TB_PEDIDO_VENDA_ITEM where PEVI_PEDIDO_VENDA = :p", {{"p", pedido}}), 2);
    EXPECT_EQ(Impressos(), std::vector<int>{pedido});
    EXPECT_EQ(LinhasDoLog("Imprimindo Itens da Comanda :200"), 1);
}

struct CasoPedido {
    const char* nome;
    Pares item;
    std::string preparo;    // SQL run before the item is queued
    std::string pedidoSql;  // the order the item must be in
    int pedidosAbertos;     // open orders afterwards
    const char* linhaLog;   // a log line of the print pass
};

class PedidoDoItem : public FilaFixture, public ::testing::WithParamInterface<CasoPedido> {};

TEST_P(PedidoDoItem, GoesToTheRightOrder) {
    const CasoPedido& caso = GetParam();
    if (!caso.preparo.empty()) Sql(caso.preparo);
    ASSERT_EQ(Get(Alvo("AdicionarProdutoComanda", caso.item)).body, R"({"retorno":"OK"})");
    ASSERT_TRUE(Drenar());
    const std::string pedido = Um(caso.pedidoSql);
    EXPECT_EQ(Um("select PEVI_PEDIDO_VENDA from TB_PEDIDO_VENDA_ITEM"), pedido);
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA where PEV_STATUS = 'A'"), caso.pedidosAbertos);
    EXPECT_EQ(LinhasDoLog(caso.linhaLog), 1) << ::testing::PrintToString(Log());
}

INSTANTIATE_TEST_SUITE_P(
    Casos, PedidoDoItem,
    ::testing::Values(
        CasoPedido{"OrderNamedWithTwoStars", ItemApp({{"id_comanda", "1234"}, {"mesa", "**"}}),
                   "insert into TB_PEDIDO_VENDA (PEV_ID, PEV_EMPRESA, PEV_STATUS, PEV_COMANDA) values (1234, "
                   "1, 'A', "
                   "'77')",
                   "select 1234 from RDB$DATABASE", 1, "Imprimindo Itens da Comanda :77"},
        CasoPedido{
            "OpenComandaOrder", ItemApp({{"id_comanda", "300"}}),
            "insert into TB_PEDIDO_VENDA (PEV_ID, PEV_EMPRESA, PEV_STATUS, PEV_COMANDA) values (50, 1, 'A', "
            "'300')",
            "select 50 from RDB$DATABASE", 1, "Imprimindo Itens da Comanda :300"},
        CasoPedido{
            "OpenTableOrderWithoutComanda", ItemApp({{"id_comanda", "12"}}),
            "insert into TB_PEDIDO_VENDA (PEV_ID, PEV_EMPRESA, PEV_STATUS, PEV_MESA) values (60, 1, 'A', 2)",
            "select 60 from RDB$DATABASE", 1, "Imprimindo Itens da Mesa :12"},
        // The table's open order belongs to a comanda served there: the code opens an order of its own.
        CasoPedido{"TableOrderCarryingAComandaIsNotFound", ItemApp({{"id_comanda", "12"}}),
                   "insert into TB_PEDIDO_VENDA (PEV_ID, PEV_EMPRESA, PEV_STATUS, PEV_MESA, PEV_COMANDA) "
                   "values (60, "
                   "1, 'A', 2, 'X9')",
                   "select PEV_ID from TB_PEDIDO_VENDA where PEV_ID <> 60", 2,
                   "Imprimindo Itens da Mesa :12"},
        // A comanda served at a table: both log lines, the table's first.
        CasoPedido{"NewComandaAtATable", ItemApp({{"id_comanda", "400"}, {"mesa", "13"}}), "",
                   "select PEV_ID from TB_PEDIDO_VENDA where PEV_COMANDA = '400' and PEV_MESA = 3", 1,
                   "Imprimindo Itens da Mesa :13"}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(FilaItensTeste, UnknownSellerStillInsertsWithoutSeller) {
    Get(Alvo("AdicionarProdutoComanda", ItemApp({{"usuario", "ninguem"}})));
    ASSERT_TRUE(Drenar());
    ASSERT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA_ITEM"), 1);
    EXPECT_TRUE(Query("select PEVI_VENDEDOR from TB_PEDIDO_VENDA_ITEM").First()[0].IsNull());
    EXPECT_TRUE(Query("select PEV_VENDEDOR from TB_PEDIDO_VENDA").First()[0].IsNull());
}

struct CasoRecusa {
    const char* nome;
    Pares item;
    std::string retorno;
    int status;
    bool logado;
};

class PedidoRecusado : public FilaFixture, public ::testing::WithParamInterface<CasoRecusa> {};

// What the producer refuses is not queued.
TEST_P(PedidoRecusado, NothingIsStored) {
    const CasoRecusa& caso = GetParam();
    const HttpReply r = Get(Alvo("AdicionarProdutoComanda", caso.item));
    EXPECT_EQ(r.status, caso.status);
    EXPECT_EQ(r.body, caso.retorno);
    EXPECT_EQ(Contar("select count(*) from TB_FILA_SERVIDOR_KZ"), 0);
    if (caso.logado)
        EXPECT_EQ(Log(), std::vector<std::string>{"qtd: 'doze' is not a valid floating point value"});
    else
        EXPECT_TRUE(Log().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Casos, PedidoRecusado,
    ::testing::Values(CasoRecusa{"EmptySeller", ItemApp({{"usuario", ""}}),
                                 R"({"retorno":"Parametros não informados"})", 200, false},
                      CasoRecusa{"MissingProduct", ItemApp({{"id_produto", "<fora>"}}),
                                 R"({"retorno":"Parametros não informados"})", 200, false},
                      CasoRecusa{"MissingMesa", ItemApp({{"mesa", "<fora>"}}), "Invalid DWParam", 500, false},
                      CasoRecusa{"QuantityThatIsNoNumber", ItemApp({{"qtd", "doze"}}),
                                 R"({"retorno":"qtd: 'doze' is not a valid floating point value"})", 200,
                                 true}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(FilaItensTeste, DecimalCommaAndPointAreTheSame) {
    Get(Alvo("AdicionarProdutoComanda", ItemApp({{"qtd", "1,5"}, {"vl_total", "12.34"}, {"vl_add", "0,5"}})));
    Get(Alvo("AdicionarProdutoComanda", ItemApp({{"qtd", "1.5"}, {"vl_total", "12,34"}, {"vl_add", "0.5"}})));
    ASSERT_TRUE(Drenar());
    const auto itens = Query(
        "select PEVI_QUANTIDADE, PEVI_SUB_TOTAL, PEVI_VALOR_COMPL_ADD from TB_PEDIDO_VENDA_ITEM order by "
        "PEVI_SEQUENCIA");
    ASSERT_EQ(itens.Size(), 2u);
    for (const auto& item : itens) {
        EXPECT_DOUBLE_EQ(item[0].AsDouble(), 1.5);
        EXPECT_DOUBLE_EQ(item[1].AsDouble(), 12.34);
        EXPECT_DOUBLE_EQ(item[2].AsDouble(), 0.75);
    }
}

TEST(NumeroDoApp, OneRuleForTheAppsNumbers) {
    const std::vector<std::pair<std::string, double>> aceitos{{"12.50", 12.5}, {"12,50", 12.5}, {" 3 ", 3},
                                                              {"-2,5", -2.5},  {"+4", 4},       {",5", 0.5},
                                                              {"7.", 7},       {"0", 0}};
    for (const auto& [texto, valor] : aceitos) EXPECT_DOUBLE_EQ(orders::NumeroDoApp(texto), valor) << texto;
    for (const std::string texto :
         {"", " ", "abc", "1.234,50", "1,2,3", "1e3", "12 50", "R$ 5", "-", ".", "nan", "inf"})
        EXPECT_THROW(orders::NumeroDoApp(texto), orders::ErroConversao) << texto;
    try {
        orders::NumeroDoApp("1.234,50");
    } catch (const orders::ErroConversao& e) {
        EXPECT_STREQ(e.what(), "'1.234,50' is not a valid floating point value");
    }
}

// The item log line rounds to whole units and groups thousands with a point, whatever the locale.
TEST_F(FilaItensTeste, LogLineWritesTheAmountAsBrazilianWholeUnits) {
    Get(Alvo("AdicionarProdutoComanda", ItemApp({{"vl_total", "1234.56"}, {"id_comanda", "9"}})));
    Get(Alvo("AdicionarProdutoComanda", ItemApp({{"vl_total", "131071,5"}, {"id_comanda", "9"}})));
    EXPECT_EQ(Log(), (std::vector<std::string>{"Recebendo Item: Mesa/Comanda: /9 Produto: 1 R$ 1.235",
                                               "Recebendo Item: Mesa/Comanda: /9 Produto: 1 R$ 131.072"}));
}

// Rows whose item cannot be written are set aside as "E" with a log line, and do not stop the batch. The
// producer refuses such items; these rows stand for what changed after queueing (a product deleted, an
// order removed) or what another program queued.
TEST_F(FilaItensTeste, RowsThatCannotBeWrittenAreSetAside) {
    Sql("insert into TB_PEDIDO_VENDA (PEV_ID, PEV_EMPRESA, PEV_STATUS, PEV_COMANDA) values (5, 1, 'A', "
        "'55')");
    const auto fila = [](const std::string& comanda, const std::string& produto, const std::string& qtd,
                         const std::string& mesa) {
        Sql("insert into TB_FILA_SERVIDOR_KZ (ID_COMANDA, ID_PRODUTO, QTD, VL_TOTAL, USUARIO, MESA, PRINT, "
            "IMPRESSO) values ('" +
            comanda + "', " + produto + ", " + qtd + ", 12.5, 'ana', '" + mesa + "', 'S', 'N')");
    };
    fila("500", "999", "1", "");
    fila("500", "1", "0", "");
    fila("99999", "1", "1", "**");
    fila("abc", "1", "1", "**");
    fila("5", "1", "1", "**");
    ASSERT_TRUE(Drenar());
    EXPECT_EQ(Um("select list(IMPRESSO, '') from (select IMPRESSO from TB_FILA_SERVIDOR_KZ order by ID)"),
              "EEEES");
    // Only order 5 remains: nothing of the refused rows stays, not even the order opened for comanda 500.
    EXPECT_EQ(Um("select list(PEV_ID) from TB_PEDIDO_VENDA"), "5");
    EXPECT_EQ(Um("select list(PEVI_PEDIDO_VENDA) from TB_PEDIDO_VENDA_ITEM"), "5");
    EXPECT_EQ(Impressos(), std::vector<int>{5});
    int marcadas = 0;
    for (const auto& linha : Log()) marcadas += linha.find("da fila não gravado") != std::string::npos;
    EXPECT_EQ(marcadas, 4);
    const auto log = Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "Inserindo item:'abc' is not a valid integer value"),
              log.end());
    // Set aside for good: a later poll leaves them alone.
    Fila().TmGravaItensTimer();
    ASSERT_TRUE(Drenar());
    EXPECT_EQ(Um("select list(IMPRESSO, '') from (select IMPRESSO from TB_FILA_SERVIDOR_KZ order by ID)"),
              "EEEES");
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA_ITEM"), 1);
}

// A tick or a producer's switch that comes while a poll is under way starts no second poll.
TEST_F(FilaItensTeste, OnePollAtATime) {
    auto con = database_->Connect();
    {
        auto tx = con.Begin();
        for (int i = 0; i < 300; ++i)
            con.Execute(
                "insert into TB_FILA_SERVIDOR_KZ (ID_COMANDA, ID_PRODUTO, QTD, VL_TOTAL, USUARIO, PRINT, "
                "IMPRESSO) "
                "values (:c, 1, 1, 12.5, 'ana', 'S', 'N')",
                {{"c", std::to_string(600 + i % 7)}});
        tx.Commit();
    }
    FilaItens& fila = Fila();
    int profundidade = 0, maior = 0, linhas = 0;
    bool timerLigadoNoMeio = false;
    fila.SetAoTratarLinha([&](std::int64_t, const std::string&) {
        ++profundidade;
        maior = std::max(maior, profundidade);
        ++linhas;
        // The timer's tick, a switch-on from this thread and one from a request thread.
        fila.TmGravaItensTimer();
        FilaItens::LigarTimer();
        std::thread([] {
            FilaItens::DesligarTimer();
            FilaItens::LigarTimer();
        }).join();
        timerLigadoNoMeio = timerLigadoNoMeio || fila.TmGravaItens()->isActive();
        --profundidade;
    });
    ASSERT_TRUE(Drenar());
    EXPECT_EQ(maior, 1);
    EXPECT_EQ(linhas, 300);
    EXPECT_FALSE(timerLigadoNoMeio);
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA_ITEM"), 300);
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA"), 7);
    // Consecutive rows of one order print once; 300 rows over 7 codes alternate, so every row prints.
    EXPECT_EQ(Impressos().size(), 300u);
    EXPECT_TRUE(fila.TmGravaItens()->isActive());
}

// A tick that falls due while a producer has the timer off waits for the producer's switch-on, and runs
// then: the first of two producers to finish lets it through.
TEST_F(FilaItensTeste, ATickDuringAnInsertWaitsForTheSwitchOn) {
    FilaItens& fila = Fila();
    ASSERT_TRUE(Drenar());
    std::thread([] {
        FilaItens::DesligarTimer();
        FilaItens::DesligarTimer();
    }).join();
    auto con = database_->Connect();
    con.Execute(
        "insert into TB_FILA_SERVIDOR_KZ (ID_COMANDA, ID_PRODUTO, QTD, VL_TOTAL, USUARIO, PRINT, IMPRESSO) "
        "values ('741', 1, 1, 12.5, 'ana', 'S', 'N')");
    // Three intervals pass: the tick came and was held back.
    EXPECT_FALSE(Esperar([&] { return Contar("select count(*) from TB_PEDIDO_VENDA_ITEM") > 0; },
                         std::chrono::seconds(3)));
    EXPECT_FALSE(fila.PollEmCurso());
    std::thread([] { FilaItens::LigarTimer(); }).join();
    EXPECT_TRUE(Esperar([&] { return Contar("select count(*) from TB_PEDIDO_VENDA_ITEM") == 1; }));
    std::thread([] { FilaItens::LigarTimer(); }).join();
    ASSERT_TRUE(Drenar());
    EXPECT_TRUE(fila.TmGravaItens()->isActive());
}

// A database that cannot be reached: one failure line per poll, nothing changes.
TEST_F(FilaItensTeste, PollFailureIsLogged) {
    SettingsStore::Instance().Update([](Settings& s) { s.edt_banco = "/nao/existe.fdb"; });
    FilaItens& fila = Fila();
    ASSERT_TRUE(Esperar([&] { return !Log().empty() && !fila.PollEmCurso(); }));
    EXPECT_EQ(Log().front().rfind("Erro ao buscar impressões... ", 0), 0u) << Log().front();
    EXPECT_TRUE(fila.TmGravaItens()->isActive());
}

// The tickets are printed on the print thread, one order after another in the order the rows were
// drained; a run of rows of one order prints once, and an order that comes back later prints again.
TEST_F(FilaItensTeste, TicketsArePrintedOffTheMainThreadInDrainOrder) {
    for (const char* codigo : {"701", "701", "702", "701", "703"})
        Get(Alvo("AdicionarProdutoComanda", ItemApp({{"id_comanda", codigo}})));
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    FilaItens& fila = Fila();
    fila.SetImprimir([&](int pedido) {
        std::lock_guard lock(mutex);
        threads.push_back(std::this_thread::get_id());
        std::lock_guard lock2(mutex_);
        impressos_.push_back(pedido);
    });
    ASSERT_TRUE(Drenar());
    const auto pedido = [&](const char* codigo) {
        return Contar("select PEV_ID from TB_PEDIDO_VENDA where PEV_COMANDA = :c", {{"c", codigo}});
    };
    EXPECT_EQ(Impressos(), (std::vector<int>{pedido("701"), pedido("702"), pedido("701"), pedido("703")}));
    for (const auto& id : threads) EXPECT_NE(id, std::this_thread::get_id());
    std::vector<std::string> linhas;
    for (const auto& l : Log())
        if (l.rfind("Imprimindo", 0) == 0) linhas.push_back(l);
    EXPECT_EQ(linhas, (std::vector<std::string>{
                          "Imprimindo Itens da Comanda :701", "Imprimindo Itens da Comanda :702",
                          "Imprimindo Itens da Comanda :701", "Imprimindo Itens da Comanda :703"}));
}

// Rows of one poll go in together; a row refused among them leaves its neighbours' items whole and numbered
// one after the other, and only itself set aside.
TEST_F(FilaItensTeste, ARefusedRowAmongOthersOfItsOrderSetsOnlyItselfAside) {
    Sql("insert into TB_PEDIDO_VENDA (PEV_ID, PEV_EMPRESA, PEV_STATUS, PEV_COMANDA) values (5, 1, 'A', "
        "'55')");
    for (const char* produto : {"1", "999", "1", "2"})
        Sql(std::string("insert into TB_FILA_SERVIDOR_KZ (ID_COMANDA, ID_PRODUTO, QTD, VL_TOTAL, USUARIO, "
                        "PRINT, IMPRESSO) values ('55', ") +
            produto + ", 1, 10, 'ana', 'S', 'N')");
    ASSERT_TRUE(Drenar());
    EXPECT_EQ(Um("select list(IMPRESSO, '') from (select IMPRESSO from TB_FILA_SERVIDOR_KZ order by ID)"),
              "SESS");
    EXPECT_EQ(Um("select list(PEVI_SEQUENCIA || ':' || PEVI_PRODUTO, ' ') from (select * from "
                 "TB_PEDIDO_VENDA_ITEM order by PEVI_SEQUENCIA)"),
              "1:1 2:1 3:2");
    EXPECT_EQ(Um("select PEV_SUB_TOTAL from TB_PEDIDO_VENDA where PEV_ID = 5"), "30");
    EXPECT_EQ(Impressos(), std::vector<int>{5});
}

// An order whose tickets fail is logged and skipped; the orders after it still print.
TEST_F(FilaItensTeste, AFailedOrderDoesNotStopTheOthers) {
    for (const char* codigo : {"711", "712"})
        Get(Alvo("AdicionarProdutoComanda", ItemApp({{"id_comanda", codigo}})));
    FilaItens& fila = Fila();
    fila.SetImprimir([&](int pedido) {
        std::lock_guard lock(mutex_);
        impressos_.push_back(pedido);
        if (impressos_.size() == 1) throw std::runtime_error("impressora desligada");
    });
    ASSERT_TRUE(Drenar());
    EXPECT_EQ(Impressos().size(), 2u);
    EXPECT_EQ(LinhasDoLog("impressora desligada"), 1);
    EXPECT_EQ(LinhasDoLog("Imprimindo Itens da Comanda :711"), 0);
    EXPECT_EQ(LinhasDoLog("Imprimindo Itens da Comanda :712"), 1);
}

// With real tickets: the same order handed in twice, or coming back in one batch, prints each of its
// items once, and every item ends marked printed.
TEST_F(FilaItensTeste, AnOrderHandedInTwicePrintsItsItemsOnce) {
    for (const char* codigo : {"721", "722", "721"})
        Get(Alvo("AdicionarProdutoComanda", ItemApp({{"id_comanda", codigo}})));
    ASSERT_TRUE(Drenar(true));
    EXPECT_EQ(impressoras_->Trabalhos().size(), 3u);
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA_ITEM where coalesce(PEVI_IMPRESSO, 'N') <> 'S'"),
              0);

    // Two more items of 721, drained without their tickets; then the order is handed in twice in a row.
    Get(Alvo("AdicionarProdutoComanda", ItemApp({{"id_comanda", "721"}})));
    Get(Alvo("AdicionarProdutoComanda", ItemApp({{"id_comanda", "721"}})));
    Fila().SetImprimir([](int) {});
    ASSERT_TRUE(Drenar());
    const int pedido = Contar("select PEV_ID from TB_PEDIDO_VENDA where PEV_COMANDA = '721'");
    impressoras_->Limpar();
    LogSink::Instance().Clear();
    {
        FilaImpressao impressao([](int p) { DM().ImprimirItensPedido(p); });
        impressao.Enfileirar(pedido, std::to_string(pedido));
        impressao.Enfileirar(pedido, std::to_string(pedido));
        ASSERT_TRUE(Esperar([&] { return impressao.Ociosa(); }));
    }
    EXPECT_EQ(impressoras_->Trabalhos().size(), 2u) << ::testing::PrintToString(Log());
    // The second run finds nothing new, and says so as every run does.
    EXPECT_EQ(LinhasDoLog("Imprimindo Itens da Comanda :721"), 2);
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA_ITEM where coalesce(PEVI_IMPRESSO, 'N') <> 'S'"),
              0);
}

// Stopping lets the order in progress finish its tickets; the orders still waiting are left.
TEST_F(FilaItensTeste, StoppingFinishesTheOrderInProgress) {
    std::atomic<bool> comecou{false}, terminou{false}, parando{false};
    std::atomic<int> chamadas{0};
    {
        FilaImpressao impressao([&](int) {
            ++chamadas;
            comecou = true;
            // The order in progress lasts until the block below ends, and a second more for the few steps
            // from there to the stop's request: however late the test's thread runs, the stop comes while
            // this order prints.
            while (!parando) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::seconds(1));
            terminou = true;
        });
        // Told as the block ends, just before the print thread's stop, whatever ends it.
        struct Parando {
            std::atomic<bool>& p;
            ~Parando() { p = true; }
        } aoParar{parando};
        for (int pedido : {1, 2, 3}) impressao.Enfileirar(pedido, std::to_string(pedido));
        ASSERT_TRUE(Esperar([&] { return comecou.load(); }));
    }
    EXPECT_TRUE(terminou);
    EXPECT_EQ(chamadas, 1);
}

// A row this process queues is drained at once: the queue's timer here never ticks.
TEST_F(FilaItensTeste, AQueuedRowWakesTheDrainWithoutTheTimer) {
    FilaItens& fila = Fila();
    fila.TmGravaItens()->disconnect();
    for (const char* codigo : {"731", "732"}) {
        ASSERT_EQ(Get(Alvo("AdicionarProdutoComanda", ItemApp({{"id_comanda", codigo}}))).body,
                  R"({"retorno":"OK"})");
        ASSERT_TRUE(Esperar([&] {
            return Contar("select count(*) from TB_PEDIDO_VENDA where PEV_COMANDA = :c", {{"c", codigo}}) ==
                   1;
        }));
    }
    ASSERT_TRUE(Drenar());
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA_ITEM"), 2);
}

// The drain runs on the order writer, behind what was posted there before it: while the writer is busy
// nothing drains and the main thread goes on; the operator's hook is then told on the main thread.
TEST_F(FilaItensTeste, TheDrainRunsOnTheOrderWriterAndTellsTheMainThread) {
    FilaItens& fila = Fila();
    std::vector<std::thread::id> avisadas;
    fila.SetAoTratarLinha(
        [&](std::int64_t, const std::string&) { avisadas.push_back(std::this_thread::get_id()); });
    auto soltar = std::make_shared<std::atomic<bool>>(false);
    // Whatever becomes of the test, the writer is let go.
    struct Soltar {
        std::shared_ptr<std::atomic<bool>> s;
        ~Soltar() { *s = true; }
    } soltarNoFim{soltar};
    orders::EscritorPedidos::Processo().Postar([soltar] {
        while (!*soltar) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    ASSERT_EQ(Get(Alvo("AdicionarProdutoComanda", ItemApp({{"id_comanda", "751"}}))).body,
              R"({"retorno":"OK"})");
    bool tique = false;
    QTimer::singleShot(300, [&] { tique = true; });
    ASSERT_TRUE(Esperar([&] { return tique && fila.PollEmCurso(); }));
    EXPECT_EQ(Contar("select count(*) from TB_FILA_SERVIDOR_KZ where IMPRESSO = 'N'"), 1);

    *soltar = true;
    ASSERT_TRUE(Drenar());
    EXPECT_EQ(avisadas, std::vector<std::thread::id>{std::this_thread::get_id()});
}

// A back-office screen holds one order, by its row or by an item the drain must write (a held-back item
// it edits): the rows of the other orders go on, and that order's rows wait and then go in, in their
// order, once it lets go.
struct Trava {
    const char* nome;
    const char* itemAntes;  // an item of the order before the queue's, or none
    const char* travar;     // the screen's statement, left uncommitted
};

class TravaDoPedido : public FilaItensTeste, public ::testing::WithParamInterface<Trava> {};

TEST_P(TravaDoPedido, HoldsOnlyItsOwnOrdersRows) {
    const Trava& t = GetParam();
    Sql("insert into TB_PEDIDO_VENDA (PEV_ID, PEV_EMPRESA, PEV_STATUS, PEV_COMANDA) values (41, 1, 'A', "
        "'741')");
    if (t.itemAntes) Sql(t.itemAntes);
    auto outro = database_->Connect();
    auto tela = outro.Begin();
    if (std::string_view(t.travar).starts_with("select"))
        ASSERT_TRUE(outro.QueryOne(t.travar));  // the lock is taken as the row is fetched
    else
        outro.Run(t.travar);

    std::vector<std::int64_t> tratadas;
    FilaItens& fila = Fila();
    fila.SetAoTratarLinha([&](std::int64_t id, const std::string&) { tratadas.push_back(id); });
    const std::vector<std::pair<const char*, const char*>> itens{{"741", "a1"}, {"742", "b1"}, {"741", "a2"},
                                                                 {"743", "c1"}, {"741", "a3"}, {"742", "b2"}};
    for (const auto& [codigo, obs] : itens)
        ASSERT_EQ(Get(Alvo("AdicionarProdutoComanda", ItemApp({{"id_comanda", codigo}, {"obs", obs}}))).body,
                  R"({"retorno":"OK"})");
    const auto naComanda = [&](const char* codigo) {
        return Contar(
            "select count(*) from TB_PEDIDO_VENDA_ITEM i join TB_PEDIDO_VENDA p on p.PEV_ID = "
            "i.PEVI_PEDIDO_VENDA where p.PEV_COMANDA = :c",
            {{"c", codigo}});
    };
    ASSERT_TRUE(Esperar([&] { return naComanda("742") == 2 && naComanda("743") == 1; }));
    const int antes = t.itemAntes ? 1 : 0;
    EXPECT_EQ(naComanda("741"), antes);
    EXPECT_EQ(Contar("select count(*) from TB_FILA_SERVIDOR_KZ where IMPRESSO = 'N' and ID_COMANDA = '741'"),
              3);
    EXPECT_EQ(LinhasDoLog("Recebendo Item: Mesa/Comanda: /741 Produto: 1 R$ 13"), 3);
    int avisos = 0;
    for (const auto& linha : Log()) avisos += linha.rfind("Pedido 41 bloqueado por outra transação", 0) == 0;
    EXPECT_EQ(avisos, 1) << ::testing::PrintToString(Log());

    tela.Commit();
    ASSERT_TRUE(Drenar());
    EXPECT_EQ(Um("select list(PEVI_OBSERVACAO, ',') from (select PEVI_OBSERVACAO from TB_PEDIDO_VENDA_ITEM "
                 "where PEVI_PEDIDO_VENDA = 41 and PEVI_SEQUENCIA > :antes order by PEVI_SEQUENCIA)",
                 {{"antes", antes}}),
              "a1,a2,a3");
    EXPECT_EQ(tratadas.size(), itens.size());
    EXPECT_EQ(Contar("select count(*) from TB_FILA_SERVIDOR_KZ where IMPRESSO <> 'S'"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Telas, TravaDoPedido,
    ::testing::Values(
        Trava{"ItsRow", nullptr, "select PEV_ID from TB_PEDIDO_VENDA where PEV_ID = 41 with lock"},
        Trava{"AHeldBackItemItEdits",
              "insert into TB_PEDIDO_VENDA_ITEM (PEVI_PEDIDO_VENDA, PEVI_SEQUENCIA, PEVI_PRODUTO, "
              "PEVI_QUANTIDADE, PEVI_VALOR_UNITARIO, PEVI_VALOR_TOTAL, PEVI_IMPRESSO, PEVI_OBSERVACAO) values "
              "(41, 1, 1, 1, 13, 13, 'A', 'retido')",
              "update TB_PEDIDO_VENDA_ITEM set PEVI_OBSERVACAO = 'retido na tela' where PEVI_PEDIDO_VENDA = 41 "
              "and PEVI_SEQUENCIA = 1"}),
    [](const auto& info) { return std::string(info.param.nome); });

// Rows of one order under two codes (its comanda, and its id with mesa "**") read in one go: the second is
// written on what the first left, exactly as rows of an order under one code are.
TEST_F(FilaItensTeste, TwoCodesOfOneOrderReadTogetherWriteWhatOneCodeWould) {
    Sql("insert into TB_PEDIDO_VENDA (PEV_ID, PEV_EMPRESA, PEV_STATUS, PEV_COMANDA) values (51, 1, 'A', "
        "'751')");
    Sql("insert into TB_PEDIDO_VENDA (PEV_ID, PEV_EMPRESA, PEV_STATUS, PEV_COMANDA) values (52, 1, 'A', "
        "'752')");
    std::string fila;
    for (int i = 0; i < 12; ++i) {
        const std::string produto = i % 3 == 2 ? "2" : "1";
        const std::string valores = ", " + produto + ", " + std::to_string(1 + i % 2) + ", " +
                                    (i % 4 == 0 ? "0" : "12.5") + ", '" + (i % 2 ? "N" : "S") + "', 'N');\n";
        const std::string colunas =
            "insert into TB_FILA_SERVIDOR_KZ (ID_COMANDA, MESA, USUARIO, ID_PRODUTO, QTD, VL_TOTAL, PRINT, "
            "IMPRESSO) values (";
        fila += colunas + (i % 2 ? "'51', '**'" : "'751', ''") + ", 'ana'" + valores;
        fila += colunas + "'752', '', 'ana'" + valores;
    }
    Sql(fila + "COMMIT");
    ASSERT_TRUE(Drenar());

    const auto itens = [&](int pedido) {
        std::vector<std::string> linhas;
        for (const auto& row :
             Query("select PEVI_SEQUENCIA || '|' || PEVI_PRODUTO || '|' || PEVI_QUANTIDADE || '|' || "
                   "PEVI_SUB_TOTAL "
                   "|| '|' || PEVI_VALOR_TOTAL || '|' || coalesce(PEVI_VALOR_TX_SERVICO, '-') || '|' || "
                   "PEVI_IMPRESSO from TB_PEDIDO_VENDA_ITEM where PEVI_PEDIDO_VENDA = :p order by "
                   "PEVI_SEQUENCIA",
                   {{"p", pedido}}))
            linhas.push_back(row[0].AsString());
        return linhas;
    };
    const auto pedido = [&](int id) {
        return Um(
            "select PEV_VALOR_TOTAL || '|' || PEV_SUB_TOTAL || '|' || coalesce(PEV_TOTAL_TX_SERV, '-') || "
            "'|' || "
            "coalesce(PEV_VALOR_TX_SERV, '-') || '|' || coalesce(PEV_TIPO_VALOR_SERV, '-') || '|' || "
            "PEV_VALOR_TOTAL_RECEBER from TB_PEDIDO_VENDA where PEV_ID = :p",
            {{"p", id}});
    };
    EXPECT_EQ(itens(51).size(), 12u);
    EXPECT_EQ(itens(51), itens(52));
    EXPECT_EQ(pedido(51), pedido(52));
    EXPECT_EQ(Contar("select count(*) from TB_FILA_SERVIDOR_KZ where IMPRESSO <> 'S'"), 0);
}

// The main window's TmGravaItens drives the queue through the start-up's wiring.
TEST_F(FilaItensTeste, TheMainWindowsTimerDrainsTheQueue) {
    TFrmPrincipal janela;
    janela.SetItemQueuePoll(DefaultFactories().itemQueuePoll);
    // Mineral water prints no ticket: no printer is needed.
    Get(Alvo("AdicionarProdutoComanda", ItemApp({{"id_produto", "5"}, {"vl_total", "3.5"}})));
    ASSERT_TRUE(Esperar([&] {
        return Contar("select count(*) from TB_FILA_SERVIDOR_KZ where IMPRESSO = 'S'") == 1 &&
               janela.TmGravaItens->isActive();
    }));
    EXPECT_EQ(Contar("select count(*) from TB_PEDIDO_VENDA_ITEM where PEVI_PRODUTO = 5"), 1);
}

}  // namespace
}  // namespace sc::test
