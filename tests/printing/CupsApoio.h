#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sc::testing {

// What the CUPS tests share: the scheduler's state, its jobs by title, and waits that poll.
bool SchedulerRunning();
// Waits for `pronto` under a generous guard; false when it never came.
bool Esperar(const std::function<bool()>& pronto, std::chrono::seconds guarda = std::chrono::seconds(60));
// Jobs of a queue by title: completed ones, or those still waiting or running.
std::map<std::string, int> CompletedJobs(const QString& queue);
int ActiveJobs(const QString& queue);

// A network ticket printer on 127.0.0.1 (for a queue's socket:// device): reads each job to its end,
// then takes `porTrabalho` before it says it is done (closes), the time a real printer needs to print
// it; a negative time never closes (a printer that hangs). Counts the jobs it received whole.
class ImpressoraDeRede {
public:
    explicit ImpressoraDeRede(std::chrono::milliseconds porTrabalho);
    ~ImpressoraDeRede();
    ImpressoraDeRede(const ImpressoraDeRede&) = delete;
    ImpressoraDeRede& operator=(const ImpressoraDeRede&) = delete;

    QString Uri() const;
    int Recebidos() const { return recebidos_; }

private:
    void Atender(int conexao);

    int fd_ = -1, porta_ = 0;
    std::chrono::milliseconds porTrabalho_;
    std::atomic<int> recebidos_{0};
    std::mutex mutex_;
    std::condition_variable parar_;
    bool parando_ = false;
    std::vector<int> conexoes_;
    std::vector<std::thread> threads_;
    std::thread aceitar_;
};

}  // namespace sc::testing
