#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "db/Connection.h"
#include "db/Pool.h"

// What the handlers of order items, transfers, the kitchen and the bill request share.
namespace sc::eventos {

// The note that marks an item removed through a waiter app.
inline constexpr const char* kCancelado = "C A N C E L A D O";

// A request that cannot be carried out as asked; nothing was changed. Its text is the reply's.
class Recusa : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The database named by the settings could not be reached (missing file, closed port, refused login).
// Its text is the apps'; the engine's own text, which names the database's path, is kept for the log.
class BancoIndisponivel : public std::runtime_error {
public:
    explicit BancoIndisponivel(std::string detalhe);
    const std::string& Detalhe() const { return detalhe_; }

private:
    std::string detalhe_;
};

inline constexpr const char* kBancoIndisponivel = "Banco de dados indisponível; tente de novo em instantes";
inline constexpr const char* kErroNoBanco = "Erro no banco de dados; o detalhe está no log do servidor";
inline constexpr const char* kRegistroEmUso = "Registro em uso no banco de dados; tente de novo";

// A request's private connection; a failure to connect raises BancoIndisponivel.
db::Pool::Lease Conectar();

// What an app is told of a failure, after its line went to the operator's log: a database failure
// as a short text of ours (the engine's text, with statements and paths, stays in the log), any
// other failure as its own text.
std::string FalhaRegistrada(const std::exception& e);

// For a database failure only: logs the engine's text and gives ours; none for any other failure.
std::optional<std::string> FalhaDoBanco(const std::exception& e);

// A handler's failure: one line in the operator's log, and the reply {"retorno": text for the app}.
std::string RespostaDeFalha(const std::exception& e);

// The catch style: corpo() gives the reply; any failure it raises goes to the operator's log as one
// line and comes back as {"retorno": message}.
std::string Capturando(const std::function<std::string()>& corpo);

// How the queue producer commits an item's row. Tests put a commit whose acknowledgement is lost (or
// that never happens) in its place; nothing else changes it.
using ConfirmacaoDaFila = std::function<void(db::Transaction&)>;
void TrocarConfirmacaoDaFila(ConfirmacaoDaFila confirmar);  // empty: back to the plain commit
void ConfirmarNaFila(db::Transaction& tx);

// The open order that a transfer names by a table or comanda code: an order whose comanda code is
// the code or whose dining table has it, the first one the database returns.
std::optional<db::Row> PedidoAbertoDaTransferencia(db::Connection& con, const std::string& codigo);

// The open order of a code, as a comanda first and then as a dining table; "" when none. With
// `mesaSemComanda` the table lookup only takes orders that carry no comanda code.
std::string IdPedidoAberto(db::Connection& con, const std::string& codigo, bool mesaSemComanda);

std::string SemPedidoAberto(const std::string& codigo);

}  // namespace sc::eventos
