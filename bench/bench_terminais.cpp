// The terminal server under load, on loopback. Prints figures; never pass/fail.
//   bench_terminais [SECONDS] [TERMINALS]      (defaults 15 s, 100 PMTG terminals)
// 1. Memory: the process's resident memory with no terminal, with 100 idle connections and with
//    1,000 idle connections offered (a child process opens them; the server takes up to its cap).
// 2. Key-to-echo: TERMINALS simulated PMTG terminals (on two client threads) type a key, wait for its
//    echo, think 50..150 ms and type again. One of them gets a 2 s beep every 2.5 s (its queue holds for
//    the beep, the others must not notice). When wrk is installed the REST server answers "Ping" beside
//    it under wrk -c16. Latency is reported for the wait interval 0 (what the server itself adds) and
//    for the component's default of 100 ms and the terminal window's 200 ms (whole replies are cut at
//    once; only bytes that do not form a reply wait), with the main thread's longest stretch between
//    two ticks of a 1 ms timer.
// 3. Typing speed: one PMTG terminal types at a rising rate with the window's wait of 200 ms; for each
//    rate the echo lag of its keys, and the highest rate at which no echo is behind by more than the
//    wait (the typist's echo keeps up).
// BENCH_SEM_WRK=1 leaves the REST service idle; BENCH_SEM_LOG=1 runs without the terminal log file.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/Log.h"
#include "http/RestServer.h"
#include "json/ObjectWriter.h"
#include "support/TerminalSimulator.h"
#include "terminal/MTer.h"

namespace {

using sc::testing::TerminalSimulator;
using Clock = std::chrono::steady_clock;

long RssKb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            in >> kb;
            return kb;
        }
        in.ignore(1 << 16, '\n');
    }
    return 0;
}

// Runs the main loop for ms, sleeping while there is nothing to do.
void Girar(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A child process holding n idle connections from 127.0.3.x until it is killed; it writes one byte to
// `pronto` once every connect has returned.
pid_t AbrirOciosas(std::uint16_t porta, int n, int pronto) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    for (int i = 0; i < n; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl((127u << 24) | (3u << 16) | (static_cast<unsigned>(i / 250) << 8) |
                                      static_cast<unsigned>(i % 250 + 1));
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in srv{};
        srv.sin_family = AF_INET;
        srv.sin_port = htons(porta);
        srv.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&srv), sizeof srv);
    }
    const char c = 1;
    (void)!::write(pronto, &c, 1);
    for (;;) ::pause();
}

void Memoria() {
    sc::TMTer mter;
    mter.SetIP("127.0.0.1");
    mter.SetModelo(sc::TMTerModelo::mtrPMTG);
    mter.Ativar();
    const auto porta = mter.TCPServer().PortaEscutada();
    Girar(200);
    const long base = RssKb();
    for (const int n : {100, 1000}) {
        int canal[2];
        if (::pipe2(canal, O_NONBLOCK) != 0) return;
        const pid_t filho = AbrirOciosas(porta, n, canal[1]);
        char c = 0;
        for (int i = 0; i < 600 && ::read(canal[0], &c, 1) != 1; ++i) Girar(50);
        Girar(2000);  // the last ones accepted, welcomed, and their acknowledgement timed out
        ::close(canal[0]);
        ::close(canal[1]);
        const long rss = RssKb();
        const auto aceitas = mter.Conexoes().Count();
        std::printf(
            "memory: %4d idle connections offered, %3zu served: RSS %ld KiB (+%ld KiB, %.1f KiB per "
            "terminal)\n",
            n, aceitas, rss, rss - base, aceitas ? double(rss - base) / double(aceitas) : 0.0);
        ::kill(filho, SIGKILL);
        ::waitpid(filho, nullptr, 0);
        for (int i = 0; i < 50 && mter.Conexoes().Count() > 0; ++i) Girar(100);
    }
    mter.Desativar();
}

// The client side: terminals on one thread of their own.
class Clientes : public QObject {
public:
    Clientes(int primeiro, int n, std::uint16_t porta) : primeiro_(primeiro), n_(n), porta_(porta) {}

    void Iniciar() {
        std::mt19937 gen(static_cast<unsigned>(primeiro_));
        for (int i = 0; i < n_; ++i) {
            auto* t = new TerminalSimulator(TerminalSimulator::Modelo::PMTG, this);
            const int id = primeiro_ + i;
            t->SetIPLocal("127.0.2." + std::to_string(id + 1));
            t->Conectar("127.0.0.1", porta_);
            terminais_.push_back({t, id, '0', false, {}});
        }
        for (std::size_t k = 0; k < terminais_.size(); ++k) {
            auto& e = terminais_[k];
            e.t->SetOnRecebido([this, k](const TerminalSimulator::Recebido& r) { Recebeu(k, r); });
            Agendar(k, 300 + static_cast<int>(gen() % 200));
        }
    }

    void Parar() { parado_ = true; }

