// Sector tickets through real CUPS queues (raw queues on the socket backend, as network ticket
// printers are set up, printing into a sink on 127.0.0.1 that reads each job to its end) while the
// kitchen queue is stopped for a while under a
// steady load (default: 10 items/s, kitchen queue stopped for 120 s after 10 s, load until 20 s after
// it is back). Items alternate kitchen (one ticket per item) and bar (one grouped ticket per order
// run); each is handed to the print thread as the item queue's drain does.
// Reports: kitchen tickets of the stopped period printed exactly once each, the delay from the queue's
// restart to the last of them, and how late the other tickets (bar, and kitchen before the stop)
// were meanwhile.
//   bench_impressao_falhas [items_per_s] [stop_s]
// Second scenario, `bench_impressao_falhas contas [s]`: 24 waiters ask for their bill again and again on a
// printer that takes jobs and never finishes them, while a prober's other requests (lists, status) go
// one after another; reports the prober's latencies before and during the bills, and the bills' answers.
// Needs the CUPS scheduler and the PDF printer driver (tools/install-deps.sh); run as root.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "BenchApoio.h"
#include "core/AppPaths.h"
#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/TGlobal.h"
#include "db/Pool.h"
#include "orders/FilaImpressao.h"
#include "orders/TDM.h"
#include "printing/GeradorRelatorio.h"
#include "printing/PrinterSystem.h"
#include "support/EventServer.h"
#include "support/HttpClient.h"
#include "support/TestDatabase.h"

namespace {

using bench::GuardarModelo;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Runs an external command, waiting up to 30 s for it, and returns its exit code; stdout and
// stderr are merged into one channel. Callers treat any non-zero code from lpadmin as a failed
// queue setup.
int Tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(30000);
    return p.exitCode();
}

// A network ticket printer: accepts connections on 127.0.0.1 and reads every job to its end; one that
// hangs never says it is done (the backend waits for it to close).
class Sink {
public:
    // Binding to port 0 lets the kernel pick a free loopback port, and getsockname reads it back.
    // This means several sinks, or several runs, never clash. The accept loop returns once accept
    // fails, which the destructor causes.
    explicit Sink(bool pendura = false) : pendura_(pendura) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 64);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            while (true) {
                const int c = accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                // In hanging mode a connection is kept open and never read. The sending backend
                // then never sees the printer close, so its job stays unfinished.
                if (pendura_) {
                    pendurados_.push_back(c);
                    continue;
                }
                // Each normal connection is drained in its own detached thread until the peer
                // closes or reading fails. Jobs to both queues can therefore complete at the same
                // time.
                std::thread([c] {
                    char buf[65536];
                    while (read(c, buf, sizeof buf) > 0) {
                    }
                    close(c);
                }).detach();
            }
        });
    }
    // shutdown and close on the listening socket make the blocked accept fail, so the accept
    // thread returns and join can finish. Held connections are closed only after that, once the
    // thread no longer touches the vector.
    ~Sink() {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
        for (int c : pendurados_) close(c);
    }
    int Port() const { return port_; }

private:
    bool pendura_ = false;
    // Kept only in hanging mode, so that the connections stay open for the sink's whole life.
    std::vector<int> pendurados_;  // accept thread only, until it ends
    int fd_ = -1, port_ = 0;
    std::thread thread_;
};

// Counts what CUPS reported completed, per job title (the scheduler's own history is capped).
class Contagem : public sc::PrinterSystem {
public:
    // Forwards every call to the wrapped printer system; only Send adds anything.
    explicit Contagem(std::shared_ptr<sc::PrinterSystem> cups) : cups_(std::move(cups)) {}
    std::vector<std::string> Printers() override { return cups_->Printers(); }
    std::string DefaultPrinter() override { return cups_->DefaultPrinter(); }
    void Submit(const sc::PrintJob& job) override { cups_->Submit(job); }
    // Counts each job whose outcome reports it printed, keyed by queue name, a space and the job
    // title. For example, two completions of the same title on the same queue leave a count of 2,
    // which later counts as one duplicate.
    std::shared_ptr<sc::PrintOutcome> Send(const sc::PrintJob& job) override {
        auto outcome = cups_->Send(job);
        outcome->OnDone([this, key = job.printer + " " + job.title](bool printed, const std::string&) {
            std::lock_guard lock(mutex_);
            if (printed) ++impressos_[key];
        });
        return outcome;
    }
    // Returns a copy taken under the lock, so callers can read it while callbacks keep arriving.
    std::map<std::string, int> Impressos() {
        std::lock_guard lock(mutex_);
        return impressos_;
    }

private:
    std::shared_ptr<sc::PrinterSystem> cups_;
    std::mutex mutex_;
    std::map<std::string, int> impressos_;
};

