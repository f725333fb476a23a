/*
 * Exercises the TMTer server end to end with simulated terminals over loopback: the command queue
 * and its acknowledgement waits, echo modes, on-line checks, weights read through a terminal's
 * serial port, beep holds, disconnects and take-over, IP lookups and the log file's format. Each
 * test activates the server with a model and connects terminals from distinct 127.0.0.x addresses.
 * It then drives them and checks the fixture's recorded events, the bytes each terminal received
 * and the text of the log.
 */
#include <regex>

#include "scales/BAL.h"
#include "terminal/MTerPMTG.h"
#include "terminal/MTerServidorFixture.h"

namespace sc::testing {
namespace {

using Modelo = TerminalSimulator::Modelo;

// Lists the command codes a terminal received, in arrival order.
std::vector<std::uint16_t> Codigos(const TerminalSimulator& t) {
    std::vector<std::uint16_t> out;
    for (const auto& r : t.Recebidos()) out.push_back(r.codigo);
    return out;
}

std::size_t Contar(const std::string& texto, const std::string& trecho) {
    std::size_t n = 0;
    // Counts overlapping matches, since each search resumes one byte after the last hit: "aa"
    // occurs twice in "aaa".
    for (auto p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
    return n;
}

// ---- connecting and the command queue

TEST_F(MTerServidorTest, PmtgGetsTheWelcomeFirstThenWhatOnConectaQueued) {
    // Commands queued from the connect handler go out after the welcome the server sends first.
    aoConectar = [this](const std::string& ip) {
        mter->LimparDisplay(ip);
        mter->EnviarTexto(ip, "Comanda: ");
    };
    Ativar(TMTerModelo::mtrPMTG);
    auto& t = Conectar(5);
    ASSERT_TRUE(t.EsperarRecebidos(3));
    EXPECT_EQ(Codigos(t), (std::vector<std::uint16_t>{TMTerPMTG::kBoasVindas, TMTerPMTG::kLimparDisplay,
                                                      TMTerPMTG::kEnviarTexto}));
    // Terminal lines read back padded with spaces to 20 columns.
    EXPECT_EQ(t.Linha(1), "Comanda:            ");
    EXPECT_EQ(conectados, std::vector<std::string>{"127.0.0.5"});
}

TEST_F(MTerServidorTest, EachPmtgCommandWaitsForItsAcknowledgementAndAKeyFrameEndsTheWait) {
    mter->SetTimeOut(30000);  // only the terminal can end a wait in this test
    aoConectar = [this](const std::string& ip) { mter->EnviarTexto(ip, "A"); };
    Ativar(TMTerModelo::mtrPMTG);
    auto& t = Conectar(6);
    // The terminal stops acknowledging, so the welcome stays pending and the queued text is held
    // behind it.
    t.SetConfirmarComandos(false);
    ASSERT_TRUE(t.EsperarRecebidos(1));
    TerminalSimulator::Processar(300);
    // After 300 ms only the welcome has arrived; the text still waits behind the missing
    // acknowledgement.
    EXPECT_EQ(Codigos(t), std::vector<std::uint16_t>{TMTerPMTG::kBoasVindas});
    EXPECT_TRUE(mter->Conexoes().GetConexao(IP(6))->EsperandoResposta());

    t.EnviarTeclas("7");  // a key frame while the welcome awaits its acknowledgement
    ASSERT_TRUE(t.EsperarTexto("A"));
    EXPECT_EQ(t.Recebidos()[1].codigo, TMTerPMTG::kEnviarTexto);
    ASSERT_EQ(dados.size(), 1u);
    // The key reached the receive handler as data, tagged with the terminal's IP.
    EXPECT_EQ(dados[0], (std::pair<std::string, Bytes>{IP(6), "7"}));

    // The text now awaits its own acknowledgement; an acknowledgement frame lets the echo go.
    TerminalSimulator::Processar(200);
    EXPECT_EQ(t.Recebidos().size(), 2u);
    // Sent by hand, since this terminal was set not to acknowledge; once it arrives, the echo of 7
    // follows the A.
    t.EnviarBruto(TMTerPMTG::Quadro(52));
    ASSERT_TRUE(t.EsperarTexto("A7"));
}

TEST_F(MTerServidorTest, EchoFollowsTheModeAndWhatTheHandlerChanges) {
    struct Caso {
        const char* nome;
        TMTerEchoMode propriedade;
        std::optional<TMTerEchoMode> doHandler;
        // Line 1 after the keys "12", a backspace and "3". A password echo masks every byte received,
        // the backspace too.
        std::string tela;
        std::string linhaModo;
    };
    const std::vector<Caso> casos = {
        {"normal", TMTerEchoMode::mdeNormal, std::nullopt, "13", "    EchoMode: mdeNormal"},
        {"password", TMTerEchoMode::mdePassword, std::nullopt, "****", "    EchoMode: mdePassword"},
        {"none", TMTerEchoMode::mdeNone, std::nullopt, "", "    EchoMode: mdeNone"},
        {"handlerSilences", TMTerEchoMode::mdeNormal, TMTerEchoMode::mdeNone, "", "    EchoMode: mdeNone"},
        {"handlerHides", TMTerEchoMode::mdeNormal, TMTerEchoMode::mdePassword, "****",
         "    EchoMode: mdePassword"},
    };
    int n = 10;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Restarting the fixture gives each case a fresh server and empty records, since all cases
        // share one test.
        TearDown();
        SetUp();
        mter->SetEchoMode(c.propriedade);
        // The hook captures the case by reference; the next SetUp clears it before the loop moves
        // on.
        aoReceber = [&](const std::string&, const Bytes&, TMTerEchoMode& modo) {
            if (c.doHandler) modo = *c.doHandler;
        };
        Ativar(TMTerModelo::mtrPMTG);
        auto& t = Conectar(n++);
        ASSERT_TRUE(t.EsperarRecebidos(1));
        t.EnviarTeclas("12\b");
        // The keys go in two sends, each awaited, so the server sees two receipts: "12\b" and then
        // "3".
        ASSERT_TRUE(TerminalSimulator::Esperar([&] { return dados.size() == 1; }));
        t.EnviarTeclas("3");
        ASSERT_TRUE(TerminalSimulator::Esperar([&] { return dados.size() == 2; }));
        TerminalSimulator::Processar(150);
        // Normal echo applies the backspace, so "12", backspace, "3" leaves "13" plus 18 spaces;
        // password echo shows one star per byte, four in all.
        const std::string esperada = c.tela + std::string(20 - c.tela.size(), ' ');
        EXPECT_TRUE(TerminalSimulator::Esperar([&] { return t.Linha(1) == esperada; })) << t.Linha(1);
        EXPECT_NE(std::find(linhasLog.begin(), linhasLog.end(), c.linhaModo), linhasLog.end());
        EXPECT_NE(std::find(linhasLog.begin(), linhasLog.end(), "  OnRecebeDados"), linhasLog.end());
        EXPECT_EQ(mter->EchoMode(), c.propriedade);  // the handler changes only its argument
    }
}

TEST_F(MTerServidorTest, Vt100ClearAndTextGoOutInOneRunOfTheQueue) {
    Ativar(TMTerModelo::mtrVT100);
    auto& t = Conectar(20, Modelo::VT100);
    auto& c = *mter->Conexoes().GetConexao(IP(20));
    // The queue is emptied so that the count below holds only the two new commands.
    c.Comandos().Clear();
    mter->EnviarTexto(IP(20), "lixo");
    ASSERT_TRUE(t.EsperarTexto("lixo"));
    mter->LimparDisplay(IP(20));
    mter->EnviarTexto(IP(20), "Item: ");
    ASSERT_EQ(c.Comandos().Count(), 2u);
    // A single call sends both commands, and EsperandoResposta stays false afterwards, so nothing
    // waits on the VT100.
    c.OnProcessarComandoDaFila();  // one run of the queue timer
    EXPECT_EQ(c.Comandos().Count(), 0u);
    EXPECT_FALSE(c.EsperandoResposta());
    ASSERT_TRUE(t.EsperarTexto("Item: "));
    EXPECT_EQ(t.Linha(1), "Item:               ");
    EXPECT_FALSE(c.TimerKeepAliveLigado());  // KeepAlive 0: no on-line checks
}

TEST_F(MTerServidorTest, Vt100KeepAliveReportsThatTheModelHasNoOnLineCheck) {
    // With keep-alive 1 the check comes within the 5 s wait below, and the VT100 model answers it
    // with a report instead of a query.
    mter->SetKeepAlive(1);
    Ativar(TMTerModelo::mtrVT100);
    auto& t = Conectar(21, Modelo::VT100);
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return !onlines.empty(); }, 5000));
    EXPECT_EQ(onlines[0].ip, IP(21));
    EXPECT_TRUE(onlines[0].conectado);
    // Single-byte text like every other text of the terminals (Windows-1252).
    EXPECT_EQ(onlines[0].texto, "Modelo: VT100 n\xE3o suporta verifica\xE7\xE3o Status OnLine");
    EXPECT_TRUE(t.Bruto().empty());  // nothing was sent for it
    // In the log, bytes above 127 appear as their decimal number in brackets: 0xE3 becomes [227]
    // and 0xE7 becomes [231].
    EXPECT_NE(LerLog().find("Terminal: 127.0.0.21 - RecebeOnLine: SIM - Modelo: VT100 n[227]o suporta "
                            "verifica[231][227]o Status OnLine\r\n"),
              std::string::npos);
}

