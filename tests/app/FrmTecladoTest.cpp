/*
 * Tests of the terminal-server window TFrmTeclado against simulated terminals over loopback TCP.
 * Each test builds a fresh window that logs into the temporary folder and listens on 127.0.0.1.
 * Ativar starts the server on a port the system picks, and Conectar attaches a PMTG simulator from
 * its own 127.0.0.n address and waits for its greeting. The tests cover the lists and spin boxes
 * of a new window, the on/off switch and settings applied live. They also cover console and weight
 * buttons aimed at ticked terminals, the Conf.ini round trip through the main window, the start-up
 * timer and the output memo's line cap.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <memory>

#include "app/ConfigFiles.h"
#include "app/MemoLinhas.h"
#include "app/QtMessages.h"
#include "app/TFrmPrincipal.h"
#include "app/TFrmTeclado.h"
#include "support/AppTestSupport.h"
#include "support/CapturedMessages.h"
#include "support/TerminalSimulator.h"

namespace sc {
namespace {

using Simulador = sc::testing::TerminalSimulator;

// Returns a combo box's items as standard strings so a whole list compares in one EXPECT_EQ.
std::vector<std::string> Itens(const QComboBox* lista) {
    std::vector<std::string> out;
    for (int i = 0; i < lista->count(); ++i) out.push_back(lista->itemText(i).toStdString());
    return out;
}

// Splitting on newline always yields at least one element, even for empty text, so back() has an
// element to return.
std::string UltimaLinha(const MemoLinhas* memo) {
    const auto linhas = memo->Texto().split('\n');
    return linhas.back().toStdString();
}

class FrmTeclado : public ::testing::Test {
protected:
    void SetUp() override {
        // Called before the window is made, since Qt widgets need an application object to exist
        // first.
        test::App();
        janela = std::make_unique<TFrmTeclado>();
        // Keeps the server's log file inside the temporary folder, so it goes away with the test.
        janela->MTer1->SetArqLog((dir / "_MTer.log").string());
        janela->MTer1->SetIP("127.0.0.1");
    }

    // The server on a free loopback port.
    void Ativar() {
        // Port 0, model index 3 (mtrPMTG, the model the simulators speak) and a 10 ms wait; the
        // port the system chose is then read back from the listening server.
        janela->edPorta->setText("0");
        janela->SetModeloIndex(3);
        janela->seWait->setValue(10);
        janela->ClickSwitch();
        porta = janela->MTer1->TCPServer().PortaEscutada();
        ASSERT_NE(porta, 0);
    }

    // Each simulator connects from its own 127.0.0.n address so the window lists it under a
    // distinct IP; terminais keeps it alive until the fixture ends, and the returned reference
    // stays valid because the vector holds pointers.
    Simulador& Conectar(int n) {
        auto t = std::make_unique<Simulador>(Simulador::Modelo::PMTG);
        t->SetIPLocal("127.0.0." + std::to_string(n));
        EXPECT_TRUE(t->Conectar("127.0.0.1", porta));
        // Waiting for the greeting makes sure the server has taken the connection before the test
        // goes on.
        EXPECT_TRUE(t->EsperarTexto("Seja bem vindo"));
        terminais.push_back(std::move(t));
        return *terminais.back();
    }

    test::TempDir dir;
    test::LogCapture log;
    std::unique_ptr<TFrmTeclado> janela;
    std::uint16_t porta = 0;
    std::vector<std::unique_ptr<Simulador>> terminais;
};

// A fresh window holds these lists, texts and spin-box ranges; its 33 scale entries run from
// balNenhum at 0 to balMarte at 32, with balToledo at index 2.
TEST_F(FrmTeclado, CreationFillsTheListsAndSetsTheInitialValues) {
    EXPECT_EQ(janela->windowTitle(), "Teclado Gertec");
    EXPECT_EQ(Itens(janela->cbModelo),
              (std::vector<std::string>{"mtrNenhum", "mtrVT100", "mtrStxEtx", "mtrPMTG", "mtrSB100"}));
    EXPECT_EQ(janela->ModeloIndex(), 0);
    const auto balancas = janela->BalancaEntries();
    ASSERT_EQ(balancas.size(), 33u);
    EXPECT_EQ(balancas[0], "balNenhum");
    EXPECT_EQ(balancas[2], "balToledo");
    EXPECT_EQ(balancas[20], "balToledo9091_8530_8540");
    EXPECT_EQ(balancas[32], "balMarte");
    EXPECT_EQ(Itens(janela->cbEchoMode), (std::vector<std::string>{"mdeNormal", "mdeNone", "mdePassword"}));
    EXPECT_EQ(janela->cbEchoMode->currentIndex(), 0);
    // Both combos share the same five terminator entries; the display's starts empty and the
    // scale's at ETX.
    const std::vector<std::string> terminadores{"", "#13 | CR", "#10 | LF", "#13,#10 | CR+LF", "#3 | ETX"};
    EXPECT_EQ(Itens(janela->edTerminador), terminadores);
    EXPECT_EQ(Itens(janela->edTerminadorBalanca), terminadores);
    EXPECT_EQ(janela->edTerminador->currentText(), "");
    EXPECT_EQ(janela->edTerminadorBalanca->currentText(), "#3 | ETX");
    EXPECT_EQ(janela->edPorta->text(), "6550");
    EXPECT_EQ(janela->SwitchCaption(), "Ativar");
    EXPECT_EQ(janela->mOutput->Texto(), "Output:");

    struct Spin {
        const char* nome;
        QSpinBox* box;
        int min, max, valor, passo;
    };
    const Spin spins[] = {
        {"seTimeout", janela->seTimeout, 1, 10000, 1000, 10},
        {"seWait", janela->seWait, 0, 5000, 200, 10},
        {"edSerialPeso", janela->edSerialPeso, 0, 4, 0, 1},
        {"edPosLinha", janela->edPosLinha, 0, 10, 1, 1},
        {"edPosColuna", janela->edPosColuna, 0, 300, 1, 1},
        {"edQtdPosicao", janela->edQtdPosicao, -20, 300, 0, 1},
        {"edDesLinha", janela->edDesLinha, -1, 10, 1, 1},
        {"edLimparLinha", janela->edLimparLinha, 1, 10, 1, 1},
        {"edSerial", janela->edSerial, 0, 4, 0, 1},
    };
    for (const auto& s : spins) {
        EXPECT_EQ(s.box->minimum(), s.min) << s.nome;
        EXPECT_EQ(s.box->maximum(), s.max) << s.nome;
        EXPECT_EQ(s.box->value(), s.valor) << s.nome;
        EXPECT_EQ(s.box->singleStep(), s.passo) << s.nome;
    }
    EXPECT_EQ(janela->edEnviarTexto->text(), "Texto para Enviar");
    EXPECT_EQ(janela->edEnviarSerial->text(), "Texto para Serial");
    EXPECT_EQ(janela->edEnviarParalela->text(), "Texto para Paralela");
    EXPECT_EQ(janela->pgConfigs->currentIndex(), 0);
    EXPECT_EQ(janela->PageControl2->tabText(0), "Comandos");
    EXPECT_EQ(janela->PageControl2->tabText(1), "Fluxo de Vendas");
    EXPECT_EQ(janela->btFluxoVendas->text(), "Iniciar Fluxo de Vendas");

    // The components' design-time settings.
    EXPECT_EQ(janela->MTer1->Port(), "6550");
    // At design time the echo mode is mdePassword while the combo shows mdeNormal; the switch test
    // below shows the combo's value wins once the server starts.
    EXPECT_EQ(janela->MTer1->EchoMode(), TMTerEchoMode::mdePassword);
    // The scale terminator starts as the single ETX byte, matching the combo's #3 | ETX entry.
    EXPECT_EQ(janela->MTer1->TerminadorBalancaAsc(), "\x03");
    EXPECT_EQ(janela->MTer1->Balanca(), janela->BAL1);
    EXPECT_EQ(janela->BAL1->Porta(), "USB");
    EXPECT_EQ(janela->BAL1->ArqLOG(), "_LogBal.txt");
    EXPECT_EQ(janela->BAL1->PosIni(), 1);
    EXPECT_EQ(janela->BAL1->PosFim(), 5);
    EXPECT_FALSE(janela->BAL1->Ativo());
}

// Clicking the switch copies model, timeout, wait and echo mode from the controls into MTer1,
// starts it and changes the caption to Desativar. The output line shows the port as typed, 0, and
// not the port the system chose. A second click stops the server and logs the matching line.
TEST_F(FrmTeclado, TheSwitchCopiesTheSettingsAndTurnsTheServerOnAndOff) {
    janela->SetModeloIndex(3);
    janela->edPorta->setText("0");
    janela->seTimeout->setValue(2500);
    janela->ClickSwitch();
    EXPECT_EQ(janela->SwitchCaption(), "Desativar");
    EXPECT_TRUE(janela->MTer1->Ativo());
    EXPECT_EQ(UltimaLinha(janela->mOutput), "Escutando porta: 0");
    EXPECT_EQ(janela->MTer1->Modelo(), TMTerModelo::mtrPMTG);
    EXPECT_EQ(janela->MTer1->TimeOut(), 2500);
    // seWait was not touched, so the 200 from creation is the value copied.
    EXPECT_EQ(janela->MTer1->WaitInterval(), 200);
    EXPECT_EQ(janela->MTer1->EchoMode(), TMTerEchoMode::mdeNormal) << "the list's, not the design-time one";
    janela->ClickSwitch();
    EXPECT_EQ(janela->SwitchCaption(), "Ativar");
    EXPECT_FALSE(janela->MTer1->Ativo());
    EXPECT_EQ(UltimaLinha(janela->mOutput), "Desativada porta: 0");
}

// A busy port, model index 0 and no selected entry (-1) each make ClickSwitch throw. Afterwards
// the caption, the server state and the output memo must all be as they were before the click.
TEST_F(FrmTeclado, ASwitchThatCannotStartLeavesItsCaptionAtAtivar) {
    QTcpServer ocupada;
    // Holding a loopback port open here makes that port busy when the switch tries it.
    ASSERT_TRUE(ocupada.listen(QHostAddress("127.0.0.1"), 0));
    struct Caso {
        const char* nome;
        int modelo;
        std::string porta;
        std::string erro;
    };
    const Caso casos[] = {
        {"PortInUse", 3, std::to_string(ocupada.serverPort()), "Não foi possível criar serviço na porta: "},
        {"NoModel", 0, "0", "Modelo ainda não foi definido"},
        {"NoEntrySelected", -1, "0", "Modelo ainda não foi definido"},
    };
    for (const auto& c : casos) {
        janela->SetModeloIndex(c.modelo);
        janela->edPorta->setText(QString::fromStdString(c.porta));
        try {
            janela->ClickSwitch();
            // Reached only if the click did not throw.
            ADD_FAILURE() << c.nome << ": started";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.erro), std::string::npos) << c.nome << ": " << e.what();
        }
        EXPECT_EQ(janela->SwitchCaption(), "Ativar") << c.nome;
        EXPECT_FALSE(janela->MTer1->Ativo()) << c.nome;
        EXPECT_EQ(janela->mOutput->Texto(), "Output:") << c.nome;
    }
}

// While the server runs, a change to a terminator, wait or echo control reaches MTer1 at once,
// without toggling the switch. Typed text such as #2 is read as a character code and becomes byte
// 2.
TEST_F(FrmTeclado, LiveSettingsReachTheRunningServerAtOnce) {
    Ativar();
    janela->edTerminador->setCurrentIndex(1);
    EXPECT_EQ(janela->MTer1->TerminadorAsc(), "\r");
    janela->edTerminadorBalanca->setCurrentIndex(3);
    EXPECT_EQ(janela->MTer1->TerminadorBalancaAsc(), "\r\n");
    janela->edTerminador->setEditText("#2");
    EXPECT_EQ(janela->MTer1->TerminadorAsc(), "\x02") << "a typed terminator";
    janela->seWait->setValue(50);
    EXPECT_EQ(janela->MTer1->WaitInterval(), 50);
    janela->cbEchoMode->setCurrentIndex(2);
    EXPECT_EQ(janela->MTer1->EchoMode(), TMTerEchoMode::mdePassword);
    EXPECT_TRUE(janela->MTer1->Ativo());
}

// AtualizarConexoes refreshes the connected list, which stays empty here; every console button
// then runs without showing a message box.
TEST_F(FrmTeclado, ConsoleButtonsWithoutTerminalsDoNothing) {
    Ativar();
    janela->AtualizarConexoes();
    test::CapturedMessages caixas;
    for (auto* b :
         {janela->btBackSpace, janela->btLimparDisplay, janela->btBeep, janela->btEnviarTexto,
          janela->btPosicionarCursor, janela->btDeslocarCursor, janela->btDeslocarLinha,
          janela->btLimparLinha, janela->btEnviarSerial, janela->btEnviarParalela, janela->btLimparLinha1})
        b->click();
    EXPECT_TRUE(caixas.Texts().empty());
    EXPECT_EQ(janela->clbConectados->count(), 0);
}

TEST_F(FrmTeclado, AConsoleButtonWithNoneTickedServesOnlyTheFirstTerminal) {
    Ativar();
    auto& a = Conectar(61);
    auto& b = Conectar(62);
    auto& c = Conectar(63);
    ASSERT_EQ(janela->clbConectados->count(), 3) << "each connection refreshes the list";
    janela->btLimparDisplay->click();
    EXPECT_TRUE(Simulador::Esperar([&] { return a.Linha(1).find("Seja bem vindo") == std::string::npos; }));
    EXPECT_EQ(janela->Selecionados(), std::vector<std::string>{"127.0.0.61"});
    Simulador::Processar(100);
    EXPECT_NE(b.DisplayTexto().find("Seja bem vindo"), std::string::npos);
    EXPECT_NE(c.DisplayTexto().find("Seja bem vindo"), std::string::npos);

    // Ticked ones, in list order; edit-box texts go out as single-byte text.
    janela->SetSelecionado("127.0.0.61", false);
    janela->SetSelecionado("127.0.0.63", true);
    janela->edEnviarTexto->setText("Ação");
    janela->btEnviarTexto->click();
    // Ação arrives as single-byte Latin-1, with bytes E7 and E3 for ç and ã.
    EXPECT_TRUE(c.EsperarTexto("A\xE7\xE3o"));
    Simulador::Processar(100);
    // The 100 ms of processing give any stray send to a time to arrive before the check.
    EXPECT_EQ(a.DisplayTexto().find("A\xE7\xE3o"), std::string::npos);
}

// While no scale model is chosen, the weight button refuses with Selecione o Modelo, and that
// refusal also ticks the first terminal. With balToledo chosen and only b ticked, only b gets a
// request; with both ticked, each gets one more, so b ends with two.
TEST_F(FrmTeclado, TheWeightButtonWantsAModelAndAsksTheTickedTerminals) {
    Ativar();
    auto& a = Conectar(64);
    auto& b = Conectar(65);
    // Both simulated scales answer any weight request with the same reply.
    a.SetBalanca({.resposta = "\x02"
                              "01.000\x03"});
    b.SetBalanca({.resposta = "\x02"
                              "01.000\x03"});
    {
        test::CapturedMessages caixas;
        janela->btSolicitarPeso->click();
        EXPECT_EQ(caixas.Texts(), std::vector<std::string>{"Selecione o Modelo"});
    }
    janela->SetBalancaIndex(2);
    janela->SetSerialPesoText("1");
    janela->SetSelecionado("127.0.0.64", false);  // the refused click ticked the first one
    janela->SetSelecionado("127.0.0.65", true);
    janela->btSolicitarPeso->click();
    EXPECT_TRUE(Simulador::Esperar([&] { return b.PedidosBalanca().size() == 1; }));
    EXPECT_TRUE(a.PedidosBalanca().empty());
    janela->SetSelecionado("127.0.0.64", true);
    janela->btSolicitarPeso->click();
    EXPECT_TRUE(Simulador::Esperar([&] {
        return a.PedidosBalanca().size() == 1 && b.PedidosBalanca().size() == 2;
    })) << a.PedidosBalanca().size()
        << " " << b.PedidosBalanca().size();
}

// Tab 1 of PageControl2 hides the connected list, and going back to tab 0 shows it again.
TEST_F(FrmTeclado, TheConsoleListShowsOnlyOnTheConsoleTab) {
    EXPECT_FALSE(janela->clbConectados->isHidden());
    janela->PageControl2->setCurrentIndex(1);
    EXPECT_TRUE(janela->clbConectados->isHidden());
    janela->PageControl2->setCurrentIndex(0);
    EXPECT_FALSE(janela->clbConectados->isHidden());
}

// Destroying the window must close the listening socket, so a connect to the old port fails within
// 2 s.
TEST_F(FrmTeclado, ReleasingTheWindowSwitchesTheServerOff) {
    Ativar();
    janela.reset();
    QTcpSocket s;
    s.connectToHost("127.0.0.1", porta);
    EXPECT_FALSE(s.waitForConnected(2000));
}

// Loading Conf.ini sets the model, the scale (matched by name without case) and the serial into
// the window. After they change, the main window's BitBtn3 saves them. Only ModeloTeclado,
// ModeloBalanca and SerialBalanca change; INICIATECLADO, ORDEM and the other section come back as
// they were.
TEST_F(FrmTeclado, ConfIniKeysLoadIntoTheWindowAndGoBackWithoutTouchingOthers) {
    test::WriteFile(dir / "Conf.ini",
                    "[CONFIGURACAO]\r\nINICIATECLADO=S\r\nModeloTeclado=1\r\nModeloBalanca=BALURANO\r\n"
                    "SerialBalanca=3\r\nORDEM=A\r\n[OUTRA]\r\nCHAVE=C:\\Tarvelin\\x\r\n");
    CarregarConfiguracao(AbrirConf(dir.Path()), SettingsStore::Instance(), janela.get());
    EXPECT_EQ(janela->ModeloIndex(), 1);
    EXPECT_EQ(janela->cbBalanca->currentText(), "balUrano");
    EXPECT_EQ(janela->SerialText(), "3");

    janela->SetModeloIndex(4);
    janela->SetBalancaIndex(2);
    janela->edSerial->setValue(2);
    // The save writes into the executable folder, so that folder points at dir for the click and
    // is reset afterwards.
    SetExecutableDirForTests(dir.Path());
    {
        TFrmPrincipal frm;
        frm.SetTerminalWindow(janela.get());
        frm.BitBtn3->click();
        frm.SetTerminalWindow(nullptr);
    }
    SetExecutableDirForTests({});
    const auto conf = AbrirConf(dir.Path());
    EXPECT_EQ(conf.ReadString("CONFIGURACAO", "ModeloTeclado"), "4");
    EXPECT_EQ(conf.ReadString("CONFIGURACAO", "ModeloBalanca"), "balToledo");
    EXPECT_EQ(conf.ReadString("CONFIGURACAO", "SerialBalanca"), "2");
    EXPECT_EQ(conf.ReadString("CONFIGURACAO", "INICIATECLADO"), "S");
    EXPECT_EQ(conf.ReadString("CONFIGURACAO", "ORDEM"), "A");
    EXPECT_EQ(conf.ReadString("OUTRA", "CHAVE"), "C:\\Tarvelin\\x");
}

// The serial spin box holds 0 to 4, so a stored 7 shows as 4 and abc as 0. Unless the operator
// sets another value, the save writes the file's original text back; a value the operator chose
// replaces it.
TEST_F(FrmTeclado, ASerialPortTheBoxCannotHoldIsWrittenBackAsItWasUnlessTheOperatorChangedIt) {
    struct Caso {
        const char* nome;
        std::string arquivo;  // SerialBalanca in Conf.ini
        int caixa;            // the box after the load
        int escolhida;        // the operator's choice, -1: untouched
        std::string gravado;  // SerialBalanca after a save
    };
    const Caso casos[] = {
        {"InRangeUntouched", "3", 3, -1, "3"},
        {"AboveTheRangeUntouched", "7", 4, -1, "7"},
        {"NotANumberUntouched", "abc", 0, -1, "abc"},
        {"AboveTheRangeChanged", "7", 4, 2, "2"},
    };
    SetExecutableDirForTests(dir.Path());
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // A new window for each case, so one case's edits cannot reach the next.
        janela = std::make_unique<TFrmTeclado>();
        test::WriteFile(dir / "Conf.ini", "[CONFIGURACAO]\r\nSerialBalanca=" + c.arquivo + "\r\n");
        CarregarConfiguracao(AbrirConf(dir.Path()), SettingsStore::Instance(), janela.get());
        EXPECT_EQ(janela->edSerial->value(), c.caixa);
        EXPECT_EQ(janela->edSerial->minimum(), 0);
        EXPECT_EQ(janela->edSerial->maximum(), 4);
        if (c.escolhida >= 0) janela->edSerial->setValue(c.escolhida);
        TFrmPrincipal frm;
        frm.SetTerminalWindow(janela.get());
        frm.BitBtn3->click();
        frm.SetTerminalWindow(nullptr);
        EXPECT_EQ(AbrirConf(dir.Path()).ReadString("CONFIGURACAO", "SerialBalanca"), c.gravado);
    }
    SetExecutableDirForTests({});
}

// Start-up with INICIATECLADO "S": the terminal server starts with the main window, and the
// terminals connected by then are put at "Comanda: " by the 5 s timer.
TEST_F(FrmTeclado, StartUpStartsTheTerminalsAndTheirFlowFiveSecondsLater) {
    // Port 0, PMTG and a 10 ms wait are set before the main window is shown, because showing it
    // with INICIATECLADO=S starts the server with these values.
    janela->edPorta->setText("0");
    janela->SetModeloIndex(3);
    janela->seWait->setValue(10);
    test::WriteFile(dir / "Conf.ini", "[CONFIGURACAO]\r\nINICIATECLADO=S\r\n");
    SetExecutableDirForTests(dir.Path());
    auto messages = InstallQtMessageService();
    test::CapturedMessages caixas;  // the company parameters cannot load without a database
    {
        TFrmPrincipal frm;
        frm.SetTerminalWindow(janela.get());
        std::chrono::steady_clock::time_point disparou;
        // Records when Timer1 fires, to compare with the time it had left right after show.
        QObject::connect(frm.Timer1, &QTimer::timeout, [&] { disparou = std::chrono::steady_clock::now(); });
        const auto inicio = std::chrono::steady_clock::now();
        frm.show();
        // Measured from here, the timer owes at least what it had left: a timer that fires early (Qt's
        // default kind may, by 5%) would leave late terminals out of the start.
        const auto aposShow = std::chrono::steady_clock::now();
        const int restante = frm.Timer1->remainingTime();
        EXPECT_EQ(frm.Timer1->timerType(), Qt::PreciseTimer);
        EXPECT_EQ(janela->SwitchCaption(), "Desativar");
        // The server was started by show rather than by Ativar, so the port is read from it here.
        porta = janela->MTer1->TCPServer().PortaEscutada();
        auto& a = Conectar(66);
        auto& b = Conectar(67);
        EXPECT_TRUE(a.EsperarTexto("Comanda: ", 15000));
        EXPECT_TRUE(b.EsperarTexto("Comanda: ", 15000));
        // Measured from before show, the 5 s wait must be over; the upper bound is loose for slow
        // machines.
        const double segundos =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
        EXPECT_GT(segundos, 4.0);
        EXPECT_LT(segundos, 12.0);
        // After start-up the scale index is 2 and the weight serial is 1, though the test set
        // neither.
        EXPECT_EQ(janela->BalancaIndex(), 2);
        EXPECT_EQ(janela->edSerialPeso->value(), 1);
        EXPECT_FALSE(frm.Timer1->isActive());
        // remainingTime is in whole milliseconds, hence the 1 ms allowance.
        EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(disparou - aposShow).count(),
                  restante - 1)
            << "Timer1 fired before its 5000 ms";
        // Each start-up step must have logged its line; the lines may appear in any order.
        const auto linhas = log.Lines();
        for (const char* l : {"Iniciando mini terminal...", "Carregando terminais de mini terminal...",
                              "Terminais de mini terminal carregados com sucesso...",
                              "Iniciados Fluxo de Vendas...", "Fluxo de vendas Iniciados com sucesso..."})
            EXPECT_NE(std::find(linhas.begin(), linhas.end(), l), linhas.end()) << l;
        // The window is detached before frm is destroyed at the closing brace.
        frm.SetTerminalWindow(nullptr);
    }
    SetExecutableDirForTests({});
    SetMessageService(nullptr);
}

TEST_F(FrmTeclado, StartingTheFlowWithNoTerminalSaysSo) {
    test::CapturedMessages caixas;
    // With no server running, CarregarTerminais finds no terminal, and the flow button reports
    // that in a message box.
    janela->CarregarTerminais();
    janela->btFluxoVendas->click();
    EXPECT_EQ(caixas.Texts(), std::vector<std::string>{"Nenhum terminal disponível"});
}

// The flow's lines reach the memo in batches; the memo keeps the latest 20,000 lines, the newest last.
TEST_F(FrmTeclado, TheOutputMemoKeepsTheLatestTwentyThousandLines) {
    constexpr int kLinhas = 20000;
    // Sends 2,500 lines beyond the cap, so the oldest 2,500 must be dropped and the first kept
    // line is the one for 10.0.0.2500.
    constexpr int kEnviadas = kLinhas + 2500;
    auto eco = TMTerEchoMode::mdeNormal;
    for (int i = 0; i < kEnviadas; ++i) {
        // The IP text only has to make each line unique, so numbers past 255 are fine.
        janela->Fluxo().RecebeDados("10.0.0." + std::to_string(i), "1", eco);
        if (i % 5000 == 0) Simulador::Processar(80);  // a flush of the batch so far on the way
    }
    const std::string ultima = "IP: 10.0.0." + std::to_string(kEnviadas - 1) + " - Recebido: 1";
    // The memo fills in batches, so the test waits for the last line to arrive before counting.
    ASSERT_TRUE(Simulador::Esperar([&] { return UltimaLinha(janela->mOutput) == ultima; }));
    const QStringList linhas = janela->mOutput->Texto().split('\n');
    ASSERT_EQ(linhas.size(), kLinhas);
    EXPECT_EQ(linhas.front().toStdString(),
              "IP: 10.0.0." + std::to_string(kEnviadas - kLinhas) + " - Recebido: 1");
    // The memo's own line count must agree with the count from splitting its text.
    EXPECT_EQ(janela->mOutput->Linhas(), kLinhas);
}

}  // namespace
}  // namespace sc
