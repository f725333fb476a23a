#include "orders/tabelas/Usuarios.h"

namespace sc::tabelas {

std::optional<db::Row> Usuarios::DoVendedor(const std::string& vendedor) {
    return con_.QueryOne("SELECT * FROM TB_USUARIO WHERE USU_VENDEDOR = :vendedor", {{"vendedor", vendedor}});
}

std::optional<db::Row> Usuarios::CidadeDaEmpresa(const std::string& empresa) {
    return con_.QueryOne("select EMP_CIDADE from tb_EMPRESA WHERE EMP_ID = :empresa", {{"empresa", empresa}});
}

}  // namespace sc::tabelas
