// Sector tickets across a restart of the server, and printers that take their time, through real CUPS
// queues. The server is a child process (the print thread alone, as the item queue runs it) that the
// tests stop cleanly (SIGTERM) or kill (SIGKILL) and start again: what it owed prints exactly once,
// with no new item, and a job CUPS had when it stopped is neither lost nor printed twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "CupsApoio.h"
#include "PrintDb.h"
#include "PrintSupport.h"
#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "db/Pool.h"
#include "orders/FilaImpressao.h"
#include "orders/TDM.h"
#include "printing/GeradorRelatorio.h"
#include "printing/PrinterSystem.h"
#include "printing/TicketsDevidos.h"
#include "printing/TicketsPendentes.h"
#include "support/EventServer.h"

namespace sc {
namespace {

using namespace std::chrono_literals;
using testing::ActiveJobs;
using testing::CompletedJobs;
using testing::Esperar;
using testing::ImpressoraDeRede;
using testing::Tool;

// The server's print thread in a child process; its output lines are gathered as they come.
class Servidor {
public:
    Servidor(const db::ConnectionParams& p, const std::string& pasta, std::vector<int> pedidos) {
        int tubo[2];
        if (pipe(tubo) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> args = {
            SC_IMPRESSAO_DRIVER, p.database, p.user, p.password, p.host, p.port, pasta, "3000"};
        for (int pedido : pedidos) args.push_back(std::to_string(pedido));
        pid_ = fork();
        if (pid_ == 0) {
            dup2(tubo[1], STDOUT_FILENO);
            close(tubo[0]);
            close(tubo[1]);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(SC_IMPRESSAO_DRIVER, argv.data());
            _exit(127);
        }
        close(tubo[1]);
        leitor_ = std::thread([this, fd = tubo[0]] {
            FILE* in = fdopen(fd, "r");
            char linha[512];
            while (fgets(linha, sizeof linha, in)) {
                std::string l = linha;
                if (!l.empty() && l.back() == '\n') l.pop_back();
                std::lock_guard lock(mutex_);
                linhas_.push_back(l);
            }
            fclose(in);
        });
    }
    ~Servidor() {
        if (pid_ > 0) Parar(SIGKILL);
    }
    int Contar(const std::string& inicio) {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count_if(linhas_.begin(), linhas_.end(),
                                              [&](const auto& l) { return l.rfind(inicio, 0) == 0; }));
    }
    // Stops the process with `sinal` and waits for it; its wait status. A server still running a minute
    // after the signal is a failure of its own, and is killed so the test can end.
    int Parar(int sinal) {
        kill(pid_, sinal);
        int status = 0;
        const auto limite = std::chrono::steady_clock::now() + 60s;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > limite) {
                ADD_FAILURE() << "the server did not stop within 60 s of signal " << sinal;
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        pid_ = -1;
        leitor_.join();
        return status;
    }

private:
    pid_t pid_ = -1;
    std::thread leitor_;
    std::mutex mutex_;
    std::vector<std::string> linhas_;
};

class CupsReinicio : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::SchedulerRunning())
            GTEST_SKIP() << "CUPS scheduler not running (tools/test.sh starts it)";
        const QString pid = QString::number(QCoreApplication::applicationPid());
        cozinha_ = "SC-R-COZINHA-" + pid;
        bar_ = "SC-R-BAR-" + pid;
        for (const QString& q : {cozinha_, bar_})
            ASSERT_EQ(
                Tool("lpadmin",
                     {"-p", q, "-E", "-v", "cups-pdf:/", "-m", "lsb/usr/cups-pdf/CUPS-PDF_noopt.ppd", "-o",
                      "pdftops-renderer-default=pdftocairo", "-o", "printer-error-policy=stop-printer"}),
                0);
        env_ = std::make_unique<testing::PrintDb>();
        env_->StoreShippedTemplate(1, "setor-item");
        env_->StoreShippedTemplate(2, "setor-agrupado");
        env_->StoreShippedTemplate(3, "fechamento");
        env_->Exec("update TB_IMPRESSORA set IMP_CAMINHO = '" + cozinha_.toStdString() +
                   "' where IMP_ID = 1");
        env_->Exec("update TB_IMPRESSORA set IMP_CAMINHO = '" + bar_.toStdString() + "' where IMP_ID = 2");
        LogSink::Instance().SetEchoToStderr(false);
        LogSink::Instance().Clear();
        base_ = static_cast<int>(QCoreApplication::applicationPid() % 1000000) * 10;
    }
    void TearDown() override {
        fila_.reset();
        cups_.reset();
        SetPrinterSystem(nullptr);
        SetEsperaDoPedido(20s);
        ReimpressaoSetor::Instance().SetIntervalos(ReimpressaoSetor::kPrimeira, ReimpressaoSetor::kSeguintes);
        LogSink::Instance().SetEchoToStderr(true);
        env_.reset();
        for (const QString& q : {cozinha_, bar_})
            if (!q.isEmpty()) Tool("lpadmin", {"-x", q});
        impressora_.reset();
    }

    void Pedido(int pedido, std::vector<std::pair<int, int>> itens) { env_->PedidoAberto(pedido, itens); }
    std::string Impresso(int pedido, int seq) { return env_->Impresso(pedido, seq); }
    // The embedded engine opens a database for one process at a time: the server gets it alone.
    std::unique_ptr<Servidor> Iniciar(std::vector<int> pedidos) {
        Dados().Fechar();
        db::Pool::Instance().Clear();
        return std::make_unique<Servidor>(env_->Db().Params(), env_->ExeDir().string(), std::move(pedidos));
    }
    void Dispositivo(const QString& queue, const QString& uri) {
        ASSERT_EQ(Tool("lpadmin", {"-p", queue, "-v", uri}), 0);
    }
    void FilaNoProcesso(std::chrono::milliseconds contato) {
        cups_ = std::make_shared<CupsPrinterSystem>(
            CupsPrinterSystem::Options{.server = "", .contactWait = contato, .pollInterval = 100ms});
        SetPrinterSystem(cups_);
        fila_ = std::make_unique<FilaImpressao>([this](int pedido) { dm_.ImprimirItensPedido(pedido); });
    }

    static std::string TituloItem(int pedido, int item) {
        return "Pedido por item " + std::to_string(pedido) + "/" + std::to_string(item);
    }
    static std::string TituloBar(int pedido) { return "Pedido por setor " + std::to_string(pedido) + "/2"; }

    QString cozinha_, bar_;
    std::unique_ptr<testing::PrintDb> env_;
    std::unique_ptr<ImpressoraDeRede> impressora_;
    std::shared_ptr<CupsPrinterSystem> cups_;
    std::unique_ptr<FilaImpressao> fila_;
    TDM dm_;
    int base_ = 0;
};

