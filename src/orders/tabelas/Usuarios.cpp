/*
 * Reads of the back office's users and companies: a seller's user row, a user's printer path and a
 * company's city.
 */
#include "orders/tabelas/Usuarios.h"

namespace sc::tabelas {

std::optional<db::Row> Usuarios::DoVendedor(const std::string& vendedor) {
    return con_.QueryOne("SELECT * FROM TB_USUARIO WHERE USU_VENDEDOR = :vendedor", {{"vendedor", vendedor}});
}

std::optional<std::string> Usuarios::ImpressoraDe(std::int64_t usuario) {
    const auto row = con_.QueryOne(
        "select tb_impressora.imp_caminho from tb_usuario inner join tb_impressora on "
        "tb_impressora.imp_id = tb_usuario.usu_impressora where USU_ID = :usuario",
        {{"usuario", usuario}});
    // The inner join yields no row when the user has no printer or it has no TB_IMPRESSORA row.
    if (!row) return std::nullopt;
    return (*row)["IMP_CAMINHO"].AsString();
}

std::optional<db::Row> Usuarios::CidadeDaEmpresa(orders::IdEmpresa empresa) {
    return con_.QueryOne("select EMP_CIDADE from tb_EMPRESA WHERE EMP_ID = :empresa",
                         {{"empresa", empresa.valor}});
}

}  // namespace sc::tabelas
