#include "orders/FilaImpressao.h"

#include "core/Dados.h"
#include "core/Log.h"
#include "orders/LivroTickets.h"
#include "orders/PedidoAberto.h"
#include "orders/tabelas/Pedidos.h"
#include "printing/AvisoImpressoras.h"
#include "printing/TicketsDevidos.h"
#include "printing/TicketsPendentes.h"

namespace sc {

namespace {

std::mutex g_atualMutex;
FilaImpressao* g_atual = nullptr;  // the print thread that the retry schedule wakes

}  // namespace

FilaImpressao::FilaImpressao(Imprimir imprimir) : imprimir_(std::move(imprimir)) {
    TicketsDevidos::Instance().AbrirDoServidor();
    thread_ = std::thread([this] {
        // What the last run owed goes first in line, without waiting for a new item.
        try {
            RetomarImpressoesPendentes(kValidadeDosDevidos);
        } catch (const std::exception& e) {
            LogMemo(e.what());
        }
        Laco();
    });
    std::lock_guard lock(g_atualMutex);
    g_atual = this;
    ReimpressaoSetor::Instance().AoMudar([] {
        std::lock_guard lock(g_atualMutex);
        if (!g_atual) return;
        {
            // Taken and released so the wake-up cannot fall between the thread's check and its wait.
            std::lock_guard fila(g_atual->mutex_);
        }
        g_atual->acordar_.notify_all();
    });
}

FilaImpressao::~FilaImpressao() {
    {
        std::lock_guard lock(g_atualMutex);
        if (g_atual == this) g_atual = nullptr;
    }
    {
        std::lock_guard lock(mutex_);
        parar_ = true;
    }
    acordar_.notify_all();
    thread_.join();
}

void FilaImpressao::SetImprimir(Imprimir imprimir) {
    std::lock_guard lock(mutex_);
    imprimir_ = std::move(imprimir);
}

void FilaImpressao::Enfileirar(int pedido, std::string entrada) {
    TicketsDevidos::Instance().Entregue(pedido);
    {
        std::lock_guard lock(mutex_);
        pedidos_.push_back({pedido, std::move(entrada)});
    }
    acordar_.notify_all();
}

bool FilaImpressao::Ociosa() const {
    std::lock_guard lock(mutex_);
    return pedidos_.empty() && !ocupada_;
}

void FilaImpressao::Laco() {
    auto& reimpressao = ReimpressaoSetor::Instance();
    std::unique_lock lock(mutex_);
    while (true) {
        // One wait, then everything is looked at again: a wake-up may bring an order, a stop, or a
        // retry that falls due sooner than the one waited for.
        if (!parar_ && pedidos_.empty() && vencidos_.empty()) {
            const auto proxima = reimpressao.Proximo();
            if (!proxima)
                acordar_.wait(lock);
            else if (*proxima > ReimpressaoSetor::Relogio::now())
                acordar_.wait_until(lock, *proxima);
        }
        if (parar_) return;
        // New orders first: they are what the kitchen waits for now; the retries go between them.
        if (!pedidos_.empty()) {
            const Pedido pedido = std::move(pedidos_.front());
            pedidos_.pop_front();
            const Imprimir imprimir = imprimir_;
            ocupada_ = true;
            lock.unlock();
            TicketsDevidos::Instance().Iniciado(pedido.numero);
            ImprimirPedido(pedido, imprimir);
            lock.lock();
            ocupada_ = false;
            continue;
        }
        if (vencidos_.empty()) {
            const auto novos = reimpressao.Vencidos();
            vencidos_.insert(vencidos_.end(), novos.begin(), novos.end());
        }
        if (vencidos_.empty()) continue;
        // One order's attempt at a time, so that the orders handed in meanwhile go between them.
        const int pedido = vencidos_.front();
        vencidos_.pop_front();
        const Imprimir imprimir = imprimir_;
        ocupada_ = true;
        lock.unlock();
        Reimprimir(pedido, imprimir);
        lock.lock();
        ocupada_ = false;
    }
}

// One attempt for an order whose tickets did not go out; an order no longer open is given up.
void FilaImpressao::Reimprimir(int pedido, const Imprimir& imprimir) {
    auto& reimpressao = ReimpressaoSetor::Instance();
    try {
        const auto estado = [&] {
            auto con = ConexaoPrivada();
            return tabelas::Pedidos(*con).LerEstado(orders::IdPedido(pedido));
        }();
        if (estado != orders::kStatusAberto) {
            reimpressao.Resolvido(pedido);
            TicketsDevidos::Instance().Esquecer(pedido);
            AvisoImpressoras::Instance().Esquecer(pedido);
            LogMemo("Pedido " + std::to_string(pedido) +
                    " não está mais aberto: seus tickets que não saíram não serão reimpressos");
            return;
        }
        if (imprimir) imprimir(pedido);
    } catch (const std::exception& e) {
        LogMemo(e.what());
        reimpressao.Falhou(pedido);
    } catch (...) {
        LogMemo("Erro desconhecido.");
        reimpressao.Falhou(pedido);
    }
}

void FilaImpressao::ImprimirPedido(const Pedido& pedido, const Imprimir& imprimir) {
    try {
        if (imprimir) imprimir(pedido.numero);
        auto con = ConexaoPrivada();
        const auto [mesa, comanda] = tabelas::Pedidos(*con).CodigosDe(orders::IdPedido(pedido.numero));
        if (!mesa.empty()) LogMemo("Imprimindo Itens da Mesa :" + mesa);
        if (!comanda.empty()) LogMemo("Imprimindo Itens da Comanda :" + comanda);
        if (mesa.empty() && comanda.empty()) LogMemo("Imprimindo Itens do Pedido :" + pedido.entrada);
    } catch (const std::exception& e) {
        // One order's tickets failing does not hold back the orders after it.
        LogMemo(e.what());
    } catch (...) {
        LogMemo("Erro desconhecido.");
    }
}

}  // namespace sc
