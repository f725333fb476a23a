#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "orders/Ids.h"

namespace sc {
class TDM;
}

// The rows of the item queue TB_FILA_SERVIDOR_KZ and how one of them becomes an order item (the queue's
// statements: orders/tabelas/Fila.h).
namespace sc::orders {

// IMPRESSO of a queue row: waiting, turned into an order item, or set aside because its item cannot be
// written as sent (no such product or order, quantity 0...): the back office sees those, and the drain
// does not take them again.
inline constexpr const char* kFilaPendente = "N";
inline constexpr const char* kFilaGravada = "S";
inline constexpr const char* kFilaRecusada = "E";

// A queue row as the drain reads it: null texts empty, null numbers 0.
struct LinhaFila {
    std::int64_t id = 0;
    std::string idComanda;
    std::int64_t idProduto = 0;
    double qtd = 0, vlTotal = 0, vlAdd = 0, vlRet = 0;
    std::string obs, complementos, modo, usuario, mesa, print, cliente, unidade;
};

LinhaFila LerLinhaFila(const db::Row& row);

// The order rows of one code follow each other in: "**" rows name the order itself, the others a code.
std::string ChaveDaLinha(const std::string& idComanda, const std::string& mesa);

enum class DestinoLinha {
    Gravada,    // the item is in its order and the row is "S"
    Recusada,   // nothing written; the row is "E"
    Adiada,     // nothing written (database trouble); the row stays "N" for a later drain
    JaTratada,  // the row was no longer waiting
    Ocupada,    // its order is locked by another transaction (a back-office screen): nothing written
    Retida,     // its order waits for a later try (see PedidoRetido): nothing done
    Sozinha,    // in a batch, a row that opens its order: nothing done; it takes a transaction of its own
};

struct ResultadoLinha {
    DestinoLinha destino = DestinoLinha::JaTratada;
    std::string pedido;  // the order the item went to (Gravada) or that keeps it waiting (Ocupada, Retida)
    std::string falha;   // Ocupada: the database's message
};

// Opens an order for a row whose code has none: runs inside the row's transaction and gives its id, or
// none when it could not (having told the operator why). `vendedor`: the person id of the row's login.
using PedidoParaLinha = std::function<std::optional<IdPedido>(
    db::Connection&, const LinhaFila&, std::optional<IdVendedor> vendedor, double total)>;
// True when the rows of that order are to wait: an earlier row of it is waiting.
using PedidoRetido = std::function<bool(const std::string& pedido)>;

// Turns the waiting row `id` into an order item through the server module `dm` and marks it "S", as one
// transaction: a crash or a lost connection at any moment leaves either the row waiting and nothing of
// its item, or the item written once and the row marked (the insertion's own statement marks it). An item
// refused as sent undoes everything (an order opened for it included) and marks the row "E", with a line in
// the operator's log. A failure of the row's own statements is raised, with nothing written.
//
// The order's lock is taken without waiting: an order that another transaction holds leaves the row
// waiting (Ocupada) at once, so the rows of other orders go on meanwhile.
//
// On a connection whose transaction is open (a batch of rows), the row goes into that transaction: its
// item and its mark stand or fall with the batch, which the caller commits or rolls back whole (Adiada,
// or a failure raised: roll back). A refused item leaves nothing but the row's "E". The locks the row
// took are kept until the batch ends.
//
// `esperado`: the order the row's code went to last, if known.
ResultadoLinha GravarLinhaFila(TDM& dm, db::Connection& con, std::int64_t id, const PedidoParaLinha& abrir,
                               const PedidoRetido& retido = {}, std::int64_t esperado = 0);

// The same inside a batch, for a row tabelas::Fila::LerParaGravar read in the batch's transaction. `reler`:
// the batch wrote the row's order after the row was read, so the insertion reads the order again.
ResultadoLinha GravarLinhaLida(TDM& dm, db::Connection& con, const db::Row& lida,
                               const PedidoParaLinha& abrir, const PedidoRetido& retido, bool reler);

}  // namespace sc::orders
