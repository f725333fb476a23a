// Terminals through a night: late and returning terminals join the flow, a terminal that waits on the
// database holds its keys and is told the true outcome, and a held key goes out as it would have.
#include <QFile>
#include <QTableWidget>
#include <algorithm>
#include <fstream>

#include "orders/TDM.h"
#include "terminal/FluxoFixture.h"

namespace sc::testing {
namespace {

int ItensDaComanda(const std::string& comanda) {
    return FluxoTest::Contar(
        "select count(*) from TB_PEDIDO_VENDA_ITEM i join TB_PEDIDO_VENDA p on p.PEV_ID = "
        "i.PEVI_PEDIDO_VENDA "
        "where p.PEV_COMANDA = :c",
        {{"c", comanda}});
}

bool Registrado(const std::string& inicio) {
    for (const auto& l : FluxoTest::Log())
        if (l.rfind(inicio, 0) == 0) return true;
    return false;
}

TEST_F(FluxoTest, ATerminalThatConnectsAfterTheStartIsGreetedThenJoinsTheFlowAndSells) {
    struct Caso {
        const char* nome;
        int antes;  // terminals connected when the flow started
    };
    for (const Caso c : {Caso{"NoTerminalAtTheStart", 0}, Caso{"OthersAtTheStart", 1}}) {
        SCOPED_TRACE(c.nome);
        TearDown();
        SetUp();
        for (int i = 0; i < c.antes; ++i) Conectar(60 + i);
        {
            test::CapturedMessages caixas;  // "Nenhum terminal disponível" when there is none
            Iniciar();
        }
        // However long after the start: nothing waits on a timer for it.
        auto& tarde = Conectar(69);  // greeted first
        ASSERT_TRUE(tarde.EsperarTexto("Comanda: ")) << tarde.DisplayTexto();
        EXPECT_EQ(Linha(IP(69))->STATUS, sc::Passo::Comanda);
        const std::string comanda = std::string("7") + std::to_string(c.antes);
        Vender(tarde, comanda, "101", "2", "ana");
        EXPECT_EQ(ItensDaComanda(comanda), 1);
    }
}

TEST_F(FluxoTest, ATerminalThatComesBackMidItemDropsThatItemAndSellsAfresh) {
    struct Caso {
        const char* nome;
        bool fechaAntes;  // the old socket's end is seen before the new one connects
        const char* motivo;
    };
    const Caso casos[] = {
        {"AfterItsOldSocketClosed", true, "o terminal desconectou"},
        {"WhileItsOldSocketIsStillOpen", false, "o terminal conectou de novo"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TearDown();
        SetUp();
        auto& antigo = Conectar(71);
        Iniciar();
        ASSERT_TRUE(Passo(antigo, "55\r", "Item: "));
        ASSERT_TRUE(Passo(antigo, "101\r", "Quantidade: "));
        ASSERT_TRUE(Passo(antigo, "3", "Quantidade: 3"));
        if (c.fechaAntes) {
            antigo.Abortar();
            ASSERT_TRUE(TerminalSimulator::Esperar([&] { return janela->Fluxo().memComandas().empty(); }));
        }
        auto& novo = Conectar(71);
        ASSERT_TRUE(novo.EsperarTexto("Comanda: ")) << novo.DisplayTexto();
        EXPECT_TRUE(janela->Fluxo().memComandas().empty()) << "the item in progress is dropped";
        EXPECT_TRUE(Registrado("Terminal 127.0.0.71: item em andamento descartado, " + std::string(c.motivo) +
                               " (comanda 55, produto 101)"));
        Vender(novo, "56", "102", "1", "ana");
        EXPECT_EQ(ItensDaComanda("55"), 0) << "never written half";
        EXPECT_EQ(ItensDaComanda("56"), 1);
        EXPECT_EQ(Linha(IP(71))->STATUS, sc::Passo::Comanda);
    }
}

TEST_F(FluxoTest, AnUnknownProductKeepsTheTypedCodeInTheComandaLine) {
    auto& t = Conectar(72);
    Iniciar();
    ASSERT_TRUE(Passo(t, "60\r", "Item: "));
    ASSERT_TRUE(Passo(t, "999\r", "Produto Inv\xE1lido!"));
    ASSERT_EQ(janela->Fluxo().memComandas().size(), 1u);
    EXPECT_EQ(janela->Fluxo().memComandas()[0].PRODUTO, "999");
    EXPECT_TRUE(TerminalSimulator::Esperar([&] {
        janela->AtualizarGrades();  // a hidden window's grids are refilled on demand
        const auto* celula = janela->dbgComandas->item(0, 2);
        return celula && celula->text() == "999";
    })) << "the grid's Produto";
    ASSERT_TRUE(t.EsperarTexto("Item: "));
}

TEST_F(FluxoTest, TheGridsFollowTheFlowOnlyWhileTheWindowIsShownAndCatchUpWhenItIsShown) {
    auto& t = Conectar(73);
    Iniciar();
    ASSERT_TRUE(Passo(t, "61\r", "Item: "));
    ASSERT_TRUE(Passo(t, "101\r", "Quantidade: "));
    TerminalSimulator::Processar(300);  // longer than the grids wait to be refilled together
    EXPECT_EQ(janela->dbgComandas->rowCount(), 0) << "a hidden window's grids are left alone";

    janela->show();
    ASSERT_EQ(janela->dbgComandas->rowCount(), 1);
    EXPECT_EQ(janela->dbgComandas->item(0, 1)->text(), "61");
    EXPECT_EQ(janela->dbgComandas->item(0, 2)->text(), "101");
    ASSERT_TRUE(Passo(t, "2\r", "Operador: "));
    EXPECT_TRUE(TerminalSimulator::Esperar([&] {
        const auto* celula = janela->dbgComandas->item(0, 3);
        return celula && celula->text() == "2.000";
    })) << "a shown window's grids follow the flow";
    janela->hide();
}

// The line of _MTer.log after " -- <time> -- ", for the lines that hold `trecho`.
std::vector<std::string> LinhasDoLog(TFrmTeclado& janela, const QString& arquivo, const std::string& trecho) {
    janela.MTer1->DescarregarLog();
    std::ifstream in(arquivo.toStdString(), std::ios::binary);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        const auto corpo = l.find(" -- ", 4);
        if (corpo != std::string::npos && l.find(trecho) != std::string::npos)
            out.push_back(l.substr(corpo + 4));
    }
    return out;
}

TEST_F(FluxoTest, KeysHeldDuringAPauseReachTheWireAndTheLogAsWithoutThePause) {
    janela->Fluxo().SetPausa(std::chrono::milliseconds(800));
    auto& t = Conectar(23);
    Iniciar();
    Digitar(t, "\x1B");
    ASSERT_TRUE(t.EsperarTexto("cancelada!"));
    t.EnviarTeclas("8\b6");  // one packet, backspace inside, during the pause
    ASSERT_TRUE(t.EsperarTexto("Comanda: ", 5000));
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return Linha(IP(23))->RESPOSTA == "8\b6"; }));
    t.EnviarTeclas("7\b6");  // the same, with nothing to wait for
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return Linha(IP(23))->RESPOSTA == "8\b67\b6"; }));
    ASSERT_TRUE(TerminalSimulator::Esperar([&] {
        return std::count_if(t.Recebidos().begin(), t.Recebidos().end(),
                             [](const auto& r) { return r.codigo == 51 && r.dados.rfind("6", 0) == 0; }) == 2;
    })) << "both echoes out";

    const QString log = dir.filePath("_MTer.log");
    const auto modos = LinhasDoLog(*janela, log, "EchoMode: ");
    for (const auto& m : modos)
        EXPECT_EQ(m, "    EchoMode: mdeNormal") << "a held key is logged as any other";
    EXPECT_TRUE(LinhasDoLog(*janela, log, "BackSpace(").empty());
    EXPECT_TRUE(LinhasDoLog(*janela, log, "EnviarTexto( 127.0.0.23, \"8").empty()) << "no second echo path";
    // The echo's commands as they went out: the held key's are those of the free one, but for its digit.
    auto eco = [&](char tecla) {
        const auto tx = LinhasDoLog(*janela, log, " - TX -> ");
        const std::string texto = std::string("[STX][NUL]") + tecla + "[NUL]";
        for (std::size_t i = 0; i + 2 < tx.size(); ++i)
            if (tx[i].ends_with(texto)) return std::vector<std::string>(tx.begin() + i, tx.begin() + i + 3);
        return std::vector<std::string>();
    };
    auto retida = eco('8');
    const auto livre = eco('7');
    ASSERT_EQ(livre.size(), 3u);
    ASSERT_EQ(retida.size(), 3u);
    retida[0].replace(retida[0].size() - 6, 1, "7");
    EXPECT_EQ(retida, livre);
}

