/*
 * Stresses a running TMTer with hostile or broken terminals and checks that the server stays
 * bounded and keeps serving the others. The cases are random bytes, bad frame headers, floods,
 * overfull buffers and queues, connection caps, abandoned sockets, failing or disruptive handlers,
 * and a terminal that stops reading. MTerRobustezTest extends the MTerServidorTest fixture with a
 * 1 ms timer that samples every connection's buffer and queue size while the Qt event loop runs.
 * It also adds a helper that checks a second terminal still gets its key echoed. Each test
 * provokes one misbehaviour, waits on the fixture's log, connection list or disconnect records,
 * and then checks that service goes on.
 */
#include <QTimer>
#include <random>

#include "scales/BAL.h"
#include "terminal/MTerPMTG.h"
#include "terminal/MTerServidorFixture.h"

namespace sc::testing {
namespace {

std::string Aleatorio(std::size_t n, unsigned semente) {
    // A fixed seed gives the same n bytes on every run, so a failure repeats; the bytes cover the
    // whole range 0 to 255.
    std::mt19937 gen(semente);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(byte(gen));
    return out;
}

// Defined in this file too, because the unnamed namespace keeps each file's copy private; true
// when any log line contains the fragment.
bool NoLog(const std::vector<std::string>& linhas, const std::string& trecho) {
    return std::any_of(linhas.begin(), linhas.end(),
                       [&](const std::string& l) { return l.find(trecho) != std::string::npos; });
}

class MTerRobustezTest : public MTerServidorTest {
protected:
    // Records the largest buffer and queue any connection held while the loop ran.
    void Vigiar() {
        // The timer fires only while the Qt event loop runs, so sampling every 1 ms catches the
        // peaks between events.
        vigia.setInterval(1);
        QObject::connect(&vigia, &QTimer::timeout, [this] {
            // Keeps the largest Buffer size and Comandos count seen so far across all connections;
            // the maxima never decrease.
            for (std::size_t i = 0; i < mter->Conexoes().Count(); ++i) {
                const auto& c = mter->Conexoes().Objects(i);
                maiorBuffer = std::max(maiorBuffer, c.Buffer().size());
                maiorFila = std::max(maiorFila, c.Comandos().Count());
            }
        });
        vigia.start();
    }

    // A second terminal's key is still echoed.
    void OutroAindaServido(TerminalSimulator& outro, const std::string& tecla) {
        outro.EnviarTeclas(tecla);
        // Allows 10 s, so the other terminal can still be answered while the server works through
        // a burst.
        EXPECT_TRUE(outro.EsperarTexto(tecla, 10000));
    }

