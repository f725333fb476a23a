#pragma once

#include <cstdint>
#include <optional>

#include "db/Connection.h"

// TB_SEQUENCIAL, the back office's counters, one row per table it numbers; its own programs take ids
// from the same rows.
namespace sc::tabelas {

// The counters the server takes ids from (SEQ_TABELA).
enum class Contador { Pedidos, Pessoas };

class Sequenciais {
public:
    explicit Sequenciais(db::Connection& con) : con_(con) {}

    // Adds one to the counter in one atomic UPDATE ... RETURNING and gives the new value (NULL when the
    // row holds none); none when there is no such row. Several rows may carry the name (the back office
    // keeps no key on it): the first one serves.
    std::optional<db::Value> Incrementar(Contador contador);
    // Whether the counter has a row, as committed now.
    bool Existe(Contador contador);
    // Creates the counter's row at 1; another writer that created it first makes the key refuse it.
    void Criar(Contador contador, std::int64_t empresa);

private:
    db::Connection& con_;
};

}  // namespace sc::tabelas
