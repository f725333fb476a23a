#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/Connection.h"
#include "orders/Ids.h"

// What the order routines share among themselves: each works on the connection it is given, inside
// the unit of work its caller runs, and raises its failures. Their statements live in the table
// homes (orders/tabelas).
namespace sc::orders {

// The correction of the spread's rounding onto the order's first item. Returns the conversion message,
// having written nothing, when the shares' sum or the order's charge is empty.
std::optional<std::string> CorrigirRateio(db::Connection& con, IdPedido pedido);

// A new order's defaults: operation type, customer (the final consumer when none is named) and
// whether the operation type makes financial rows (only when there is an operation type; "" when it
// has no row).
struct PadroesPedido {
    db::Value natureza;
    db::Value cliente;
    std::optional<std::string> geraFinanceiro;
};
PadroesPedido LerPadroesPedido(db::Connection& con, const std::string& cliente);

// The order's totals and weights from its items, under the order's lock.
void RecalcularTotais(db::Connection& con, IdPedido pedido);

}  // namespace sc::orders