    QTimer vigia;
    // Both start at 0 and only grow; the tests compare them with the caps after the run.
    std::size_t maiorBuffer = 0;
    std::size_t maiorFila = 0;
};

TEST_F(MTerRobustezTest, GarbageAndBrokenFramesAreDroppedAndTheTerminalIsServedAfterwards) {
    Ativar(TMTerModelo::mtrPMTG);
    auto& lixo = Conectar(90);
    auto& outro = Conectar(91);
    ASSERT_TRUE(lixo.EsperarRecebidos(1));
    ASSERT_TRUE(outro.EsperarRecebidos(1));
    struct Caso {
        const char* nome;
        std::string bytes;
    };
    const std::vector<Caso> casos = {
        {"random", Aleatorio(20000, 7)},
        {"hugeLength", std::string("\x1d\x00\x60\xea", 4) + "12"},  // announces 60,000 bytes
        {"shortHeader", std::string("\x1d\x00", 2)},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        lixo.EnviarBruto(c.bytes);
        TerminalSimulator::Processar(2500);  // past the reply time-out, which drops unframed bytes
        // dados and the terminal's received list are cleared before the key, so only the reply to
        // that key is checked.
        dados.clear();
        lixo.LimparRecebidos();
        lixo.EnviarTeclas("K");
        ASSERT_TRUE(
            TerminalSimulator::Esperar([&] { return !dados.empty() && dados.back().second == "K"; }, 5000));
        // The other terminal types the first letter of the case name, so each case sends a
        // different key and its echo can be told apart.
        OutroAindaServido(outro, std::string(1, c.nome[0]));
    }
    // The lone header never became a frame: dropped, so the key behind it was not swallowed.
    EXPECT_TRUE(NoLog(linhasLog, "Terminal: 127.0.0.90 - 2 bytes recebidos sem formar resposta descartados"));
}

TEST_F(MTerRobustezTest, AFloodKeepsBufferAndQueueBoundedAndOthersServed) {
    mter->SetArqLog("");  // the flood is measured without the log file's cost
    Ativar(TMTerModelo::mtrPMTG);
    auto& inundador = Conectar(92);
    auto& outro = Conectar(93);
    ASSERT_TRUE(inundador.EsperarRecebidos(1));
    ASSERT_TRUE(outro.EsperarRecebidos(1));
    inundador.SetConfirmarComandos(false);  // its echoes pile up in the queue
    Vigiar();
    const std::string quadro = TMTerPMTG::Quadro(TMTerPMTG::kTeclas, "9");
    std::string rajada;
    for (int i = 0; i < 20000; ++i) rajada += quadro;  // 100,000 bytes
    // Forty bursts of 100,000 bytes, 4,000,000 bytes in all, with 5 ms of the event loop between
    // them; at burst 20, the other terminal must still be served.
    for (int i = 0; i < 40; ++i) {
        inundador.EnviarBruto(rajada);
        if (i == 20) OutroAindaServido(outro, "7");
        TerminalSimulator::Processar(5);
    }
    TerminalSimulator::Processar(500);
    // The peaks sampled by Vigiar stay within kMaxBuffer and kMaxComandos even under the flood.
    EXPECT_LE(maiorBuffer, TMTerConexao::kMaxBuffer);
    EXPECT_LE(maiorFila, TMTerConexao::kMaxComandos);
    OutroAindaServido(outro, "8");
}

TEST_F(MTerRobustezTest, AQueueOverItsCapDropsTheNewestCommandsWithALogLine) {
    Ativar(TMTerModelo::mtrPMTG);
    auto& t = Conectar(95);
    ASSERT_TRUE(t.EsperarRecebidos(1));
    t.SetConfirmarComandos(false);
    auto& c = *mter->Conexoes().GetConexao(IP(95));
    // kMaxComandos + 10 commands are put straight into the connection's queue before it runs, 10
    // over the cap.
    for (std::size_t i = 0; i < TMTerConexao::kMaxComandos + 10; ++i) c.Comandos().New("x", 1000);
    // Starting the queue leaves exactly kMaxComandos, and the log line counts the 10 that were
    // dropped.
    c.LigarFilaDeComandos();
    EXPECT_EQ(c.Comandos().Count(), TMTerConexao::kMaxComandos);
    EXPECT_TRUE(NoLog(linhasLog, "Terminal: 127.0.0.95 - Fila de comandos cheia: 10 comandos descartados"));
}

TEST_F(MTerRobustezTest, AnOverfullReceiveBufferIsDroppedWithALogLine) {
    mter->SetArqLog("");
    // Without a terminator every byte belongs to the reply being collected, so the buffer wait holds
    // them all: nothing is cut while they pile up.
    mter->SetWaitInterval(5000);
    Ativar(TMTerModelo::mtrVT100);
    auto& t = Conectar(94, TerminalSimulator::Modelo::VT100);
    Vigiar();
    // Ten bytes over kMaxBuffer; the expected log text names 65536, so the test assumes that is
    // kMaxBuffer's value.
    t.EnviarBruto(std::string(TMTerConexao::kMaxBuffer + 10, 'z'));
    ASSERT_TRUE(TerminalSimulator::Esperar([&] {
        return NoLog(linhasLog, "Terminal: 127.0.0.94 - Buffer de recepção acima de 65536 bytes: ");
    }));
    // Even while the bytes piled up, the sampled buffer never held more than the cap.
    EXPECT_LE(maiorBuffer, TMTerConexao::kMaxBuffer);
}

TEST_F(MTerRobustezTest, ConnectionsOverTheCapAreClosedWithALogLine) {
    Ativar(TMTerModelo::mtrPMTG);
    // The cap is lowered to 3 after Ativar, so the terminals from .103 and .104 are closed by the
    // server.
    mter->TCPServer().SetMaxConexoes(3);
    for (int n = 100; n < 103; ++n) Conectar(n);
    std::vector<std::unique_ptr<TerminalSimulator>> extras;
    for (int n = 103; n < 105; ++n) {
        extras.push_back(std::make_unique<TerminalSimulator>(TerminalSimulator::Modelo::PMTG));
        extras.back()->SetIPLocal(IP(n));
        extras.back()->Conectar("127.0.0.1", porta);
    }
    for (auto& e : extras) EXPECT_TRUE(e->EsperarDesconexao());
    EXPECT_EQ(mter->Conexoes().Count(), 3u);
    EXPECT_TRUE(NoLog(linhasLog, "Terminal: 127.0.0.103 - Conexão recusada: limite de 3 conexões atingido"));
    // A place freed is a place taken.
    terminais[0]->Abortar();
    // Aborting a terminal frees one place; the count must fall to 2 before a new terminal brings
    // it back to 3.
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return mter->Conexoes().Count() == 2; }));
    Conectar(105);
    EXPECT_EQ(mter->Conexoes().Count(), 3u);
}

