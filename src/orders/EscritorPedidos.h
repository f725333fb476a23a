#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace sc::orders {

// The one thread that writes orders. The item-queue drain and the terminals' hand-overs post their writes
// here, so two producers never interleave inside an order and the main thread never waits on the database.
// Tasks run one at a time, in the order they were posted.
class EscritorPedidos {
public:
    EscritorPedidos();
    // Runs what was already posted, then stops the thread.
    ~EscritorPedidos();
    EscritorPedidos(const EscritorPedidos&) = delete;
    EscritorPedidos& operator=(const EscritorPedidos&) = delete;

    // Queues a task after everything posted before; returns at once. A task must not throw.
    void Postar(std::function<void()> tarefa);
    // Returns once every task posted before this call has run (tests, shutdown). Not from the writer itself.
    void Esperar();
    // Whether tasks wait for their turn.
    bool HaEsperando();
    // True on the writer's own thread.
    bool NaThread() const { return std::this_thread::get_id() == thread_.get_id(); }

    // The process's writer, started on first use and kept until exit.
    static EscritorPedidos& Processo();

private:
    void Rodar();

    std::mutex mutex_;
    std::condition_variable temTarefa_;
    std::condition_variable ocioso_;
    std::deque<std::function<void()>> tarefas_;
    std::uint64_t postadas_ = 0;  // tasks posted so far
    std::uint64_t feitas_ = 0;    // tasks run so far: the first feitas_ posted have run
    bool parar_ = false;
    std::thread thread_;
};

}  // namespace sc::orders
