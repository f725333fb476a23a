// Delivery orders from the item queue: TDM.GravaItensDelivery. The opening itself is orders/Abertura.cpp's.
// Kept though nothing calls it: the back office names this routine among the server module's. Its rows
// take the queue's own turn (orders::GravarLinhaFila), so a row whose code names an open order (or a
// "**" row, naming its order id) goes into that order, not into the delivery order.
#include "core/Dados.h"
#include "core/Settings.h"
#include "orders/FilaLinhas.h"
#include "orders/Rotinas.h"
#include "orders/TDM.h"
#include "orders/tabelas/Fila.h"
#include "orders/tabelas/Vendedores.h"

namespace sc {

void TDM::GravaItensDelivery() {
    const Settings settings = SettingsStore::Instance().Snapshot();
    auto lease = sc::ConexaoPrivada(settings);
    db::Connection& con = *lease;
    const db::ResultSet rows = tabelas::Fila(con).Pendentes();
    if (rows.Empty()) return;

    const orders::LinhaFila primeira = orders::LerLinhaFila(rows.First());
    // The seller is a person id, as for every other order.
    const auto vendedor = tabelas::Vendedores(con).PessoaDoLogin(primeira.usuario);
    const auto aberto = orders::AbrirPedidoDelivery({.vendedor = vendedor,
                                                     .total = primeira.vlTotal,
                                                     .quantidade = primeira.qtd,
                                                     .cliente = primeira.cliente});
    orders::Registrar(aberto);
    // Without the order the rows wait; their items would otherwise have nowhere to go.
    if (!aberto) return;
    const orders::IdPedido pedido = *aberto;
    for (const db::Row& row : rows)
        orders::GravarLinhaFila(
            *this, con, row["ID"].AsInt(),
            [&](db::Connection&, const orders::LinhaFila&, std::optional<orders::IdVendedor>, double) {
                return std::optional(pedido);
            });
}

}  // namespace sc
