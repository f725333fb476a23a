/*
 * Drives a running TMTer through the MTerServidorTest fixture and simulated terminals to check how
 * a terminal's replies are cut and routed: typed keys, split frames, late on-line answers and late
 * weights. Keys land in the fixture's dados, on-line results in onlines, weights in pesos and log
 * lines in linhasLog, and the tests poll these with TerminalSimulator::Esperar. Each terminal
 * connects from its own loopback address built by IP(n), which is how its server-side connection
 * is found. The file also checks the UTF-8 detector the simulator applies to display text, and the
 * limits on connections per address and on silent terminals.
 */
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <thread>

#include "scales/BAL.h"
#include "terminal/MTerPMTG.h"
#include "terminal/MTerServidorFixture.h"

namespace sc::testing {
namespace {

using Modelo = TerminalSimulator::Modelo;

// True when any log line contains the fragment, so a check can match part of a line.
bool NoLog(const std::vector<std::string>& linhas, const std::string& trecho) {
    return std::any_of(linhas.begin(), linhas.end(),
                       [&](const std::string& l) { return l.find(trecho) != std::string::npos; });
}

// The texts the display received, in order (PMTG text frames without their closing NUL).
std::string TextosRecebidos(const TerminalSimulator& t) {
    std::string out;
    for (const auto& r : t.Recebidos())
        if (r.codigo == TMTerPMTG::kEnviarTexto) out += r.dados.substr(0, r.dados.find('\0'));
    return out;
}

// ---- the echo keeps up with a fast typist at the shipped buffer wait

TEST_F(MTerServidorTest, TwentyKeysASecondAtTheShippedWaitAreEachEchoedInOrderAndNoWholeReplyWaits) {
    // The test name calls 200 ms the shipped buffer wait; the watcher below shows that a complete
    // reply is cut at once and never held for that wait.
    mter->SetWaitInterval(200);
    Ativar(TMTerModelo::mtrPMTG);
    auto& t = Conectar(60);
    ASSERT_TRUE(t.EsperarRecebidos(1));
    // A reference to the server-side connection, which the watcher reads every millisecond.
    const TMTerConexao& c = *mter->Conexoes().GetConexao(IP(60));
    // Sampled between events: a reply already whole never sits in the buffer for the wait.
    bool inteiraEsperando = false;
    QTimer vigia;
    vigia.setInterval(1);
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        // Asks the cutter what the connection's current buffer holds; a Resposta result means a
        // whole reply is sitting there uncut between events.
        if (mter->MTer().CortarResposta(c.Buffer(), false).tipo == CorteResposta::Tipo::Resposta)
            inteiraEsperando = true;
    });
    std::string teclas;
    // Sixty keys cycling through 0 to 9; at 50 ms each, the typing lasts about three seconds.
    for (int i = 0; i < 60; ++i) teclas.push_back(static_cast<char>('0' + i % 10));
    std::size_t enviadas = 0;
    QTimer digitar;
    // PreciseTimer keeps the 50 ms spacing exact instead of letting Qt coarsen it.
    digitar.setTimerType(Qt::PreciseTimer);
    digitar.setInterval(50);  // 20 keys a second
    QObject::connect(&digitar, &QTimer::timeout, [&] {
        if (enviadas < teclas.size()) t.EnviarTeclas(std::string(1, teclas[enviadas++]));
    });
    vigia.start();
    digitar.start();
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return TextosRecebidos(t) == teclas; }, 30000))
        << TextosRecebidos(t);
    vigia.stop();
    EXPECT_FALSE(inteiraEsperando);
    ASSERT_EQ(dados.size(), teclas.size());  // one reply per key, none lost or merged
    // Each reply carries exactly one key, and it matches that key's position in the typed string.
    for (std::size_t i = 0; i < teclas.size(); ++i) EXPECT_EQ(dados[i].second, teclas.substr(i, 1)) << i;
}

TEST_F(MTerServidorTest, BytesOfAFrameThatArriveApartAreStillOneReply) {
    mter->SetWaitInterval(200);
    Ativar(TMTerModelo::mtrPMTG);
    auto& t = Conectar(62);
    ASSERT_TRUE(t.EsperarRecebidos(1));
    const Bytes quadro = TMTerPMTG::Quadro(TMTerPMTG::kTeclas, "12");
    // The frame is split after its first 3 bytes. With only that part sent, 50 ms of the event
    // loop produce no reply; the rest then completes a single reply of "12".
    t.EnviarBruto(quadro.substr(0, 3));
    TerminalSimulator::Processar(50);
    EXPECT_TRUE(dados.empty());
    t.EnviarBruto(quadro.substr(3));
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return !dados.empty(); }));
    EXPECT_EQ(dados, (std::vector<std::pair<std::string, Bytes>>{{IP(62), "12"}}));
}

// ---- replies that are not keys are never taken as keys

