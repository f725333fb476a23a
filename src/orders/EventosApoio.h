#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "db/Connection.h"
#include "db/Pool.h"
#include "orders/Resultado.h"

// What the HTTP event handlers share: their replies, their reading of parameters and their answer to
// a failure. Conversion failures raise orders::ErroConversao, whose text is what the peer receives or
// the log shows.
namespace sc::eventos {

// Replies that the apps compare as fixed texts.
inline constexpr const char* kRetornoOK = R"({"retorno":"OK"})";

// A whole number as the events read one: empty text reads as 0; otherwise blanks around it, an
// optional sign and decimal digits within the 32-bit range, else "'<text>' is not a valid integer value".
std::int64_t Inteiro(const std::string& texto);

// An amount: blanks around it, an optional sign, digits with at most one decimal mark, "," or "." (the
// apps send either, and the server's locale must not change what an amount means). No thousands
// grouping. Anything else raises "'<text>' is not a valid floating point value".
double Decimal(const std::string& texto);

// The note that marks an item removed through a waiter app.
inline constexpr const char* kCancelado = "C A N C E L A D O";

// A request value that cannot be carried out as asked, raised by the input checks
// (orders/EventosEntrada.h) only; its text is the reply's. A handler or a unit of work that refuses at
// its own level returns an orders::Falha (a unit then takes back what it did, orders/Transacao.h) and
// the handler answers RespostaDeRecusa.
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

// A request refused as asked, or a routine's failure returned as its line (a ticket that did not go
// out): one line in the operator's log, and the reply {"retorno": texto}.
std::string RespostaDeRecusa(const std::string& texto);

// A routine's failure, already in the operator's log, as the reply {"retorno": ...}: its own line, or
// for a database failure `prefixo` and our short text (the engine's text stays in the log).
std::string RespostaDeFalha(const orders::Falha& falha, const std::string& prefixo);

// How the queue producer commits an item's row. Tests put a commit whose acknowledgement is lost (or
// that never happens) in its place; nothing else changes it.
using ConfirmacaoDaFila = std::function<void(db::Transaction&)>;
void TrocarConfirmacaoDaFila(ConfirmacaoDaFila confirmar);  // empty: back to the plain commit
void ConfirmarNaFila(db::Transaction& tx);

// The refusal for a code that has no open order.
std::string SemPedidoAberto(const std::string& codigo);

}  // namespace sc::eventos
