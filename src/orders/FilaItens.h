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
#include "orders/FilaImpressao.h"

class QTimer;

namespace sc {

// The item queue's poll and drain on the main thread (the main window's TmGravaItens timer and its
// handler, TFrmPrincipal.GravaItens): every second the rows of TB_FILA_SERVIDOR_KZ still waiting become
// order items through the global server module, and every order touched gets its sector tickets.
//
// One poll at a time: a poll runs from the timer's tick until its last row, with the timer off, and a
// tick or a switch-on that comes meanwhile starts nothing. A poll works in short slices of rows and lets
// the event loop run between them, so the console and the terminals stay responsive while a large batch
// drains. The tickets are printed by the queue's print thread: each order is handed to it once its run
// of consecutive rows has been drained, and the next poll may start while it still prints.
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

    // How an order's sector tickets are printed (on the print thread): DM.ImprimirItensPedido unless
    // set otherwise.
    void SetImprimir(std::function<void(int pedido)> imprimir) {
        impressao_.SetImprimir(std::move(imprimir));
    }
    // No order waiting for its tickets and none being printed.
    bool ImpressaoOciosa() const { return impressao_.Ociosa(); }
    // Told after every row the drain handled, with its id and new state ("S" or "E").
    void SetAoTratarLinha(std::function<void(std::int64_t id, const std::string& estado)> listener) {
        aoTratarLinha_ = std::move(listener);
    }

    // The producer's switches around its insert, from any thread. Off stops the countdown; on starts it
    // again for what was left of it, so a steady stream of requests never holds the poll back. Neither
    // touches a poll under way.
    static void DesligarTimer();
    static void LigarTimer();
    // Hands an order whose items came from elsewhere (the terminals' sales flow) to the print thread of
    // the queue in use, as the drain does with its own; false when no queue runs.
    static bool ImprimirPedido(int pedido);

private:
    void Desligar();
    void Ligar();
    void GravaItens(std::vector<std::int64_t> ids);
    void Fatia();
    void AnotarPedido(const std::string& pedido);
    void EnviarParaImpressao();
    void FimPoll();
    void Agendar();

    QTimer* timer_;
    bool pollando_ = false;
    bool loteCheio_ = false;
    std::chrono::steady_clock::time_point proximaPoll_;
    std::optional<db::Pool::Lease> conexao_;
    std::deque<std::int64_t> linhas_;  // rows of this batch still to drain
    std::string pedidoEmCurso_;        // order of the latest rows, handed to printing when their run ends
    std::function<void(std::int64_t, const std::string&)> aoTratarLinha_;
    FilaImpressao impressao_;
};

}  // namespace sc
