// The sales flow under load: simulated PMTG terminals type items at once, over loopback TCP, against
// the terminal window's server and the sample database, while other terminals only type (keys echoed at
// the comanda prompt), with waiter-app traffic on the REST server beside them (readers in a closed loop
// and a steady stream of queued items that the item queue drains).
//   bench_fluxo [SECONDS=60] [TERMINALS=30] [WAIT_MS=10] [APPS: both | leitores | fila | none]
//               [TYPISTS=100] [STALL_S=0]
// WAIT_MS is the window's "Wait" (the buffer wait before a terminal's reply is cut; 200 by default in
// the window). STALL_S > 0 needs a Firebird server (SC_TEST_FB_HOST...): the flow then reaches it
// through a relay that goes silent (sockets open, nothing forwarded) for that long, 10 s into the run.
// Reported: items/s written, every item exactly once (per terminal), key-to-echo latency of the
// confirming terminals and of the typists (p50, p99, max), the typists' while the database was silent,
// the main thread's longest stretch, and the HTTP figures. Latencies and the stretch are given twice:
// raw, and clear of the machine's own stalls (an idle thread beside the server sees a gap of 5 ms or
// more): a key whose wait for its echo overlapped such a stall, or a stretch that did, is left out.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "app/TFrmTeclado.h"
#include "core/AppPaths.h"
#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/TGlobal.h"
#include "db/Pool.h"
#include "http/RestServer.h"
#include "orders/DWEvents.h"
#include "orders/EscritorPedidos.h"
#include "orders/FilaItens.h"
#include "support/HttpClient.h"
#include "support/TcpProxy.h"
#include "support/TerminalSimulator.h"
#include "support/TestDatabase.h"