TEST_F(MTerServidorTest, AnOnLineAnswerIsNeverTakenAsKeysLateOrAfterAStall) {
    struct Caso {
        const char* nome;
        bool parada;  // the main thread stalls while the answer is on its way
    };
    int n = 63;
    // Each case rebuilds the fixture with TearDown and SetUp, so the stalled case starts from a
    // fresh server and empty lists, while n moves on to a new address.
    for (const Caso& caso : {Caso{"late", false}, Caso{"stalled", true}}) {
        SCOPED_TRACE(caso.nome);
        TearDown();
        SetUp();
        // A 300 ms time-out makes the query expire quickly; in the stalled case, the 700 ms sleep
        // passes it without the event loop running.
        mter->SetTimeOut(300);
        Ativar(TMTerModelo::mtrPMTG);
        auto& t = Conectar(n);
        const std::string ip = IP(n++);
        ASSERT_TRUE(t.EsperarRecebidos(1));
        // The terminal does not answer by itself, so the server's on-line query goes unanswered
        // until the test sends the answer by hand.
        t.SetResponderOnLine(false);
        mter->VerificarOnline(ip);
        ASSERT_TRUE(t.EsperarCodigo(TMTerPMTG::kVerificarOnLine));
        if (caso.parada) {
            mter->EnviarTexto(ip, "X");  // waits behind the query
            t.EnviarBruto(TMTerPMTG::Quadro(TMTerPMTG::kOnLine));
            std::this_thread::sleep_for(std::chrono::milliseconds(700));  // past the query's time-out
        } else {
            ASSERT_TRUE(TerminalSimulator::Esperar([&] { return !onlines.empty(); }));  // off-line
            mter->EnviarTexto(ip, "X");
            ASSERT_TRUE(t.EsperarTexto("X"));
            t.EnviarBruto(TMTerPMTG::Quadro(TMTerPMTG::kOnLine));
        }
        // In both cases the answer arrives after the query timed out. It must mark the terminal
        // on-line again and never show up in dados.
        ASSERT_TRUE(t.EsperarTexto("X"));
        ASSERT_TRUE(TerminalSimulator::Esperar([&] { return !onlines.empty() && onlines.back().conectado; }));
        EXPECT_TRUE(dados.empty());
        EXPECT_EQ(t.Linha(1), "X                   ");
        EXPECT_TRUE(mter->Conexoes().GetConexao(ip)->Conectado());
        t.EnviarTeclas("5");  // keys still are keys
        ASSERT_TRUE(TerminalSimulator::Esperar([&] { return !dados.empty(); }));
        EXPECT_EQ(dados.back().second, "5");
    }
}

TEST_F(MTerServidorTest, AWeightThatComesAfterItsWaitIsLoggedAndDroppedNeverKeys) {
    struct Caso {
        const char* nome;
        TMTerModelo modelo;
        Modelo terminal;
    };
    int n = 66;
    TBAL bal;
    // The same Toledo scale serves both cases, since it is declared outside the loop and outlives
    // each TearDown and SetUp.
    bal.SetModelo(TBALModelo::balToledo);
    for (const Caso& caso : {Caso{"PMTG", TMTerModelo::mtrPMTG, Modelo::PMTG},
                             Caso{"VT100", TMTerModelo::mtrVT100, Modelo::VT100}}) {
        SCOPED_TRACE(caso.nome);
        TearDown();
        SetUp();
        mter->SetBalanca(&bal);
        Ativar(caso.modelo);
        auto& t = Conectar(n, caso.terminal);
        const std::string ip = IP(n++);
        // The simulated scale answers 2500 ms after it is asked.
        t.SetBalanca({.resposta = "\x02"
                                  "001700\x03",
                      .atrasoMs = 2500});  // well after the time-out of 1000 ms
        // Only the PMTG terminal is waited on for its first received frame; in the VT100 case, the
        // weight is requested at once.
        if (caso.terminal == Modelo::PMTG) {
            ASSERT_TRUE(t.EsperarRecebidos(1));
        }
        mter->SolicitarPeso(ip, 1);
        ASSERT_TRUE(TerminalSimulator::Esperar([&] { return !pesos.empty(); }));
        // The expired wait is reported to pesos as -9 before the real answer arrives.
        EXPECT_DOUBLE_EQ(pesos[0].second, -9);
        mter->EnviarTexto(ip, "Quantidade: ");  // the terminal moved on
        ASSERT_TRUE(TerminalSimulator::Esperar(
            [&] {
                // The late weight is discarded with this log line; the wait allows 5 s because the
                // weight arrives 2.5 s after the request.
                return NoLog(linhasLog, "Terminal: " + ip + " - Resposta de peso fora da espera descartada");
            },
            5000));
        // Another 300 ms of the event loop show that nothing follows: no keys, no second weight,
        // and the display keeps the later text.
        TerminalSimulator::Processar(300);
        EXPECT_TRUE(dados.empty());
        EXPECT_EQ(pesos.size(), 1u);
        EXPECT_EQ(t.Linha(1), "Quantidade:         ");
    }
}

