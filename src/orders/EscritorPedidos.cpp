#include "orders/EscritorPedidos.h"

namespace sc::orders {

EscritorPedidos::EscritorPedidos() : thread_([this] { Rodar(); }) {}

EscritorPedidos::~EscritorPedidos() {
    {
        std::lock_guard lock(mutex_);
        parar_ = true;
    }
    temTarefa_.notify_one();
    thread_.join();
}

void EscritorPedidos::Postar(std::function<void()> tarefa) {
    {
        std::lock_guard lock(mutex_);
        tarefas_.push_back(std::move(tarefa));
        ++postadas_;
    }
    temTarefa_.notify_one();
}

bool EscritorPedidos::HaEsperando() {
    std::lock_guard lock(mutex_);
    return !tarefas_.empty();
}

void EscritorPedidos::Esperar() {
    // Only what was posted before: a drain that keeps posting its next slice does not hold the caller.
    std::unique_lock lock(mutex_);
    const std::uint64_t ate = postadas_;
    ocioso_.wait(lock, [&] { return feitas_ >= ate; });
}

void EscritorPedidos::Rodar() {
    std::unique_lock lock(mutex_);
    for (;;) {
        temTarefa_.wait(lock, [&] { return parar_ || !tarefas_.empty(); });
        if (tarefas_.empty()) return;  // stopping, and nothing left to write
        auto tarefa = std::move(tarefas_.front());
        tarefas_.pop_front();
        lock.unlock();
        tarefa();
        lock.lock();
        ++feitas_;
        ocioso_.notify_all();
    }
}

EscritorPedidos& EscritorPedidos::Processo() {
    // Never destroyed: a static's destructor at exit would join a thread that may be inside the
    // database client, which has its own exit handlers by then.
    static auto* escritor = new EscritorPedidos;
    return *escritor;
}

}  // namespace sc::orders