namespace {

using Clock = std::chrono::steady_clock;
using sc::testing::TerminalSimulator;

constexpr std::uint16_t kTexto = 51;     // PMTG "send text"
constexpr int kPensarMs = 20;            // between two keys of one operator
constexpr int kPensarDigitadorMs = 150;  // between two keys of a typist: a quick human
constexpr int kSilencioApos = 10;        // s into the run when the database goes silent

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// One key: when it was sent and when its echo came back (the terminals' thread's clock).
struct Eco {
    Clock::time_point enviado, recebido;
    double Ms() const { return ::Ms(recebido - enviado); }
};

struct Latencias {
    std::vector<Eco> todas;
    std::vector<Eco> comPausa;  // while another terminal was paused
};

double Percentil(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// One operator at one terminal, typing items one after the other. Lives on the terminals' thread.
class Operador {
public:
    Operador(TerminalSimulator& t, int indice, std::atomic<int>& pausados, Latencias& lat,
             Clock::time_point fim)
        : t_(t), indice_(indice), pausados_(pausados), lat_(lat), fim_(fim) {
        t_.SetOnRecebido([this](const TerminalSimulator::Recebido& r) { Recebido(r); });
    }

    void Comecar() { Proximo(); }
    bool Parado() const { return parado_; }
    int Itens() const { return itens_; }
    int NaoGravados() const { return naoGravados_; }
    int Quantidade() const { return indice_ + 1; }

private:
    struct Passo {
        std::string teclas;
        std::string prompt;  // the text frame that shows the step was taken
        bool pausa = false;  // the step shows a message for 2 s first
    };

    // The steps of the next item: comanda, item (every fifth item of every third terminal first an
    // unknown product), quantity, operator.
    void NovoItem() {
        passos_.clear();
        const std::string comanda = "9" + std::to_string(indice_ % 10);
        passos_.push_back({comanda + "\r", "Item: "});
        if (indice_ % 3 == 0 && sequencia_ % 5 == 4) passos_.push_back({"999\r", "Item: ", true});
        passos_.push_back({"10" + std::to_string(1 + (sequencia_ + indice_) % 3) + "\r", "Quantidade: "});
        passos_.push_back({std::to_string(Quantidade()) + "\r", "Operador: "});
        passos_.push_back({"beto\r", "Comanda: "});
        ++sequencia_;
    }

    void Proximo() {
        if (passos_.empty()) {
            if (Clock::now() >= fim_) {
                parado_ = true;
                return;
            }
            NovoItem();
        }
        pos_ = 0;
        Tecla();
    }

    void Tecla() {
        const Passo& p = passos_.front();
        const char c = p.teclas[pos_++];
        enviado_ = Clock::now();
        if (c == '\r') {
            esperandoPrompt_ = true;
        } else {
            esperandoEco_ = c;
        }
        t_.EnviarTeclas(std::string(1, c));
    }

    void Recebido(const TerminalSimulator::Recebido& r) {
        if (r.codigo != kTexto || r.dados.empty()) return;
        if (esperandoEco_ && r.dados[0] == esperandoEco_) {
            const Eco eco{enviado_, r.em};
            lat_.todas.push_back(eco);
            if (pausados_.load() > 0) lat_.comPausa.push_back(eco);
            esperandoEco_ = 0;
            QTimer::singleShot(kPensarMs, &t_, [this] { Tecla(); });
            return;
        }
        if (!esperandoPrompt_) return;
        const Passo& p = passos_.front();
        // A lookup that failed (an attach that timed out while the database was silent): the terminal
        // is back at "Comanda: " and its operator starts the item again.
        if (r.dados.rfind("Item n\xE3o gravado!", 0) == 0) naoGravado_ = true;
        if (naoGravado_ && r.dados.rfind("Comanda: ", 0) == 0) {
            naoGravado_ = false;
            esperandoPrompt_ = false;
            ++naoGravados_;
            passos_.clear();
            QTimer::singleShot(kPensarMs, &t_, [this] { Proximo(); });
            return;
        }
        if (p.pausa && !emPausa_ && r.dados.rfind("Produto Inv", 0) == 0) {
            emPausa_ = true;
            ++pausados_;
            return;
        }
        if (r.dados.rfind(p.prompt, 0) != 0) return;
        if (emPausa_) {
            emPausa_ = false;
            --pausados_;
        }
        esperandoPrompt_ = false;
        if (p.prompt == "Comanda: ") ++itens_;
        passos_.erase(passos_.begin());
        QTimer::singleShot(kPensarMs, &t_, [this] { Proximo(); });
    }

    TerminalSimulator& t_;
    int indice_;
    std::atomic<int>& pausados_;
    Latencias& lat_;
    Clock::time_point fim_;
    std::vector<Passo> passos_;
    std::size_t pos_ = 0;
    char esperandoEco_ = 0;
    bool esperandoPrompt_ = false;
    bool emPausa_ = false;
    bool parado_ = false;
    int sequencia_ = 0;
    int itens_ = 0;
    bool naoGravado_ = false;
    int naoGravados_ = 0;
    Clock::time_point enviado_;
};

// A terminal that only types at the comanda prompt: a digit, its echo, a pause, the next. Lives on the
// terminals' thread.
class Digitador {
public:
    Digitador(TerminalSimulator& t, std::vector<Eco>& lat, std::vector<Eco>& latSilencio,
              const std::atomic<bool>& silencio, Clock::time_point fim)
        : t_(t), lat_(lat), latSilencio_(latSilencio), silencio_(silencio), fim_(fim) {
        t_.SetOnRecebido([this](const TerminalSimulator::Recebido& r) {
            if (!esperando_ || r.codigo != kTexto || r.dados.empty() || r.dados[0] != tecla_) return;
            esperando_ = false;
            const Eco eco{enviado_, r.em};
            lat_.push_back(eco);
            if (silencio_) latSilencio_.push_back(eco);
            QTimer::singleShot(kPensarDigitadorMs, &t_, [this] { Tecla(); });
        });
    }
    void Comecar() { Tecla(); }
    bool Parado() const { return parado_; }

private:
    void Tecla() {
        if (Clock::now() >= fim_) {
            parado_ = true;
            return;
        }
        tecla_ = static_cast<char>('0' + n_++ % 10);
        esperando_ = true;
        enviado_ = Clock::now();
        t_.EnviarTeclas(std::string(1, tecla_));
    }

    TerminalSimulator& t_;
    std::vector<Eco>& lat_;
    std::vector<Eco>& latSilencio_;
    const std::atomic<bool>& silencio_;
    Clock::time_point fim_;
    char tecla_ = 0;
    int n_ = 0;
    bool esperando_ = false;
    bool parado_ = false;
    Clock::time_point enviado_;
};

struct Intervalo {
    Clock::time_point inicio, fim;
    // The main thread's stretches: ms of it the thread ran, and spent waiting for a CPU.
    double cpu = 0;
    double fila = 0;
};

double CpuDaThreadMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Time the calling thread has spent runnable but waiting for a CPU (the scheduler's run queue), ms.
double EsperaPorCpuMs() {
    thread_local const int fd =
        ::open(("/proc/self/task/" + std::to_string(static_cast<long>(::gettid())) + "/schedstat").c_str(),
               O_RDONLY | O_CLOEXEC);
    char buf[128];
    const ssize_t n = fd >= 0 ? ::pread(fd, buf, sizeof buf - 1, 0) : -1;
    if (n <= 0) return 0;
    buf[n] = 0;
    unsigned long long rodando = 0, esperando = 0;
    if (std::sscanf(buf, "%llu %llu", &rodando, &esperando) != 2) return 0;
    return static_cast<double>(esperando) / 1e6;
}

// The main thread's stretches without an event turn: the gaps between two ticks of a 1 ms timer, each
// with the thread's own CPU time in it (a stretch spent off the CPU is the machine's, not the loop's).
class Pulso {
public:
    Pulso() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 agora = relogio_.nsecsElapsed();
            const double cpu = CpuDaThreadMs();
            const double fila = EsperaPorCpuMs();
            const auto agoraRelogio = Clock::now();
            if (ultimo_ >= 0) {
                const double gap = static_cast<double>(agora - ultimo_) / 1e6;
                const double gapCpu = cpu - ultimoCpu_;
                gaps_.push_back(gap);
                if (gap >= kLongo)
                    longos_.push_back({ultimoRelogio_, agoraRelogio, gapCpu, fila - ultimaFila_});
                if (gap > maior_) {
                    maior_ = gap;
                    cpuDoMaior_ = gapCpu;
                    filaDoMaior_ = fila - ultimaFila_;
                }
                // The stretch the loop itself made: without the time the thread waited for a CPU.
                maiorProprio_ = std::max(maiorProprio_, gap - (fila - ultimaFila_));
                maiorCpu_ = std::max(maiorCpu_, gapCpu);
            }
            ultimo_ = agora;
            ultimoRelogio_ = agoraRelogio;
            ultimoCpu_ = cpu;
            ultimaFila_ = fila;
        });
        relogio_.start();
        inicioCpu_ = CpuDaThreadMs();
        inicioFila_ = EsperaPorCpuMs();
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.start(1);
    }
    void Parar() {
        timer_.stop();
        fimCpu_ = CpuDaThreadMs();
        fimFila_ = EsperaPorCpuMs();
        fimNs_ = relogio_.nsecsElapsed();
    }
    double Percentil(double p) const { return ::Percentil(gaps_, p); }
    // Stretches this long are kept with their start and end.
    static constexpr double kLongo = 2;
    const std::vector<Intervalo>& Longos() const { return longos_; }
    double Maior() const { return maior_; }
    double CpuDoMaior() const { return cpuDoMaior_; }
    double MaiorCpu() const { return maiorCpu_; }
    double FilaDoMaior() const { return filaDoMaior_; }
    double MaiorProprio() const { return maiorProprio_; }
    double Fila() const { return fimFila_ - inicioFila_; }
    // Share of one core the main thread used since the start.
    double Ocupacao() const { return (fimCpu_ - inicioCpu_) / (static_cast<double>(fimNs_) / 1e6); }

private:
    QTimer timer_;
    QElapsedTimer relogio_;
    qint64 ultimo_ = -1;
    double ultimoCpu_ = 0;
    double inicioCpu_ = 0;
    double maior_ = 0;
    double cpuDoMaior_ = 0;
    double maiorCpu_ = 0;
    double ultimaFila_ = 0;
    double inicioFila_ = 0;
    double filaDoMaior_ = 0;
    double maiorProprio_ = 0;
    double fimCpu_ = 0;
    double fimFila_ = 0;
    qint64 fimNs_ = 1;
    std::vector<double> gaps_;
    Clock::time_point ultimoRelogio_;
    std::vector<Intervalo> longos_;
};

