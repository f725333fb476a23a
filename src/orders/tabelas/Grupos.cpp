/*
 * Reads the catalogue's groups, and one group's sub-groups, that are flagged for the touch
 * screens, each list sorted by its description.
 */
#include "orders/tabelas/Grupos.h"

#include "orders/tabelas/Linhas.h"

namespace sc::tabelas {

db::ResultSet Grupos::Listar() {
    return con_.Query(Linhas({"SELECT  C.* ", "FROM  TB_PROD_GRUPO C ",
                              "where c.PGRU_EXIBIR_TOUCH = 'S' ORDER BY C.PGRU_DESCRICAO  "}));
}

// The group id is bound as :grupo. A group with no flagged sub-groups gives an empty result.
db::ResultSet Grupos::ListarSubGrupos(std::int64_t grupo) {
    return con_.Query(
        Linhas({"SELECT  C.* ", "FROM  TB_PROD_SUB_GRUPO C ",
                "where c.PSGR_EXIBIR_TOUCH = 'S' and c.PSGR_GRUPO = :grupo ORDER BY C.PSGR_DESCRICAO  "}),
        {{"grupo", grupo}});
}

}  // namespace sc::tabelas
