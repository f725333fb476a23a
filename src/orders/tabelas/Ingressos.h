#pragma once

#include "db/Connection.h"

// TB_INGRESSO_CONF, how the house admits its customers: read only.
namespace sc::tabelas {

class Ingressos {
public:
    explicit Ingressos(db::Connection& con) : con_(con) {}

    // Whether a comanda needs an admission (an open order) before it is used.
    bool Obrigatorio();

private:
    db::Connection& con_;
};

}  // namespace sc::tabelas
