#include "orders/tabelas/Fila.h"

namespace sc::tabelas {

db::ResultSet Fila::Pendentes() {
    return con_.Query("select * from TB_FILA_SERVIDOR_KZ WHERE IMPRESSO = 'N' order by ID");
}

LinhaEnfileirada Fila::Inserir(const db::Params& valores) {
    // The product's lookup rides on the insert: one call to the engine instead of a query of its own.
    const auto linha = con_.QueryOne(
        "insert into TB_FILA_SERVIDOR_KZ (ID_COMANDA, ID_PRODUTO, QTD, VL_TOTAL, VL_ADD, VL_RET, OBS, "
        "COMPLEMENTOS, MODO, USUARIO, MESA, PRINT, CLIENTE, IMPRESSO) values (:id_comanda, (select PRD_ID "
        "from TB_PRODUTO where PRD_ID = :id_produto), :qtd, :vl_total, :vl_add, :vl_ret, :obs, "
        ":complementos, "
        ":modo, :usuario, :mesa, :print, :cliente, 'N') returning ID, ID_PRODUTO",
        valores);
    LinhaEnfileirada enfileirada;
    if (!linha) return enfileirada;
    enfileirada.id = (*linha)[0].AsInt();
    if (!(*linha)[1].IsNull()) enfileirada.produto = (*linha)[1].AsInt();
    return enfileirada;
}

void Fila::Retirar(std::int64_t id) {
    con_.Run("delete from TB_FILA_SERVIDOR_KZ where ID = :id", {{"id", id}});
}

}  // namespace sc::tabelas
