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
    }
    temTarefa_.notify_one();
}

void EscritorPedidos::Esperar() {
    std::unique_lock lock(mutex_);
    ocioso_.wait(lock, [&] { return tarefas_.empty() && !rodando_; });
}

void EscritorPedidos::Rodar() {
    std::unique_lock lock(mutex_);
    for (;;) {
        temTarefa_.wait(lock, [&] { return parar_ || !tarefas_.empty(); });
        if (tarefas_.empty()) return;  // stopping, and nothing left to write
        auto tarefa = std::move(tarefas_.front());
        tarefas_.pop_front();
        rodando_ = true;
        lock.unlock();
        tarefa();
        lock.lock();
        rodando_ = false;
        if (tarefas_.empty()) ocioso_.notify_all();
    }
}

EscritorPedidos& EscritorPedidos::Processo() {
    // Never destroyed: a static's destructor at exit would join a thread that may be inside the
    // database client, which has its own exit handlers by then.
    static auto* escritor = new EscritorPedidos;
    return *escritor;
}

}  // namespace sc::orders
