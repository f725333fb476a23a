#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "orders/FilaImpressao.h"

class QTimer;

namespace sc::orders {
class DrenoFila;
}

namespace sc {

// The item queue's poll (the main window's TmGravaItens timer and its handler): every second, and at once
// when this process queues a row, the rows of TB_FILA_SERVIDOR_KZ still waiting become order items, and
// every order touched gets its sector tickets.
//
// The timer and the operator's hooks live on the main thread; the drain itself runs on the order
// writer's thread (orders/DrenoFila.h), so the main thread never waits on the database. One poll at a
// time: a poll runs from the timer's tick until its last row, with the timer off, and a tick or a
// switch-on that comes meanwhile starts nothing. The tickets are printed by the queue's print thread:
// each order is handed to it once its run of consecutive rows has been drained, and the next poll may
// start while it still prints.
class FilaItens : public QObject {
public:
    static constexpr int kIntervaloMs = 1000;

    // timer: the main window's TmGravaItens, whose timeout its owner connects to TmGravaItensTimer(); without
    // one the queue makes and connects its own. The timer is switched on at once (1000 ms). The most
    // recent queue made is the one the producers switch (LigarTimer/DesligarTimer/Acordar).
    explicit FilaItens(QTimer* timer = nullptr, QObject* parent = nullptr);
    ~FilaItens() override;

    QTimer* TmGravaItens() const { return timer_; }

    // The poll: the timer's handler.
    void TmGravaItensTimer();
    bool PollEmCurso() const { return pollando_; }

    // How an order's sector tickets are printed (on the print thread): DM.ImprimirItensPedido unless
    // set otherwise.
    void SetImprimir(std::function<void(int pedido)> imprimir) {
        impressao_->SetImprimir(std::move(imprimir));
    }
    // No order waiting for its tickets and none being printed.
    bool ImpressaoOciosa() const { return impressao_->Ociosa(); }
    // Told on this object's thread after every row the drain handled, with its id and new state ("S" or
    // "E"), once the row's transaction has committed.
    void SetAoTratarLinha(std::function<void(std::int64_t id, const std::string& estado)> listener) {
        aoTratarLinha_ = std::move(listener);
    }

    // The producer's switches around its insert, from any thread. A tick that falls due while the timer is
    // off waits for the next switch-on (the first of several producers to finish), so a steady stream of
    // requests never holds the poll back. Neither touches a poll under way.
    static void DesligarTimer();
    static void LigarTimer();
    // The producer queued a row, from any thread: the drain takes it now rather than at the next tick.
    static void Acordar();
    // Hands an order whose items came from elsewhere (the terminals' sales flow) to the print thread of
    // the queue in use, as the drain does with its own; false when no queue runs.
    static bool ImprimirPedido(int pedido);

private:
    bool Adiar();
    void Comecar();
    void Ligar();
    void Acordada();
    void FimPoll();

    QTimer* timer_;
    bool pollando_ = false;
    bool acordada_ = false;               // a row came while a poll was ending: the next one follows at once
    std::atomic<bool> acordando_{false};  // a wake is on its way to this thread
    bool desligada_ = false;              // a producer switched the timer off; under interruptorMutex
    bool tickAdiado_ = false;             // a tick came meanwhile; under interruptorMutex
    std::chrono::steady_clock::time_point proximaPoll_;
    std::function<void(std::int64_t, const std::string&)> aoTratarLinha_;
    std::shared_ptr<FilaImpressao> impressao_;
    std::shared_ptr<orders::DrenoFila> dreno_;
};

}  // namespace sc
