#pragma once

#include <cstdint>
#include <optional>

#include "db/Connection.h"

namespace sc::orders {

// The next order id from the back office's counter row TB_SEQUENCIAL 'TB_PEDIDO_VENDA', which the
// back office's programs use too. The increment is one atomic UPDATE ... RETURNING, so no two callers,
// in this process or another, ever get the same id; a missing row is created at 1 with the company
// given. With `pularExistentes` the counter moves on past ids that an order already has (a counter
// behind the orders). Without a caller's transaction each increment commits at once: an id once taken
// is never handed out again. An increment the engine loses to a concurrent one runs again.
std::int64_t ProximoIdPedido(db::Connection& con, std::int64_t empresa, bool pularExistentes);

// The person-id counter row 'TB_PESSOA', incremented inside the caller's transaction, which keeps the
// row locked until it ends: the new value, none when there is no such row. An empty value raises; an
// increment the engine loses to a concurrent one makes the caller's unit start again.
std::optional<std::int64_t> IncrementarContadorPessoa(db::Connection& con);
// Creates that row at 1. Another save that created it first makes the caller's unit start again.
void CriarContadorPessoa(db::Connection& con, std::int64_t empresa);

}  // namespace sc::orders
