/*
 * Takes ids from TB_SEQUENCIAL counters and creates missing counter rows. The counter's table name
 * is inlined as one of two fixed quoted literals chosen by the enum; only the company is bound.
 */
#include "orders/tabelas/Sequenciais.h"

#include <string>

namespace sc::tabelas {

namespace {

std::string Tabela(Contador contador) {
    return contador == Contador::Pedidos ? "'TB_PEDIDO_VENDA'" : "'TB_PESSOA'";
}

}  // namespace

// Matching by the first row's RDB$DB_KEY increments exactly one row, even when several rows carry
// the name.
std::optional<db::Value> Sequenciais::Incrementar(Contador contador) {
    // An UPDATE that matched no row still returns one row, of NULLs.
    const auto row = con_.QueryOne(
        "update TB_SEQUENCIAL set SEQ_SEQUENCIAL = SEQ_SEQUENCIAL + 1 "
        "where RDB$DB_KEY = (select first 1 RDB$DB_KEY from TB_SEQUENCIAL where SEQ_TABELA = " +
        Tabela(contador) + ") returning SEQ_SEQUENCIAL, SEQ_TABELA");
    // A NULL SEQ_TABELA marks the all-NULL row of an update that matched nothing.
    if (!row || (*row)[1].IsNull()) return std::nullopt;
    return (*row)[0];
}

bool Sequenciais::Existe(Contador contador) {
    return con_.QueryOne("select 1 from TB_SEQUENCIAL where SEQ_TABELA = " + Tabela(contador) + " rows 1")
        .has_value();
}

void Sequenciais::Criar(Contador contador, std::int64_t empresa) {
    con_.Execute("insert into TB_SEQUENCIAL (SEQ_EMPRESA, SEQ_SEQUENCIAL, SEQ_TABELA) values (:empresa, 1, " +
                     Tabela(contador) + ")",
                 {{"empresa", empresa}});
}

}  // namespace sc::tabelas