TEST_F(MTerServidorTest, IdlePmtgTerminalGetsTheOnLineQueryAndItsAnswerOrSilenceIsReported) {
    mter->SetKeepAlive(1);
    // A 300 ms time-out makes the silent terminal's check fail well inside the 6 s wait.
    mter->SetTimeOut(300);
    Ativar(TMTerModelo::mtrPMTG);
    auto& responde = Conectar(30);
    auto& calado = Conectar(31);
    // This terminal does not answer the query, so it is reported off-line and its connection
    // closed, while the other reports "OnLine".
    calado.SetResponderOnLine(false);
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return onlines.size() >= 2; }, 6000));
    EXPECT_TRUE(responde.EsperarCodigo(TMTerPMTG::kVerificarOnLine));
    EXPECT_TRUE(calado.EsperarCodigo(TMTerPMTG::kVerificarOnLine));
    // Keyed by IP, since the two reports may come in either order.
    std::map<std::string, OnLine> porIP;
    for (const auto& o : onlines) porIP.emplace(o.ip, o);
    EXPECT_TRUE(porIP.at(IP(30)).conectado);
    EXPECT_EQ(porIP.at(IP(30)).texto, "OnLine");
    EXPECT_FALSE(porIP.at(IP(31)).conectado);
    EXPECT_FALSE(mter->Conexoes().GetConexao(IP(31))->Conectado());
    EXPECT_TRUE(mter->Conexoes().GetConexao(IP(30))->Conectado());
}