TEST_F(MTerRobustezTest, HundredsOfAbandonedConnectionsLeaveNothingBehind) {
    mter->SetArqLog("");
    Ativar(TMTerModelo::mtrPMTG);
    std::vector<std::unique_ptr<TerminalSimulator>> muitos;
    for (int n = 0; n < 300; ++n) {
        muitos.push_back(std::make_unique<TerminalSimulator>(TerminalSimulator::Modelo::PMTG));
        muitos.back()->SetIPLocal("127.0." + std::to_string(1 + n / 250) + "." + std::to_string(n % 250 + 1));
        muitos.back()->Conectar("127.0.0.1", porta, 10000);
    }
    ASSERT_TRUE(TerminalSimulator::Esperar(
        [&] { return mter->Conexoes().Count() == TTCPServer::kMaxConexoes; }, 10000));
    TerminalSimulator::Processar(200);
    EXPECT_EQ(mter->Conexoes().Count(), TTCPServer::kMaxConexoes);
    for (auto& t : muitos) t->Abortar();
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return mter->Conexoes().Count() == 0; }, 10000));
    // After every terminal is aborted, both the connection list and the TCP server's client list
    // must be empty.
    EXPECT_TRUE(mter->TCPServer().Clientes().empty());
    auto& depois = Conectar(110);
    depois.EnviarTeclas("1");
    EXPECT_TRUE(depois.EsperarTexto("1"));
}

TEST_F(MTerRobustezTest, ATerminalGoneWhileAwaitingAWeightIsRemovedQuietly) {
    TBAL bal;
    bal.SetModelo(TBALModelo::balToledo);
    mter->SetBalanca(&bal);
    mter->SetTimeOut(300);
    Ativar(TMTerModelo::mtrPMTG);
    auto& t = Conectar(111);
    // The scale never answers, so the weight is still awaited when the terminal aborts.
    t.SetBalanca({.responde = false, .resposta = {}});
    ASSERT_TRUE(t.EsperarRecebidos(1));
    mter->SolicitarPeso(IP(111), 1);
    ASSERT_TRUE(t.EsperarCodigo(TMTerPMTG::kEnviarSerial));
    t.Abortar();
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return mter->Conexoes().Count() == 0; }));
    // 600 ms outlast the 300 ms TimeOut, so an expiry would already have reported a weight had the
    // removed connection still been tracked.
    TerminalSimulator::Processar(600);
    EXPECT_TRUE(pesos.empty());  // a removed connection reports nothing
}