struct Parada {
    const char* name;
    int sinal;
};

void PrintTo(const Parada& p, std::ostream* os) {
    *os << p.name;
}

class CupsReinicioParadas : public CupsReinicio, public ::testing::WithParamInterface<Parada> {};

INSTANTIATE_TEST_SUITE_P(Paradas, CupsReinicioParadas,
                         ::testing::Values(Parada{"clean_stop", SIGTERM}, Parada{"killed", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

// Tickets waiting on a stopped kitchen queue when the server stops; the server starts again, then the
// queue: every waiting ticket comes out once, with no new item. An order owed since lunch and items
// another program left unprinted are not printed.
TEST_P(CupsReinicioParadas, TicketsWaitingOnAStoppedQueuePrintOnceAfterTheRestartWithNoNewItem) {
    const int a = base_ + 1, b = base_ + 2, almoco = base_ + 3, outro = base_ + 4;
    Pedido(a, {{1, 1}, {2, 2}});  // X-Burguer (kitchen), Suco (bar)
    Pedido(b, {{1, 4}});          // Feijão (kitchen)
    Pedido(almoco, {{1, 1}});
    Pedido(outro, {{1, 1}});
    ASSERT_EQ(Tool("cupsdisable", {cozinha_}), 0);

    auto servidor = Iniciar({a, b});
    ASSERT_TRUE(Esperar([&] {
        return servidor->Contar("RECUSADO " + cozinha_.toStdString()) >= 2 &&
               CompletedJobs(bar_).count(TituloBar(a));
    }));
    const int status = servidor->Parar(GetParam().sinal);
    if (GetParam().sinal == SIGKILL)
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
    else
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The lunch's order, owed since three hours ago.
    {
        const auto antes = TicketsDevidos::Agora() - 3 * 3600;
        std::ofstream devidos(env_->ExeDir() / TicketsDevidos::kArquivo, std::ios::app);
        devidos << "pedido\t" << almoco << '\t' << antes << '\t' << antes << "\t0\n";
    }

    servidor = Iniciar({});
    std::this_thread::sleep_for(1500ms);  // a few refused retries on the stopped queue
    EXPECT_TRUE(CompletedJobs(cozinha_).empty());
    ASSERT_EQ(Tool("cupsenable", {cozinha_}), 0);
    ASSERT_TRUE(Esperar([&] {
        const auto feitos = CompletedJobs(cozinha_);
        return feitos.count(TituloItem(a, 1)) && feitos.count(TituloItem(b, 1));
    }));
    std::this_thread::sleep_for(3s);  // some retry periods more: nothing comes out twice
    ASSERT_TRUE(WIFEXITED(servidor->Parar(SIGTERM)));

    EXPECT_EQ(CompletedJobs(cozinha_),
              (std::map<std::string, int>{{TituloItem(a, 1), 1}, {TituloItem(b, 1), 1}}));
    EXPECT_EQ(CompletedJobs(bar_), (std::map<std::string, int>{{TituloBar(a), 1}}));
    EXPECT_EQ(ActiveJobs(cozinha_) + ActiveJobs(bar_), 0);
    EXPECT_EQ(Impresso(a, 1), "S");
    EXPECT_EQ(Impresso(a, 2), "S");
    EXPECT_EQ(Impresso(b, 1), "S");
    EXPECT_EQ(Impresso(almoco, 1), "N");
    EXPECT_EQ(Impresso(outro, 1), "N");
}

// Jobs CUPS accepted and had not finished (one at a slow printer, the others waiting behind it) when
// the server stopped: some end while no server runs, the others after the restart. Each ticket is
// printed once and its item marked.
TEST_P(CupsReinicioParadas, JobsInFlightOnASlowPrinterArePrintedOnceAcrossTheRestart) {
    impressora_ = std::make_unique<ImpressoraDeRede>(1500ms);
    Dispositivo(cozinha_, impressora_->Uri());
    std::vector<int> pedidos;
    for (int i = 0; i < 4; ++i) {
        pedidos.push_back(base_ + 5 + i);
        Pedido(pedidos.back(), {{1, i % 2 ? 4 : 1}});
    }

    auto servidor = Iniciar(pedidos);
    ASSERT_TRUE(Esperar([&] { return servidor->Contar("ENVIADO ") == 4; }));
    servidor->Parar(GetParam().sinal);
    EXPECT_LT(impressora_->Recebidos(), 4) << "the slow printer was not slow enough to leave jobs in flight";

    servidor = Iniciar({});
    ASSERT_TRUE(Esperar([&] { return CompletedJobs(cozinha_).size() == 4; }, 90s));
    ASSERT_TRUE(Esperar([&] { return servidor->Contar("FIM S #") + servidor->Contar("FIM S Pedido") >= 1; }));
    std::this_thread::sleep_for(4s);  // the restarted server's retries: nothing is sent again
    ASSERT_TRUE(WIFEXITED(servidor->Parar(SIGTERM)));

    EXPECT_EQ(impressora_->Recebidos(), 4);
    std::map<std::string, int> umaVez;
    for (int p : pedidos) umaVez[TituloItem(p, 1)] = 1;
    EXPECT_EQ(CompletedJobs(cozinha_), umaVez);
    for (int p : pedidos) EXPECT_EQ(Impresso(p, 1), "S") << p;
}

// A printer that needs much longer per job than the time allowed to reach it: it is printing, and the
// jobs behind it are moving, so each ticket is given the time it needs and prints once.
TEST_F(CupsReinicio, APrinterThatTakesLongPerJobPrintsEachTicketOnce) {
    const char* lenta = std::getenv("SC_SEGUNDOS_POR_TRABALHO");  // 40 for a printer as slow as some are
    impressora_ = std::make_unique<ImpressoraDeRede>(std::chrono::seconds(lenta ? std::atoi(lenta) : 8));
    Dispositivo(cozinha_, impressora_->Uri());
    const int a = base_ + 1, b = base_ + 2;
    Pedido(a, {{1, 1}});
    Pedido(b, {{1, 4}});
    FilaNoProcesso(3000ms);
    fila_->Enfileirar(a, std::to_string(a));
    fila_->Enfileirar(b, std::to_string(b));

    ASSERT_TRUE(Esperar([&] { return Impresso(a, 1) == "S" && Impresso(b, 1) == "S"; }, 300s));
    EXPECT_EQ(impressora_->Recebidos(), 2);
    EXPECT_EQ(CompletedJobs(cozinha_),
              (std::map<std::string, int>{{TituloItem(a, 1), 1}, {TituloItem(b, 1), 1}}));
    for (const auto& l : LogSink::Instance().Lines())
        EXPECT_EQ(l.rfind("Ticket não impresso", 0), std::string::npos) << l;
}

// Waiters retry their bill on a printer that takes jobs and never finishes them: each bill request
// answers its failure when its wait ends, and meanwhile every other request is answered.
TEST_F(CupsReinicio, BillRequestsOnAHangingPrinterHoldNoOtherRequest) {
    impressora_ = std::make_unique<ImpressoraDeRede>(-1ms);
    Dispositivo(cozinha_, impressora_->Uri());
    const int a = base_ + 1;
    Pedido(a, {{1, 1}});
    env_->Exec("update TB_PEDIDO_VENDA_ITEM set PEVI_IMPRESSO = 'S' where PEVI_PEDIDO_VENDA = " +
               std::to_string(a));
    SettingsStore::Instance().Update([&](Settings& s) {
        s.edt_relatorio = "3";
        s.edt_impressora = cozinha_.toStdString();
    });
    cups_ = std::make_shared<CupsPrinterSystem>(
        CupsPrinterSystem::Options{.server = "", .contactWait = 3000ms, .pollInterval = 100ms});
    SetPrinterSystem(cups_);
    SetEsperaDoPedido(4000ms);
    test::EventServer server;

    std::atomic<int> contas{0};
    std::vector<std::string> respostas(24);
    std::vector<std::thread> garcons;
    garcons.reserve(24);
    for (int i = 0; i < 24; ++i)
        garcons.emplace_back([&, i] {
            // Each waiter on a phone of its own, as in the dining room.
            test::HttpClient garcom(server.Port(), "127.0.0." + std::to_string(10 + i));
            const auto r = garcom.Get("/EncerrarComanda?id_comanda=12&pessoas=2");
            respostas[i] = std::to_string(r.status) + " " + r.body;
            ++contas;
        });
    int antesDaPrimeiraConta = 0, respondidas = 0, falhas = 0;
    test::HttpClient sonda(server.Port(), "127.0.0.2");
    while (contas < 24) {
        const auto r = sonda.Get("/ListarComandas");
        ++respondidas;
        if (r.status != 200) ++falhas;
        if (contas == 0) ++antesDaPrimeiraConta;
    }
    for (auto& g : garcons) g.join();

    EXPECT_EQ(falhas, 0);
    EXPECT_GE(antesDaPrimeiraConta, 10) << "other requests waited for the bills";
    for (const auto& r : respostas) {
        EXPECT_EQ(r.rfind("200 ", 0), 0u) << r;
        EXPECT_NE(r.find("Ticket não impresso: Conferência de mesa do pedido " + std::to_string(a)),
                  std::string::npos)
            << r;
    }
    // The job at the printer is left to it; none of the others is left to come out later.
    EXPECT_LE(ActiveJobs(cozinha_), 1);
    RecordProperty("respondidas", respondidas);
}

}  // namespace
}  // namespace sc