TEST_F(MTerServidorTest, VerificarOnlineForAnUnknownTerminalReportsOffLineAtOnce) {
    Ativar(TMTerModelo::mtrPMTG);
    // No connection exists for this address, so the off-line report is already recorded when
    // VerificarOnline returns.
    mter->VerificarOnline("10.9.9.9");
    ASSERT_EQ(onlines.size(), 1u);
    EXPECT_EQ(onlines[0].ip, "10.9.9.9");
    EXPECT_FALSE(onlines[0].conectado);
}

// ---- weights through the terminal's serial port

class MTerPesoTest : public MTerServidorTest {
protected:
    // Every weight test runs with a Toledo scale and an active PMTG server, so the tests only
    // connect terminals.
    void SetUp() override {
        MTerServidorTest::SetUp();
        bal.SetModelo(TBALModelo::balToledo);
        mter->SetBalanca(&bal);
        Ativar(TMTerModelo::mtrPMTG);
    }
    TBAL bal;
};

TEST_F(MTerPesoTest, AReplyInTwoPacketsGivesOneWeight) {
    mter->SetWaitInterval(300);  // the two packets come 30 ms apart: well inside one buffer wait
    auto& t = Conectar(40);
    // The simulated scale splits its reply into two packets, which the server must join into one
    // reading.
    t.SetBalanca({.resposta = "\x02"
                              "000350\x03",
                  .pacotes = 2,
                  .intervaloMs = 30});
    ASSERT_TRUE(t.EsperarRecebidos(1));
    mter->SolicitarPeso(IP(40), 1);
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return !pesos.empty(); }));
    TerminalSimulator::Processar(1200);  // past the time-out: nothing more comes
    ASSERT_EQ(pesos.size(), 1u);
    EXPECT_EQ(pesos[0].first, IP(40));
    // The digits 000350 give 0.35, which the log writes with a decimal comma and four places as
    // 0,3500.
    EXPECT_DOUBLE_EQ(pesos[0].second, 0.35);
    ASSERT_EQ(t.PedidosBalanca().size(), 1u);
    EXPECT_EQ(t.PedidosBalanca()[0], "\x05");  // the scale's own request reached serial port 1
    EXPECT_NE(LerLog().find("RecebePeso: 0,3500, Balan\xE7"
                            "a: Toledo"),
              std::string::npos);
}

