#pragma once

#include <cstdint>

#include "db/Connection.h"

// TB_PROD_GRUPO and TB_PROD_SUB_GRUPO, the catalogue's groups and sub-groups: read only.
namespace sc::tabelas {

class Grupos {
public:
    explicit Grupos(db::Connection& con) : con_(con) {}

    // The groups and the sub-groups of a group that the touch apps show, by description.
    db::ResultSet Listar();
    db::ResultSet ListarSubGrupos(std::int64_t grupo);

private:
    db::Connection& con_;
};

}  // namespace sc::tabelas
