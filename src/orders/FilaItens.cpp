#include "orders/FilaItens.h"

#include <QThread>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <utility>

#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "orders/Conversoes.h"
#include "orders/FilaLinhas.h"
#include "orders/TDM.h"

namespace sc {

namespace {

std::mutex registroMutex;
FilaItens* filaAtual = nullptr;

using Relogio = std::chrono::steady_clock;

// The order a drained row goes to; an app item for a code with no open order opens one.
std::string PedidoDaFila(db::Connection& con, const orders::LinhaFila& linha, const std::string& vendedor,
                         double total) {
    std::string pedido = orders::PedidoAbertoDaLinha(con, linha);
    if (pedido.empty())
        pedido =
            DM().AbreComanda(con, linha.idComanda, linha.mesa, vendedor, total, linha.qtd, linha.cliente);
    return pedido;
}

}  // namespace

FilaItens::FilaItens(QTimer* timer, QObject* parent)
    : QObject(parent), timer_(timer), impressao_([](int pedido) { DM().ImprimirItensPedido(pedido); }) {
    if (!timer_) {
        timer_ = new QTimer(this);
        connect(timer_, &QTimer::timeout, this, [this] { TmGravaItensTimer(); });
    }
    // Each start names its own delay: 1000 ms after a poll, what is left of it after a producer's switch.
    timer_->setSingleShot(true);
    proximaPoll_ = Relogio::now() + std::chrono::milliseconds(kIntervaloMs);
    timer_->start(kIntervaloMs);
    std::lock_guard lock(registroMutex);
    filaAtual = this;
}

FilaItens::~FilaItens() {
    std::lock_guard lock(registroMutex);
    if (filaAtual == this) filaAtual = nullptr;
}

void FilaItens::DesligarTimer() {
    std::lock_guard lock(registroMutex);
    if (!filaAtual) return;
    if (QThread::currentThread() == filaAtual->thread())
        filaAtual->Desligar();
    else
        QMetaObject::invokeMethod(
            filaAtual, [fila = filaAtual] { fila->Desligar(); }, Qt::QueuedConnection);
}

void FilaItens::LigarTimer() {
    std::lock_guard lock(registroMutex);
    if (!filaAtual) return;
    if (QThread::currentThread() == filaAtual->thread())
        filaAtual->Ligar();
    else
        QMetaObject::invokeMethod(
            filaAtual, [fila = filaAtual] { fila->Ligar(); }, Qt::QueuedConnection);
}

bool FilaItens::ImprimirPedido(int pedido) {
    std::lock_guard lock(registroMutex);
    if (!filaAtual) return false;
    filaAtual->impressao_.Enfileirar(pedido, std::to_string(pedido));
    return true;
}

void FilaItens::Desligar() {
    if (!pollando_) timer_->stop();
}

void FilaItens::Ligar() {
    if (pollando_ || timer_->isActive()) return;
    const auto restante =
        std::chrono::duration_cast<std::chrono::milliseconds>(proximaPoll_ - Relogio::now()).count();
    timer_->start(static_cast<int>(std::clamp<long long>(restante, 0, kIntervaloMs)));
}

void FilaItens::TmGravaItensTimer() {
    if (pollando_) return;
    pollando_ = true;
    timer_->stop();
    std::vector<std::int64_t> ids;
    try {
        conexao_.emplace(ConexaoPrivada());
        // Oldest first, so that a table's items reach the kitchen in the order the waiters sent them.
        const db::ResultSet rows = (*conexao_)->Query("select first " + std::to_string(kLote) +
                                                      " ID from TB_FILA_SERVIDOR_KZ WHERE IMPRESSO = 'N' "
                                                      "order by ID");
        for (const db::Row& row : rows) ids.push_back(row[0].AsInt());
    } catch (const std::exception& e) {
        LogMemo(std::string("Erro ao buscar impressões... ") + e.what());
        FimPoll();
        return;
    }
    if (ids.empty()) {
        FimPoll();
        return;
    }
    GravaItens(std::move(ids));
}

void FilaItens::GravaItens(std::vector<std::int64_t> ids) {
    try {
        // A company box that is no number would refuse every item: leave the rows waiting instead.
        orders::InteiroDe(SettingsStore::Instance().Snapshot().edt_empresa);
    } catch (const std::exception& e) {
        LogMemo(e.what());
        FimPoll();
        return;
    }
    loteCheio_ = ids.size() >= static_cast<std::size_t>(kLote);
    linhas_.assign(ids.begin(), ids.end());
    pedidoEmCurso_.clear();
    Fatia();
}

void FilaItens::Fatia() {
    const auto inicio = Relogio::now();
    const auto esgotada = [&] { return Relogio::now() - inicio >= kFatia; };
    while (!linhas_.empty()) {
        const std::int64_t id = linhas_.front();
        linhas_.pop_front();
        try {
            const orders::ResultadoLinha r = orders::GravarLinhaFila(DM(), **conexao_, id, PedidoDaFila);
            switch (r.destino) {
                case orders::DestinoLinha::Gravada:
                    AnotarPedido(r.pedido);
                    if (aoTratarLinha_) aoTratarLinha_(id, orders::kFilaGravada);
                    break;
                case orders::DestinoLinha::Recusada:
                    if (aoTratarLinha_) aoTratarLinha_(id, orders::kFilaRecusada);
                    break;
                case orders::DestinoLinha::Adiada:
                    linhas_.clear();
                    loteCheio_ = false;
                    break;
                case orders::DestinoLinha::JaTratada:
                    break;
            }
        } catch (const std::exception& e) {
            LogMemo(e.what());
            linhas_.clear();
            loteCheio_ = false;
        }
        if (esgotada()) return Agendar();
    }
    FimPoll();
}

void FilaItens::AnotarPedido(const std::string& pedido) {
    const std::string entrada = orders::Aparado(pedido);
    // An order that repeats in consecutive rows is printed once, after the last of them.
    if (entrada.empty() || entrada == pedidoEmCurso_) return;
    EnviarParaImpressao();
    pedidoEmCurso_ = entrada;
}

void FilaItens::EnviarParaImpressao() {
    if (pedidoEmCurso_.empty()) return;
    const std::string entrada = std::exchange(pedidoEmCurso_, std::string());
    try {
        impressao_.Enfileirar(static_cast<int>(orders::InteiroDe(entrada)), entrada);
    } catch (const std::exception& e) {
        LogMemo(e.what());
    }
}

void FilaItens::Agendar() {
    // A real timer rather than a posted call: back-to-back posted calls would hold the terminals' timers
    // back for two slices at a time.
    QTimer::singleShot(1, Qt::PreciseTimer, this, [this] { Fatia(); });
}

void FilaItens::FimPoll() {
    // The rows drained so far get their tickets even when the batch stopped early.
    EnviarParaImpressao();
    conexao_.reset();
    linhas_.clear();
    pollando_ = false;
    const int espera = loteCheio_ ? 0 : kIntervaloMs;
    loteCheio_ = false;
    proximaPoll_ = Relogio::now() + std::chrono::milliseconds(espera);
    timer_->start(espera);
}

}  // namespace sc
