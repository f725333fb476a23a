// The print thread of a server alone, for the restart tests: prints the sector tickets of the orders
// named on the command line through CUPS, as the item queue hands them over, and first whatever the
// last run left owed. Tells on standard output each job CUPS accepted ("ENVIADO <job id> <title>"), each
// job refused ("RECUSADO <printer>") and each end ("FIM <S|N> <title>"). SIGTERM stops it cleanly.
//   impressao_driver banco usuario senha host porta pasta contato_ms [pedido...]
#include <pthread.h>
#include <signal.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/AppPaths.h"
#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/TGlobal.h"
#include "db/Pool.h"
#include "orders/FilaImpressao.h"
#include "orders/TDM.h"
#include "printing/PrinterSystem.h"
#include "printing/TicketsPendentes.h"

namespace {

std::mutex g_saida;

void Dizer(const std::string& linha) {
    std::lock_guard lock(g_saida);
    std::fputs((linha + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// CUPS, telling the test what it does.
class Contando : public sc::PrinterSystem {
public:
    explicit Contando(std::shared_ptr<sc::PrinterSystem> cups) : cups_(std::move(cups)) {}
    std::vector<std::string> Printers() override { return cups_->Printers(); }
    std::string DefaultPrinter() override { return cups_->DefaultPrinter(); }
    void Submit(const sc::PrintJob& job) override { cups_->Submit(job); }
    std::shared_ptr<sc::PrintOutcome> Send(const sc::PrintJob& job) override {
        std::shared_ptr<sc::PrintOutcome> outcome;
        try {
            outcome = cups_->Send(job);
        } catch (const std::exception&) {
            Dizer("RECUSADO " + job.printer);
            throw;
        }
        Dizer("ENVIADO " + std::to_string(outcome->JobId()) + " " + job.title);
        Fim(outcome, job.title);
        return outcome;
    }
    std::shared_ptr<sc::PrintOutcome> Follow(int jobId, const std::string& printer) override {
        auto outcome = cups_->Follow(jobId, printer);
        Fim(outcome, "#" + std::to_string(jobId));
        return outcome;
    }
    int FindJob(const std::string& printer, const std::string& title, long long since) override {
        return cups_->FindJob(printer, title, since);
    }

private:
    static void Fim(const std::shared_ptr<sc::PrintOutcome>& outcome, const std::string& title) {
        outcome->OnDone([title](bool printed, const std::string&) {
            Dizer(std::string("FIM ") + (printed ? "S " : "N ") + title);
        });
    }
    std::shared_ptr<sc::PrinterSystem> cups_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 8) {
        std::fprintf(stderr, "uso: %s banco usuario senha host porta pasta contato_ms [pedido...]\n",
                     argv[0]);
        return 2;
    }
    // Every thread inherits the blocked signal; one waits for it (the database client would take it).
    sigset_t sinais;
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    sc::LogSink::Instance().SetEchoToStderr(false);
    sc::SettingsStore::Instance().Update([&](sc::Settings& s) {
        s.edt_banco = argv[1];
        s.edt_usuario = argv[2];
        s.edt_senha = argv[3];
        s.edt_host = argv[4];
        s.edt_porta = argv[5];
        s.edt_empresa = "1";
    });
    sc::SetExecutableDirForTests(argv[6]);
    sc::Dados().AbrirConexao(
        {.database = argv[1], .user = argv[2], .password = argv[3], .host = argv[4], .port = argv[5]});
    sc::TGlobal::GetInstance().CarregarParametrosSistema(1, 1);
    auto cups = std::make_shared<sc::CupsPrinterSystem>(
        sc::CupsPrinterSystem::Options{.server = "",
                                       .contactWait = std::chrono::milliseconds(std::atoi(argv[7])),
                                       .pollInterval = std::chrono::milliseconds(100)});
    sc::SetPrinterSystem(std::make_shared<Contando>(cups));
    sc::ReimpressaoSetor::Instance().SetIntervalos(std::chrono::milliseconds(500),
                                                   std::chrono::milliseconds(1000));

    sc::TDM dm;
    auto fila = std::make_unique<sc::FilaImpressao>([&](int pedido) { dm.ImprimirItensPedido(pedido); });
    for (int i = 8; i < argc; ++i) fila->Enfileirar(std::atoi(argv[i]), argv[i]);
    Dizer("PRONTO");

    std::thread([&] {
        int sinal = 0;
        sigwait(&sinais, &sinal);
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    }).detach();
    app.exec();

    fila.reset();
    sc::SetPrinterSystem(nullptr);
    cups.reset();
    sc::Dados().Fechar();
    sc::db::Pool::Instance().Clear();
    Dizer("FIM-DO-SERVIDOR");
    return 0;
}