TEST_F(MTerPesoTest, NoReplyGivesMinusNineAfterTheTimeOut) {
    auto& t = Conectar(41);
    // The scale stays silent, so only the time-out ends the request.
    t.SetBalanca({.responde = false, .resposta = {}});
    ASSERT_TRUE(t.EsperarRecebidos(1));
    mter->SolicitarPeso(IP(41), 1);
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return !pesos.empty(); }));
    // -9 is the weight reported when no reply comes in time.
    EXPECT_EQ(pesos[0], (std::pair<std::string, double>{IP(41), -9}));
    EXPECT_NE(LerLog().find("Terminal: 127.0.0.41 - RecebePeso: -9,0000"), std::string::npos);
}

TEST_F(MTerPesoTest, AReplyAfterTheTimeOutIsLoggedAndDroppedNotASecondWeight) {
    auto& t = Conectar(42);
    // The reply comes 2500 ms after the request, past the default time-out of 1000 that the log
    // header test below shows.
    t.SetBalanca({.resposta = "\x02"
                              "001250\x03",
                  .atrasoMs = 2500});
    ASSERT_TRUE(t.EsperarRecebidos(1));
    mter->SolicitarPeso(IP(42), 1);
    ASSERT_TRUE(TerminalSimulator::Esperar([&] {
        return LerLog().find(
                   "Terminal: 127.0.0.42 - Resposta de peso fora da espera descartada: [STX]001250[ETX]") !=
               std::string::npos;
    }));
    // A short wait lets any second report appear before the check.
    TerminalSimulator::Processar(200);
    // Only the time-out's -9 is reported, and the late bytes are not passed on as key data either.
    EXPECT_EQ(pesos, (std::vector<std::pair<std::string, double>>{{IP(42), -9}}));
    EXPECT_TRUE(dados.empty());
}

TEST_F(MTerPesoTest, RequestsWithoutScaleOrPortAreRefused) {
    ASSERT_TRUE(Conectar(43).EsperarRecebidos(1));
    try {
        // Port 0 is refused before the scale is checked; the second call, with no scale set, fails
        // with its own message.
        mter->SolicitarPeso(IP(43), 0);
        ADD_FAILURE();
    } catch (const MTerErro& e) {
        EXPECT_STREQ(e.what(), "Porta Serial [0] inválida.");
    }
    mter->SetBalanca(nullptr);
    try {
        mter->SolicitarPeso(IP(43), 1);
        ADD_FAILURE();
    } catch (const MTerErro& e) {
        EXPECT_STREQ(e.what(), "Componente MTer, não foi associado a um Componente BAL");
    }
    // Neither refusal left a command queued.
    EXPECT_EQ(mter->Conexoes().GetConexao(IP(43))->Comandos().Count(), 0u);
}

