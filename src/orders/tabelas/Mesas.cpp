/*
 * Reads a company's dining tables and their TB_MESA_CONF settings through the borrowed connection,
 * one query per method, keeping no state beyond that connection. Listar and Buscar share the
 * columns and left join that ColunasMesas builds, so a table with no open order still appears,
 * with PEV_ID -1 and empty codes. The two differ in their STATUS expression, in the join to
 * TB_MESA_CONF that lets the company sort by code, and in the LIKE conditions. IdDoCodigo binds
 * the code through eventos::Entrada for TB_MESA.MSA_CODIGO, while Existe binds the value its
 * caller already prepared.
 */
#include "orders/tabelas/Mesas.h"

#include "orders/EventosEntrada.h"

namespace sc::tabelas {

namespace {

// The table-list columns; STATUS differs between the plain list and the search.
std::string ColunasMesas(const char* status) {
    // The join keeps only the company's orders in status A, D or B, so a table pairs with each
    // such order. PEV_VALOR_TOTAL here is what is still owed: to receive less received and
    // instalments, or 0 when there is no order or any part is null. For example, 100 to receive,
    // 30 received and 20 in instalments gives 50.
    return std::string(" select coalesce(m.MSA_CODIGO, '') as MSA_CODIGO, ") + status +
           " as STATUS,"
           " coalesce(p.PEV_ID, -1) as PEV_ID,"
           " coalesce(cast(p.PEV_MESA as varchar(11)), '') as PEV_MESA,"
           " coalesce(p.PEV_COMANDA, '') as PEV_COMANDA,"
           " coalesce(p.PEV_VALOR_TOTAL_RECEBER - (p.PEV_VALOR_TOTAL_RECEBIDO + "
           "p.PEV_VALOR_TOTAL_PARCELADO), 0)"
           "   as PEV_VALOR_TOTAL,"
           " p.PEV_DT_LANCAMENTO,"
           " coalesce(p.PEV_AGUARDANDO, 'N') as PEV_AGUARDANDO,"
           " p.PEV_STATUS,"
           " coalesce(p.PEV_DT_HR_ATEDIMENTO, p.PEV_DT_LANCAMENTO) as PEV_DT_HR_ATEDIMENTO"
           " from TB_MESA m"
           " left join TB_PEDIDO_VENDA p on p.PEV_EMPRESA = :empresa and p.PEV_MESA = m.MSA_ID"
           "   and p.PEV_STATUS in ('A', 'D', 'B') ";
}

// The sort keys both lists share, ending in a comma so the caller can append more. Tables with an
// order come first, because a free table's PEV_ID becomes -1, and among those an order with
// PEV_AGUARDANDO 'S' leads.
constexpr const char* kOrdemComOrdem =
    " case when coalesce(p.PEV_ID, -1) > 0 then 0 else 1 end,"
    " case when p.PEV_AGUARDANDO = 'S' then 0 else 1 end,";

}  // namespace

db::Value Mesas::IdDoCodigo(const std::string& codigo) {
    const auto row =
        con_.QueryOne("select first 1 MSA_ID from TB_MESA where MSA_CODIGO = :id_comanda ",
                      {{"id_comanda", eventos::Entrada(con_).Igual(codigo, {"TB_MESA", "MSA_CODIGO"})}});
    // With no table for the code, the result is a default db::Value.
    return row ? (*row)[0] : db::Value();
}

bool Mesas::Existe(const db::Value& codigo) {
    return con_
        .QueryOne("select first 1 MSA_ID from TB_MESA where MSA_CODIGO = :comanda", {{"comanda", codigo}})
        .has_value();
}

std::optional<db::Row> Mesas::Configuracao() {
    return con_.QueryOne("SELECT * FROM TB_MESA_CONF");
}

std::optional<db::Row> Mesas::Uso(orders::IdEmpresa empresa) {
    return con_.QueryOne(
        "select first 1 MSC_USAR_MESA, MSC_USAR_COMANDA from TB_MESA_CONF where MSC_EMPRESA = :empresa",
        {{"empresa", empresa.valor}});
}

// Inactive tables (MSA_STATUS 'I') are left out. A free table has a null total, so its STATUS is
// 'F'. MSC_ORDENAR 'M' makes the code the first sort key; any other value gives every row ''
// there, so kOrdemComOrdem decides.
db::ResultSet Mesas::Listar(std::int64_t empresa) {
    const std::string sql =
        ColunasMesas("case when p.PEV_VALOR_TOTAL >= 0 then 'A' else 'F' end") +
        " left join TB_MESA_CONF c on c.MSC_EMPRESA = :empresa"
        " where m.MSA_STATUS <> 'I'"
        " order by case when coalesce(c.MSC_ORDENAR, 'S') = 'M' then m.MSA_CODIGO else '' end," +
        kOrdemComOrdem + " m.MSA_CODIGO, coalesce(p.PEV_DT_HR_ATEDIMENTO, p.PEV_DT_LANCAMENTO)";
    return con_.Query(sql, {{"empresa", empresa}});
}

db::ResultSet Mesas::Buscar(std::int64_t empresa, const db::Value& mesa, const db::Value& comanda) {
    // Each pattern is bound as the caller gives it and compared against upper-cased columns, so
    // wildcards and case are up to the caller. Unlike Listar, an order whose total is 0 shows as
    // 'F' here, and there is no company setting for the sort order.
    const std::string largo = eventos::kPadraoLargo;
    const std::string sql =
        ColunasMesas("case when coalesce(p.PEV_VALOR_TOTAL, 0) > 0 then 'A' else 'F' end") +
        " where m.MSA_STATUS <> 'I'"
        " and (upper(m.MSA_CODIGO) like cast(:busca_mesa as " +
        largo + ") or upper(p.PEV_COMANDA) like cast(:busca_comanda as " + largo +
        "))"
        " order by" +
        kOrdemComOrdem + " m.MSA_CODIGO, coalesce(p.PEV_DT_HR_ATEDIMENTO, p.PEV_DT_LANCAMENTO)";
    return con_.Query(sql, {{"empresa", empresa}, {"busca_mesa", mesa}, {"busca_comanda", comanda}});
}

}  // namespace sc::tabelas
