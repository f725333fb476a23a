/*
 * Drives whole sales at simulated PMTG terminals through the FluxoTest fixture, then reads back
 * what reached the sample database. Pedidos and Itens read every order and item row in a fixed
 * order and turn null columns into zero or empty values, so tests compare plain fields. Each test
 * connects its terminals, calls Iniciar and types step by step with Passo or Vender, and queries
 * only after that. Some tests first open an order through DM(), or change the settings or the
 * shared connection, to steer the flow.
 */
#include <cmath>
#include <mutex>

#include "orders/FilaItens.h"
#include "orders/TDM.h"
#include "terminal/FluxoFixture.h"

namespace sc::testing {
namespace {

using namespace std::chrono_literals;

// The order of a comanda or table code, with its totals.
struct Pedido {
    std::int64_t id = 0;
    double total = 0;
    double subtotal = 0;
    std::string comanda;
    std::int64_t mesa = 0;
};

// Reads every order in PEV_ID order through a fresh connection. A null comanda becomes an empty
// string and a null table becomes 0.
std::vector<Pedido> Pedidos() {
    std::vector<Pedido> out;
    auto con = FluxoTest::database_->Connect();
    for (const auto& r :
         con.Query("select PEV_ID, PEV_VALOR_TOTAL, PEV_SUB_TOTAL, PEV_COMANDA, PEV_MESA from "
                   "TB_PEDIDO_VENDA order by PEV_ID"))
        out.push_back({r[0].AsInt(), r[1].AsDouble(), r[2].AsDouble(), r[3].IsNull() ? "" : r[3].AsString(),
                       r[4].IsNull() ? 0 : r[4].AsInt()});
    return out;
}

// One TB_PEDIDO_VENDA_ITEM row. impresso holds the printed flag as stored, such as "N" or "A".
struct Item {
    std::int64_t pedido, sequencia, produto;
    double quantidade, subtotal, total, servico;
    std::string impresso;
    std::int64_t vendedor;
};

// Reads every item ordered by order and then sequence, so index 0 is the earliest item of the
// first order. A null service charge, printed flag or seller becomes 0, an empty string or 0.
std::vector<Item> Itens() {
    std::vector<Item> out;
    auto con = FluxoTest::database_->Connect();
    for (const auto& r :
         con.Query("select PEVI_PEDIDO_VENDA, PEVI_SEQUENCIA, PEVI_PRODUTO, PEVI_QUANTIDADE, PEVI_SUB_TOTAL, "
                   "PEVI_VALOR_TOTAL, "
                   "PEVI_VALOR_TX_SERVICO, PEVI_IMPRESSO, PEVI_VENDEDOR from TB_PEDIDO_VENDA_ITEM "
                   "order by PEVI_PEDIDO_VENDA, PEVI_SEQUENCIA"))
        out.push_back({r[0].AsInt(), r[1].AsInt(), r[2].AsInt(), r[3].AsDouble(), r[4].AsDouble(),
                       r[5].AsDouble(), r[6].IsNull() ? 0.0 : r[6].AsDouble(),
                       r[7].IsNull() ? "" : r[7].AsString(), r[8].IsNull() ? 0 : r[8].AsInt()});
    return out;
}

// A whole item at a new comanda: the order and its item appear with their totals, and the print
// queue receives that order once.
TEST_F(FluxoTest, ANewComandaOpensItsOrderWithTheTypedItem) {
    FilaItens fila;  // the item queue of the main window, whose print thread prints the order
    std::vector<int> impressos;
    std::mutex mutex;
    // The callback runs on the queue's print thread, so the list is guarded by the mutex and read
    // under the same lock at the end.
    fila.SetImprimir([&](int pedido) {
        std::lock_guard lock(mutex);
        impressos.push_back(pedido);
    });
    auto& t = Conectar(11);
    Iniciar();
    ASSERT_TRUE(Passo(t, "55\r", "Item: "));
    ASSERT_TRUE(Passo(t, "101\r", "Quantidade: "));
    // Display lines are padded to 20 characters.
    EXPECT_EQ(t.Linha(1), "X-Burguer           ");
    EXPECT_EQ(t.Linha(2), "Quantidade:         ");
    ASSERT_TRUE(Passo(t, "1.5\r", "Operador: ")) << "1 . 5 reads 1,5";
    EXPECT_EQ(t.Linha(1), "Confirma Inclus\xE3o?  ") << "single-byte text on the display";
    ASSERT_TRUE(Passo(t, "ana\r", "Comanda: "));

    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].comanda, "55");
    const auto itens = Itens();
    ASSERT_EQ(itens.size(), 1u);
    EXPECT_EQ(itens[0].produto, 1);
    EXPECT_DOUBLE_EQ(itens[0].quantidade, 1.5);
    // 1.5 units giving 18.75 means a unit price of 12.50 for the product typed as 101, which is
    // stored as product 1.
    EXPECT_NEAR(itens[0].subtotal, 18.75, 0.001) << "price x quantity";
    EXPECT_NEAR(itens[0].servico, 1.875, 0.01) << "the sample's service charge: 10 per cent";
    EXPECT_NEAR(itens[0].total, itens[0].subtotal + itens[0].servico, 0.001);
    EXPECT_NEAR(pedidos[0].subtotal, 18.75, 0.001);
    EXPECT_NEAR(pedidos[0].total, itens[0].total, 0.001);
    EXPECT_EQ(itens[0].impresso, "N") << "waiting for its sector ticket";
    EXPECT_EQ(itens[0].vendedor, 10) << "ana's person id";
    EXPECT_TRUE(janela->Fluxo().memComandas().empty());
    EXPECT_EQ(Linha(IP(11))->STATUS, sc::Passo::Comanda);
    // Waits for the print thread to go idle before reading impressos, so the order id is already
    // recorded.
    EXPECT_TRUE(TerminalSimulator::Esperar([&] { return fila.ImpressaoOciosa(); }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(impressos, std::vector<int>{static_cast<int>(pedidos[0].id)}) << "its sector tickets";
    EXPECT_TRUE(Linha(IP(11))->COMANDA.empty());
}

// The order for comanda 77 already holds one item of 9.00 flagged "A". A second item sold there
// gets sequence 2, and the first item's flag turns to "N".
TEST_F(FluxoTest, AnOpenComandaGetsItemTwoAndItsHeldBackItemIsReleased) {
    const auto pedido = DM().AbreComanda("77", "", "10", 9.0, 1, "");
    ASSERT_TRUE(pedido);
    DM().InseriItem({.pedido = *pedido,
                     .produto = orders::IdProduto(2),
                     .vendedor = orders::IdVendedor(10),
                     .comanda = "77",
                     .quantidade = 1,
                     .total = 9.0});
    Sql("update TB_PEDIDO_VENDA_ITEM set PEVI_IMPRESSO = 'A'");
    auto& t = Conectar(12);
    Iniciar();
    Vender(t, "77", "103", "2", "beto");

    ASSERT_EQ(Pedidos().size(), 1u);
    const auto itens = Itens();
    ASSERT_EQ(itens.size(), 2u);
    EXPECT_EQ(itens[1].sequencia, 2);
    EXPECT_EQ(itens[1].produto, 3);
    EXPECT_NEAR(itens[1].subtotal, 10.0, 0.001);
    EXPECT_EQ(itens[1].vendedor, 11);
    EXPECT_EQ(itens[0].impresso, "N") << "the held-back item goes out with this one";
    // 19.00 is the first item's 9.00 plus two units of product 3 at 5.00 each.
    EXPECT_NEAR(Pedidos()[0].subtotal, 19.0, 0.001);
    EXPECT_NEAR(Pedidos()[0].total, itens[0].total + itens[1].total, 0.001);
}

// The order opened with code 12 records table 2. The item typed at code 12 joins that order
// instead of opening another.
TEST_F(FluxoTest, ATableCodeReachesThatTablesOpenOrder) {
    ASSERT_TRUE(DM().AbreComanda("12", "", "10", 5.0, 1, ""));
    auto& t = Conectar(13);
    Iniciar();
    Vender(t, "12", "105", "2", "ana");
    const auto pedidos = Pedidos();
    ASSERT_EQ(pedidos.size(), 1u);
    EXPECT_EQ(pedidos[0].mesa, 2);
    ASSERT_EQ(Itens().size(), 1u);
    EXPECT_EQ(Itens()[0].pedido, pedidos[0].id);
}

// Each case types its steps at the same terminal and must leave it at a known step with nothing
// written. An empty key string only waits for the display.
TEST_F(FluxoTest, RefusedInputShowsItsMessageAndAsksAgain) {
    struct Caso {
        const char* nome;
        std::vector<std::pair<std::string, std::string>> passos;  // keys, the display after them
        sc::Passo status;                                         // the step the terminal is left at
    };
    const Caso casos[] = {
        {"UnknownProductKeepsTheComanda",
         {{"60\r", "Item: "}, {"999\r", "Produto Inv\xE1lido!"}, {"", "Item: "}},
         sc::Passo::Item},
        {"UnknownSellerDropsTheItem",
         {{"61\r", "Item: "},
          {"101\r", "Quantidade: "},
          {"1\r", "Operador: "},
          {"zeca\r", "Vendedor Inv\xE1lido!"},
          {"", "Comanda: "}},
         sc::Passo::Comanda},
        {"EscapeAtComanda", {{"6\x1B", "Opera\xE7\xE3o cancelada!"}, {"", "Comanda: "}}, sc::Passo::Comanda},
        {"EscapeAtItem",
         {{"62\r", "Item: "}, {"\x1B", "Opera\xE7\xE3o cancelada!"}, {"", "Comanda: "}},
         sc::Passo::Comanda},
        {"EscapeAtQuantity",
         {{"63\r", "Item: "},
          {"101\r", "Quantidade: "},
          {"\x1B", "Opera\xE7\xE3o cancelada!"},
          {"", "Comanda: "}},
         sc::Passo::Comanda},
        {"EscapeAtOperator",
         {{"64\r", "Item: "},
          {"101\r", "Quantidade: "},
          {"1\r", "Operador: "},
          {"an\x1B", "cancelada!"},
          {"", "Comanda: "}},
         sc::Passo::Comanda},
        {"QuantityThatIsNoNumber",
         {{"65\r", "Item: "},
          {"101\r", "Quantidade: "},
          {"1.2.3\r", "Quantidade Inv\xE1lida!"},
          {"", "Quantidade: "}},
         sc::Passo::Quantidade},
        {"NoQuantityAndNoScaleModel",
         {{"66\r", "Item: "},
          {"101\r", "Quantidade: "},
          {"\r", "Quantidade Inv\xE1lida!"},
          {"", "X-Burguer"}},
         sc::Passo::Quantidade},
    };
    auto& t = Conectar(14);
    Iniciar();
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Scale index 0 is used only for the case without a scale model. Every other case keeps
        // index 2, as SetUp left it.
        janela->SetBalancaIndex(std::string(c.nome) == "NoQuantityAndNoScaleModel" ? 0 : 2);
        for (const auto& [teclas, tela] : c.passos) {
            if (!teclas.empty()) Digitar(t, teclas);
            ASSERT_TRUE(t.EsperarTexto(tela)) << teclas << " -> " << t.DisplayTexto();
        }
        // Status is read only once the message pause and any database wait are over, since until
        // then the step may still change.
        ASSERT_TRUE(TerminalSimulator::Esperar(
            [&] { return !janela->Fluxo().Pausado(IP(14)) && !janela->Fluxo().AguardandoBanco(IP(14)); }));
        EXPECT_EQ(Linha(IP(14))->STATUS, c.status);
        EXPECT_EQ(Itens().size(), 0u) << "nothing written";
        // Escape, at whatever step the case left the terminal, returns it to "Comanda: " so the
        // cases can run in sequence on one terminal.
        Digitar(t, "\x1B");  // back to "Comanda: " for the next case
        ASSERT_TRUE(t.EsperarTexto("cancelada!"));
        ASSERT_TRUE(t.EsperarTexto("Comanda: "));
    }
    EXPECT_TRUE(Pedidos().empty());
}

TEST_F(FluxoTest, AnUnknownProductAsksForTheItemAgainOnTheSameComanda) {
    auto& t = Conectar(15);
    Iniciar();
    ASSERT_TRUE(Passo(t, "70\r", "Item: "));
    ASSERT_TRUE(Passo(t, "999\r", "Produto Inv\xE1lido!"));
    ASSERT_TRUE(t.EsperarTexto("Item: "));
    ASSERT_TRUE(Passo(t, "102\r", "Quantidade: "));
    ASSERT_TRUE(Passo(t, "1\r", "Operador: "));
    ASSERT_TRUE(Passo(t, "ana\r", "Comanda: "));
    ASSERT_EQ(Pedidos().size(), 1u);
    EXPECT_EQ(Pedidos()[0].comanda, "70");
}

TEST_F(FluxoTest, EnterWithNothingTypedAtComandaStaysThere) {
    auto& t = Conectar(16);
    Iniciar();
    t.LimparRecebidos();
    Digitar(t, "\r");
    ASSERT_TRUE(t.EsperarRecebidos(2)) << "the prompt again";
    // Gives any late frame time to arrive before the display line and the status are checked.
    TerminalSimulator::Processar(100);
    EXPECT_EQ(t.Linha(1), "Comanda:            ");
    EXPECT_EQ(Linha(IP(16))->STATUS, sc::Passo::Comanda);
    EXPECT_TRUE(janela->Fluxo().memComandas().empty());
    Digitar(t, " \r");
    TerminalSimulator::Processar(100);
    EXPECT_EQ(Linha(IP(16))->STATUS, sc::Passo::Comanda) << "blanks are no code either";
}

TEST_F(FluxoTest, AnItemTheDatabaseDidNotTakeIsToldAndLogged) {
    auto& t = Conectar(17);
    Iniciar();
    ASSERT_TRUE(Passo(t, "80\r", "Item: "));
    ASSERT_TRUE(Passo(t, "101\r", "Quantidade: "));
    ASSERT_TRUE(Passo(t, "1\r", "Operador: "));
    // The lookups still work on the shared connection; the private one that writes cannot connect.
    SettingsStore::Instance().Update([](Settings& s) { s.edt_banco = "/nao/existe/dados.fdb"; });
    // The refusal appears only after the operator confirms, since the write cannot open its
    // connection. The terminal then returns to "Comanda: " with the item dropped.
    ASSERT_TRUE(Passo(t, "ana\r", "Item n\xE3o gravado!"));
    ASSERT_TRUE(t.EsperarTexto("Comanda: ", kPrazoMs));
    // Restores the real database path in settings before the checks and the second sale.
    database_->UseInSettings();
    EXPECT_TRUE(Pedidos().empty());
    EXPECT_TRUE(janela->Fluxo().memComandas().empty()) << "the operator starts the item again";
    bool logado = false;
    for (const auto& l : Log())
        logado |= l.rfind("Terminal 127.0.0.17: item não gravado (comanda 80, produto 101): ", 0) == 0;
    EXPECT_TRUE(logado);
    Vender(t, "80", "101", "1", "ana");  // and the terminal goes on
    EXPECT_EQ(Itens().size(), 1u);
}

TEST_F(FluxoTest, AFailingQueryOnTheSharedConnectionLeavesTheTerminalUsable) {
    auto& t = Conectar(18);
    Iniciar();
    ASSERT_TRUE(Passo(t, "81\r", "Item: "));
    {
        test::CapturedMessages caixas;  // "Erro ao acessar o banco"
        Dados().Fechar();
        auto ruim = database_->Params();
        ruim.database = "/nao/existe/dados.fdb";
        // Reopening on a missing file makes the shared connection's next query fail. Here that
        // query is the product lookup after "Item: ", so the refusal comes at that step.
        Dados().AbrirConexao(ruim);
    }
    ASSERT_TRUE(Passo(t, "101\r", "Item n\xE3o gravado!"));
    ASSERT_TRUE(t.EsperarTexto("Comanda: ", kPrazoMs));
    EXPECT_EQ(Linha(IP(18))->STATUS, sc::Passo::Comanda);
    {
        test::CapturedMessages caixas;
        Dados().Fechar();
        // The shared connection returns to the real database, and the same terminal then sells
        // normally.
        Dados().AbrirConexao(database_->Params());
    }
    Vender(t, "81", "101", "1", "ana");
    EXPECT_EQ(Itens().size(), 1u);
}

TEST_F(FluxoTest, EachMessageStaysAboutTwoSeconds) {
    // The real pause replaces the 300 ms one that SetUp sets. Each message is timed from its
    // appearance until the next prompt.
    janela->Fluxo().SetPausa(FluxoVendas::kPausa);
    auto& t = Conectar(19);
    Iniciar();
    auto medir = [&](const std::string& teclas, const std::string& mensagem, const std::string& depois) {
        Digitar(t, teclas);
        EXPECT_TRUE(t.EsperarTexto(mensagem));
        const auto inicio = Clock::now();
        EXPECT_TRUE(t.EsperarTexto(depois, 8000));
        return std::chrono::duration<double>(Clock::now() - inicio).count();
    };
    const double cancelada = medir("\x1B", "cancelada!", "Comanda: ");
    ASSERT_TRUE(Passo(t, "90\r", "Item: "));
    const double produto = medir("999\r", "Produto Inv", "Item: ");
    ASSERT_TRUE(Passo(t, "101\r", "Quantidade: "));
    ASSERT_TRUE(Passo(t, "1\r", "Operador: "));
    const double vendedor = medir("zeca\r", "Vendedor Inv", "Comanda: ");
    // Never shorter than the pause; how much longer depends on the machine, and the wait above bounds it.
    for (double s : {cancelada, produto, vendedor}) EXPECT_GT(s, 1.5);
}

// Terminal a is paused by its cancel message while b types. The keys a types during the pause
// appear only afterwards and become its comanda answer.
TEST_F(FluxoTest, APauseHoldsOnlyItsOwnTerminalAndItsKeysFollowIt) {
    janela->Fluxo().SetPausa(FluxoVendas::kPausa);
    auto& a = Conectar(21);
    auto& b = Conectar(22);
    Iniciar();
    Digitar(a, "\x1B");
    ASSERT_TRUE(a.EsperarTexto("cancelada!"));
    Digitar(a, "42");  // typed during its own pause
    ASSERT_TRUE(Passo(b, "5", "Comanda: 5")) << "the other terminal's echo";
    EXPECT_TRUE(janela->Fluxo().Pausado(IP(21))) << "b was echoed while a still waited";
    EXPECT_NE(a.DisplayTexto().find("cancelada!"), std::string::npos);
    EXPECT_EQ(a.DisplayTexto().find("42"), std::string::npos) << "a's keys wait for the end of its pause";
    ASSERT_TRUE(a.EsperarTexto("Comanda: 42", 6000)) << a.DisplayTexto();
    EXPECT_EQ(Linha(IP(21))->RESPOSTA, "42");
    ASSERT_TRUE(Passo(a, "\r", "Item: "));
    EXPECT_EQ(Linha(IP(21))->COMANDA, "42");
}

// In round one both terminals use comanda 30, so both items join one order; round two uses 33 and
// 34, giving two orders. Both tables are emptied before each round.
TEST_F(FluxoTest, TwoTerminalsInterleavingKeepTheirOwnItems) {
    auto& a = Conectar(31);
    auto& b = Conectar(32);
    Iniciar();
    struct Rodada {
        const char* comandaA;
        const char* comandaB;
        std::size_t pedidos;
    };
    for (const Rodada r : {Rodada{"30", "30", 1}, Rodada{"33", "34", 2}}) {
        SCOPED_TRACE(std::string(r.comandaA) + "/" + r.comandaB);
        Sql("delete from TB_PEDIDO_VENDA_ITEM");
        Sql("delete from TB_PEDIDO_VENDA");
        ASSERT_TRUE(Passo(a, std::string(r.comandaA) + "\r", "Item: "));
        ASSERT_TRUE(Passo(b, std::string(r.comandaB) + "\r", "Item: "));
        ASSERT_TRUE(Passo(a, "101\r", "Quantidade: "));
        ASSERT_TRUE(Passo(b, "102\r", "Quantidade: "));
        ASSERT_TRUE(Passo(a, "2\r", "Operador: "));
        ASSERT_TRUE(Passo(b, "3\r", "Operador: "));
        // b confirms before a, so items are matched by product rather than by position.
        ASSERT_TRUE(Passo(b, "beto\r", "Comanda: "));
        ASSERT_TRUE(Passo(a, "ana\r", "Comanda: "));
        EXPECT_EQ(Pedidos().size(), r.pedidos);
        const auto itens = Itens();
        ASSERT_EQ(itens.size(), 2u);
        int vistos = 0;
        for (const auto& i : itens) {
            if (i.produto == 1) {
                EXPECT_DOUBLE_EQ(i.quantidade, 2);
                EXPECT_EQ(i.vendedor, 10);
                ++vistos;
            } else if (i.produto == 2) {
                EXPECT_DOUBLE_EQ(i.quantidade, 3);
                EXPECT_EQ(i.vendedor, 11);
                ++vistos;
            }
        }
        EXPECT_EQ(vistos, 2);
    }
}

TEST_F(FluxoTest, TheWeightComesFromTheScaleOfTheTerminalThatAsked) {
    auto& a = Conectar(41);
    auto& b = Conectar(42);
    // Each terminal's scale answers only its own terminal: 2.345 for a and 9.999 for b. b never
    // asks its scale, because it types its quantity.
    a.SetBalanca({.resposta = "\x02"
                              "02.345\x03"});
    b.SetBalanca({.resposta = "\x02"
                              "09.999\x03"});
    Iniciar();
    // Only b is ticked in the console list: the request still goes to a, whose Enter asked for it.
    janela->AtualizarConexoes();
    janela->SetSelecionado(IP(42), true);
    ASSERT_TRUE(Passo(a, "40\r", "Item: "));
    ASSERT_TRUE(Passo(a, "104\r", "Quantidade: "));
    ASSERT_TRUE(Passo(b, "41\r", "Item: "));
    // An empty quantity at a sends one scale request, counted by PedidosBalanca, while b goes on
    // typing.
    Digitar(a, "\r");
    ASSERT_TRUE(Passo(b, "101\r", "Quantidade: ")) << "b types while a waits for its weight";
    ASSERT_TRUE(a.EsperarTexto("Operador: "));
    EXPECT_EQ(a.PedidosBalanca().size(), 1u);
    EXPECT_TRUE(b.PedidosBalanca().empty());
    ASSERT_TRUE(Passo(b, "1\r", "Operador: "));
    ASSERT_TRUE(Passo(a, "ana\r", "Comanda: "));
    ASSERT_TRUE(Passo(b, "ana\r", "Comanda: "));
    double pesoA = 0, pesoB = 0;
    // Product 4 is a's item; any other item is b's.
    for (const auto& i : Itens()) (i.produto == 4 ? pesoA : pesoB) = i.quantidade;
    EXPECT_DOUBLE_EQ(pesoA, 2.345);
    EXPECT_DOUBLE_EQ(pesoB, 1);
    // The output memo shows a's IP with the weight in the three-decimal comma form.
    EXPECT_TRUE(TerminalSimulator::Esperar(
        [&] { return janela->mOutput->Texto().contains("IP: 127.0.0.41 - Peso: 2,345"); }));
}

// A scale that never answers: one request goes out and the empty quantity is refused. A typed 0,5
// is then stored as 0.5.
TEST_F(FluxoTest, AScaleThatDoesNotAnswerAsksForTheQuantityAgain) {
    auto& t = Conectar(43);
    TerminalSimulator::Balanca muda;
    muda.responde = false;
    t.SetBalanca(muda);
    Iniciar();
    ASSERT_TRUE(Passo(t, "44\r", "Item: "));
    ASSERT_TRUE(Passo(t, "104\r", "Quantidade: "));
    ASSERT_TRUE(Passo(t, "\r", "Quantidade Inv\xE1lida!"));
    ASSERT_TRUE(t.EsperarTexto("Quantidade: "));
    EXPECT_EQ(t.PedidosBalanca().size(), 1u);
    ASSERT_TRUE(Passo(t, "0,5\r", "Operador: "));
    ASSERT_TRUE(Passo(t, "ana\r", "Comanda: "));
    ASSERT_EQ(Itens().size(), 1u);
    EXPECT_DOUBLE_EQ(Itens()[0].quantidade, 0.5);
}

}  // namespace
}  // namespace sc::testing
