/*
 * Reads seller rows from TB_VENDEDOR through the held connection, and every lookup binds the
 * caller's login as a named parameter. PessoaDoLogin and SetorDoLogin reuse the static statement
 * builders, passing a parameter expression where other statements pass a column. PessoaDe turns
 * both a missing row and a null VDR_PESSOA into no id.
 */
#include "orders/tabelas/Vendedores.h"

namespace sc::tabelas {

namespace {

// A row whose VDR_PESSOA is null gives no id, the same as no row at all.
std::optional<IdVendedor> PessoaDe(const std::optional<db::Row>& row) {
    if (!row || (*row)["VDR_PESSOA"].IsNull()) return std::nullopt;
    return IdVendedor((*row)["VDR_PESSOA"].AsInt());
}

}  // namespace

std::string Vendedores::PessoaDoLoginEm(const std::string& login) {
    // `login` is pasted in as SQL text, so it must be an expression such as a parameter or a
    // column, not a quoted value. "first 1" keeps a single row when several rows match.
    return "select first 1 VDR_PESSOA from tb_vendedor where VDR_LOGIN = " + login;
}

std::string Vendedores::SetorDoLoginEm(const std::string& login) {
    return "select VDR_SETOR from tb_vendedor where VDR_LOGIN = " + login;
}

std::optional<IdVendedor> Vendedores::PessoaDoLogin(const std::string& login) {
    // The cast gives the bound text the varchar(300) type before it is compared with VDR_LOGIN.
    return PessoaDe(con_.QueryOne(PessoaDoLoginEm("cast(:usuario as varchar(300))"), {{"usuario", login}}));
}

std::optional<IdVendedor> Vendedores::PessoaDoLoginDigitado(const std::string& login) {
    return PessoaDe(
        con_.QueryOne("select * from tb_vendedor where VDR_LOGIN =  :usuario", {{"usuario", login}}));
}

std::optional<db::Row> Vendedores::DoLoginESenha(const db::Value& login, const db::Value& senha) {
    return con_.QueryOne("SELECT * FROM TB_VENDEDOR WHERE VDR_LOGIN = :USUARIO AND VDR_SENHA = :SENHA ",
                         {{"USUARIO", login}, {"SENHA", senha}});
}

std::optional<db::Row> Vendedores::SetorDoLogin(const db::Value& login) {
    // The builder receives the parameter name, so the statement binds `vendedor` in place of the
    // login's text.
    return con_.QueryOne(" " + SetorDoLoginEm(":vendedor") + " ", {{"vendedor", login}});
}

}  // namespace sc::tabelas