TEST_F(MTerServidorTest, AWeightReplyWithoutAssociatedScaleIsLoggedAndDropped) {
    Ativar(TMTerModelo::mtrPMTG);
    auto& t = Conectar(44);
    ASSERT_TRUE(t.EsperarRecebidos(1));
    // Serial data ending with the scale terminator, unasked.
    t.EnviarBruto(TMTerPMTG::Quadro(61, std::string("\0"
                                                    "\x02"
                                                    "000350\x03"
                                                    "\x08",
                                                    10)));
    ASSERT_TRUE(TerminalSimulator::Esperar([&] {
        return LerLog().find(
                   "Resposta de peso sem Balan\xE7"
                   "a associada descartada") != std::string::npos;
    }));
    // No weight was asked for, so the reply reaches neither the weight handler nor the data
    // handler.
    EXPECT_TRUE(pesos.empty());
    EXPECT_TRUE(dados.empty());
    t.EnviarTeclas("5");  // the terminal is still served
    ASSERT_TRUE(t.EsperarTexto("5"));
}

// ---- the beep's hold does not hold anybody else

TEST_F(MTerServidorTest, BeepHoldsItsTerminalWhileAnotherIsEchoedAtOnce) {
    Ativar(TMTerModelo::mtrPMTG);
    auto& a = Conectar(50);
    auto& b = Conectar(51);
    ASSERT_TRUE(a.EsperarRecebidos(1));
    ASSERT_TRUE(b.EsperarRecebidos(1));
    a.LimparRecebidos();
    // The hold counts from the beep's sending, which comes after this instant; a stop of the machine
    // before the terminal reads the beep cannot shorten a length measured from here.
    const auto pedido = TerminalSimulator::Clock::now();
    mter->Beep(IP(50), 0);  // 0 is 500 ms
    ASSERT_TRUE(a.EsperarRecebidos(1));
    ASSERT_TRUE(a.BeepLigado());
    b.EnviarTeclas("9");
    ASSERT_TRUE(b.EsperarTexto("9", 3000));
    const auto eco = TerminalSimulator::Clock::now();
    ASSERT_TRUE(a.EsperarRecebidos(2, 3000));
    const auto& ligou = a.Recebidos()[0];
    const auto& desligou = a.Recebidos()[1];
    EXPECT_EQ(ligou.codigo, TMTerPMTG::kBeep);
    EXPECT_EQ(desligou.codigo, TMTerPMTG::kBeep);
    // The beep-on frame and the all-zero beep-off frame share one code and differ only in their
    // data.
    EXPECT_EQ(ligou.dados, std::string("\x01\0\0\0", 4));
    EXPECT_EQ(desligou.dados, std::string(4, '\0'));
    // The off command comes at least the beep's 500 ms after the request.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(desligou.em - pedido).count(), 500);
    EXPECT_LT(eco, desligou.em);  // the other terminal was served during the hold
    EXPECT_NE(LerLog().find("Beep( 127.0.0.50, 500 )"), std::string::npos);
}

TEST_F(MTerServidorTest, AnUnacknowledgedBeepStillEndsAfterItsTime) {
    Ativar(TMTerModelo::mtrPMTG);
    auto& a = Conectar(52);
    ASSERT_TRUE(a.EsperarRecebidos(1));
    // Acknowledgements stop only after the welcome, so the beep is the first command left
    // unacknowledged.
    a.SetConfirmarComandos(false);
    a.LimparRecebidos();
    const auto pedido = TerminalSimulator::Clock::now();  // before the beep's sending, as above
    mter->Beep(IP(52), 300);
    // Both beep commands arrive without acknowledgements: the off command follows the 300 ms, not
    // a reply.
    ASSERT_TRUE(a.EsperarRecebidos(2, 5000));
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(a.Recebidos()[1].em - pedido).count(),
              300);
    EXPECT_FALSE(a.BeepLigado());
}

