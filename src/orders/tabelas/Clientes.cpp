/*
 * Reads and writes customers' credit on the caller's connection, looking up each order's customer
 * through TB_PEDIDO_VENDA. Each lookup by order returns one row shaped the same way, with the
 * credit figure in column 0 and the order's total in column 1, so a caller can compare either kind
 * of credit against the total in the same code.
 */
#include "orders/tabelas/Clientes.h"

#include "orders/tabelas/Linhas.h"

namespace sc::tabelas {

std::optional<IdVendedor> Clientes::Vendedor(std::int64_t cliente) {
    // The query does not filter by company, so when the person is a customer of several companies,
    // whichever row the engine returns first decides the answer.
    const auto row = con_.QueryOne("select first 1 CLI_VENDEDOR from TB_CLIENTE where CLI_PESSOA = :cliente",
                                   {{"cliente", cliente}});
    if (!row || (*row)[0].IsNull()) return std::nullopt;
    return IdVendedor((*row)[0].AsInt());
}

void Clientes::Inserir(std::int64_t pessoa, orders::IdEmpresa empresa, const db::Value& limite) {
    con_.Execute(
        "insert into TB_CLIENTE (CLI_PESSOA, CLI_EMPRESA, CLI_LIMITE_CREDITO) values (:id, :empresa, "
        ":limite)",
        {{"id", pessoa}, {"empresa", empresa.valor}, {"limite", limite}});
}

std::optional<db::Row> Clientes::LimiteDoPedido(const db::Value& pedido, orders::IdEmpresa empresa) {
    // No row comes back when there is no order with that id in that company, because the customer
    // subquery then yields NULL and matches nobody.
    return con_.QueryOne(
        Linhas({" select CLI_LIMITE_CREDITO, (select PEV_VALOR_TOTAL from TB_PEDIDO_VENDA where PEV_ID = "
                ":pedido "
                "and PEV_EMPRESA = :empresa) as PEV_VALOR_TOTAL ",
                " from TB_CLIENTE ", " where CLI_EMPRESA = :empresa and ",
                " CLI_PESSOA = (select PEV_CLIENTE from TB_PEDIDO_VENDA where PEV_ID = :pedido and "
                "PEV_EMPRESA = "
                ":empresa)"}),
        {{"pedido", pedido}, {"empresa", empresa.valor}});
}

std::optional<db::Row> Clientes::EmAbertoDoPedido(const db::Value& pedido, orders::IdEmpresa empresa) {
    // Sums the open value as of today of the customer's receivables with status AB or PB and type
    // CR, and returns the sum under the limit's column name. Being an aggregate, the query always
    // returns one row, with 0 when nothing is owed.
    return con_.QueryOne(
        Linhas(
            {"select ",
             " coalesce(sum((select coalesce(valor_aberto, 0) from "
             "sp_recebimento_aberto(tb_recebimento.rec_empresa, tb_recebimento.rec_id, current_date))), 0) "
             "as "
             "CLI_LIMITE_CREDITO, ",
             " (select PEV_VALOR_TOTAL from TB_PEDIDO_VENDA where PEV_ID = :pedido and PEV_EMPRESA = "
             ":empresa) "
             "as PEV_VALOR_TOTAL from tb_recebimento ",
             " where ", " ((tb_recebimento.rec_status = 'AB') or (tb_recebimento.rec_status = 'PB')) ",
             " and ",
             " (tb_recebimento.rec_pessoa = (select PEV_CLIENTE from TB_PEDIDO_VENDA where PEV_ID = :pedido "
             "and PEV_EMPRESA = :empresa) ) ",
             " and ", "  (tb_recebimento.rec_tipo = 'CR') "}),
        {{"pedido", pedido}, {"empresa", empresa.valor}});
}

void Clientes::MudarLimite(orders::IdPedido pedido, orders::IdEmpresa empresa, double limite) {
    // When the order does not exist in that company, the subquery is NULL and no customer row
    // changes.
    con_.Execute(
        Linhas({"update TB_CLIENTE SET CLI_LIMITE_CREDITO = :limite where ",
                "CLI_EMPRESA = :empresa and CLI_PESSOA = (select PEV_CLIENTE from TB_PEDIDO_VENDA where "
                "PEV_ID = :pedido and PEV_EMPRESA = :empresa)"}),
        {{"limite", limite}, {"pedido", pedido.valor}, {"empresa", empresa.valor}});
}

}  // namespace sc::tabelas