// One inserted order item, identified by order and sequence. cozinha marks the two products routed
// to the kitchen printer.
struct Item {
    int pedido, seq;
    bool cozinha;
    double enviado;        // s since start
    double impresso = -1;  // s since start, when first seen marked printed
};

// Picks the value at index round(p·(n−1)) of the sorted copy. With 5 values, p 0.5 gives index 2
// (0.5·4+0.5 = 2.5, truncated), and p 1.0 gives the maximum. An empty vector gives 0.
double Percentil(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

// The bill requests of 24 waiters on a hanging printer, and a prober's other requests meanwhile.
int Contas(int segundos) {
    // The process id makes the queue name unique, so concurrent runs do not share a CUPS queue.
    const std::string pid = std::to_string(QCoreApplication::applicationPid());
    const std::string fila = "SC-BENCH-CONTA-" + pid;
    // A hanging sink, and the URI has no waiteof=false. The socket backend therefore waits for the
    // sink to close, and every bill job stays in progress.
    Sink impressora(true);
    const QString uri = QString("socket://127.0.0.1:%1").arg(impressora.Port());
    if (Tool("lpadmin", {"-p", QString::fromStdString(fila), "-E", "-v", uri, "-m", "raw"}) != 0) {
        std::fprintf(stderr, "could not add the CUPS queue %s (scheduler running? root?)\n", fila.c_str());
        return 1;
    }
    // Settings, a saved template and one open order row must all be in place before the data
    // connection opens and the system parameters load.
    sc::test::TestDatabase database(sc::test::TestDatabase::Options{.sample = true});
    database.UseInSettings();
    sc::SettingsStore::Instance().Update([&](sc::Settings& s) {
        s.edt_empresa = "1";
        s.edt_relatorio = "3";
        s.edt_impressora = fila;
    });
    char pasta[] = "/tmp/sc-bench-contas-XXXXXX";
    const std::filesystem::path exe = mkdtemp(pasta);
    sc::SetExecutableDirForTests(exe);
    GuardarModelo(database, 3, "fechamento");
    database.Connect().Execute(
        "insert into TB_PEDIDO_VENDA (PEV_ID, PEV_EMPRESA, PEV_MESA, PEV_STATUS) values (1, 1, 2, 'A')");
    sc::Dados().AbrirConexao(database.Params());
    sc::TGlobal::GetInstance().CarregarParametrosSistema(1, 1);
    // The real CUPS system is installed here without the counting wrapper, because this scenario
    // reads only HTTP answers.
    auto cups = std::make_shared<sc::CupsPrinterSystem>();
    sc::SetPrinterSystem(cups);
    // Within the test client's 20 s read limit (the server's own is 20 s).
    sc::SetEsperaDoPedido(15s);
    auto servidor = std::make_unique<sc::test::EventServer>();

    const auto inicio = Clock::now();
    // Seconds since the prober started; the waiters' stop time is measured against it.
    const auto agora = [&] { return std::chrono::duration<double>(Clock::now() - inicio).count(); };
    std::atomic<bool> fim{false};
    std::mutex mutex;
    std::vector<double> antes, durante, contas;
    int outrasRespostas = 0, contasFalhas = 0, contasOk = 0;
    std::atomic<bool> comContas{false};
    // The prober cycles through three paths with n % 3 and pauses 20 ms between requests. Each
    // latency goes into antes or durante depending on whether the bills have started. A request
    // that throws leaves status at 0, so it is timed but not counted as answered.
    std::thread sonda([&] {
        const char* alvos[] = {"/ListarComandas", "/Status", "/ListarCategoria"};
        for (int n = 0; !fim; ++n) {
            const auto t0 = Clock::now();
            int status = 0;
            try {
                status = sc::test::HttpClient(servidor->Port()).Get(alvos[n % 3]).status;
            } catch (const std::exception&) {
            }
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            std::lock_guard lock(mutex);
            (comContas ? durante : antes).push_back(ms);
            if (status == 200) ++outrasRespostas;
            std::this_thread::sleep_for(20ms);
        }
    });
    // Five seconds of prober traffic alone form the baseline before the waiters start.
    std::this_thread::sleep_for(5s);
    comContas = true;
    std::vector<std::thread> garcons;
    for (int i = 0; i < 24; ++i)
        garcons.emplace_back([&] {
            // The 5 covers the baseline sleep. With the default 45 s, the waiters keep asking
            // until 50 s after the start, and each starts a new request as soon as the last one
            // answers.
            while (agora() < 5 + segundos) {
                const auto t0 = Clock::now();
                std::string body;
                try {
                    body = sc::test::HttpClient(servidor->Port())
                               .Get("/EncerrarComanda?id_comanda=12&pessoas=2")
                               .body;
                } catch (const std::exception&) {
                    // A request that throws is still timed and recorded, under a body that matches
                    // neither check below.
                    body = "(no answer)";
                }
                const double s = std::chrono::duration<double>(Clock::now() - t0).count();
                std::lock_guard lock(mutex);
                contas.push_back(s);
                // Failure answers are recognised by the literal text in the body, and success only
                // by the exact JSON body. Other bodies are counted in contas.size() but in neither
                // tally.
                if (body.find("Ticket não impresso") != std::string::npos) ++contasFalhas;
                if (body == R"({"retorno":"OK"})") ++contasOk;
            }
        });
    for (auto& g : garcons) g.join();
    fim = true;
    sonda.join();

    std::printf(
        "bills on a hanging printer: 24 waiters for %d s; %zu bill answers (%d failures answered, %d OK), "
        "answer time p50 %.1f s, max %.1f s\n",
        segundos, contas.size(), contasFalhas, contasOk, Percentil(contas, 0.5), Percentil(contas, 1.0));
    std::printf("prober before the bills: %zu requests, p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
                antes.size(), Percentil(antes, 0.5), Percentil(antes, 0.99), Percentil(antes, 1.0));
    std::printf(
        "prober during the bills: %zu requests, p50 %.1f ms, p99 %.1f ms, max %.1f ms (%d answered 200 in "
        "all)\n",
        durante.size(), Percentil(durante, 0.5), Percentil(durante, 0.99), Percentil(durante, 1.0),
        outrasRespostas);

    // Teardown runs in reverse order of setup: the server first, then the printer system, the data
    // connection, the CUPS queue, the temporary directory and the pool.
    servidor.reset();
    sc::SetPrinterSystem(nullptr);
    cups.reset();
    sc::Dados().Fechar();
    Tool("lpadmin", {"-x", QString::fromStdString(fila)});
    std::filesystem::remove_all(exe);
    sc::db::Pool::Instance().Clear();
    return 0;
}

}  // namespace