// ---- switching off, disconnects and take-over

TEST_F(MTerServidorTest, SwitchingOffReportsEachTerminalThenTheEndThenEachSocket) {
    Ativar(TMTerModelo::mtrPMTG);
    Conectar(60);
    Conectar(61);
    // Deactivating empties the connection list at once. The reports follow: -5 for each terminal,
    // -6 with an empty IP for the server's end, then -1 for each closed socket.
    mter->Desativar();
    EXPECT_FALSE(mter->Ativo());
    EXPECT_EQ(mter->Conexoes().Count(), 0u);
    // Waits for all five reports, then 100 ms more to see that no sixth arrives.
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return desconexoes.size() >= 5; }));
    TerminalSimulator::Processar(100);
    ASSERT_EQ(desconexoes.size(), 5u);
    const std::vector<std::pair<std::string, int>> ordem = {
        {IP(60), -5}, {IP(61), -5}, {"", -6}, {IP(60), -1}, {IP(61), -1}};
    for (std::size_t i = 0; i < ordem.size(); ++i) {
        EXPECT_EQ(desconexoes[i].ip, ordem[i].first) << i;
        EXPECT_EQ(desconexoes[i].erro, ordem[i].second) << i;
    }
    EXPECT_EQ(desconexoes[0].desc, "TTCPServer.Desativar");
    EXPECT_EQ(desconexoes[2].desc, "TTCPServer.Desativar");
    const std::string log = LerLog();
    EXPECT_NE(log.find("Terminal: 127.0.0.60 - Desconectou - -5-TTCPServer.Desativar"), std::string::npos);
    // The server-wide line has an empty IP, so its text starts right after the time prefix.
    EXPECT_NE(log.find(" -- -6-TTCPServer.Desativar\r\n"), std::string::npos);
    for (auto& t : terminais) EXPECT_TRUE(t->EsperarDesconexao());
}

TEST_F(MTerServidorTest, ATerminalThatClosesIsReportedAndItsConnectionRemoved) {
    Ativar(TMTerModelo::mtrPMTG);
    auto& t = Conectar(62);
    // Abortar drops the socket from the terminal's side; the server then reports -1 and removes
    // the connection.
    t.Abortar();
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return !desconexoes.empty(); }));
    EXPECT_EQ(desconexoes[0].ip, IP(62));
    EXPECT_EQ(desconexoes[0].erro, -1);
    EXPECT_EQ(mter->Conexoes().GetConexao(IP(62)), nullptr);
}

TEST_F(MTerServidorTest, AReconnectingTerminalKeepsTheConnectionItTookOver) {
    Ativar(TMTerModelo::mtrPMTG);
    auto& velho = Conectar(63);
    ASSERT_TRUE(velho.EsperarRecebidos(1));
    TMTerConexao* conexao = mter->Conexoes().GetConexao(IP(63));
    // The second connection from .63 arrives while the first socket is still open; the server
    // keeps the same connection object, and text sent later reaches the new terminal.
    auto& novo = Conectar(63);  // same IP, before the old socket's end was reported
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return conectados.size() == 2; }));
    EXPECT_EQ(mter->Conexoes().GetConexao(IP(63)), conexao);
    ASSERT_TRUE(velho.EsperarDesconexao());
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return !desconexoes.empty(); }));
    TerminalSimulator::Processar(100);
    EXPECT_EQ(mter->Conexoes().GetConexao(IP(63)), conexao);  // the old report left it alone
    mter->EnviarTexto(IP(63), "De volta");
    ASSERT_TRUE(novo.EsperarTexto("De volta"));
    // Each accepted socket logs "Conectou", so the take-over shows it twice.
    EXPECT_EQ(Contar(LerLog(), "Terminal: 127.0.0.63 - Conectou"), 2u);
}

