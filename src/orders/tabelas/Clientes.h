#pragma once

#include <optional>

#include "db/Connection.h"
#include "orders/tabelas/Ids.h"

// TB_CLIENTE, the customers of each company, as the orders side reads them.
namespace sc::tabelas {

using orders::IdVendedor;

class Clientes {
public:
    explicit Clientes(db::Connection& con) : con_(con) {}

    // The seller a customer (a person id) is attended by; none when he has none.
    std::optional<IdVendedor> Vendedor(std::int64_t cliente);

private:
    db::Connection& con_;
};

}  // namespace sc::tabelas
