#pragma once

namespace sc::orders {

// An order takes items, transfers and requests while its status is 'A'; the queries that look for
// the open order of a table or comanda all ask for it with this condition.
inline constexpr const char* kStatusAberto = "A";
inline constexpr const char* kPedidoAberto = "PEV_STATUS = 'A'";

}  // namespace sc::orders
