#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/Pool.h"

class QTimer;

namespace sc {

// The item queue's poll and drain on the main thread (the main window's TmGravaItens timer and its
// handler, TFrmPrincipal.GravaItens): every second the rows of TB_FILA_SERVIDOR_KZ still waiting become
// order items through the global server module, and every order touched gets its sector tickets.
//
// One poll at a time: a poll runs from the timer's tick until its last ticket, with the timer off, and a
// tick or a switch-on that comes meanwhile starts nothing. A poll works in short slices (a few rows or
// one order's tickets each) and lets the event loop run between them, so the console and the terminals
// stay responsive while a large batch drains.
class FilaItens : public QObject {
public:
    // Rows taken by one poll; when a poll finds this many the next one follows at once.
    static constexpr int kLote = 200;
    // Time after which a slice hands the main thread back to the event loop.
    static constexpr std::chrono::milliseconds kFatia{40};
    static constexpr int kIntervaloMs = 1000;

    // timer: the main window's TmGravaItens, whose timeout its owner connects to TmGravaItensTimer(); without
    // one the queue makes and connects its own. The timer is switched on at once (1000 ms). The most
    // recent queue made is the one the producers switch (LigarTimer/DesligarTimer).
    explicit FilaItens(QTimer* timer = nullptr, QObject* parent = nullptr);
    ~FilaItens() override;

    QTimer* TmGravaItens() const { return timer_; }

    // The poll: the timer's handler.
    void TmGravaItensTimer();
    bool PollEmCurso() const { return pollando_; }

    // How an order's sector tickets are printed: DM.ImprimirItensPedido unless set otherwise.
    void SetImprimir(std::function<void(int pedido)> imprimir) { imprimir_ = std::move(imprimir); }
    // Told after every row the drain handled, with its id and new state ("S" or "E").
    void SetAoTratarLinha(std::function<void(std::int64_t id, const std::string& estado)> listener) {
        aoTratarLinha_ = std::move(listener);
    }

    // The producer's switches around its insert, from any thread. Off stops the countdown; on starts it
    // again for what was left of it, so a steady stream of requests never holds the poll back. Neither
    // touches a poll under way.
    static void DesligarTimer();
    static void LigarTimer();

private:
    void Desligar();
    void Ligar();
    void GravaItens(std::vector<std::int64_t> ids);
    void Fatia();
    bool ImprimirProximo();
    void FimPoll();
    void Agendar();

    QTimer* timer_;
    bool pollando_ = false;
    bool loteCheio_ = false;
    std::chrono::steady_clock::time_point proximaPoll_;
    std::optional<db::Pool::Lease> conexao_;
    std::deque<std::int64_t> linhas_;   // rows of this batch still to drain
    std::vector<std::string> pedidos_;  // order of every drained row, in order
    std::size_t proximoPedido_ = 0;     // print pass position
    std::string ultimoImpresso_;
    std::function<void(int)> imprimir_;
    std::function<void(std::int64_t, const std::string&)> aoTratarLinha_;
};

}  // namespace sc