// Runs the sector-ticket scenario unless the first argument is contas.
int main(int argc, char** argv) {
    // The last argument 0 keeps any value the caller already set. Without it, offscreen lets
    // QApplication start with no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "contas") {
        sc::LogSink::Instance().SetEchoToStderr(false);
        return Contas(argc > 2 ? std::atoi(argv[2]) : 45);
    }
    const int porSegundo = argc > 1 ? std::atoi(argv[1]) : 10;
    const int parada = argc > 2 ? std::atoi(argv[2]) : 120;
    // With the defaults, the kitchen queue stops at 10 s and restarts at 130 s, and items keep
    // coming until 150 s.
    const double inicioParada = 10, fimParada = inicioParada + parada, fimCarga = fimParada + 20;
    sc::LogSink::Instance().SetEchoToStderr(false);

    const std::string pid = std::to_string(QCoreApplication::applicationPid());
    const std::string cozinha = "SC-BENCH-COZINHA-" + pid, bar = "SC-BENCH-BAR-" + pid;
    Sink impressora;
    // Both queues print into the same sink. waiteof=false and snmp=false are socket backend
    // options, so the backend does not wait for the sink to close and does not query it over SNMP.
    const QString uri = QString("socket://127.0.0.1:%1/?waiteof=false&snmp=false").arg(impressora.Port());
    for (const auto& q : {cozinha, bar})
        if (Tool("lpadmin", {"-p", QString::fromStdString(q), "-E", "-v", uri, "-m", "raw"}) != 0) {
            std::fprintf(stderr, "could not add the CUPS queue %s (scheduler running? root?)\n", q.c_str());
            return 1;
        }

    sc::test::TestDatabase database(sc::test::TestDatabase::Options{.sample = true});
    database.UseInSettings();
    sc::SettingsStore::Instance().Update([](sc::Settings& s) { s.edt_empresa = std::to_string(1); });
    char pasta[] = "/tmp/sc-bench-falhas-XXXXXX";
    const std::filesystem::path exe = mkdtemp(pasta);
    sc::SetExecutableDirForTests(exe);
    GuardarModelo(database, 1, "setor-item");
    GuardarModelo(database, 2, "setor-agrupado");
    // Printer rows 1 and 2 are pointed at the kitchen and bar queue names.
    database.Connect().Execute("update TB_IMPRESSORA set IMP_CAMINHO = :c where IMP_ID = 1",
                               {{"c", cozinha}});
    database.Connect().Execute("update TB_IMPRESSORA set IMP_CAMINHO = :c where IMP_ID = 2", {{"c", bar}});
    sc::Dados().AbrirConexao(database.Params());
    sc::TGlobal::GetInstance().CarregarParametrosSistema(1, 1);
    auto cups = std::make_shared<sc::CupsPrinterSystem>();
    auto contagem = std::make_shared<Contagem>(cups);
    // The counting wrapper is installed so that every job sent to CUPS is tallied by title for the
    // duplicate check.
    sc::SetPrinterSystem(contagem);

    // Twenty open orders; the generator spreads items over them round-robin.
    constexpr int kPedidos = 20;
    for (int p = 1; p <= kPedidos; ++p)
        database.Connect().Execute(
            "insert into TB_PEDIDO_VENDA (PEV_ID, PEV_EMPRESA, PEV_MESA, PEV_STATUS) values (:p, 1, 2, 'A')",
            {{"p", p}});

    sc::TDM dm;
    // Time the print thread spends on each order (rendering, handing the jobs to CUPS).
    std::mutex tempoMutex;
    std::vector<double> tempos;
    // The callback runs once for each order that the queue hands to the print thread. Its time
    // goes into tempos under its own mutex, apart from the item list's lock.
    auto fila = std::make_unique<sc::FilaImpressao>([&](int pedido) {
        const auto t0 = Clock::now();
        dm.ImprimirItensPedido(pedido);
        std::lock_guard lock(tempoMutex);
        tempos.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    });
    const auto inicio = Clock::now();
    const auto agora = [&] { return std::chrono::duration<double>(Clock::now() - inicio).count(); };

    std::mutex mutex;
    std::vector<Item> itens;
    std::atomic<bool> fimGerador{false};
    // The generator inserts one unprinted item per tick, records it under the lock and only then
    // enqueues the order. The watcher below therefore always knows about an item before it can be
    // printed.
    std::thread gerador([&] {
        const int produtos[] = {1, 2, 4, 3};  // kitchen, bar, kitchen, bar
        std::map<int, int> seq;
        auto con = database.Connect();
        for (int n = 0; agora() < fimCarga; ++n) {
            // Ticks are scheduled against the fixed start, not the previous tick, so delays do not
            // build up. At 10 items/s, item 25 is due 2.5 s after the start.
            std::this_thread::sleep_until(inicio + std::chrono::microseconds(1000000LL * n / porSegundo));
            // Item n goes to order n % 20 + 1, and seq gives it the next sequence in that order.
            // Products cycle 1, 2, 4, 3, so items alternate kitchen and bar.
            const int pedido = n % kPedidos + 1;
            const int s = ++seq[pedido];
            const int produto = produtos[n % 4];
            con.Execute(
                "insert into TB_PEDIDO_VENDA_ITEM (PEVI_EMPRESA, PEVI_PEDIDO_VENDA, PEVI_SEQUENCIA, "
                "PEVI_PRODUTO, "
                "PEVI_QUANTIDADE, PEVI_VALOR_UNITARIO, PEVI_SUB_TOTAL, PEVI_VALOR_TOTAL, PEVI_IMPRESSO, "
                "PEVI_DT_LANCAMENTO) select 1, :p, :s, PRD_ID, 1, PRD_PRECO_VENDA, PRD_PRECO_VENDA, "
                "PRD_PRECO_VENDA, 'N', current_timestamp from TB_PRODUTO where PRD_ID = :prd",
                {{"p", pedido}, {"s", s}, {"prd", produto}});
            {
                std::lock_guard lock(mutex);
                itens.push_back({pedido, s, produto == 1 || produto == 4, agora()});
            }
            fila->Enfileirar(pedido, std::to_string(pedido));
        }
        fimGerador = true;
    });

    bool parado = false, religado = false;
    double religadoEm = 0;
    // True when every recorded item has been seen printed.
    const auto ultimo = [&] {
        std::lock_guard lock(mutex);
        return std::all_of(itens.begin(), itens.end(), [](const Item& i) { return i.impresso >= 0; });
    };
    auto con = database.Connect();
    // The loop ends once the generator is done and every item has been seen printed. It also ends
    // 600 s after the load stops, whichever comes first.
    while (!(fimGerador && ultimo()) && agora() < fimCarga + 600) {
        std::this_thread::sleep_for(100ms);
        // The stop and the restart each happen exactly once, at the first 100 ms poll past their
        // time. religadoEm holds the actual restart moment.
        if (!parado && agora() >= inicioParada) {
            Tool("cupsdisable", {QString::fromStdString(cozinha)});
            parado = true;
            std::fprintf(stderr, "%6.1f s: kitchen queue stopped\n", agora());
        }
        if (!religado && agora() >= fimParada) {
            Tool("cupsenable", {QString::fromStdString(cozinha)});
            religado = true;
            religadoEm = agora();
            std::fprintf(stderr, "%6.1f s: kitchen queue started again\n", agora());
        }
        // Printed items are read from the database flag. An item's print time is the time of the
        // first poll that sees the flag, so it is accurate only to about the poll interval plus
        // the query time.
        std::map<std::pair<int, int>, bool> impressos;
        for (const auto& row : con.Query("select PEVI_PEDIDO_VENDA, PEVI_SEQUENCIA from TB_PEDIDO_VENDA_ITEM "
                                         "where PEVI_IMPRESSO = 'S'"))
            impressos[{static_cast<int>(row[0].AsInt()), static_cast<int>(row[1].AsInt())}] = true;
        const double t = agora();
        std::lock_guard lock(mutex);
        for (auto& i : itens)
            if (i.impresso < 0 && impressos.count({i.pedido, i.seq})) i.impresso = t;
    }
    gerador.join();
    // The extra wait lets any late second completion reach the counter before it is read.
    std::this_thread::sleep_for(5s);  // a little more: nothing comes out twice

    // Figures.
    std::vector<double> atrasoBar, atrasoCozinhaAntes, atrasoCozinhaDepois;
    int naParada = 0, naParadaImpressos = 0, semImpressao = 0;
    double ultimoDaParada = 0;
    // Items never seen printed are only counted. The rest are grouped by the time they were sent:
    // bar; kitchen sent before the stop; kitchen sent before the restart, which yields the last
    // backlog print time; and kitchen sent after the restart.
    for (const auto& i : itens) {
        if (i.impresso < 0) {
            ++semImpressao;
            continue;
        }
        const double atraso = i.impresso - i.enviado;
        if (!i.cozinha) {
            atrasoBar.push_back(atraso);
        } else if (i.enviado < inicioParada) {
            atrasoCozinhaAntes.push_back(atraso);
        } else if (i.enviado < religadoEm) {
            ++naParada;
            ++naParadaImpressos;
            ultimoDaParada = std::max(ultimoDaParada, i.impresso);
        } else {
            atrasoCozinhaDepois.push_back(atraso);
        }
    }
    // Kitchen tickets are one per item (title "Pedido por item <order>/<item>"): each must be printed once.
    int duplicados = 0, kitchenJobs = 0;
    // Only keys starting with the kitchen queue name and a space are kept. A title completed k
    // times adds k−1 duplicates; for example, 3 completions add 2.
    for (const auto& [title, count] : contagem->Impressos()) {
        if (title.rfind(cozinha + " ", 0) != 0) continue;
        kitchenJobs += count;
        if (count > 1) duplicados += count - 1;
    }
    int kitchenItems = 0;
    // The bool adds 1 for each kitchen item.
    for (const auto& i : itens) kitchenItems += i.cozinha;
    const auto linhas = sc::LogSink::Instance().Lines();
    // Counts the captured log lines that begin with the given text.
    const auto conta = [&](const char* inicioLinha) {
        return std::count_if(linhas.begin(), linhas.end(),
                             [&](const std::string& l) { return l.rfind(inicioLinha, 0) == 0; });
    };
    // Counts the delays above the limit, in seconds; 5 s is used below for the bar.
    const auto atrasados = [](const std::vector<double>& v, double limite) {
        return std::count_if(v.begin(), v.end(), [&](double a) { return a > limite; });
    };

    std::printf("load: %d items/s, kitchen queue stopped %d s (from %.0f s), %zu items in all\n", porSegundo,
                parada, inicioParada, itens.size());
    std::printf("kitchen tickets sent while stopped: %d, printed: %d, never printed: %d\n", naParada,
                naParadaImpressos, semImpressao);
    std::printf("kitchen: %d items, %d jobs CUPS reported completed, %d duplicates\n", kitchenItems,
                kitchenJobs, duplicados);
    std::printf("delay from the queue's restart to the last waiting ticket: %.1f s\n",
                ultimoDaParada - religadoEm);
    std::printf(
        "bar tickets (other printer), send to printed: p50 %.2f s, p99 %.2f s, max %.2f s, > 5 s: %ld of "
        "%zu\n",
        Percentil(atrasoBar, 0.5), Percentil(atrasoBar, 0.99), Percentil(atrasoBar, 1.0),
        static_cast<long>(atrasados(atrasoBar, 5)), atrasoBar.size());
    std::printf(
        "kitchen before the stop: p50 %.2f s, max %.2f s; after the restart (behind the backlog): p50 %.2f "
        "s, max %.2f s\n",
        Percentil(atrasoCozinhaAntes, 0.5), Percentil(atrasoCozinhaAntes, 1.0),
        Percentil(atrasoCozinhaDepois, 0.5), Percentil(atrasoCozinhaDepois, 1.0));
    std::printf("print thread per order: p50 %.0f ms, p99 %.0f ms, max %.0f ms over %zu runs\n",
                Percentil(tempos, 0.5), Percentil(tempos, 0.99), Percentil(tempos, 1.0), tempos.size());
    std::printf("log: %ld failure lines, %ld late-print lines\n",
                static_cast<long>(conta("Ticket não impresso:")),
                static_cast<long>(conta("Ticket impresso após falha:")));

    // The print queue is destroyed first, so no print run is still using the data connection or
    // the printer system when those are released.
    fila.reset();
    sc::Dados().Fechar();
    sc::SetPrinterSystem(nullptr);
    contagem.reset();
    cups.reset();
    // The two queues are removed from CUPS even though lpadmin's result is ignored here.
    for (const auto& q : {cozinha, bar}) Tool("lpadmin", {"-x", QString::fromStdString(q)});
    std::filesystem::remove_all(exe);
    sc::db::Pool::Instance().Clear();
    return 0;
}
