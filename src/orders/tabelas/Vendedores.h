#pragma once

#include <optional>
#include <string>

#include "db/Connection.h"
#include "orders/Ids.h"

// TB_VENDEDOR, the sellers the apps, the queue's rows and the terminals name by their login: read only.
namespace sc::tabelas {

using orders::IdVendedor;

class Vendedores {
public:
    explicit Vendedores(db::Connection& con) : con_(con) {}

    // The person id of the seller with that login, as a queue row names him: a login longer than the
    // column names no seller.
    std::optional<IdVendedor> PessoaDoLogin(const std::string& login);
    // The same for a login typed on a terminal, bound as typed.
    std::optional<IdVendedor> PessoaDoLoginDigitado(const std::string& login);
    // The seller row of a login and password, both bound as the caller checked them (the apps' login).
    std::optional<db::Row> DoLoginESenha(const db::Value& login, const db::Value& senha);
    // The row holding the sector of a login's seller; none when no seller has the login.
    std::optional<db::Row> SetorDoLogin(const db::Value& login);

    // The same two questions as statements over `login`, an expression (a parameter or a column), for
    // the statements that ask them along with their own: the item queue's read, the kitchen's list.
    static std::string PessoaDoLoginEm(const std::string& login);
    static std::string SetorDoLoginEm(const std::string& login);

private:
    db::Connection& con_;
};

}  // namespace sc::tabelas
