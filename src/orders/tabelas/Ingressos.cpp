/*
 * Reads the first admission settings row; no row, or any value other than "S", means admission is
 * not required.
 */
#include "orders/tabelas/Ingressos.h"

namespace sc::tabelas {

bool Ingressos::Obrigatorio() {
    const auto ingresso = con_.QueryOne("select first 1 INGC_OBRIGAR_INGRESSO from TB_INGRESSO_CONF");
    return ingresso && (*ingresso)["INGC_OBRIGAR_INGRESSO"].AsString() == "S";
}

}  // namespace sc::tabelas
