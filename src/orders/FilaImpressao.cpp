#include "orders/FilaImpressao.h"

#include "app/Dados.h"
#include "app/Log.h"
#include "orders/Conversoes.h"

namespace sc {

FilaImpressao::FilaImpressao(Imprimir imprimir) : imprimir_(std::move(imprimir)) {
    thread_ = std::thread([this] { Laco(); });
}

FilaImpressao::~FilaImpressao() {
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
    std::unique_lock lock(mutex_);
    while (true) {
        acordar_.wait(lock, [this] { return parar_ || !pedidos_.empty(); });
        if (parar_) return;
        const Pedido pedido = std::move(pedidos_.front());
        pedidos_.pop_front();
        const Imprimir imprimir = imprimir_;
        ocupada_ = true;
        lock.unlock();
        ImprimirPedido(pedido, imprimir);
        lock.lock();
        ocupada_ = false;
    }
}

void FilaImpressao::ImprimirPedido(const Pedido& pedido, const Imprimir& imprimir) {
    try {
        if (imprimir) imprimir(pedido.numero);
        auto con = ConexaoPrivada();
        const auto row = con->QueryOne(
            "select MSA_CODIGO, PEV_COMANDA from tb_pedido_venda left join tb_mesa on tb_mesa.msa_id = "
            "tb_pedido_venda.pev_mesa where PEV_ID = :ID",
            {{"ID", static_cast<long long>(pedido.numero)}});
        const std::string mesa = row ? orders::TextoDe((*row)[0]) : std::string();
        const std::string comanda = row ? orders::TextoDe((*row)[1]) : std::string();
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
