/*
 * Builds a new order's defaults from the order configuration row, and looks up the financial flag
 * only when an operation type is set.
 */
#include "orders/Pedidos.h"

#include "orders/Conversoes.h"
#include "orders/tabelas/Naturezas.h"
#include "orders/tabelas/Pedidos.h"
#include "util/Trim.h"

namespace sc::orders {

PadroesPedido LerPadroesPedido(db::Connection& con, const std::string& cliente) {
    PadroesPedido p;
    const auto config = tabelas::Pedidos(con).Configuracao();
    p.natureza = config ? (*config)["PVC_NAT_OP_PDV"] : db::Value();
    // Blank customer text falls back to the configured final consumer, or to NULL when there is no
    // configuration row.
    p.cliente = !TrimSpaceTabNewline(cliente).empty() ? IdOuNulo(cliente)
                                          : (config ? (*config)["PVC_CONSUMIDOR_FINAL"] : db::Value());
    if (!p.natureza.IsNull()) p.geraFinanceiro = tabelas::Naturezas(con).GeraFinanceiro(p.natureza);
    return p;
}

}  // namespace sc::orders
