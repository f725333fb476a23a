#pragma once

#include <cstdint>
#include <optional>

#include "db/Connection.h"

// TB_FILA_SERVIDOR_KZ, the item queue the apps fill and the drain empties (its rows: orders/FilaLinhas.h).
namespace sc::tabelas {

// A queued row as it is written: the id that the trigger gave it, and the product the catalogue has
// under the request's id (none when it has no such product).
struct LinhaEnfileirada {
    std::int64_t id = 0;
    std::optional<std::int64_t> produto;
};

class Fila {
public:
    explicit Fila(db::Connection& con) : con_(con) {}

    // The rows still waiting ("N"), oldest first.
    db::ResultSet Pendentes();

    // Writes an app's item (IMPRESSO "N"), with its product looked up in the same statement: a row
    // whose product is not there must be rolled back by the caller. Values by column name, lower case:
    // id_comanda, id_produto, qtd, vl_total, vl_add, vl_ret, obs, complementos, modo, usuario, mesa,
    // print, cliente.
    LinhaEnfileirada Inserir(const db::Params& valores);
    // Takes back a row written by the caller's transaction, not yet committed.
    void Retirar(std::int64_t id);

private:
    db::Connection& con_;
};

}  // namespace sc::tabelas
