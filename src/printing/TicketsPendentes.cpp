/*
 * Keeps one record per order, under one mutex: when its first failure happened, when it next falls
 * due (absent while an attempt runs), and whether an attempt was ever handed out. Falhou,
 * Continuar, Retomar and Resolvido change the records and then call the registered wake-up.
 * Vencidos hands out the due orders and clears their due time, so an order stays out of later
 * batches until Falhou, Continuar or Retomar gives it a due time again. Proximo tells the print
 * thread how long it may sleep.
 */
#include "printing/TicketsPendentes.h"

#include <algorithm>

namespace sc {

ReimpressaoSetor& ReimpressaoSetor::Instance() {
    static ReimpressaoSetor instancia;
    return instancia;
}

void ReimpressaoSetor::SetIntervalos(std::chrono::milliseconds primeira,
                                     std::chrono::milliseconds seguintes) {
    std::lock_guard lock(mutex_);
    primeira_ = primeira;
    seguintes_ = seguintes;
}

void ReimpressaoSetor::Falhou(int pedido) {
    {
        std::lock_guard lock(mutex_);
        const auto agora = Relogio::now();
        // A new order falls due primeira_ after now; for example, a failure at time t with the
        // default waits is due at t+15 s.
        auto [it, novo] = pedidos_.try_emplace(pedido, Pendente{agora, agora + primeira_, false});
        // Another ticket of an order already scheduled changes nothing; a failed attempt waits longer.
        if (!novo && !it->second.vence)
            it->second.vence = agora + (it->second.tentado ? seguintes_ : primeira_);
    }
    Avisar();
}

void ReimpressaoSetor::Continuar(int pedido) {
    {
        std::lock_guard lock(mutex_);
        const auto agora = Relogio::now();
        auto [it, novo] = pedidos_.try_emplace(pedido, Pendente{agora, agora, false});
        if (!novo) it->second.vence = agora;
    }
    Avisar();
}

void ReimpressaoSetor::Retomar(int pedido, std::chrono::seconds desde) {
    {
        std::lock_guard lock(mutex_);
        const auto agora = Relogio::now();
        // The first failure is dated `desde` in the past, so Vencidos sorts it among the others by
        // the age of its debt. An order owed for 120 s goes before one that failed 30 s ago.
        auto [it, novo] = pedidos_.try_emplace(pedido, Pendente{agora - desde, agora, false});
        if (!novo) it->second.vence = agora;
    }
    Avisar();
}

void ReimpressaoSetor::Resolvido(int pedido) {
    {
        std::lock_guard lock(mutex_);
        pedidos_.erase(pedido);
    }
    Avisar();
}

std::vector<int> ReimpressaoSetor::Vencidos(Relogio::time_point agora) {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<Relogio::time_point, int>> vencidos;
    for (auto& [pedido, p] : pedidos_)
        if (p.vence && *p.vence <= agora) vencidos.emplace_back(p.primeiraFalha, pedido);
    // Pairs sort by first failure, and equal times by order number.
    std::sort(vencidos.begin(), vencidos.end());
    std::vector<int> out;
    for (const auto& [quando, pedido] : vencidos) {
        // The entry exists because it was collected under this same lock.
        auto& p = pedidos_[pedido];
        p.vence.reset();
        p.tentado = true;
        out.push_back(pedido);
    }
    return out;
}

std::optional<ReimpressaoSetor::Relogio::time_point> ReimpressaoSetor::Proximo() const {
    std::lock_guard lock(mutex_);
    std::optional<Relogio::time_point> proximo;
    for (const auto& [pedido, p] : pedidos_)
        if (p.vence && (!proximo || *p.vence < *proximo)) proximo = p.vence;
    return proximo;
}

bool ReimpressaoSetor::Aguardando(int pedido) const {
    std::lock_guard lock(mutex_);
    return pedidos_.count(pedido) > 0;
}

void ReimpressaoSetor::AoMudar(std::function<void()> aviso) {
    std::lock_guard lock(mutex_);
    aviso_ = std::move(aviso);
}

void ReimpressaoSetor::Limpar() {
    std::lock_guard lock(mutex_);
    pedidos_.clear();
}

void ReimpressaoSetor::Avisar() {
    std::function<void()> aviso;
    {
        // The callback is copied under the lock and called outside it, so it may call back into
        // this class without locking the mutex a second time.
        std::lock_guard lock(mutex_);
        aviso = aviso_;
    }
    if (aviso) aviso();
}

}  // namespace sc
