#pragma once

#include <optional>

#include "db/Connection.h"

// TB_USUARIO, the back office's users, and TB_EMPRESA, the companies: what the events read of them.
namespace sc::tabelas {

class Usuarios {
public:
    explicit Usuarios(db::Connection& con) : con_(con) {}

    // The user row of a seller (the seller's person id as text).
    std::optional<db::Row> DoVendedor(const std::string& vendedor);
    // The city of a company, for a new customer.
    std::optional<db::Row> CidadeDaEmpresa(const std::string& empresa);

private:
    db::Connection& con_;
};

}  // namespace sc::tabelas