// A thread that only sleeps 1 ms at a time, beside the server: a stretch it sees is the machine's own (a
// virtual machine whose CPUs are all held back at once, a host that throttles it), not the loop's. A
// gap of kParada or more is a stall: a key whose wait for its echo overlapped one, or a stretch of the
// main thread that did, is the machine's and is told apart from the loop's own.
class Referencia {
public:
    static constexpr double kParada = 5;

    Referencia() : thread_([this] { Rodar(); }) {}
    ~Referencia() { Parar(); }
    void Parar() {
        parar_ = true;
        if (thread_.joinable()) thread_.join();
    }
    const std::vector<Intervalo>& Paradas() const { return paradas_; }
    double Maior() const {
        double m = 0;
        for (const auto& i : paradas_) m = std::max(m, Ms(i.fim - i.inicio));
        return m;
    }
    std::size_t Acima(double ms) const {
        return static_cast<std::size_t>(
            std::count_if(paradas_.begin(), paradas_.end(),
                          [ms](const Intervalo& i) { return Ms(i.fim - i.inicio) > ms; }));
    }
    double Total() const {
        double t = 0;
        for (const auto& i : paradas_) t += Ms(i.fim - i.inicio);
        return t;
    }
    // Whether [inicio, fim] overlaps a stall (read after Parar).
    bool Compartilha(Clock::time_point inicio, Clock::time_point fim) const {
        // Stalls come one after the other: the first that ends after inicio is the only candidate.
        const auto i = std::upper_bound(paradas_.begin(), paradas_.end(), inicio,
                                        [](Clock::time_point t, const Intervalo& p) { return t < p.fim; });
        return i != paradas_.end() && i->inicio < fim;
    }

private:
    void Rodar() {
        auto ultimo = Clock::now();
        while (!parar_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto agora = Clock::now();
            if (Ms(agora - ultimo) >= kParada) paradas_.push_back({ultimo, agora});
            ultimo = agora;
        }
    }
    std::atomic<bool> parar_{false};
    std::vector<Intervalo> paradas_;
    std::thread thread_;
};

