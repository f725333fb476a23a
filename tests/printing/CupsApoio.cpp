/*
 * Test helpers for the CUPS tests: a scheduler check through `lpstat`, a polling wait, job counts
 * per title read from CUPS, and a loopback TCP printer. The printer's constructor binds a
 * listening socket and starts an accept thread that gives each connection its own thread running
 * `Atender`. The destructor sets `parando_` under `mutex_`, shuts every socket down and wakes the
 * waiters, then joins all threads.
 */
#include "CupsApoio.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "PrintSupport.h"

namespace sc::testing {

bool SchedulerRunning() {
    QString out;
    return Tool("lpstat", {"-r"}, &out) == 0 && out.contains("scheduler is running");
}

// Polls every 50 ms and checks the deadline only after a false poll, so `pronto` is called at
// least once even with a zero guard.
bool Esperar(const std::function<bool()>& pronto, std::chrono::seconds guarda) {
    const auto limite = std::chrono::steady_clock::now() + guarda;
    while (!pronto()) {
        if (std::chrono::steady_clock::now() > limite) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

namespace {

// Counts jobs by title: two jobs titled "X" give {"X": 2}; for completed lookups only jobs in the
// completed state are kept.
std::map<std::string, int> Jobs(const QString& queue, int which) {
    std::map<std::string, int> out;
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0, which);
    for (int i = 0; i < n; ++i)
        if (which == CUPS_WHICHJOBS_ACTIVE || jobs[i].state == IPP_JSTATE_COMPLETED) ++out[jobs[i].title];
    cupsFreeJobs(n, jobs);
    return out;
}

}  // namespace

std::map<std::string, int> CompletedJobs(const QString& queue) {
    return Jobs(queue, CUPS_WHICHJOBS_COMPLETED);
}

int ActiveJobs(const QString& queue) {
    int n = 0;
    for (const auto& [title, count] : Jobs(queue, CUPS_WHICHJOBS_ACTIVE)) n += count;
    return n;
}

ImpressoraDeRede::ImpressoraDeRede(std::chrono::milliseconds porTrabalho) : porTrabalho_(porTrabalho) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed address has port 0, so the kernel picks a free port, which `getsockname` then
    // reads back.
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 64);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    porta_ = ntohs(addr.sin_port);
    aceitar_ = std::thread([this] {
        while (true) {
            const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            // Registering under the lock with a `parando_` check means the destructor's shutdown
            // loop either sees this connection or it is closed here.
            std::lock_guard lock(mutex_);
            if (parando_) {
                close(c);
                return;
            }
            conexoes_.push_back(c);
            threads_.emplace_back([this, c] { Atender(c); });
        }
    });
}

ImpressoraDeRede::~ImpressoraDeRede() {
    {
        std::lock_guard lock(mutex_);
        parando_ = true;
        for (int c : conexoes_) shutdown(c, SHUT_RDWR);
    }
    parar_.notify_all();
    // Shutting down the listening socket makes `accept4` fail, ending the accept thread.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    aceitar_.join();
    for (auto& t : threads_) t.join();
    // Sockets are closed only after every thread joined, so no `Atender` reads a closed
    // descriptor.
    for (int c : conexoes_) close(c);
}

QString ImpressoraDeRede::Uri() const {
    return QString("socket://127.0.0.1:%1").arg(porta_);  // the backend waits for the printer to close
}

void ImpressoraDeRede::Atender(int conexao) {
    char buf[65536];
    // Reads to end of stream, so a job counts only once fully sent.
    while (read(conexao, buf, sizeof buf) > 0) {
    }
    std::unique_lock lock(mutex_);
    if (parando_) return;
    ++recebidos_;
    if (porTrabalho_.count() < 0)
        parar_.wait(lock, [this] { return parando_; });
    else
        parar_.wait_for(lock, porTrabalho_, [this] { return parando_; });
    // Shutting the connection down tells the backend the job is done.
    if (!parando_) shutdown(conexao, SHUT_RDWR);
}

}  // namespace sc::testing