    std::vector<double> Latencias(bool doBeep) {
        std::lock_guard l(m_);
        return doBeep ? beep_ : outros_;
    }
    void Limpar() {
        std::lock_guard l(m_);
        beep_.clear();
        outros_.clear();
    }

private:
    struct Estado {
        TerminalSimulator* t;
        int id;
        char tecla;
        bool esperando;
        Clock::time_point enviada;
    };

    void Agendar(std::size_t k, int ms) {
        QTimer::singleShot(ms, this, [this, k] {
            if (parado_) return;
            auto& e = terminais_[k];
            e.tecla = e.tecla == '9' ? '0' : static_cast<char>(e.tecla + 1);
            e.esperando = true;
            e.enviada = Clock::now();
            e.t->EnviarTeclas(std::string(1, e.tecla));
        });
    }

    void Recebeu(std::size_t k, const TerminalSimulator::Recebido& r) {
        auto& e = terminais_[k];
        if (!e.esperando || r.codigo != 51 || r.dados.empty() || r.dados[0] != e.tecla) return;
        e.esperando = false;
        const double ms = std::chrono::duration<double, std::milli>(r.em - e.enviada).count();
        {
            std::lock_guard l(m_);
            (e.id == 0 ? beep_ : outros_).push_back(ms);
        }
        Agendar(k, 50 + static_cast<int>(gen_() % 100));
    }

    int primeiro_, n_;
    std::uint16_t porta_;
    std::vector<Estado> terminais_;
    std::atomic<bool> parado_{false};
    std::mutex m_;
    std::vector<double> beep_, outros_;
    std::mt19937 gen_{42};
};

double CpuDestaThreadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double Percentil(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void Latencia(int segundos, int nTerminais) {
    sc::TMTer mter;
    const std::string log = "/tmp/bench_terminais_MTer.log";
    std::remove(log.c_str());
    if (!std::getenv("BENCH_SEM_LOG")) mter.SetArqLog(log);
    mter.SetIP("127.0.0.1");
    mter.SetModelo(sc::TMTerModelo::mtrPMTG);
    mter.Ativar();
    const auto porta = mter.TCPServer().PortaEscutada();

    // The REST service beside it, loaded by wrk when present.
    static const sc::http::EventTable ping = {
        {"Ping", {}, [](const sc::http::Params&) { return sc::json::Retorno("OK"); }},
    };
    sc::http::RestServer rest(ping);
    rest.SetAddress("127.0.0.1", 0);
    const bool restOk = rest.Start().empty();
    QProcess wrk;
    const bool comWrk =
        restOk && !std::getenv("BENCH_SEM_WRK") && !QStandardPaths::findExecutable("wrk").isEmpty();

    std::vector<std::unique_ptr<QThread>> threads;
    std::vector<Clientes*> grupos;
    const int metade = nTerminais / 2;
    for (int g = 0; g < 2; ++g) {
        auto th = std::make_unique<QThread>();
        auto* c = new Clientes(g * metade, g == 0 ? metade : nTerminais - metade, porta);
        c->moveToThread(th.get());
        QObject::connect(th.get(), &QThread::finished, c, &QObject::deleteLater);
        th->start();
        QMetaObject::invokeMethod(c, [c] { c->Iniciar(); });
        grupos.push_back(c);
        threads.push_back(std::move(th));
    }
    for (int i = 0; i < 100 && mter.Conexoes().Count() < static_cast<std::size_t>(nTerminais); ++i) Girar(50);
    std::printf("latency: %zu PMTG terminals connected%s\n", mter.Conexoes().Count(),
                comWrk ? ", REST service under wrk -t2 -c16 beside it" : ", no wrk: REST service idle");

    QTimer beep;
    QObject::connect(&beep, &QTimer::timeout, [&] {
        try {
            mter.Beep("127.0.2.1", 2000);
        } catch (...) {
        }
    });

    // Longest stretch of the main thread: the largest gap between two ticks of a 1 ms timer.
    qint64 maiorIntervalo = 0;
    double cpuNoMaior = 0;  // ms of CPU the main thread used during that stretch
    QElapsedTimer relogio;
    qint64 ultimo = 0;
    double ultimoCpu = 0;
    QTimer sonda;
    sonda.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sonda, &QTimer::timeout, [&] {
        const qint64 agora = relogio.nsecsElapsed();
        const double cpuAgora = CpuDestaThreadMs();
        if (ultimo != 0 && agora - ultimo > maiorIntervalo) {
            maiorIntervalo = agora - ultimo;
            cpuNoMaior = cpuAgora - ultimoCpu;
        }
        ultimo = agora;
        ultimoCpu = cpuAgora;
    });

    for (const int espera : {0, 100, 200}) {
        mter.SetWaitInterval(espera);
        Girar(500);
        for (auto* c : grupos) c->Limpar();
        if (comWrk)
            wrk.start("wrk", {"-t2", "-c16", "-d" + QString::number(segundos) + "s", "-H",
                              "Authorization: Basic Z3JlbWJhbGl0bzpncmVtYmFsaXRv",
                              "http://127.0.0.1:" + QString::number(rest.Port()) + "/Ping"});
        beep.start(2500);
        relogio.start();
        ultimo = 0;
        maiorIntervalo = 0;
        cpuNoMaior = 0;
        sonda.start(1);
        const double cpu0 = CpuDestaThreadMs();
        Girar(segundos * 1000);
        const double cpu = (CpuDestaThreadMs() - cpu0) / (segundos * 10.0);
        sonda.stop();
        beep.stop();
        std::vector<double> outros, doBeep;
        for (auto* c : grupos) {
            auto o = c->Latencias(false);
            outros.insert(outros.end(), o.begin(), o.end());
            auto b = c->Latencias(true);
            doBeep.insert(doBeep.end(), b.begin(), b.end());
        }
        std::string rps;
        if (comWrk) {
            wrk.waitForFinished((segundos + 30) * 1000);
            const QString out = QString::fromUtf8(wrk.readAllStandardOutput());
            for (const auto& linha : out.split('\n'))
                if (linha.contains("Requests/sec")) rps = linha.simplified().toStdString();
        }
        std::printf(
            "  wait interval %3d ms: %zu echoes, key-to-echo p50 %.1f ms, p99 %.1f ms, max %.1f ms; "
            "the terminal in beeps: %zu echoes, p50 %.1f ms; main thread longest stretch %.1f ms (%.1f ms of "
            "it on the CPU), busy %.0f%%%s%s\n",
            espera, outros.size(), Percentil(outros, 0.5), Percentil(outros, 0.99), Percentil(outros, 1.0),
            doBeep.size(), Percentil(doBeep, 0.5), static_cast<double>(maiorIntervalo) / 1e6, cpuNoMaior, cpu,
            rps.empty() ? "" : "; REST ", rps.c_str());
        std::fflush(stdout);
    }
    for (auto* c : grupos) QMetaObject::invokeMethod(c, [c] { c->Parar(); });
    for (auto& th : threads) {
        th->quit();
        th->wait();
    }
    rest.Stop();
    mter.Desativar();
}