TEST_F(MTerServidorTest, DesconectarClosesTheTerminalsSocket) {
    Ativar(TMTerModelo::mtrPMTG);
    auto& t = Conectar(64);
    // The IP is given with surrounding spaces, which are trimmed before the lookup.
    mter->Desconectar(" " + IP(64) + " ");
    ASSERT_TRUE(t.EsperarDesconexao());
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return mter->Conexoes().GetConexao(IP(64)) == nullptr; }));
}

// ---- operations and lookups

TEST_F(MTerServidorTest, OperationsFindTheTrimmedIpActOnNothingForABlankOneAndFailForAnUnknownOne) {
    Ativar(TMTerModelo::mtrPMTG);
    auto& t = Conectar(70);
    mter->EnviarTexto("  " + IP(70) + " ", "ok");
    ASSERT_TRUE(t.EsperarTexto("ok"));
    // A blank IP, whether empty or only spaces, is accepted and acts on nothing; an unknown one
    // throws below.
    for (const std::string branco : {"", "   "}) {
        EXPECT_NO_THROW(mter->EnviarTexto(branco, "x"));
        EXPECT_NO_THROW(mter->Beep(branco, 100));
    }
    try {
        mter->LimparDisplay("10.1.2.3");
        ADD_FAILURE();
    } catch (const MTerErro& e) {
        EXPECT_STREQ(e.what(), "Conexão ['10.1.2.3'] não encontrado");
    }
    // The failed lookup created no connection.
    EXPECT_EQ(mter->Conexoes().Count(), 1u);
}

TEST_F(MTerServidorTest, EnviarComandoSendsRawBytesOnlyWhileActive) {
    try {
        // Before Ativar, any raw send throws.
        mter->EnviarComando(IP(71), "x");
        ADD_FAILURE();
    } catch (const MTerErro& e) {
        EXPECT_STREQ(e.what(), "Componente MTer não está ATIVO");
    }
    Ativar(TMTerModelo::mtrVT100);
    auto& t = Conectar(71, Modelo::VT100);
    mter->EnviarComando(IP(71), "\x1b[HRaw");
    ASSERT_TRUE(t.EsperarTexto("Raw"));
    // CmdEnviado holds the bytes of the last raw command exactly as given.
    EXPECT_EQ(mter->CmdEnviado(), "\x1b[HRaw");
}

TEST_F(MTerServidorTest, ConnectionListRefusesASecondOfOneIp) {
    // A list built apart from the server's own, to check its rules directly.
    TMTerConexoes lista(mter.get());
    lista.New("10.0.0.1");
    try {
        lista.New("10.0.0.1");
        ADD_FAILURE();
    } catch (const MTerErro& e) {
        EXPECT_STREQ(e.what(), "Conexão com: 10.0.0.1 já existe");
    }
    // Looking up an empty IP gives null, and removing an unknown IP does nothing.
    EXPECT_EQ(lista.GetConexao(""), nullptr);
    EXPECT_NO_THROW(lista.Remove("10.9.9.9"));
    lista.Remove("10.0.0.1");
    EXPECT_EQ(lista.GetConexao("10.0.0.1"), nullptr);
}

// ---- the log file

