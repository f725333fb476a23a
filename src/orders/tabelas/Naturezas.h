#pragma once

#include <string>

#include "db/Connection.h"

// TB_NATUREZA_OPERACAO, the operation types a new order is written under: read only.
namespace sc::tabelas {

class Naturezas {
public:
    explicit Naturezas(db::Connection& con) : con_(con) {}

    // NOP_GERA_FINANCEIRO of the operation type: whether its orders make financial rows; "" when no
    // operation type has the id.
    std::string GeraFinanceiro(const db::Value& natureza);

private:
    db::Connection& con_;
};

}  // namespace sc::tabelas
