// Sector and closing tickets through real CUPS queues that fail in the ways a restaurant meets: a
// stopped queue, a queue that rejects jobs, a backend that fails after the queue accepted the job, a
// printer that never completes, the scheduler down. A failed ticket waits ("N"), is told once, holds
// no other printer's tickets, and comes out exactly once when the queue is back, with no new order.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <thread>

#include "CupsApoio.h"
#include "PrintDb.h"
#include "PrintSupport.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "orders/FilaImpressao.h"
#include "orders/TDM.h"
#include "printing/PrinterSystem.h"
#include "printing/TicketsPendentes.h"
#include "support/EventServer.h"

namespace sc {
namespace {

using namespace std::chrono_literals;
using sc::testing::Tool;
using Clock = std::chrono::steady_clock;

using sc::testing::Esperar;
using sc::testing::SchedulerRunning;
using sc::testing::ActiveJobs;
using sc::testing::CompletedJobs;

// A message service that would hold its caller for good: any box on a printing or request path
// would hang the test. Notices are recorded.
class BoxThatBlocks : public MessageService {
public:
    bool Show(MessageKind, const std::string&, bool answer) override {
        std::unique_lock lock(mutex_);
        ++shown_;
        released_.wait(lock, [this] { return release_; });
        return answer;
    }
    void Notice(const std::string& text) override {
        std::lock_guard lock(mutex_);
        notices_.push_back(text);
    }
    void Status(const std::string& text) override {
        std::lock_guard lock(mutex_);
        status_ = text;
        statuses_.push_back(text);
    }
    std::string CurrentStatus() {
        std::lock_guard lock(mutex_);
        return status_;
    }
    std::vector<std::string> Statuses() {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    void Release() {
        {
            std::lock_guard lock(mutex_);
            release_ = true;
        }
        released_.notify_all();
    }
    int Shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }
    std::vector<std::string> Notices() {
        std::lock_guard lock(mutex_);
        return notices_;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    int shown_ = 0;
    std::vector<std::string> notices_;
    std::string status_;
    std::vector<std::string> statuses_;
};

// The sample's kitchen (per item) and bar (grouped) printings on two CUPS queues of the PDF printer
// made for this test; orders whose ids are unique to this process, so the job titles are too.
class CupsFalhas : public ::testing::Test {
protected:
    void SetUp() override {
        if (!SchedulerRunning()) GTEST_SKIP() << "CUPS scheduler not running (tools/test.sh starts it)";
        const QString pid = QString::number(QCoreApplication::applicationPid());
        cozinha_ = "SC-COZINHA-" + pid;
        bar_ = "SC-BAR-" + pid;
        for (const QString& q : {cozinha_, bar_}) ASSERT_EQ(AddQueue(q), 0);
        env_ = std::make_unique<testing::PrintDb>();
        env_->StoreShippedTemplate(1, "setor-item");
        env_->StoreShippedTemplate(2, "setor-agrupado");
        env_->StoreShippedTemplate(3, "fechamento");
        env_->Exec("update TB_IMPRESSORA set IMP_CAMINHO = '" + cozinha_.toStdString() +
                   "' where IMP_ID = 1");
        env_->Exec("update TB_IMPRESSORA set IMP_CAMINHO = '" + bar_.toStdString() + "' where IMP_ID = 2");
        cups_ = std::make_shared<CupsPrinterSystem>(CupsPrinterSystem::Options{
            .server = "", .requestTimeoutMs = 10000, .contactWait = 4000ms, .pollInterval = 100ms});
        SetPrinterSystem(cups_);
        ReimpressaoSetor::Instance().SetIntervalos(1000ms, 1500ms);
        messages_ = std::make_shared<BoxThatBlocks>();
        SetMessageService(messages_);
        LogSink::Instance().SetEchoToStderr(false);
        LogSink::Instance().Clear();
        base_ = static_cast<int>(QCoreApplication::applicationPid() % 1000000) * 10;
    }
    void TearDown() override {
        fila_.reset();
        if (messages_) {
            messages_->Release();
            SetMessageService(nullptr);
        }
        LogSink::Instance().SetEchoToStderr(true);
        ReimpressaoSetor::Instance().SetIntervalos(ReimpressaoSetor::kPrimeira, ReimpressaoSetor::kSeguintes);
        env_.reset();
        cups_.reset();
        for (const QString& q : {cozinha_, bar_})
            if (!q.isEmpty()) Tool("lpadmin", {"-x", q});
    }

    static int AddQueue(const QString& name) {
        return Tool("lpadmin",
                    {"-p", name, "-E", "-v", "cups-pdf:/", "-m", "lsb/usr/cups-pdf/CUPS-PDF_noopt.ppd", "-o",
                     "pdftops-renderer-default=pdftocairo", "-o", "printer-error-policy=stop-printer"});
    }

