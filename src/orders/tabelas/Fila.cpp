#include "orders/tabelas/Fila.h"

namespace sc::tabelas {

db::ResultSet Fila::Pendentes() {
    return con_.Query("select * from TB_FILA_SERVIDOR_KZ WHERE IMPRESSO = 'N' order by ID");
}

}  // namespace sc::tabelas
