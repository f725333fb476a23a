#include "app/Startup.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <string>
#include <thread>

#include "app/CommandLine.h"
#include "app/ConfigFiles.h"
#include "app/QtMessages.h"
#include "app/TDMBase.h"
#include "app/TFrmPrincipal.h"
#include "core/AppPaths.h"
#include "core/Dados.h"
#include "core/Log.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "core/Version.h"
#include "http/RestServer.h"
#include "orders/DWEvents.h"
#include "orders/TDM.h"

namespace sc {
namespace {

template <typename T>
std::unique_ptr<T> Make(const std::function<std::unique_ptr<T>()>& factory) {
    std::unique_ptr<T> object;
    if (factory) RunGuarded([&] { object = factory(); });
    return object;
}

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

// Waits for SIGTERM/SIGINT on a thread of its own (they are blocked in every other thread, the
// Firebird client's included) and asks the main thread to quit. A second signal ends at once.
class SignalWatcher {
public:
    explicit SignalWatcher(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
        thread_ = std::thread([this] { Loop(); });
    }
    ~SignalWatcher() {
        stopping_ = true;
        pthread_kill(thread_.native_handle(), SIGTERM);
        thread_.join();
    }

private:
    void Loop() {
        const sigset_t set = StopSignals();
        int received = 0;
        while (true) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) continue;
            if (stopping_) return;
            if (++received > 1) {
                LogMemo("Segundo sinal recebido: encerramento imediato.");
                std::_Exit(1);
            }
            onSignal_(sig);
        }
    }

    std::function<void(int)> onSignal_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

class ModuloDados : public AppObject {
public:
    ModuloDados() {
        const IniFile conf = AbrirConf(DataDir());
        auto read = [&](const char* key) { return conf.ReadString(kSecaoConfiguracao, key); };
        Dados().AbrirConexao(
            db::ConnectionParams{read("BANCO"), read("USUARIO"), read("SENHA"), read("HOST"), read("PORTA")});
    }
    ~ModuloDados() override { Dados().Fechar(); }
};

// The REST server serves the orders' event table.
class ServidorRest : public RestServerControl {
public:
    ServidorRest() { http::RESTServer().SetEvents(DWEvents()); }
    void Start() override {
        const std::string failure = http::RESTServer().Start();
        if (!failure.empty()) throw std::runtime_error(failure);
        LogMemo("Servidor HTTP pronto em 0.0.0.0:" + std::to_string(http::RESTServer().Port()));
    }
    void Stop() override { http::RESTServer().Stop(); }
    bool IsActive() const override { return http::RESTServer().IsActive(); }
};

}  // namespace

std::unique_ptr<AppObject> CriarModuloDados() {
    return std::make_unique<ModuloDados>();
}

std::unique_ptr<RestServerControl> CriarServidorRest() {
    return std::make_unique<ServidorRest>();
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowError(e.what());
    } catch (...) {
        ShowError("Erro desconhecido.");
    }
    return false;
}

Startup::Startup(AppFactories factories) : factories_(std::move(factories)) {}

Startup::~Startup() {
    Release();
}

void Startup::Create() {
    if (created_) return;
    created_ = true;

    // 1. The server module (its REST server is part of it).
    (void)DM();
    restServer_ = Make(factories_.restServer);

    // 2. The main window, the application's main form.
    frmPrincipal_ = std::make_unique<TFrmPrincipal>();
    frmPrincipal_->SetRestServer(restServer_.get());
    if (factories_.itemQueuePoll) frmPrincipal_->SetItemQueuePoll(factories_.itemQueuePoll);

    // 3. The terminal service, and the terminal window that configures it (its lists are filled
    // before Dados selects entries in them).
    terminalService_ = Make(factories_.terminalService);
    if (factories_.terminalWindow)
        RunGuarded([this] { frmTeclado_ = factories_.terminalWindow(terminalService_.get()); });
    frmPrincipal_->SetTerminalWindow(frmTeclado_.get());

    // 4. The component module.
    dmBase_ = std::make_unique<TDMBase>();

    // 5. The report module.
    dmGeradorRelatorios_ = Make(factories_.reportModule);

    // 6. The report picker.
    frmRelatorios_ = Make(factories_.reportPicker);
    frmPrincipal_->SetReportPicker(frmRelatorios_.get());

    // 7. The database module: Conf.ini into the boxes and the terminal window, then the shared
    // connection. A load that fails leaves the connection unopened.
    const bool loaded = RunGuarded([this] {
        CarregarConfiguracao(AbrirConf(DataDir()), SettingsStore::Instance(), frmTeclado_.get());
    });
    AvisosDeSeguranca(ExecutableDir());
    if (!factories_.databaseModule)
        LogMemo("Módulo de banco de dados não disponível nesta versão.");
    else if (loaded)
        dados_ = Make(factories_.databaseModule);

    // 8. The printer picker.
    frmImpressoras_ = Make(factories_.printerPicker);
    frmPrincipal_->SetPrinterPicker(frmImpressoras_.get());
}

