#include "printing/PrinterSystem.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QPrinterInfo>
#include <chrono>
#include <mutex>

extern char** environ;

namespace sc {
namespace {

std::mutex g_mutex;
std::shared_ptr<PrinterSystem> g_system;

struct ProcessResult {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;
    std::string output;  // standard output and error together
};

// Runs a client program in the C locale and waits at most timeoutMs for it; a program that does not
// finish in time is killed. Plain POSIX so any thread (an HTTP worker too) may call it.
ProcessResult RunProcess(const std::vector<std::string>& args, int timeoutMs) {
    ProcessResult result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string var = *e;
        if (var.rfind("LC_", 0) != 0 && var.rfind("LANG=", 0) != 0 && var.rfind("LANGUAGE=", 0) != 0)
            env.push_back(var);
    }
    env.emplace_back("LC_ALL=C");
    std::vector<char*> envp, argv;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return result;
    }
    result.started = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buf[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) {
            result.timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) continue;
        const ssize_t got = read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // the program closed its output: it is ending
        result.output.append(buf, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    if (result.timedOut) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return result;
    }
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

std::shared_ptr<PrinterSystem> Impressoras() {
    std::lock_guard lock(g_mutex);
    if (!g_system) g_system = std::make_shared<CupsPrinterSystem>();
    return g_system;
}

void SetPrinterSystem(std::shared_ptr<PrinterSystem> system) {
    std::lock_guard lock(g_mutex);
    g_system = std::move(system);
}

std::vector<std::string> CupsPrinterSystem::Printers() {
    std::lock_guard lock(listMutex_);
    std::vector<std::string> names;
    for (const QString& name : QPrinterInfo::availablePrinterNames()) names.push_back(name.toStdString());
    return names;
}

std::string CupsPrinterSystem::DefaultPrinter() {
    return QPrinterInfo::defaultPrinterName().toStdString();
}

void CupsPrinterSystem::Submit(const PrintJob& job) {
    const auto started = std::chrono::steady_clock::now();
    const std::string who = "a impressora \"" + job.printer + "\"";
    // A stopped queue would keep the job until someone restarts it: the ticket would come out late or,
    // after a reprint, twice. It counts as refused.
    const ProcessResult state = RunProcess({"lpstat", "-p", job.printer}, timeoutMs_);
    if (!state.started)
        throw PrintError("Não foi possível consultar " + who +
                         ": o cliente do CUPS (lpstat) não foi encontrado");
    if (state.timedOut) throw PrintError("O sistema de impressão não respondeu a tempo para " + who);
    if (state.exitCode != 0)
        throw PrintError("Impressora não encontrada: " + job.printer + " (" + Trim(state.output) + ")");
    if (state.output.find(" disabled") != std::string::npos)
        throw PrintError("A impressora \"" + job.printer + "\" está parada: " + Trim(state.output));

    const int elapsed = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count());
    const int copies = job.copies > 1 ? job.copies : 1;
    std::vector<std::string> args = {"lp", "-d", job.printer, "-n", std::to_string(copies)};
    if (!job.title.empty()) args.insert(args.end(), {"-t", job.title});
    args.insert(args.end(), {"--", job.file});
    const ProcessResult sent = RunProcess(args, std::max(1000, timeoutMs_ - elapsed));
    if (!sent.started)
        throw PrintError("Não foi possível imprimir em " + who +
                         ": o cliente do CUPS (lp) não foi encontrado");
    if (sent.timedOut)
        throw PrintError("O sistema de impressão não aceitou o trabalho para " + who + " a tempo");
    if (sent.exitCode != 0)
        throw PrintError("O sistema de impressão recusou o trabalho para " + who + ": " + Trim(sent.output));
}

}  // namespace sc
