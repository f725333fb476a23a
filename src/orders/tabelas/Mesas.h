#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/Connection.h"
#include "orders/Ids.h"

// TB_MESA, the dining tables, and TB_MESA_CONF, how a company serves them: read only.
namespace sc::tabelas {

class Mesas {
public:
    explicit Mesas(db::Connection& con) : con_(con) {}

    // The table's id for a code, NULL when no table has the code (nor can: a comanda code longer than
    // the tables' column is no table).
    db::Value IdDoCodigo(const std::string& codigo);
    // Whether a table has the code (bound as the caller checked it).
    bool Existe(const db::Value& codigo);

    // The first row of TB_MESA_CONF, whatever its company (the cover charge of the bill request).
    std::optional<db::Row> Configuracao();
    // Whether the company serves tables and comandas: MSC_USAR_MESA and MSC_USAR_COMANDA.
    std::optional<db::Row> Uso(orders::IdEmpresa empresa);

    // The tables in use by the company with their open order, as the app lists them; with a pattern,
    // the tables or comandas whose code matches (each bound for the column it searches).
    db::ResultSet Listar(std::int64_t empresa);
    db::ResultSet Buscar(std::int64_t empresa, const db::Value& mesa, const db::Value& comanda);

private:
    db::Connection& con_;
};

}  // namespace sc::tabelas