void Startup::Release() {
    if (!created_) return;
    created_ = false;
    if (restServer_ && restServer_->IsActive()) RunGuarded([this] { restServer_->Stop(); });

    if (frmPrincipal_) frmPrincipal_->SetPrinterPicker(nullptr);
    frmImpressoras_.reset();
    dados_.reset();
    if (frmPrincipal_) frmPrincipal_->SetReportPicker(nullptr);
    frmRelatorios_.reset();
    dmGeradorRelatorios_.reset();
    dmBase_.reset();
    if (frmPrincipal_) frmPrincipal_->SetTerminalWindow(nullptr);
    frmTeclado_.reset();
    terminalService_.reset();
    frmPrincipal_.reset();
    restServer_.reset();
}

namespace {

// --help, --version and a refused line answer without starting anything; -1: go on and run.
int AnswerWithoutRunning(const CommandLine& line) {
    switch (line.action) {
        case CommandLine::Action::Help:
            std::fputs(CommandLineHelp().c_str(), stdout);
            return 0;
        case CommandLine::Action::Version:
            std::printf("ServidorComandaKZ %s\n", Version());
            return 0;
        case CommandLine::Action::Refuse:
            std::fprintf(stderr, "ServidorComandaKZ: %s (veja --help)\n", line.refusal.c_str());
            return 2;
        case CommandLine::Action::Run:
            break;
    }
    return -1;
}

// The terminal server writes _MTer.log in the current folder: it is the data folder too.
bool EnterDataDir() {
    std::error_code ec;
    std::filesystem::current_path(DataDir(), ec);
    if (!ec) return true;
    std::fprintf(stderr, "ServidorComandaKZ: pasta de dados %s inacessível: %s\n", DataDir().c_str(),
                 ec.message().c_str());
    return false;
}

}  // namespace

int RunServer(int argc, char** argv) {
    const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (const int answered = AnswerWithoutRunning(line); answered >= 0) return answered;
    if (!line.dataDir.empty()) SetDataDir(line.dataDir);
    if (!EnterDataDir()) return 1;
    if (line.httpPort >= 0) http::RESTServer().SetAddress("0.0.0.0", line.httpPort);
    LogSink::Instance().SetRepeatWindow(kRepeatWindow);
    LogMemo(std::string("Servidor Comanda ") + Version() + " (pasta de dados: " + DataDir().string() + ")");

    // Blocked before any thread exists, so every thread inherits the mask.
    const sigset_t stop = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    TApplication app(argc, argv);
    QApplication::setApplicationName("ServidorComandaKZ");
    QApplication::setApplicationVersion(Version());
    auto messages = InstallQtMessageService();

    SignalWatcher watcher([&app, messages](int sig) {
        LogMemo(std::string("Sinal recebido (") + (sig == SIGINT ? "SIGINT" : "SIGTERM") +
                "): encerrando o servidor.");
        messages->ShutDown();
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });

    int rc = 0;
    {
        Startup startup(DefaultFactories());
        startup.Create();
        startup.FrmPrincipal()->show();
        // With a display the operator starts the service again from the window; without one a
        // server that serves nothing must not look alive to systemd. The failure is already logged.
        const bool serving = startup.RestServer() && startup.RestServer()->IsActive();
        rc = serving || QtMessageService::HasDisplay() ? app.exec() : 1;
        messages->ShutDown();
        startup.Release();
    }
    SetMessageService(nullptr);
    return rc;
}

}  // namespace sc
