#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/Connection.h"
#include "orders/Ids.h"

// TB_USUARIO, the back office's users, and TB_EMPRESA, the companies: what the events and the closing
// ticket read of them.
namespace sc::tabelas {

class Usuarios {
public:
    explicit Usuarios(db::Connection& con) : con_(con) {}

    // The user row of a seller (the seller's person id as text).
    std::optional<db::Row> DoVendedor(const std::string& vendedor);
    // The printer of a user (TB_IMPRESSORA's name for it); none when the user has none.
    std::optional<std::string> ImpressoraDe(std::int64_t usuario);
    // The city of a company, for a new customer.
    std::optional<db::Row> CidadeDaEmpresa(orders::IdEmpresa empresa);

private:
    db::Connection& con_;
};

}  // namespace sc::tabelas
