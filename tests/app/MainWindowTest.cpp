/*
 * Drives the main window through gtest with a fake REST server and a fake terminal window,
 * checking captions, button and label states, the log lines it writes and the settings it leaves
 * behind. One sample database is built per suite. Before each test the fixture builds a fresh
 * window over reset settings and a fresh log capture, with a temp directory standing as the
 * executable's folder, so Conf can write the Conf.ini the window reads when shown. Showing runs
 * the start-up sequence once per window. Other tests call timer handlers and menu actions directly
 * and wait with ProcessUntil for work posted to the main thread.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>
#include <thread>

#include "app/ConfigFiles.h"
#include "app/MemoLinhas.h"
#include "app/QtMessages.h"
#include "app/TFrmPrincipal.h"
#include "core/Version.h"
#include "core/TGlobal.h"
#include "support/AppTestSupport.h"
#include "support/TestDatabase.h"

namespace sc {
namespace {

using test::FakeRestServer;
using test::FakeTerminalWindow;

// Runs the main thread's posted work until `done` holds (lines from other threads, mirrored boxes).
template <typename Pred>
bool ProcessUntil(Pred done) {
    // Runs at most 100000 rounds, each handling pending events for up to 10 ms, so a condition
    // that never holds ends the wait instead of hanging; the last call of done gives the result
    // either way.
    for (int i = 0; i < 100000 && !done(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class MainWindow : public ::testing::Test {
protected:
    // Runs once for the whole suite, so every test's settings point at the same sample database
    // instead of building one per test.
    static void SetUpTestSuite() {
        test::App();
        test::TestDatabase::Options options;
        options.sample = true;
        // The sample option fills the database with data; the first-showing tests read the fantasy
        // name of company 1 from it.
        db_ = new test::TestDatabase(options);
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override {
        // The message service and the executable folder are set before the window exists, so
        // Conf.ini written by Conf is the file the window finds.
        messages_ = InstallQtMessageService();
        SetExecutableDirForTests(dir.Path());
        NewWindow();
    }
    // A fresh window over a fresh log and settings, as a new start would give.
    void NewWindow() {
        // The old window is destroyed before the log and settings it used are replaced. Only
        // rest's active flag is cleared, while teclado is rebuilt whole, so its failure fields
        // start empty.
        frm.reset();
        rest.active = false;
        teclado = FakeTerminalWindow();
        log.emplace();
        test::ResetSettings();
        db_->UseInSettings();
        // Company 1 gives the company lookup at first showing a valid number; one test overrides
        // it with text.
        SettingsStore::Instance().Update([](Settings& s) { s.edt_empresa = "1"; });
        frm = std::make_unique<TFrmPrincipal>();
        frm->SetRestServer(&rest);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: window, then log capture, then the executable folder and the
        // message service.
        frm.reset();
        log.reset();
        SetExecutableDirForTests({});
        SetMessageService(nullptr);
    }
    // Writes Conf.ini under its [CONFIGURACAO] section with CRLF line ends; each line passed in
    // must bring its own \r\n.
    void Conf(const std::string& lines) { test::WriteFile(dir / "Conf.ini", "[CONFIGURACAO]\r\n" + lines); }
    std::vector<std::string> Lines() const { return log->Lines(); }

    static test::TestDatabase* db_;
    std::shared_ptr<QtMessageService> messages_;
    test::TempDir dir;
    // Optional so NewWindow can swap in a new capture holding only the new window's lines.
    std::optional<test::LogCapture> log;
    FakeRestServer rest;
    FakeTerminalWindow teclado;
    std::unique_ptr<TFrmPrincipal> frm;
};

test::TestDatabase* MainWindow::db_ = nullptr;

TEST_F(MainWindow, CaptionsAndInitialStates) {
    EXPECT_EQ(frm->windowTitle(), QString("Servidor Comanda ") + Version());
    EXPECT_EQ(frm->GroupBox1->title(), "Base de dados KZ");
    EXPECT_EQ(frm->GroupBox2->title(), "Servidor REST");
    QStringList labels;
    for (const auto* l : frm->GroupBox1->findChildren<QLabel*>()) labels << l->text();
    for (const char* expected : {"Host", "Base", "Porta", "Usuario", "Senha", "Empresa",
                                 "Conferência:", "Observação:", "Impressora Padrão para Conferência"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_EQ(frm->BitBtn3->text(), "Conectar/Salvar");
    EXPECT_EQ(frm->Label1->text(), "ATIVO");
    // kLabel8Inicial is the address label's text before any REST start; a successful first showing
    // replaces it with an IP address.
    EXPECT_EQ(frm->Label8->text(), kLabel8Inicial);
    EXPECT_EQ(frm->ButtonStart->text(), "Iniciar");
    EXPECT_TRUE(frm->ButtonStart->isEnabled());
    EXPECT_EQ(frm->ButtonStop->text(), "Parar");
    EXPECT_FALSE(frm->ButtonStop->isEnabled());
    EXPECT_EQ(frm->ButtonOpenBrowser->text(), "Abrir Navegador");
    EXPECT_EQ(frm->CheckBox2->text(), "Inicializar com windows");
    EXPECT_FALSE(frm->CheckBox2->isChecked());
    EXPECT_EQ(frm->edt_senha->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(frm->edt_impressora->isReadOnly());
    EXPECT_FALSE(frm->edt_banco->isReadOnly());
    EXPECT_EQ(frm->log->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(frm->log->Texto().isEmpty());
    EXPECT_EQ(frm->TY->toolTip(), QString::fromUtf8("Servidor Força de Vendas KZ"));
    EXPECT_EQ(frm->TecladoGertec1->title(), "Teclado Gertec");
    QStringList items;
    for (const auto* a : frm->TecladoGertec1->actions()) items << a->text();
    EXPECT_EQ(items,
              (QStringList{QString::fromUtf8("Configuração"), "Reiniciar Servidor", "Iniciar Teclados"}));
    // Timer1 (5 s) stays idle until the terminals are started, while the item queue timer (1 s)
    // runs from construction.
    EXPECT_EQ(frm->Timer1->interval(), 5000);
    EXPECT_FALSE(frm->Timer1->isActive());
    EXPECT_EQ(frm->TmGravaItens->interval(), 1000);
    EXPECT_TRUE(frm->TmGravaItens->isActive());
    // The boxes are filled from the settings store, which UseInSettings pointed at the sample
    // database.
    EXPECT_EQ(frm->edt_banco->text(), QString::fromStdString(db_->Params().database))
        << "the boxes show the store";
}

TEST_F(MainWindow, StopAndStartFollowTheServer) {
    // The window is never shown here, so the server state and buttons are set by hand to what a
    // finished start-up leaves.
    rest.active = true;  // as the first showing leaves it
    frm->ButtonStart->setEnabled(false);
    frm->ButtonStop->setEnabled(true);

    frm->ButtonStop->click();
    EXPECT_FALSE(rest.active);
    EXPECT_EQ(frm->Label1->text(), "PARADO");
    EXPECT_TRUE(frm->ButtonStart->isEnabled());
    EXPECT_FALSE(frm->ButtonStop->isEnabled());
    EXPECT_EQ(frm->TY->toolTip(), "Servidor comandas PARADO.");

    frm->ButtonStart->click();
    EXPECT_TRUE(rest.active);
    EXPECT_EQ(frm->Label1->text(), "ATIVO");
    EXPECT_FALSE(frm->ButtonStart->isEnabled());
    EXPECT_TRUE(frm->ButtonStop->isEnabled());
    EXPECT_EQ(frm->TY->toolTip(), "Servidor comandas INICIALIZADO.");

    // A start that fails shows the error box and leaves buttons and label as they were.
    frm->ButtonStop->click();
    // startFailure stays set after this test, since NewWindow only clears rest's active flag.
    rest.startFailure = "Endereço em uso";
    frm->ButtonStart->click();
    // Without a display the error box ends in the log with the [erro] prefix.
    EXPECT_EQ(Lines().back(), "[erro] Endereço em uso");
    // Still PARADO from the stop just before, because the failed start changes nothing.
    EXPECT_EQ(frm->Label1->text(), "PARADO");
    EXPECT_TRUE(frm->ButtonStart->isEnabled());
    EXPECT_FALSE(frm->ButtonStop->isEnabled());
}

TEST_F(MainWindow, FirstShowingWithoutTheTerminalSwitch) {
    // None of these turns the terminals on: an empty file, a lowercase s, and N with an ORDEM
    // switch. Only an uppercase S does, as the next test shows.
    for (const char* line : {"", "INICIATECLADO=s\r\n", "INICIATECLADO=N\r\nORDEM=A\r\n"}) {
        SCOPED_TRACE(line);
        // A new window for each case, because the start-up sequence runs only on a window's first
        // showing.
        NewWindow();
        frm->SetTerminalWindow(&teclado);
        Conf(line);
        frm->show();
        EXPECT_EQ(Lines(), std::vector<std::string>{"Buscando dados da empresa ... "});
        EXPECT_TRUE(rest.active);
        EXPECT_FALSE(frm->ButtonStart->isEnabled());
        EXPECT_TRUE(frm->ButtonStop->isEnabled());
        EXPECT_EQ(frm->Label1->text(), "ATIVO");
        in_addr addr{};
        // inet_pton returns 1 only for a well-formed dotted IPv4 address, so Label8 must hold one.
        EXPECT_EQ(inet_pton(AF_INET, frm->Label8->text().toStdString().c_str(), &addr), 1);
        EXPECT_EQ(teclado.caption, "Ativar");
        EXPECT_FALSE(frm->Timer1->isActive());
        const auto s = SettingsStore::Instance().Snapshot();
        // Switches missing from Conf.ini take their defaults: N for the credit limit and Z for
        // ORDEM.
        EXPECT_EQ(s.LIMITECREDITO, "N");
        EXPECT_EQ(s.ORDEM, std::string(line).find("ORDEM=A") != std::string::npos ? "A" : "Z");
        EXPECT_EQ(TGlobal::GetInstance().Parametros()->EmpFantasia, "Sabor da Praça");
        frm->hide();
        frm->show();  // shown again: the sequence ran once
        EXPECT_EQ(Lines().size(), 1u);
    }
}

TEST_F(MainWindow, FirstShowingStartsTheTerminalsThenTheSalesFlow) {
    frm->SetTerminalWindow(&teclado);
    teclado.balanca = 0;
    // With INICIATECLADO=S the terminal server is switched on first, then the scale is set to 2
    // and the weight port to "1", and Timer1 is armed before the REST server starts.
    Conf("INICIATECLADO=S\r\nCANCELASETOR=S\r\n");
    frm->show();
    EXPECT_EQ(Lines(),
              (std::vector<std::string>{"Iniciando mini terminal...", "Buscando dados da empresa ... "}));
    EXPECT_EQ(teclado.caption, "Desativar");
    EXPECT_EQ(teclado.balanca, 2);
    EXPECT_EQ(teclado.serialPeso, "1");
    EXPECT_TRUE(frm->Timer1->isActive());
    EXPECT_TRUE(rest.active);
    EXPECT_EQ(SettingsStore::Instance().Snapshot().CANCELASETOR, "S");

    // Called directly instead of waiting 5 s. The tick loads the terminal list and starts the
    // sales flow once each, then disarms the timer.
    frm->Timer1Timer();
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "Iniciando mini terminal...", "Buscando dados da empresa ... ",
                           "Carregando terminais de mini terminal...",
                           "Terminais de mini terminal carregados com sucesso...",
                           "Iniciados Fluxo de Vendas...", "Fluxo de vendas Iniciados com sucesso..."}));
    EXPECT_EQ(teclado.cargas, 1);
    EXPECT_EQ(teclado.fluxos, 1);
    EXPECT_FALSE(frm->Timer1->isActive());
}

// A terminal server that cannot switch on stops the sequence before the switches are read and
// before the REST server starts. So LIMITECREDITO stays empty even though Conf.ini says S, and
// Label1 keeps its initial ATIVO.
TEST_F(MainWindow, ATerminalServerThatCannotStartEndsTheSequence) {
    frm->SetTerminalWindow(&teclado);
    teclado.switchFailure = "Endereço já em uso: porta 6550";
    teclado.balanca = 0;
    Conf("INICIATECLADO=S\r\nLIMITECREDITO=S\r\n");
    frm->show();
    EXPECT_EQ(Lines(), std::vector<std::string>{"[erro] Endereço já em uso: porta 6550"});
    EXPECT_FALSE(rest.active);
    EXPECT_TRUE(frm->ButtonStart->isEnabled());
    EXPECT_EQ(frm->Label1->text(), "ATIVO");
    EXPECT_EQ(frm->Label8->text(), kLabel8Inicial);
    EXPECT_EQ(teclado.balanca, 0);
    EXPECT_FALSE(frm->Timer1->isActive());
    EXPECT_EQ(SettingsStore::Instance().Snapshot().LIMITECREDITO, "") << "the switches stay empty";
}

// Here the switches are already read, so ORDEM=A is stored. The sequence stops at the REST start,
// before the company lookup, so no lookup line appears.
TEST_F(MainWindow, ARestServerThatCannotStartEndsTheSequence) {
    rest.startFailure = "Address already in use";
    Conf("ORDEM=A\r\n");
    frm->show();
    EXPECT_EQ(Lines(), std::vector<std::string>{"[erro] Address already in use"});
    EXPECT_TRUE(frm->ButtonStart->isEnabled());
    EXPECT_FALSE(frm->ButtonStop->isEnabled());
    EXPECT_EQ(frm->Label8->text(), kLabel8Inicial);
    EXPECT_EQ(SettingsStore::Instance().Snapshot().ORDEM, "A");
}

TEST_F(MainWindow, ACompanyBoxThatIsNoNumberFailsOnlyTheLastStep) {
    // A company box that is not a number fails only at the company lookup, after the REST server
    // has started and Label8 has been set.
    SettingsStore::Instance().Update([](Settings& s) { s.edt_empresa = "um"; });
    frm->show();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Buscando dados da empresa ... ",
                                                 "[erro] 'um' is not a valid integer value"}));
    EXPECT_TRUE(rest.active);
    EXPECT_NE(frm->Label8->text(), kLabel8Inicial);
}

TEST_F(MainWindow, WithoutTheTerminalWindowTheStartGoesOn) {
    // With no terminal window attached, INICIATECLADO=S is skipped with no error and no timer.
    Conf("INICIATECLADO=S\r\n");
    frm->show();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Buscando dados da empresa ... "}));
    EXPECT_TRUE(rest.active);
    EXPECT_FALSE(frm->Timer1->isActive());
}

TEST_F(MainWindow, ASalesFlowFailureKeepsTheTimerArmed) {
    frm->SetTerminalWindow(&teclado);
    teclado.flowFailure = "Conexão perdida";
    // The menu action arms Timer1 without showing the window.
    frm->IniciarTeclados1->trigger();
    ASSERT_TRUE(frm->Timer1->isActive());
    RunGuarded([&] { frm->Timer1Timer(); });  // as the timer runs it
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Carregando terminais de mini terminal...",
                                                 "[erro] Conexão perdida"}));
    // A tick that throws still leaves the timer armed.
    EXPECT_TRUE(frm->Timer1->isActive());
}

TEST_F(MainWindow, TerminalMenu) {
    frm->SetTerminalWindow(&teclado);
    teclado.caption = "Desativar";
    // Restarting switches the terminal server on only when its caption reads Ativar.
    frm->ReiniciarServidor1->trigger();
    EXPECT_EQ(teclado.caption, "Desativar") << "a running server is left alone";
    teclado.caption = "Ativar";
    frm->ReiniciarServidor1->trigger();
    EXPECT_EQ(teclado.caption, "Desativar");
    EXPECT_FALSE(frm->Timer1->isActive()) << "no reload of the terminal list";

    teclado.balanca = 5;
    frm->IniciarTeclados1->trigger();  // already running: only the scale, the port and the timer
    EXPECT_EQ(teclado.caption, "Desativar");
    EXPECT_EQ(teclado.balanca, 2);
    EXPECT_EQ(teclado.serialPeso, "1");
    EXPECT_TRUE(frm->Timer1->isActive());

    // The configuration item opens the terminal window modally once.
    frm->Configuracao1->trigger();
    EXPECT_EQ(teclado.modais, 1);
}

TEST_F(MainWindow, SaveWritesConfIniBesideTheExecutable) {
    frm->SetTerminalWindow(&teclado);
    // An edited box goes to the settings store at once, before any save.
    emit frm->edt_host->textEdited("servidor-bd");
    EXPECT_EQ(SettingsStore::Instance().Snapshot().edt_host, "servidor-bd");
    // Saving writes Conf.ini into the folder set as the executable's. INICIALIZAR is N because the
    // start-with-system box is unchecked.
    frm->BitBtn3->click();
    const auto conf = AbrirConf(dir.Path());
    EXPECT_EQ(conf.Value("CONFIGURACAO", "HOST"), "servidor-bd");
    EXPECT_EQ(conf.Value("CONFIGURACAO", "BANCO"), db_->Params().database);
    EXPECT_EQ(conf.Value("CONFIGURACAO", "INICIALIZAR"), "N");
    // No log line may contain the database password.
    for (const auto& line : Lines()) EXPECT_EQ(line.find(db_->Params().password), std::string::npos) << line;
}

TEST_F(MainWindow, BoxesFollowChangesFromOtherThreads) {
    std::thread([] { SettingsStore::Instance().EmpresaOrDefault(); }).join();  // not empty: stays
    std::thread([] {
        // A change made on another thread reaches the box only after the main thread handles the
        // posted update.
        SettingsStore::Instance().Update([](Settings& s) { s.edt_impressora = "Cozinha"; });
    }).join();
    EXPECT_TRUE(ProcessUntil([&] { return frm->edt_impressora->text() == "Cozinha"; }));
    EXPECT_EQ(frm->edt_empresa->text(), "1");
}

// 8 threads log 300 lines each, 2400 in all. The memo must match the log line for line, and each
// thread's numbers must appear in ascending order.
TEST_F(MainWindow, LogMemoTakesWholeLinesInOrderFromEightThreads) {
    constexpr int kThreads = 8, kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                LogMemo("thread " + std::to_string(t) + " linha " + std::to_string(i) + " fim");
        });
    for (auto& th : threads) th.join();
    ASSERT_TRUE(ProcessUntil([&] { return frm->log->Linhas() >= kThreads * kLines; }));

    const QStringList memo = frm->log->Texto().split('\n');
    ASSERT_EQ(memo.size(), kThreads * kLines);
    const auto sink = Lines();
    std::vector<int> next(kThreads, 0);
    for (int k = 0; k < memo.size(); ++k) {
        EXPECT_EQ(memo[k].toStdString(), sink[k]) << "the memo shows the log's order";
        int t = -1, i = -1;
        char tail[8] = {};
        // All three fields must parse, and %3s reads at most 3 characters into tail, so a torn or
        // merged line fails the count or the "fim" check.
        ASSERT_EQ(std::sscanf(memo[k].toStdString().c_str(), "thread %d linha %d %3s", &t, &i, tail), 3);
        EXPECT_STREQ(tail, "fim");
        // next holds each thread's expected number; after "thread 3 linha 0 fim" the next thread 3
        // line must be linha 1.
        EXPECT_EQ(i, next[t]++);
    }
}

// Two threads log more than the memo keeps, in one burst: it ends with exactly the log's latest lines.
TEST_F(MainWindow, LogMemoKeepsTheLogsLatestLinesAfterABurstPastItsBound) {
    // Each thread logs 700 lines past the bound, so together they send 2 × (kMaxLines + 700) + 1
    // lines counting the last, more than the memo or the log keeps.
    constexpr int kPorThread = static_cast<int>(LogSink::kMaxLines) + 700;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kPorThread; ++i) LogMemo("t" + std::to_string(t) + " " + std::to_string(i));
        });
    for (auto& th : threads) th.join();
    // Logged after both threads have joined, so once the memo ends with it, the whole burst has
    // been handled.
    LogMemo("ultima");
    ASSERT_TRUE(ProcessUntil([&] { return frm->log->Texto().endsWith("ultima"); }));

    const QStringList memo = frm->log->Texto().split('\n');
    const auto sink = Lines();
    ASSERT_EQ(static_cast<std::size_t>(memo.size()), LogSink::kMaxLines);
    ASSERT_EQ(sink.size(), LogSink::kMaxLines);
    for (int k = 0; k < memo.size(); ++k) ASSERT_EQ(memo[k].toStdString(), sink[static_cast<std::size_t>(k)]);
    EXPECT_EQ(frm->log->Linhas(), static_cast<int>(LogSink::kMaxLines));
}

TEST_F(MainWindow, ItemQueueTimerWithoutThePollSaysSoOnce) {
    // Without a poll the item queue tick logs its notice on the first call only. Once a poll is
    // set, each tick calls it.
    frm->TmGravaItensTimer();
    frm->TmGravaItensTimer();
    EXPECT_EQ(Lines(), std::vector<std::string>{"Fila de itens não disponível nesta versão."});
    int polls = 0;
    frm->SetItemQueuePoll([&] { ++polls; });
    frm->TmGravaItensTimer();
    EXPECT_EQ(polls, 1);

    // Switching the timer off from another thread takes effect only when the main thread handles
    // the posted work.
    std::thread([&] { frm->SwitchTmGravaItens(false); }).join();
    EXPECT_TRUE(ProcessUntil([&] { return !frm->TmGravaItens->isActive(); }));
}

TEST(GetIP, GivesADottedIPv4Address) {
    in_addr addr{};
    // Static, so it needs no window.
    const auto ip = TFrmPrincipal::GetIP();
    EXPECT_EQ(inet_pton(AF_INET, ip.c_str(), &addr), 1) << ip;
}

}  // namespace
}  // namespace sc
