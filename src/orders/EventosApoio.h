#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "db/Connection.h"

// What the handlers of order items, transfers, the kitchen and the bill request share.
namespace sc::eventos {

// The note that marks an item removed through a waiter app.
inline constexpr const char* kCancelado = "C A N C E L A D O";


// A request that cannot be carried out as asked; nothing was changed. Its text is the reply's.
class Recusa : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A handler's failure: one line in the operator's log, and the reply {"retorno": message}.
std::string RespostaDeFalha(const std::exception& e);

// The catch style: corpo() gives the reply; any failure it raises goes to the operator's log as one
// line and comes back as {"retorno": message}.
std::string Capturando(const std::function<std::string()>& corpo);

// The open order that a transfer names by a table or comanda code: an order whose comanda code is
// the code or whose dining table has it, the first one the database returns.
std::optional<db::Row> PedidoAbertoDaTransferencia(db::Connection& con, const std::string& codigo);

// The open order of a code, as a comanda first and then as a dining table; "" when none. With
// `mesaSemComanda` the table lookup only takes orders that carry no comanda code.
std::string IdPedidoAberto(db::Connection& con, const std::string& codigo, bool mesaSemComanda);

std::string SemPedidoAberto(const std::string& codigo);

}  // namespace sc::eventos
