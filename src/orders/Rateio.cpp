// Service-charge apportionment: TDM.RatearTxServicoPedidoItem and TDM.CorrigeRateio.
#include <cmath>
#include <exception>
#include <string>

#include "core/Dados.h"
#include "core/Log.h"
#include "orders/Conversoes.h"
#include "orders/Pedidos.h"
#include "orders/TDM.h"
#include "orders/Transacao.h"
#include "orders/tabelas/Itens.h"
#include "orders/tabelas/Pedidos.h"

namespace sc {

namespace orders {

namespace {

// Amounts compared and moved in ten-thousandths: the columns hold at most four decimals, and doubles
// read from two columns of different scales may differ in their last bit for one same amount.
std::int64_t DezMilesimos(double value) {
    return std::llround(value * 10000.0);
}

}  // namespace

// Reads the sum of the item shares and the order's service charge, then compares them in
// ten-thousandths. Any difference is taken off the first item's share, so that the shares add up
// to the charge. A conversion failure comes back as its text, not as an exception.
std::optional<std::string> CorrigirRateio(db::Connection& con, IdPedido pedido) {
    tabelas::Itens itens(con);
    const db::Value soma = itens.SomaDasShares(pedido);
    const db::Value ordem = tabelas::Pedidos(con).TxServico(pedido);
    try {
        const double a = NumeroDe(soma);
        const double b = NumeroDe(ordem);

        const std::int64_t diferenca = DezMilesimos(a) - DezMilesimos(b);
        if (diferenca == 0) return std::nullopt;

        const auto primeiro = itens.PrimeiroItem(pedido);
        // An order without items keeps its difference: there is no item to carry it.
        if (!primeiro) return std::nullopt;
        // Example: shares sum 10.0001 and charge 10.0000 give diferenca 1; a first share of 3.5000
        // (35000) becomes 34999, written as 3.4999.
        const std::int64_t share = DezMilesimos(primeiro->share) - diferenca;
        itens.MudarShare(pedido, primeiro->item, static_cast<double>(share) / 10000.0);
        return std::nullopt;
    } catch (const ErroConversao& e) {
        return std::string(e.what());
    }
}

}  // namespace orders

// Reads the company from a settings snapshot and runs the apportionment as one unit on a private
// connection. Any exception goes to the log memo, so callers never see it.
void TDM::RatearTxServicoPedidoItem(int pPedido, Currency pValor) {
    try {
        const Settings settings = SettingsStore::Instance().Snapshot();
        const std::int64_t empresa = orders::InteiroDe(settings.edt_empresa);
        auto lease = sc::ConexaoPrivada(settings);
        orders::EmUnidade(*lease,
                          [&] { tabelas::Itens(*lease).Ratear(orders::IdPedido(pPedido), pValor, empresa); });
    } catch (const std::exception& e) {
        LogMemo(e.what());
    }
}

void TDM::CorrigeRateio(int pPedido) {
    try {
        auto lease = sc::ConexaoPrivada(SettingsStore::Instance().Snapshot());
        const auto falha = orders::EmUnidade(*lease, [&] {
            // Inside the same unit, Travar on the order runs before any sum is read.
            tabelas::Pedidos(*lease).Travar(orders::IdPedido(pPedido));
            return orders::CorrigirRateio(*lease, orders::IdPedido(pPedido));
        });
        // A conversion failure returned by CorrigirRateio is logged here; other failures arrive as
        // exceptions.
        if (falha) LogMemo(*falha);
    } catch (const std::exception& e) {
        LogMemo(e.what());
    }
}

}  // namespace sc
