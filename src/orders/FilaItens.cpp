#include "orders/FilaItens.h"

#include <QThread>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <utility>

#include "orders/DrenoFila.h"
#include "orders/EscritorPedidos.h"
#include "orders/TDM.h"

namespace sc {

namespace {

std::mutex registroMutex;
FilaItens* filaAtual = nullptr;
// The producers' switch and a tick it held back; apart from registroMutex, which a poll started from
// the queue's own thread may already hold.
std::mutex interruptorMutex;

using Relogio = std::chrono::steady_clock;

// Runs `feito` on the queue's own thread: at once from it, posted from any other.
template <typename Feito>
void NaFila(FilaItens* fila, Feito feito) {
    if (QThread::currentThread() == fila->thread())
        feito();
    else
        QMetaObject::invokeMethod(fila, std::move(feito), Qt::QueuedConnection);
}

}  // namespace

FilaItens::FilaItens(QTimer* timer, QObject* parent)
    : QObject(parent),
      timer_(timer),
      impressao_(std::make_shared<FilaImpressao>([](int pedido) { DM().ImprimirItensPedido(pedido); })),
      dreno_(std::make_shared<orders::DrenoFila>(orders::EscritorPedidos::Processo(), impressao_)) {
    if (!timer_) {
        timer_ = new QTimer(this);
        connect(timer_, &QTimer::timeout, this, [this] { TmGravaItensTimer(); });
    }
    // The drain tells from the writer's thread; what it tells is handled here, on the queue's thread.
    dreno_->SetAvisos({.tratadas =
                           [this](orders::DrenoFila::Tratadas tratadas) {
                               QMetaObject::invokeMethod(
                                   this,
                                   [this, tratadas = std::move(tratadas)] {
                                       for (const auto& [id, estado] : tratadas)
                                           if (aoTratarLinha_) aoTratarLinha_(id, estado);
                                   },
                                   Qt::QueuedConnection);
                           },
                       .fim =
                           [this] {
                               QMetaObject::invokeMethod(
                                   this, [this] { FimPoll(); }, Qt::QueuedConnection);
                           }});
    // Each start names its own delay: 1000 ms after a poll, what is left of it after a producer's switch.
    timer_->setSingleShot(true);
    proximaPoll_ = Relogio::now() + std::chrono::milliseconds(kIntervaloMs);
    timer_->start(kIntervaloMs);
    std::lock_guard lock(registroMutex);
    filaAtual = this;
}

FilaItens::~FilaItens() {
    {
        std::lock_guard lock(registroMutex);
        if (filaAtual == this) filaAtual = nullptr;
    }
    // No word from the writer reaches this object once it is gone; the poll under way stops.
    dreno_->Soltar();
}

// The switches are flags: a request posts nothing to the queue's thread, unless a tick came while the
// timer was off and waits for this switch-on.
void FilaItens::DesligarTimer() {
    std::lock_guard lock(registroMutex);
    if (!filaAtual) return;
    std::lock_guard interruptor(interruptorMutex);
    filaAtual->desligada_ = true;
}

void FilaItens::LigarTimer() {
    std::lock_guard lock(registroMutex);
    if (!filaAtual) return;
    bool adiada;
    {
        std::lock_guard interruptor(interruptorMutex);
        filaAtual->desligada_ = false;
        adiada = std::exchange(filaAtual->tickAdiado_, false);
    }
    if (adiada) NaFila(filaAtual, [fila = filaAtual] { fila->Ligar(); });
}

void FilaItens::Acordar() {
    std::lock_guard lock(registroMutex);
    // One call on its way is enough, however many requests come meanwhile.
    if (filaAtual && filaAtual->dreno_->Acordar() && !filaAtual->acordando_.exchange(true))
        NaFila(filaAtual, [fila = filaAtual] {
            fila->acordando_ = false;
            fila->Acordada();
        });
}

bool FilaItens::ImprimirPedido(int pedido) {
    std::lock_guard lock(registroMutex);
    if (!filaAtual) return false;
    filaAtual->impressao_->Enfileirar(pedido, std::to_string(pedido));
    return true;
}

bool FilaItens::Adiar() {
    std::lock_guard interruptor(interruptorMutex);
    if (!desligada_) return false;
    tickAdiado_ = true;
    timer_->stop();
    return true;
}

void FilaItens::Ligar() {
    if (pollando_ || timer_->isActive()) return;
    const auto restante =
        std::chrono::duration_cast<std::chrono::milliseconds>(proximaPoll_ - Relogio::now()).count();
    timer_->start(static_cast<int>(std::clamp<long long>(restante, 0, kIntervaloMs)));
}

void FilaItens::Acordada() {
    if (pollando_)
        acordada_ = true;
    else
        Comecar();
}

void FilaItens::TmGravaItensTimer() {
    // A tick while a producer has the timer off waits for its switch-on.
    if (pollando_ || Adiar()) return;
    Comecar();
}

void FilaItens::Comecar() {
    if (pollando_) return;
    pollando_ = true;
    timer_->stop();
    dreno_->Comecar();
}

void FilaItens::FimPoll() {
    pollando_ = false;
    const int espera = std::exchange(acordada_, false) ? 0 : kIntervaloMs;
    proximaPoll_ = Relogio::now() + std::chrono::milliseconds(espera);
    timer_->start(espera);
}

}  // namespace sc
