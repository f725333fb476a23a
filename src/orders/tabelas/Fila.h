#pragma once

#include "db/Connection.h"

// TB_FILA_SERVIDOR_KZ, the item queue the apps fill and the drain empties (its rows: orders/FilaLinhas.h).
namespace sc::tabelas {

class Fila {
public:
    explicit Fila(db::Connection& con) : con_(con) {}

    // The rows still waiting ("N"), oldest first.
    db::ResultSet Pendentes();

private:
    db::Connection& con_;
};

}  // namespace sc::tabelas
