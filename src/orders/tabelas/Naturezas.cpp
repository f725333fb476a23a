/*
 * Reads whether an operation type generates financial rows, as text, or "" when no operation type
 * has the id.
 */
#include "orders/tabelas/Naturezas.h"

#include "orders/Conversoes.h"

namespace sc::tabelas {

std::string Naturezas::GeraFinanceiro(const db::Value& natureza) {
    const auto nop = con_.QueryOne("select NOP_GERA_FINANCEIRO from TB_NATUREZA_OPERACAO where NOP_ID = :id",
                                   {{"id", natureza}});
    return nop ? orders::TextoDe((*nop)[0]) : std::string();
}

}  // namespace sc::tabelas