// The keys' echo times: all of them, and those whose wait overlapped no stall of the machine.
void ImprimirEcos(const char* quem, const std::vector<Eco>& ecos, const Referencia& referencia) {
    std::vector<double> todas, livres;
    for (const Eco& e : ecos) {
        todas.push_back(e.Ms());
        if (!referencia.Compartilha(e.enviado, e.recebido)) livres.push_back(e.Ms());
    }
    const auto maior = [](const std::vector<double>& v) {
        return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
    };
    std::printf("  %s key-to-echo: %zu keys, p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", quem, todas.size(),
                Percentil(todas, 0.5), Percentil(todas, 0.99), maior(todas));
    std::printf(
        "    clear of the machine's stalls: %zu keys (%zu left out), p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
        livres.size(), todas.size() - livres.size(), Percentil(livres, 0.5), Percentil(livres, 0.99),
        maior(livres));
}

// The application, timing every event the main thread hands to a handler: the longest ones say where
// a stretch went.
class AppMedida : public QApplication {
public:
    using QApplication::QApplication;

    struct Evento {
        double ms;
        double cpu;
        std::string onde;
        double inicio;  // s, the monotonic clock (as perf record -k CLOCK_MONOTONIC)
    };

    bool notify(QObject* receptor, QEvent* evento) override {
        if (!medindo_ || QThread::currentThread() != thread() || profundidade_ > 0)
            return QApplication::notify(receptor, evento);
        // The receiver may be gone after its event (a deferred delete): described first.
        const QMetaObject* classe = receptor->metaObject();
        const auto* timer = qobject_cast<QTimer*>(receptor);
        const int intervalo = timer ? timer->interval() : -1;
        const QMetaObject* pai = receptor->parent() ? receptor->parent()->metaObject() : nullptr;
        const int tipoEvento = static_cast<int>(evento->type());
        ++profundidade_;
        QElapsedTimer t;
        t.start();
        const double cpu0 = CpuDaThreadMs();
        bool r = false;
        try {
            r = QApplication::notify(receptor, evento);
        } catch (...) {
            --profundidade_;
            throw;
        }
        --profundidade_;
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        const double cpu = CpuDaThreadMs() - cpu0;
        ++eventos_;
        totalMs_ += ms;
        // Named once per kind: building the name at every event cost the loop more than some handlers.
        auto [chave, nova] = chaves_.try_emplace({classe, tipoEvento, intervalo, pai});
        if (nova) {
            std::string onde = std::string(classe->className()) + " evento " + std::to_string(tipoEvento);
            if (intervalo >= 0) onde += ", " + std::to_string(intervalo) + " ms";
            if (pai) onde += " < " + std::string(pai->className());
            chave->second = porTipo_.try_emplace(std::move(onde)).first;
        }
        const auto tipo = chave->second;
        ++tipo->second.n;
        tipo->second.cpu += cpu;
        tipo->second.maior = std::max(tipo->second.maior, cpu);
        const double inicio =
            std::chrono::duration<double>(Clock::now().time_since_epoch()).count() - ms / 1e3;
        todos_.push_back({inicio, ms, cpu, &tipo->first});
        if (ms >= 2) lentos_.push_back({ms, cpu, tipo->first, inicio});
        return r;
    }

    // The events that ran in [inicio, fim] (s, as Evento::inicio), by kind: count, time and CPU, ms.
    struct Soma {
        long n = 0;
        double ms = 0;
        double cpu = 0;
    };
    std::map<std::string, Soma> SomaEntre(double inicio, double fim) const {
        std::map<std::string, Soma> v;
        for (const auto& e : todos_)
            if (e.inicio < fim && e.inicio + e.ms / 1e3 > inicio) {
                auto& s = v[*e.onde];
                ++s.n;
                s.ms += e.ms;
                s.cpu += e.cpu;
            }
        return v;
    }

    // Ms the handlers ran inside [inicio, fim] (s, as Evento::inicio).
    double MsEmHandlers(double inicio, double fim) const {
        // Events run one after the other; none is longer than a few hundred ms.
        auto i = std::lower_bound(todos_.begin(), todos_.end(), inicio - 1.0,
                                  [](const Registro& r, double t) { return r.inicio < t; });
        double ms = 0;
        for (; i != todos_.end() && i->inicio < fim; ++i)
            ms += std::max(0.0, std::min(fim, i->inicio + i->ms / 1e3) - std::max(inicio, i->inicio)) * 1e3;
        return ms;
    }

    struct Tipo {
        long n = 0;
        double cpu = 0;
        double maior = 0;
    };
    const std::map<std::string, Tipo>& PorTipo() const { return porTipo_; }

