#pragma once

#include "db/Connection.h"

// TB_ESPECIE_MOEDA, the payment methods: read only.
namespace sc::tabelas {

class FormasDePagamento {
public:
    explicit FormasDePagamento(db::Connection& con) : con_(con) {}

    // Those the shop uses, in their order.
    db::ResultSet Listar();

private:
    db::Connection& con_;
};

}  // namespace sc::tabelas