TEST_F(MTerServidorTest, LogFileHoldsTheHeaderAndEveryLineInItsForm) {
    const QString antes = QDir::currentPath();
    QDir::setCurrent(dir.path());  // a relative name is taken from the current folder
    // A null shared_ptr with a deleter acts as a scope guard: the deleter runs when it is
    // destroyed, restoring the folder even if an assertion ends the test early.
    const std::shared_ptr<void> voltar(nullptr, [&](void*) { QDir::setCurrent(antes); });
    mter->SetArqLog("_MTer.log");
    mter->SetTerminador("#13");
    Ativar(TMTerModelo::mtrPMTG);
    auto& t = Conectar(80);
    ASSERT_TRUE(t.EsperarRecebidos(1));
    // The CR in the text appears in the log as [CR].
    mter->EnviarTexto(IP(80), "Qtd:\r");
    ASSERT_TRUE(t.EsperarTexto("Qtd:"));
    mter->EnviarParaSerial(IP(80), "\xC3\xA7", 1);  // raw bytes keep their own numbers
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return t.PedidosBalanca().size() == 1; }));
    TerminalSimulator::Processar(100);  // the acknowledgement is read on its own before the key
    t.EnviarTeclas("1");
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return !dados.empty(); }));
    // The next check goes unanswered, so the log gets the off-line line with an empty text.
    t.SetResponderOnLine(false);
    mter->VerificarOnline(IP(80));
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return !onlines.empty(); }));
    const std::string log = LerLog();
    const std::string hifens(80, '-');
    // The header is a timed line, then 80 dashes, then the ATIVAR line with model, port 0 as set,
    // terminator, time-out 1000 and no scale, then 80 dashes and a blank line.
    const std::regex cabecalho(
        " -- \\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3} -- \r\n" + hifens +
        "\r\nATIVAR - \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3} - Modelo: PMTG - Porta: "
        "0 - Terminador: #13 - Timeout: 1000 - Balan\xE7"
        "a: Nenhuma\r\n" +
        hifens + "\r\n\r\n");
    EXPECT_TRUE(std::regex_search(log, cabecalho)) << log.substr(0, 300);
    const std::regex prefixo("^ -- \\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3} -- ");
    // Some control bytes are logged by name, such as [ETX], [NUL] and [GS], and others by number,
    // such as [4].
    for (const std::string linha : {
             "Terminal: 127.0.0.80 - Conectou\r\n",
             "Terminal: 127.0.0.80 - TX -> 4 bytes -> [ETX][NUL][NUL][NUL]\r\n",
             "Terminal: 127.0.0.80 - RX <- 4 bytes -> [4][NUL][NUL][NUL]\r\n",
             "EnviarTexto( 127.0.0.80, \"Qtd:[CR]\" )\r\n",
             "EnviarParaSerial( 127.0.0.80, \"[195][167]\" )\r\n",
             "Terminal: 127.0.0.80 - RX <- 5 bytes -> [GS][NUL][SOH][NUL]1\r\n",
             "Terminal: 127.0.0.80 - RecebeResposta: 1 bytes -> 1\r\n",
             "VerificarOnline( 127.0.0.80 )\r\n",
             "Terminal: 127.0.0.80 - RecebeOnLine: N[195]O - \r\n",
         })
        EXPECT_NE(log.find(" -- " + linha), std::string::npos) << linha;
    // Every line starts with the time prefix.
    std::size_t inicio = 0;
    int linhas = 0;
    // The log is split at each "\r\n -- "; the next piece starts two bytes later at its own " --
    // ", so each piece must begin with the time prefix.
    while (inicio < log.size()) {
        const auto fim = log.find("\r\n -- ", inicio);
        const std::string linha =
            log.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio);
        EXPECT_TRUE(std::regex_search(linha, prefixo)) << linha;
        ++linhas;
        if (fim == std::string::npos) break;
        inicio = fim + 2;
    }
    EXPECT_GT(linhas, 8);
}

TEST_F(MTerServidorTest, OnLineSuccessLogsSimAndAHandledLineStaysOutOfTheFile) {
    Ativar(TMTerModelo::mtrPMTG);
    auto& t = Conectar(81);
    ASSERT_TRUE(t.EsperarRecebidos(1));
    // The new log handler marks any line with "Beep" as handled, which keeps it out of the file;
    // it also replaces the fixture's handler, so linhasLog records nothing more.
    mter->SetOnGravarLog(
        [](const std::string& l, bool& tratado) { tratado = l.find("Beep") != std::string::npos; });
    mter->Beep(IP(81), 10);
    mter->VerificarOnline(IP(81));
    ASSERT_TRUE(TerminalSimulator::Esperar([&] { return !onlines.empty(); }));
    const std::string log = LerLog();
    // An answered check logs SIM followed by the terminal's text.
    EXPECT_NE(log.find("Terminal: 127.0.0.81 - RecebeOnLine: SIM - OnLine\r\n"), std::string::npos);
    EXPECT_EQ(log.find("Beep("), std::string::npos);
}

}  // namespace
}  // namespace sc::testing