    void Medir(bool on) {
        // Room for a run's events up front: growing the list inside the loop would fault in pages there.
        if (on) todos_.reserve(1 << 20);
        medindo_ = on;
    }
    long Eventos() const { return eventos_; }
    double TotalMs() const { return totalMs_; }
    std::vector<Evento> MaisLentos(std::size_t n) const {
        std::vector<Evento> v = lentos_;
        std::sort(v.begin(), v.end(), [](const Evento& a, const Evento& b) { return a.ms > b.ms; });
        if (v.size() > n) v.resize(n);
        return v;
    }
    std::size_t Lentos() const { return lentos_.size(); }

private:
    bool medindo_ = false;
    int profundidade_ = 0;
    long eventos_ = 0;
    double totalMs_ = 0;
    std::vector<Evento> lentos_;
    std::map<std::string, Tipo> porTipo_;
    struct Registro {
        double inicio, ms, cpu;
        const std::string* onde;  // a key of porTipo_
    };
    std::vector<Registro> todos_;
    std::map<std::tuple<const QMetaObject*, int, int, const QMetaObject*>,
             std::map<std::string, Tipo>::iterator>
        chaves_;
};

// Runs the main thread's event loop until condicao holds, sleeping between events as the server's
// own loop does (a loop that spins would compete for a core with everything it measures).
void RodarAte(const std::function<bool()>& condicao) {
    if (condicao()) return;
    QEventLoop loop;
    QTimer olhar;
    QObject::connect(&olhar, &QTimer::timeout, &loop, [&] {
        if (condicao()) loop.quit();
    });
    olhar.start(5);
    loop.exec();
}

int Contar(const sc::test::TestDatabase& db, const std::string& sql, const sc::db::Params& params = {}) {
    auto con = db.Connect();
    return static_cast<int>(con.Query(sql, params).First()[0].AsInt());
}

}  // namespace