    // An open order at table 12 with its items (product ids), all not printed.
    void Pedido(int pedido, std::vector<std::pair<int, int>> itens) { env_->PedidoAberto(pedido, itens); }
    void Item(int pedido, int seq, int produto) { env_->ItemNaoImpresso(pedido, seq, produto); }
    std::string Impresso(int pedido, int seq) { return env_->Impresso(pedido, seq); }

    static std::string TituloItem(int pedido, int item) {
        return "Pedido por item " + std::to_string(pedido) + "/" + std::to_string(item);
    }
    static std::string TituloBar(int pedido) { return "Pedido por setor " + std::to_string(pedido) + "/2"; }
    std::vector<std::string> Linhas(const std::string& inicio, const std::string& contendo = {}) {
        std::vector<std::string> out;
        for (const auto& l : LogSink::Instance().Lines())
            if (l.rfind(inicio, 0) == 0 && l.find(contendo) != std::string::npos) out.push_back(l);
        return out;
    }

    void StartPrintThread() {
        fila_ = std::make_unique<FilaImpressao>([this](int pedido) { dm_.ImprimirItensPedido(pedido); });
    }

    QString cozinha_, bar_;
    std::unique_ptr<testing::PrintDb> env_;
    std::shared_ptr<CupsPrinterSystem> cups_;
    std::shared_ptr<BoxThatBlocks> messages_;
    std::unique_ptr<FilaImpressao> fila_;
    TDM dm_;
    int base_ = 0;
};

struct FalhaCase {
    const char* name;
    // Breaks and mends the kitchen queue (or the whole scheduler).
    std::function<void(CupsFalhas&, CupsPrinterSystem&, const QString&queue)> quebrar, consertar;
    const char* motivo;  // in the failure line
    bool tudo = false;   // every printer is down, not only the kitchen
    // In the printer's line of the notice, when the retries fail otherwise than the first attempt.
    const char* motivoAgora = nullptr;
};

void PrintTo(const FalhaCase& c, std::ostream* os) {
    *os << c.name;
}

class CupsFalhasCases : public CupsFalhas, public ::testing::WithParamInterface<FalhaCase> {};

TEST_P(CupsFalhasCases, TicketWaitsIsToldOnceHoldsNobodyAndPrintsOnceWhenTheQueueIsBack) {
    const auto& c = GetParam();
    const int a = base_ + 1, b = base_ + 2;
    Pedido(a, {{1, 1}, {2, 2}});  // X-Burguer (kitchen), Suco (bar)
    Pedido(b, {{1, 3}});          // Refrigerante (bar), another table's order
    c.quebrar(*this, *cups_, cozinha_);
    StartPrintThread();
    fila_->Enfileirar(a, std::to_string(a));
    fila_->Enfileirar(b, std::to_string(b));

    // The kitchen ticket failed and is told; the bar's tickets of both orders print meanwhile.
    ASSERT_TRUE(Esperar([&] {
        return !Linhas("Ticket não impresso: Pedido por item (item 1) do pedido " + std::to_string(a))
                    .empty();
    })) << c.name;
    if (!c.tudo) {
        ASSERT_TRUE(Esperar([&] { return Impresso(a, 2) == "S" && Impresso(b, 1) == "S"; })) << c.name;
        const auto bar = CompletedJobs(bar_);
        EXPECT_EQ(bar.count(TituloBar(a)) ? bar.at(TituloBar(a)) : 0, 1) << c.name;
        EXPECT_EQ(bar.count(TituloBar(b)) ? bar.at(TituloBar(b)) : 0, 1) << c.name;
    }
    // A few retries while the queue is still broken: the item waits and the failure was told once.
    std::this_thread::sleep_for(4500ms);
    EXPECT_EQ(Impresso(a, 1), "N") << c.name;
    EXPECT_TRUE(CompletedJobs(cozinha_).empty()) << c.name;
    const auto falhas =
        Linhas("Ticket não impresso: Pedido por item (item 1) do pedido " + std::to_string(a));
    ASSERT_EQ(falhas.size(), 1u) << c.name;
    RecordProperty("falha", falhas[0]);
    EXPECT_NE(falhas[0].find(" na impressora " + cozinha_.toStdString() + ": "), std::string::npos)
        << falhas[0];
    EXPECT_NE(falhas[0].find(c.motivo), std::string::npos) << c.name << ": " << falhas[0];
    EXPECT_EQ(falhas[0].find('\n'), std::string::npos);
    // The operator's notice: one line for the printer, however many of its tickets wait.
    const std::string aviso = messages_->CurrentStatus();
    const std::string linha = "Impressora " + cozinha_.toStdString() + ": 1 ticket aguardando: ";
    const auto inicio = aviso.find(linha);
    ASSERT_NE(inicio, std::string::npos) << c.name << ": " << aviso;
    const std::string linhaCozinha = aviso.substr(inicio, aviso.find('\n', inicio) - inicio);
    EXPECT_NE(linhaCozinha.find(c.motivoAgora ? c.motivoAgora : c.motivo), std::string::npos)
        << c.name << ": " << aviso;
    EXPECT_EQ(std::count(aviso.begin(), aviso.end(), '\n'), c.tudo ? 1 : 0) << aviso;
    EXPECT_TRUE(messages_->Notices().empty()) << c.name;
    EXPECT_EQ(messages_->Shown(), 0);

    // Back: the waiting ticket prints by itself, exactly once, and says so.
    c.consertar(*this, *cups_, cozinha_);
    ASSERT_TRUE(Esperar([&] { return Impresso(a, 1) == "S"; })) << c.name;
    ASSERT_TRUE(Esperar([&] { return CompletedJobs(cozinha_).size() == 1; })) << c.name;
    // A retry period more: nothing comes out twice, and no job given up was left to print later.
    std::this_thread::sleep_for(3000ms);
    EXPECT_EQ(ActiveJobs(cozinha_), 0) << c.name;
    EXPECT_EQ(CompletedJobs(cozinha_), (std::map<std::string, int>{{TituloItem(a, 1), 1}})) << c.name;
    const auto bar = CompletedJobs(bar_);
    EXPECT_EQ(bar, (std::map<std::string, int>{{TituloBar(a), 1}, {TituloBar(b), 1}})) << c.name;
    EXPECT_EQ(
        Linhas("Ticket impresso após falha: Pedido por item (item 1) do pedido " + std::to_string(a)).size(),
        1u)
        << c.name;
    EXPECT_FALSE(ReimpressaoSetor::Instance().Aguardando(a));
    EXPECT_EQ(messages_->CurrentStatus(), "") << c.name;
}

void Cupsd(const QString& program, const QString& queue) {
    ASSERT_EQ(Tool(program, {queue}), 0) << program.toStdString();
}
void Device(const QString& queue, const QString& uri, const QString& policy) {
    ASSERT_EQ(Tool("lpadmin", {"-p", queue, "-v", uri, "-o", "printer-error-policy=" + policy}), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CupsFalhasCases,
    ::testing::Values(
        FalhaCase{"stopped queue", [](auto&, auto&, const QString& q) { Cupsd("cupsdisable", q); },
                  [](auto&, auto&, const QString& q) { Cupsd("cupsenable", q); }, "está parada"},
        FalhaCase{"rejecting queue", [](auto&, auto&, const QString& q) { Cupsd("cupsreject", q); },
                  [](auto&, auto&, const QString& q) { Cupsd("cupsaccept", q); }, "not accepting jobs"},
        FalhaCase{"backend fails and the job is held",
                  [](auto&, auto&, const QString& q) { Device(q, "serial:/dev/sc-nao-existe", "retry-job"); },
                  [](auto&, auto&, const QString& q) { Device(q, "cups-pdf:/", "stop-printer"); },
                  "foi retido"},
        FalhaCase{"backend fails and the job is aborted",
                  [](auto&, auto&, const QString& q) { Device(q, "serial:/dev/sc-nao-existe", "abort-job"); },
                  [](auto&, auto&, const QString& q) { Device(q, "cups-pdf:/", "stop-printer"); },
                  "foi abortado"},
        FalhaCase{
            "backend fails and the queue stops",
            [](auto&, auto&, const QString& q) { Device(q, "serial:/dev/sc-nao-existe", "stop-printer"); },
            [](auto&, auto&, const QString& q) {
                Device(q, "cups-pdf:/", "stop-printer");
                Cupsd("cupsenable", q);
            },
            "parou", false, "está parada"},
        FalhaCase{"printer cannot be reached",
                  [](auto&, auto&, const QString& q) { Device(q, "socket://127.0.0.1:9", "retry-job"); },
                  [](auto&, auto&, const QString& q) { Device(q, "cups-pdf:/", "stop-printer"); },
                  "sem contato com a impressora há"},
        FalhaCase{"scheduler down",
                  [](auto&, CupsPrinterSystem& cups, auto&) { cups.SetServer("127.0.0.1:9"); },
                  [](auto&, CupsPrinterSystem& cups, auto&) { cups.SetServer(""); }, "não responde", true}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// A retry and a new item of the same order at the same moment (and one more run from another
// thread): each ticket comes out once.
TEST_F(CupsFalhas, RetryAndANewItemAtTheSameMomentPrintEachTicketOnce) {
    const int a = base_ + 3;
    Pedido(a, {{1, 1}, {2, 2}});
    Cupsd("cupsdisable", cozinha_);
    Cupsd("cupsdisable", bar_);
    // Room enough between attempts for the new item and the queues' enabling on a busy machine.
    ReimpressaoSetor::Instance().SetIntervalos(1000ms, 4000ms);
    StartPrintThread();
    fila_->Enfileirar(a, std::to_string(a));
    ASSERT_TRUE(Esperar([&] { return ReimpressaoSetor::Instance().Aguardando(a); }));
    // Let the first attempt fail too, so the next one is a minute-like wait away (4 s here).
    const auto primeira = ReimpressaoSetor::Instance().Proximo();
    ASSERT_TRUE(primeira.has_value());
    ASSERT_TRUE(Esperar([&] {
        const auto proxima = ReimpressaoSetor::Instance().Proximo();
        return proxima && *proxima > *primeira;
    }));
    Item(a, 3, 4);  // Feijão (kitchen)
    Item(a, 4, 3);  // Refrigerante (bar)
    Cupsd("cupsenable", cozinha_);
    Cupsd("cupsenable", bar_);
    const auto due = ReimpressaoSetor::Instance().Proximo();
    ASSERT_TRUE(due.has_value());
    std::this_thread::sleep_until(*due);
    fila_->Enfileirar(a, std::to_string(a));
    std::thread outra([&] { dm_.ImprimirItensPedido(a); });
    outra.join();
    ASSERT_TRUE(Esperar([&] {
        return Impresso(a, 1) == "S" && Impresso(a, 2) == "S" && Impresso(a, 3) == "S" &&
               Impresso(a, 4) == "S";
    }));
    std::this_thread::sleep_for(3000ms);
    EXPECT_EQ(CompletedJobs(cozinha_),
              (std::map<std::string, int>{{TituloItem(a, 1), 1}, {TituloItem(a, 3), 1}}));
    // The bar's items may go out on one grouped ticket or two, but each item on exactly one.
    const auto bar = CompletedJobs(bar_);
    ASSERT_EQ(bar.size(), 1u);
    EXPECT_GE(bar.at(TituloBar(a)), 1);
    EXPECT_LE(bar.at(TituloBar(a)), 2);
    EXPECT_EQ(ActiveJobs(cozinha_) + ActiveJobs(bar_), 0);
    EXPECT_EQ(messages_->Shown(), 0);
}

// The waiter's bill request and the closing ticket request against a stopped queue answer the failure
// at once, with a box service that would hold any caller for good; with the queue running they answer
// "OK" once CUPS completed the job.
TEST_F(CupsFalhas, WaiterRequestsAnswerTheirOwnTicketsFailureAtOnce) {
    const int a = base_ + 4;
    Pedido(a, {{1, 1}});
    env_->Exec("update TB_PEDIDO_VENDA_ITEM set PEVI_IMPRESSO = 'S' where PEVI_PEDIDO_VENDA = " +
               std::to_string(a));
    SettingsStore::Instance().Update([&](Settings& s) {
        s.edt_relatorio = "3";
        s.edt_impressora = cozinha_.toStdString();
    });
    test::EventServer server;
    const auto retorno = [&](const std::string& target, std::chrono::milliseconds* tempo) {
        const auto inicio = Clock::now();
        const auto r = server.Get(target);
        *tempo = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - inicio);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.body;
    };

    Cupsd("cupsdisable", cozinha_);
    const std::string fechar = "/EncerrarComanda?id_comanda=12&pessoas=2";
    const std::string imprimir = "/ImprimirPedido?id=" + std::to_string(a);
    for (const std::string& target : {fechar, imprimir}) {
        std::chrono::milliseconds tempo{};
        const std::string body = retorno(target, &tempo);
        EXPECT_NE(body.find("Ticket não impresso: Conferência de mesa do pedido " + std::to_string(a) +
                            " na impressora " + cozinha_.toStdString() + ": A impressora \\\""),
                  std::string::npos)
            << target << ": " << body;
        EXPECT_NE(body.find("está parada"), std::string::npos) << body;
        EXPECT_LT(tempo, 5000ms) << target;  // did not wait on a box or on the stopped queue
    }
    EXPECT_EQ(messages_->Shown(), 0);
    EXPECT_EQ(messages_->Notices().size(), 2u);
    EXPECT_EQ(ActiveJobs(cozinha_), 0);

    Cupsd("cupsenable", cozinha_);
    std::chrono::milliseconds tempo{};
    EXPECT_EQ(retorno(imprimir, &tempo), R"({"retorno":"OK"})");
    EXPECT_EQ(CompletedJobs(cozinha_),
              (std::map<std::string, int>{{"Conferência de mesa " + std::to_string(a) + "/0", 1}}));
}

}  // namespace
}  // namespace sc