TEST_F(MTerServidorTest, AKeyTypedWhileAWeightIsAwaitedIsAKeyAndTheWeightStillComes) {
    TBAL bal;
    bal.SetModelo(TBALModelo::balToledo);
    mter->SetBalanca(&bal);
    Ativar(TMTerModelo::mtrPMTG);
    auto& t = Conectar(68);
    // The 300 ms delay leaves time for a key to arrive while the weight is still awaited, well
    // inside the default 1000 ms TimeOut.
    t.SetBalanca({.resposta = "\x02"
                              "000350\x03",
                  .atrasoMs = 300});
    ASSERT_TRUE(t.EsperarRecebidos(1));
    mter->SolicitarPeso(IP(68), 1);
    // The key is sent only once the terminal has seen the scale request, so it truly arrives
    // during the wait.
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return !t.PedidosBalanca().empty(); }));
    t.EnviarTeclas("4");
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return !pesos.empty(); }));
    // The weight still comes through, and the key arrives as its own single reply; neither
    // swallowed the other.
    EXPECT_DOUBLE_EQ(pesos[0].second, 0.35);
    ASSERT_EQ(dados.size(), 1u);
    EXPECT_EQ(dados[0].second, "4");
}

// Every text a simulated display receives is checked for UTF-8 (a test that sends one fails), so every
// terminal and flow test sweeps what reaches the wire; this is the check itself.
TEST(TerminalSimulatorTexto, Utf8MultibyteSequencesAreToldFromWindows1252Text) {
    struct Caso {
        std::string texto;
        bool utf8;
    };
    // Accented text as single Windows-1252 bytes is not UTF-8, while the same words written in
    // UTF-8 are; a lead byte with no continuation byte after it is not a sequence.
    const Caso casos[] = {
        {"Comanda: ", false},
        {"Confirma Inclus\xE3o?", false},
        {"Opera\xE7\xE3o cancelada!", false},
        {"Confirma Inclusão?", true},
        {"Operação", true},
        {"\xE2\x82\xAC 5", true},  // the euro sign in UTF-8
        {"\x80 5", false},         // and in Windows-1252
        {"\xC3", false},           // a lead byte alone
    };
    for (const auto& c : casos) EXPECT_EQ(TerminalSimulator::TemSequenciaUtf8(c.texto), c.utf8) << c.texto;
}

// ---- connection hygiene

TEST_F(MTerServidorTest, ABurstOfConnectionsFromOneAddressIsCappedAndTheTerminalStillConnects) {
    Ativar(TMTerModelo::mtrPMTG);
    // Opened without running the loop, so the server accepts them in one go.
    std::vector<std::unique_ptr<QTcpSocket>> rajada;
    for (int i = 0; i < 10; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->bind(QHostAddress(QString::fromStdString(IP(80))));
        s->connectToHost(QHostAddress::LocalHost, porta);
        rajada.push_back(std::move(s));
    }
    // The expected line is built from TTCPServer::kMaxPorEndereco, so the test follows the cap's
    // value.
    const std::string linha = "Terminal: 127.0.0.80 - Conexão recusada: limite de " +
                              std::to_string(TTCPServer::kMaxPorEndereco) + " conexões por endereço atingido";
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return NoLog(linhasLog, linha); }, 10000));
    // Closing the burst frees the address; after 200 ms of the event loop, a normal terminal from
    // it connects and gets its key echoed.
    rajada.clear();
    TerminalSimulator::Processar(200);
    auto& t = Conectar(80);
    t.EnviarTeclas("1");
    EXPECT_TRUE(t.EsperarTexto("1"));
}

TEST_F(MTerServidorTest, ATerminalThatFailsItsOnLineChecksIsClosedWithALogLine) {
    // KeepAlive 1 with TimeOut 200 runs on-line checks often and fails them quickly, so the silent
    // terminal reaches the failure limit inside the 30 s wait.
    mter->SetKeepAlive(1);
    mter->SetTimeOut(200);
    Ativar(TMTerModelo::mtrPMTG);
    auto& calado = Conectar(81);
    auto& responde = Conectar(82);
    calado.SetResponderOnLine(false);
    ASSERT_TRUE(calado.EsperarDesconexao(30000));
    EXPECT_TRUE(NoLog(linhasLog, "Terminal: 127.0.0.81 - " + std::to_string(TMTerConexao::kMaxFalhasOnLine) +
                                     " verificações OnLine sem resposta: conexão encerrada"));
    // Each failed check reaches onlines as disconnected, so their count equals kMaxFalhasOnLine.
    const auto falhas = std::count_if(onlines.begin(), onlines.end(),
                                      [](const OnLine& o) { return o.ip == "127.0.0.81" && !o.conectado; });
    EXPECT_EQ(falhas, TMTerConexao::kMaxFalhasOnLine);
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return mter->Conexoes().GetConexao(IP(81)) == nullptr; }));
    // The answering terminal at .82 is untouched when the silent one is removed.
    EXPECT_TRUE(responde.Conectado());
    EXPECT_NE(mter->Conexoes().GetConexao(IP(82)), nullptr);
}

}  // namespace
}  // namespace sc::testing