int main(int argc, char** argv) {
    const int segundos = argc > 1 ? std::atoi(argv[1]) : 60;
    const int nTerminais = argc > 2 ? std::atoi(argv[2]) : 30;
    const int espera = argc > 3 ? std::atoi(argv[3]) : 10;
    const std::string apps4 = argc > 4 ? argv[4] : "";
    const bool comLeitores = apps4.empty() || apps4 == "both" || apps4 == "leitores";
    const bool comFila = apps4.empty() || apps4 == "both" || apps4 == "fila";
    const int nDigitadores = argc > 5 ? std::atoi(argv[5]) : 100;
    const int silencioS = argc > 6 ? std::atoi(argv[6]) : 0;

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    AppMedida app(argc, argv);
    sc::LogSink::Instance().SetEchoToStderr(false);
    if (silencioS > 0 && !sc::test::TestDatabase::OnServer()) {
        std::fprintf(stderr, "STALL_S needs a Firebird server: set SC_TEST_FB_HOST and its friends\n");
        return 2;
    }
    sc::test::TestDatabase database(sc::test::TestDatabase::Options{.sample = true});
    database.UseInSettings();
    // The flow's and the apps' way to the database; the relay can make it silent.
    std::unique_ptr<sc::testing::TcpProxy> proxy;
    sc::db::ConnectionParams banco = database.Params();
    if (silencioS > 0) {
        proxy = std::make_unique<sc::testing::TcpProxy>(
            banco.host, static_cast<std::uint16_t>(banco.port.empty() ? 3050 : std::stoi(banco.port)));
        banco.host = "127.0.0.1";
        banco.port = std::to_string(proxy->Porta());
        sc::SettingsStore::Instance().Update([&](sc::Settings& s) {
            s.edt_host = banco.host;
            s.edt_porta = banco.port;
        });
    }
    sc::SettingsStore::Instance().Update([](sc::Settings& s) {
        s.edt_empresa = "1";
        s.UNIDADEPRINCIPAL = "N";
    });
    char pasta[] = "/tmp/sc-bench-fluxo-XXXXXX";
    const std::filesystem::path exe = mkdtemp(pasta);
    sc::SetExecutableDirForTests(exe);
    sc::Dados().AbrirConexao(banco);
    sc::TGlobal::GetInstance().CarregarParametrosSistema(1, 1);

    sc::http::RestServer servidor(sc::DWEvents());
    servidor.SetAddress("127.0.0.1", 0);
    servidor.Start();
    // The item queue drains only when queued items come: its poll is the queue's own work, not the flow's.
    std::optional<sc::FilaItens> fila;
    if (comFila) fila.emplace().SetImprimir([](int) {});

    auto janela = std::make_unique<sc::TFrmTeclado>();
    janela->MTer1->SetArqLog((exe / "_MTer.log").string());
    janela->MTer1->SetIP("127.0.0.1");
    janela->edPorta->setText("0");
    janela->SetModeloIndex(3);
    janela->seWait->setValue(espera);
    janela->ClickSwitch();
    const std::uint16_t porta = janela->MTer1->TCPServer().PortaEscutada();

    // The terminals on a thread of their own, so their work does not sit on the server's loop.
    std::atomic<int> conectados{0};
    std::atomic<bool> iniciado{false};
    std::atomic<bool> terminou{false};
    std::atomic<bool> digitacaoAcabou{false};  // the terminals' going away is not measured
    std::atomic<int> pausados{0};
    std::atomic<bool> silencio{false};
    Latencias lat;
    std::vector<Eco> latDigitadores, latDigitadoresSilencio;
    std::vector<int> itensPorTerminal(static_cast<std::size_t>(nTerminais), 0);
    Clock::time_point inicioDigitacao;
    double duracaoDigitacao = 0;
    double esperaCpuTerminais = 0;  // the simulated terminals' thread, ms
    double cpuTerminais = 0;
    int naoGravados = 0;
    std::unique_ptr<QThread> terminaisThread(QThread::create([&] {
        std::vector<std::unique_ptr<TerminalSimulator>> terminais;
        for (int i = 0; i < nTerminais; ++i) {
            auto t = std::make_unique<TerminalSimulator>(TerminalSimulator::Modelo::PMTG);
            t->SetIPLocal("127.0.1." + std::to_string(i + 1));
            if (!t->Conectar("127.0.0.1", porta)) std::fprintf(stderr, "terminal %d did not connect\n", i);
            terminais.push_back(std::move(t));
            ++conectados;
        }
        std::vector<std::unique_ptr<TerminalSimulator>> teclados;
        for (int i = 0; i < nDigitadores; ++i) {
            auto t = std::make_unique<TerminalSimulator>(TerminalSimulator::Modelo::PMTG);
            t->SetIPLocal("127.0.2." + std::to_string(i + 1));
            if (!t->Conectar("127.0.0.1", porta)) std::fprintf(stderr, "typist %d did not connect\n", i);
            teclados.push_back(std::move(t));
            ++conectados;
        }
        TerminalSimulator::Esperar([&] { return iniciado.load(); }, 30000);
        TerminalSimulator::Esperar(
            [&] {
                auto pronto = [](const auto& t) {
                    return t->DisplayTexto().find("Comanda: ") != std::string::npos;
                };
                return std::all_of(terminais.begin(), terminais.end(), pronto) &&
                       std::all_of(teclados.begin(), teclados.end(), pronto);
            },
            30000);
        inicioDigitacao = Clock::now();
        const double filaTerminais0 = EsperaPorCpuMs();
        const double cpuTerminais0 = CpuDaThreadMs();
        const auto fim = inicioDigitacao + std::chrono::seconds(segundos);
        std::vector<std::unique_ptr<Operador>> operadores;
        for (int i = 0; i < nTerminais; ++i)
            operadores.push_back(
                std::make_unique<Operador>(*terminais[static_cast<std::size_t>(i)], i, pausados, lat, fim));
        std::vector<std::unique_ptr<Digitador>> digitadores;
        for (auto& t : teclados)
            digitadores.push_back(
                std::make_unique<Digitador>(*t, latDigitadores, latDigitadoresSilencio, silencio, fim));
        for (auto& o : operadores) o->Comecar();
        for (auto& d : digitadores) d->Comecar();
        TerminalSimulator::Esperar(
            [&] {
                return std::all_of(operadores.begin(), operadores.end(),
                                   [](const auto& o) { return o->Parado(); }) &&
                       std::all_of(digitadores.begin(), digitadores.end(),
                                   [](const auto& d) { return d->Parado(); });
            },
            (segundos + silencioS + 120) * 1000);
        duracaoDigitacao = std::chrono::duration<double>(Clock::now() - inicioDigitacao).count();
        esperaCpuTerminais = EsperaPorCpuMs() - filaTerminais0;
        cpuTerminais = CpuDaThreadMs() - cpuTerminais0;
        digitacaoAcabou = true;
        for (std::size_t i = 0; i < operadores.size(); ++i)
            if (!operadores[i]->Parado())
                std::fprintf(stderr, "terminal %zu never finished its last step: %s\n", i,
                             terminais[i]->DisplayTexto().c_str());
        for (std::size_t i = 0; i < digitadores.size(); ++i)
            if (!digitadores[i]->Parado())
                std::fprintf(stderr, "typist %zu still waits for an echo: %s\n", i,
                             teclados[i]->DisplayTexto().c_str());
        for (int i = 0; i < nTerminais; ++i) {
            itensPorTerminal[static_cast<std::size_t>(i)] = operadores[static_cast<std::size_t>(i)]->Itens();
            naoGravados += operadores[static_cast<std::size_t>(i)]->NaoGravados();
        }
        operadores.clear();
        digitadores.clear();
        terminais.clear();
        teclados.clear();
        terminou = true;
    }));
    terminaisThread->start();
    RodarAte([&] { return conectados.load() >= nTerminais + nDigitadores; });
    // Until the last connection is seen by the server.
    QElapsedTimer guarda;
    guarda.start();
    RodarAte([&] {
        return janela->MTer1->TCPServer().Clientes().size() >=
                   static_cast<std::size_t>(nTerminais + nDigitadores) ||
               guarda.elapsed() >= 10000;
    });
    janela->CarregarTerminais();
    janela->IniciarFluxoVendas();
    iniciado = true;

    // The waiter apps: readers in a closed loop, and 50 queued items a second.
    std::atomic<bool> pararHttp{false};
    std::atomic<long> leituras{0};
    std::atomic<long> pedidosApp{0};
    std::atomic<long> recusadosApp{0};
    std::vector<std::thread> apps;
    for (int i = 0; i < (comLeitores ? 4 : 0); ++i)
        apps.emplace_back([&, i] {
            sc::test::HttpClient http(servidor.Port());
            const std::string alvo =
                i % 2 ? "/ListarComanda" : "/ListarProduto?id_categoria=0&termo_busca=&pagina=1";
            while (!pararHttp) {
                if (http.Get(alvo).status == 200) ++leituras;
            }
        });
    if (comFila)
        apps.emplace_back([&] {
            sc::test::HttpClient http(servidor.Port());
            const auto inicio = Clock::now();
            for (long n = 0; !pararHttp; ++n) {
                std::this_thread::sleep_until(inicio + std::chrono::milliseconds(20 * n));
                const std::string alvo = "/AdicionarProdutoComanda?id_comanda=S" + std::to_string(n % 20) +
                                         "&id_produto=" + std::to_string(1 + n % 3) +
                                         "&qtd=1&vl_total=0&usuario=ana&mesa=&print=S";
                if (http.Get(alvo).body == R"({"retorno":"OK"})")
                    ++pedidosApp;
                else
                    ++recusadosApp;
            }
        });

    const auto inicioHttp = Clock::now();
    Referencia referencia;
    Pulso pulso;
    // The silence is switched from a thread of its own: a main thread that waited on the database
    // must show up as a long stretch, not as a run that never ends.
    std::thread silenciador;
    if (proxy)
        silenciador = std::thread([&] {
            std::this_thread::sleep_until(inicioHttp + std::chrono::seconds(kSilencioApos));
            silencio = true;
            proxy->Parar();
            std::this_thread::sleep_for(std::chrono::seconds(silencioS));
            proxy->Retomar();
            silencio = false;
        });
    app.Medir(true);
    RodarAte([&] { return digitacaoAcabou.load(); });
    app.Medir(false);
    pulso.Parar();
    referencia.Parar();
    const double ocupacao = pulso.Ocupacao();
    const double esperaCpu = pulso.Fila();
    RodarAte([&] { return terminou.load(); });
    if (silenciador.joinable()) silenciador.join();
    pararHttp = true;
    for (auto& t : apps) t.join();
    const double segundosHttp = std::chrono::duration<double>(Clock::now() - inicioHttp).count();
    terminaisThread->wait();
    RodarAte([&] {
        return !(fila && fila->PollEmCurso()) &&
               Contar(database, "select count(*) from TB_FILA_SERVIDOR_KZ where IMPRESSO = 'N'") == 0;
    });

    int digitados = 0;
    int divergentes = 0;
    for (int i = 0; i < nTerminais; ++i) {
        const int n = itensPorTerminal[static_cast<std::size_t>(i)];
        digitados += n;
        const int gravados = Contar(database,
                                    "select count(*) from TB_PEDIDO_VENDA_ITEM where PEVI_VENDEDOR = 11 and "
                                    "PEVI_QUANTIDADE = :q",
                                    {{"q", static_cast<double>(i + 1)}});
        if (gravados != n) ++divergentes;
    }
    const int gravadosTerminais =
        Contar(database, "select count(*) from TB_PEDIDO_VENDA_ITEM where PEVI_VENDEDOR = 11");
    const int gravadosApps =
        Contar(database, "select count(*) from TB_PEDIDO_VENDA_ITEM where PEVI_VENDEDOR = 10");

    std::printf("%d terminals for %d s (Wait %d ms, %d ms between keys):\n", nTerminais, segundos, espera,
                kPensarMs);
    std::printf(
        "  items confirmed at the terminals %d, written %d (%.1f items/s); terminals whose count differs: "
        "%d\n",
        digitados, gravadosTerminais, gravadosTerminais / duracaoDigitacao, divergentes);
    if (naoGravados > 0)
        std::printf("  items started again after \"Item n\xC3\xA3o gravado!\": %d\n", naoGravados);
    ImprimirEcos("confirming terminals,", lat.todas, referencia);
    ImprimirEcos("  while another terminal was paused,", lat.comPausa, referencia);
    ImprimirEcos((std::to_string(nDigitadores) + " typists,").c_str(), latDigitadores, referencia);
    if (silencioS > 0)
        ImprimirEcos(("typists while the database was silent (" + std::to_string(silencioS) + " s),").c_str(),
                     latDigitadoresSilencio, referencia);
    std::printf(
        "  main thread: longest stretch without an event turn %.1f ms (%.1f ms of it on the CPU, %.1f ms "
        "waiting for a CPU), p99 of the 1 ms ticks' gaps %.1f ms; longest stretch less its wait for a CPU "
        "%.1f ms; longest CPU time between two ticks %.1f ms; %.0f%% of a core, %.1f s waiting for a CPU\n",
        pulso.Maior(), pulso.CpuDoMaior(), pulso.FilaDoMaior(), pulso.Percentil(0.99), pulso.MaiorProprio(),
        pulso.MaiorCpu(), 100 * ocupacao, esperaCpu / 1e3);
    // The main thread's own longest stretch: the longest that no stall of the machine overlapped, less
    // the time it waited for a CPU that other programs held.
    const auto emSegundos = [](Clock::time_point t) {
        return std::chrono::duration<double>(t.time_since_epoch()).count();
    };
    Intervalo livre{}, ocupado{};
    double maiorLivre = 0, maiorEmHandlers = 0;
    std::size_t livresAcima20 = 0;
    for (const auto& i : pulso.Longos()) {
        if (referencia.Compartilha(i.inicio, i.fim)) continue;
        const double proprio = Ms(i.fim - i.inicio) - i.fila;
        if (proprio > 20) ++livresAcima20;
        if (proprio > maiorLivre) {
            maiorLivre = proprio;
            livre = i;
        }
        // A stretch can also be the machine's in a way the idle thread does not see (one CPU held back);
        // the time our handlers ran in it is the loop's own for certain.
        if (const double h = app.MsEmHandlers(emSegundos(i.inicio), emSegundos(i.fim)); h > maiorEmHandlers) {
            maiorEmHandlers = h;
            ocupado = i;
        }
    }
    std::printf(
        "  the simulated terminals' thread (where each echo is timed): %.0f%% of a core, %.1f s waiting "
        "for a CPU\n",
        100 * cpuTerminais / (duracaoDigitacao * 1e3), esperaCpuTerminais / 1e3);
    std::printf("  main thread's events: %ld, %.0f ms in handlers; %zu took 2 ms or more, the longest:\n",
                app.Eventos(), app.TotalMs(), app.Lentos());
    for (const auto& e : app.MaisLentos(8))
        std::printf("    %.1f ms (%.1f ms CPU) %s, at %.6f\n", e.ms, e.cpu, e.onde.c_str(), e.inicio);
    std::printf(
        "  the machine's own stalls (an idle thread that sleeps 1 ms at a time saw a gap of %.0f ms or "
        "more): "
        "%zu, %.1f s in all, longest %.1f ms, %zu over 20 ms, %zu over 50 ms\n",
        Referencia::kParada, referencia.Paradas().size(), referencia.Total() / 1e3, referencia.Maior(),
        referencia.Acima(20), referencia.Acima(50));
    std::printf(
        "  main thread's longest stretch clear of the machine's stalls, less its wait for a CPU: %.1f ms (a "
        "%.1f ms stretch at %.6f, %.1f ms on the CPU; %zu such stretches over 20 ms), in it:\n",
        maiorLivre, Ms(livre.fim - livre.inicio), emSegundos(livre.inicio), livre.cpu, livresAcima20);
    double emHandlers = 0;
    for (const auto& [onde, soma] : app.SomaEntre(emSegundos(livre.inicio), emSegundos(livre.fim))) {
        std::printf("    %ld events, %.1f ms (%.1f ms CPU): %s\n", soma.n, soma.ms, soma.cpu, onde.c_str());
        emHandlers += soma.ms;
    }
    std::printf("    outside the handlers (the loop's poll and dispatch): %.1f ms\n",
                Ms(livre.fim - livre.inicio) - emHandlers);
    std::printf(
        "  the most time the handlers ran within one stretch clear of the machine's stalls: %.1f ms (a %.1f "
        "ms stretch at %.6f)\n",
        maiorEmHandlers, Ms(ocupado.fim - ocupado.inicio), emSegundos(ocupado.inicio));
    for (const auto& [onde, soma] : app.SomaEntre(emSegundos(ocupado.inicio), emSegundos(ocupado.fim)))
        std::printf("    %ld events, %.1f ms (%.1f ms CPU): %s\n", soma.n, soma.ms, soma.cpu, onde.c_str());
    std::printf("  main thread's CPU by kind of event (count, total, longest):\n");
    for (const auto& [onde, t] : app.PorTipo())
        if (t.cpu >= 50) std::printf("    %ld, %.0f ms, %.1f ms: %s\n", t.n, t.cpu, t.maior, onde.c_str());
    std::printf(
        "  waiter apps beside them: %.0f reads/s (4 connections), %ld queued items sent (%ld refused), %d "
        "written\n",
        leituras.load() / segundosHttp, pedidosApp.load(), recusadosApp.load(), gravadosApps);

    sc::orders::EscritorPedidos::Processo().Esperar();
    janela.reset();
    servidor.Stop();
    sc::Dados().Fechar();
    std::filesystem::remove_all(exe);
    sc::db::Pool::Instance().Clear();
    return divergentes == 0 && gravadosTerminais == digitados ? 0 : 1;
}