TEST_F(MTerRobustezTest, AHandlerThatFailsIsLoggedAndTheQueueGoesOn) {
    // The handler throws only for the key "x"; every other reply is handled normally.
    aoReceber = [](const std::string&, const Bytes& r, TMTerEchoMode&) {
        if (r == "x") throw std::runtime_error("falha no fluxo");
    };
    Ativar(TMTerModelo::mtrPMTG);
    auto& t = Conectar(112);
    ASSERT_TRUE(t.EsperarRecebidos(1));
    t.EnviarTeclas("x");
    ASSERT_TRUE(TerminalSimulator::Esperar(
        [&] { return NoLog(linhasLog, "Terminal: 127.0.0.112 - Erro: falha no fluxo"); }));
    // The next key is still echoed and a later EnviarTexto appends "ok" to the display, so neither
    // the queue nor the connection stopped.
    t.EnviarTeclas("y");
    EXPECT_TRUE(t.EsperarTexto("y"));
    mter->EnviarTexto(IP(112), "ok");
    EXPECT_TRUE(t.EsperarTexto("yok"));
}

TEST_F(MTerRobustezTest, HandlersMaySwitchTheServerOffOrDropTheirTerminal) {
    // The connection being handled is removed under its own handler: it is freed only afterwards.
    Ativar(TMTerModelo::mtrPMTG);
    auto& a = Conectar(114);
    auto& b = Conectar(115);
    ASSERT_TRUE(a.EsperarRecebidos(1));
    ASSERT_TRUE(b.EsperarRecebidos(1));
    // "d" drops the sender's own connection from inside its handler; "s" switches the whole server
    // off from inside one.
    aoReceber = [this](const std::string& ip, const Bytes& r, TMTerEchoMode&) {
        if (r == "d") mter->Desconectar(ip);
        if (r == "s") mter->Desativar();
    };
    a.EnviarTeclas("d");
    ASSERT_TRUE(a.EsperarDesconexao());
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return mter->Conexoes().GetConexao(IP(114)) == nullptr; }));
    b.EnviarTeclas("s");
    ASSERT_TRUE(b.EsperarDesconexao());
    EXPECT_FALSE(mter->Ativo());
    EXPECT_EQ(mter->Conexoes().Count(), 0u);
    // The last recorded disconnection is .115 with erro -1, as the server's own shutdown reports
    // it.
    EXPECT_TRUE(TerminalSimulator::Esperar([&] {
        return !desconexoes.empty() && desconexoes.back().ip == IP(115) && desconexoes.back().erro == -1;
    }));
}

TEST_F(MTerRobustezTest, ATerminalThatStopsReadingIsDroppedBeforeTheServerGrows) {
    mter->SetArqLog("");
    Ativar(TMTerModelo::mtrVT100);  // VT100 sends without waiting for the terminal
    auto& t = Conectar(116, TerminalSimulator::Modelo::VT100);
    // The terminal stops reading, so the data sent to it piles up on the server's side.
    t.SetPausarLeitura(true);
    const Bytes bloco(256 * 1024, 'p');
    // Up to 200 blocks of 256 KiB, 50 MiB at most; the loop stops early once the connection is
    // gone.
    for (int i = 0; i < 200 && mter->Conexoes().GetConexao(IP(116)) != nullptr; ++i) {
        mter->EnviarComando(IP(116), bloco);
        TerminalSimulator::Processar(5);
    }
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return !desconexoes.empty(); }));
    EXPECT_EQ(mter->Conexoes().GetConexao(IP(116)), nullptr);
    EXPECT_EQ(desconexoes[0].desc, "Terminal não lê o que recebe: conexão encerrada pelo servidor");
}

TEST_F(MTerRobustezTest, AConnectionWhoseSocketIsGoneIsDroppedWithALogLine) {
    Ativar(TMTerModelo::mtrPMTG);
    mter->Conexoes().New("127.0.0.113");  // a connection without any socket behind it
    // Sending to the connection is what finds its socket missing; the connection is then removed
    // with a log line naming the address.
    mter->EnviarTexto("127.0.0.113", "perdido");
    ASSERT_TRUE(
        TerminalSimulator::Esperar([&] { return mter->Conexoes().GetConexao("127.0.0.113") == nullptr; }));
    EXPECT_TRUE(
        NoLog(linhasLog, "Terminal: 127.0.0.113 - Socket ['127.0.0.113'] não encontrado - conexão removida"));
}

}  // namespace
}  // namespace sc::testing