TEST_F(FluxoTest, AHandOverThatWaitsOnALockedOrderShowsItWaitsAndThenItsTrueOutcome) {
    const auto aberto = DM().AbreComanda("88", "", "10", 9.0, 1, "");
    ASSERT_TRUE(aberto);
    const std::string pedido = aberto->Texto();
    auto& a = Conectar(81);
    auto& b = Conectar(82);
    Iniciar();
    ASSERT_TRUE(Passo(a, "88\r", "Item: "));
    ASSERT_TRUE(Passo(a, "101\r", "Quantidade: "));
    ASSERT_TRUE(Passo(a, "2\r", "Operador: "));

    // The back office holds the order's row: the hand-over cannot finish until it lets go.
    auto escritorio = database_->Connect();
    auto bloqueio = escritorio.Begin();
    escritorio.Execute("update TB_PEDIDO_VENDA set PEV_OBSERVACAO = 'x' where PEV_ID = :id",
                       {{"id", pedido}});

    a.LimparRecebidos();
    Digitar(a, "ana\r");
    ASSERT_TRUE(a.EsperarTexto(FluxoVendas::kAguarde, 10000)) << a.DisplayTexto();
    EXPECT_TRUE(janela->Fluxo().AguardandoBanco(IP(81)));
    Digitar(a, "9");  // held until the outcome is known
    ASSERT_TRUE(Passo(b, "5", "Comanda: 5")) << "another terminal is echoed meanwhile";
    EXPECT_FALSE(Recebeu(a, "9")) << "no echo before the outcome";

    bloqueio.Rollback();
    ASSERT_TRUE(a.EsperarTexto("Comanda: 9", 60000)) << a.DisplayTexto();
    EXPECT_FALSE(Recebeu(a, "n\xE3o gravado")) << "only the true outcome is shown";
    EXPECT_EQ(ItensDaComanda("88"), 1);
    EXPECT_EQ(Linha(IP(81))->RESPOSTA, "9");
}

}  // namespace
}  // namespace sc::testing