void Digitacao() {
    constexpr int kEspera = 200;
    sc::TMTer mter;
    const std::string log = "/tmp/bench_terminais_digitacao_MTer.log";
    std::remove(log.c_str());
    if (!std::getenv("BENCH_SEM_LOG")) mter.SetArqLog(log);
    mter.SetIP("127.0.0.1");
    mter.SetModelo(sc::TMTerModelo::mtrPMTG);
    mter.SetWaitInterval(kEspera);
    mter.Ativar();
    TerminalSimulator t(TerminalSimulator::Modelo::PMTG);
    t.SetIPLocal("127.0.4.1");
    if (!t.Conectar("127.0.0.1", mter.TCPServer().PortaEscutada()) || !t.EsperarRecebidos(1)) {
        std::printf("typing: the terminal did not connect\n");
        return;
    }
    std::deque<Clock::time_point> pendentes;
    std::vector<double> atrasos;
    t.SetOnRecebido([&](const TerminalSimulator::Recebido& r) {
        if (r.codigo != 51 || pendentes.empty()) return;
        atrasos.push_back(std::chrono::duration<double, std::milli>(r.em - pendentes.front()).count());
        pendentes.pop_front();
    });
    int melhor = 0;
    bool seguidas = true;  // every rate so far kept up
    for (const int taxa : {2, 4, 6, 8, 10, 15, 20, 30, 40, 60, 80, 120, 160, 250}) {
        atrasos.clear();
        pendentes.clear();
        const int n = taxa * 3;
        int digitadas = 0;
        QTimer digitar;
        digitar.setTimerType(Qt::PreciseTimer);
        digitar.setInterval(1000 / taxa);
        QObject::connect(&digitar, &QTimer::timeout, [&] {
            if (digitadas >= n) return;
            ++digitadas;
            pendentes.push_back(Clock::now());
            t.EnviarTeclas("5");
        });
        digitar.start();
        const auto limite = Clock::now() + std::chrono::seconds(3 + 20);
        while ((digitadas < n || !pendentes.empty()) && Clock::now() < limite) Girar(20);
        digitar.stop();
        const double maior = Percentil(atrasos, 1.0);
        const bool acompanha = pendentes.empty() && maior <= kEspera;
        std::printf(
            "typing at wait %d ms: %2d keys/s, %zu of %d echoed, echo lag p50 %.1f ms, max %.1f ms%s\n",
            kEspera, taxa, atrasos.size(), n, Percentil(atrasos, 0.5), maior, acompanha ? "" : " (behind)");
        std::fflush(stdout);
        if (acompanha && seguidas) melhor = taxa;
        seguidas = seguidas && acompanha;
        if (!pendentes.empty()) break;  // fallen behind: faster is only worse
        Girar(500);
    }
    std::printf("typing: one terminal keeps up (no echo behind by more than the wait) up to %d keys/s\n",
                melhor);
    mter.Desativar();
}

}  // namespace

int main(int argc, char** argv) {
    const int segundos = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const int terminais = argc > 2 ? std::clamp(std::atoi(argv[2]), 2, 240) : 100;
    QCoreApplication app(argc, argv);
    sc::LogSink::Instance().SetEchoToStderr(false);
    Memoria();
    Digitacao();
    Latencia(segundos, terminais);
    return 0;
}
