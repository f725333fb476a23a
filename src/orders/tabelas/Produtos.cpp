/*
 * Reads the product catalogue: prices and sale units by id, products by the code typed on a
 * terminal, and the app's paged product list with pictures and options. SqlProdutos assembles the
 * page statement from flags; Pagina binds exactly the parameters those flags switch on. The only
 * values written into the statement text are the computed page bounds. ProdutoDe turns a code
 * lookup's row into a ProdutoDoCodigo.
 */
#include "orders/tabelas/Produtos.h"

#include "orders/EventosEntrada.h"
#include "orders/tabelas/Linhas.h"

namespace sc::tabelas {

namespace {

// The page size. Page n covers rows (n-1)*20+1 to n*20.
constexpr int kLinhasPorPagina = 20;

// The product page statement. Both branches get the same filters, so a product's extra-unit rows
// follow its main-unit row through every search.
std::string SqlProdutos(Variante variante, bool porSubGrupo, bool filtraGrupo, bool busca,
                        const std::string& ordem, bool paginado, std::int64_t pagina) {
    std::string sql = Linhas(
        {"SELECT * FROM  (SELECT P.PRD_EXPORTAR, p.prd_empresa, p.prd_id, p.prd_status, p.prd_descricao, "
         "p.prd_grupo, p.prd_un_venda UNIDADE, coalesce(p.prd_preco_venda,0) as prd_preco_venda, "
         "p.prd_imagem ",
         variante == Variante::Todos
             ? "FROM  TB_PRODUTO P WHERE PRD_EXPORTAR = 'S' AND PRD_STATUS <> 'I' AND PRD_ID > 0 "
             : "FROM  TB_PRODUTO P WHERE PRD_ID NOT IN (SELECT prdu_produto from tb_produto_unidade ) and "
               "PRD_EXPORTAR = 'S' AND PRD_STATUS <> 'I' AND PRD_ID > 0 "});
    // Appends to whatever sql ends with at the time of the call. It runs once after each branch's
    // WHERE, so both branches get identical filters. The search is parenthesised so its OR stays
    // inside the AND chain.
    auto filtros = [&] {
        if (filtraGrupo)
            sql += porSubGrupo ? "\n AND PRD_SUBGRUPO = :ID_CATEGORIA " : "\n AND PRD_GRUPO = :ID_CATEGORIA ";
        if (busca)
            sql += std::string("\n AND ( UPPER(PRD_DESCRICAO) LIKE cast(:TERMO_BUSCA as ") +
                   eventos::kPadraoLargo + ")\n OR UPPER(PRD_CODIGO) = :CODIGO )";
    };
    filtros();
    // Extra-unit price: the unit's own price when it is above 0. Otherwise, with factor 'M' the
    // main price is multiplied by prdu_quantidade, and with any other factor it is divided by it.
    // For example, a main price of 10 and a quantity of 6 give 60 under 'M' and about 1.67
    // otherwise.
    sql += "\n" +
           Linhas({
               " union all SELECT P.PRD_EXPORTAR, p.prd_empresa, p.prd_id, p.prd_status, p.prd_descricao, "
               "p.prd_grupo, un.prdu_unidade UNIDADE, iif(un.prdu_fator_conversao = 'M', "
               "iif(coalesce(un.prdu_preco_venda,0) > 0 , un.prdu_preco_venda, ",
               " p.prd_preco_venda * un.prdu_quantidade),iif(coalesce(un.prdu_preco_venda,0) > 0 , "
               "un.prdu_preco_venda, p.prd_preco_venda / un.prdu_quantidade))prd_preco_venda, "
               "p.prd_imagem FROM  TB_PRODUTO P inner join  ",
               " tb_produto_unidade un on p.prd_empresa = un.prdu_empresa and p.prd_id = "
               "un.prdu_produto where un.prdu_utilizar_venda = 'S'  ",
               " AND  PRD_EXPORTAR = 'S' AND PRD_STATUS <> 'I' AND PRD_ID > 0 ",
           });
    filtros();
    // Closes the derived table. ordem is appended as given, so the caller must pass a complete
    // ORDER BY clause, or an empty string.
    sql += "\n)\n" + ordem;
    // For example, page 3 gives ROWS 41 TO 60.
    if (paginado) {
        sql += "\nROWS " + std::to_string((pagina - 1) * kLinhasPorPagina + 1) + " TO " +
               std::to_string(pagina * kLinhasPorPagina);
    }
    return sql;
}

// Gives none when there is no row or PRD_ID is NULL. The price column is coalesced by both
// queries, so it is 0 rather than NULL. The description is read only when asked for and not NULL.
std::optional<ProdutoDoCodigo> ProdutoDe(const std::optional<db::Row>& row, bool comDescricao) {
    if (!row || (*row)["PRD_ID"].IsNull()) return std::nullopt;
    ProdutoDoCodigo p{.id = IdProduto((*row)["PRD_ID"].AsInt()),
                      .preco = (*row)["PRD_PRECO_VENDA"].AsDouble()};
    if (comDescricao && !(*row)["PRD_DESCRICAO"].IsNull()) p.descricao = (*row)["PRD_DESCRICAO"].AsString();
    return p;
}

}  // namespace

// Gives none when no row exists; a NULL price comes back as a NULL value inside.
std::optional<db::Value> Produtos::Preco(IdProduto id) {
    return con_.QueryValue("select PRD_PRECO_VENDA from tb_produto where PRD_ID = :produto",
                           {{"produto", id.valor}});
}

// Only units flagged PRDU_UTILIZAR_VENDA = 'S' are found.
std::optional<db::Row> Produtos::UnidadeDeVenda(IdProduto id, const std::string& unidade) {
    return con_.QueryOne(
        "SELECT PRDU_QUANTIDADE, PRDU_FATOR_CONVERSAO FROM TB_PRODUTO_UNIDADE WHERE PRDU_UTILIZAR_VENDA = "
        "'S' and "
        "prdu_produto = :produto and prdu_unidade = :unidade",
        {{"produto", id.valor}, {"unidade", unidade}});
}

std::optional<ProdutoDoCodigo> Produtos::DoCodigoComDescricao(const std::string& codigo) {
    return ProdutoDe(
        con_.QueryOne("select coalesce(PRD_PRECO_VENDA,0) as PRD_PRECO_VENDA, PRD_ID, PRD_DESCRICAO from "
                      "TB_PRODUTO where PRD_CODIGO = :produto ",
                      {{"produto", codigo}}),
        true);
}

std::optional<ProdutoDoCodigo> Produtos::DoCodigo(const std::string& codigo) {
    return ProdutoDe(con_.QueryOne("select coalesce(PRD_PRECO_VENDA,0) as PRD_PRECO_VENDA, PRD_ID from "
                                   "TB_PRODUTO where PRD_CODIGO = :produto ",
                                   {{"produto", codigo}}),
                     false);
}

// Binds ID_CATEGORIA, TERMO_BUSCA and CODIGO only when the matching filter is written into the
// statement. Without a page, the 0 passed by value_or is ignored.
db::ResultSet Produtos::Pagina(const PaginaDeProdutos& p) {
    db::Params valores;
    if (p.grupo) valores.emplace_back("ID_CATEGORIA", static_cast<long long>(*p.grupo));
    if (p.busca) {
        valores.emplace_back("TERMO_BUSCA", p.busca->first);
        valores.emplace_back("CODIGO", p.busca->second);
    }
    return con_.Query(SqlProdutos(p.variante, p.porSubGrupo, p.grupo.has_value(), p.busca.has_value(),
                                  p.ordem, p.pagina.has_value(), p.pagina.value_or(0)),
                      valores);
}

db::ResultSet Produtos::Foto(std::int64_t produto) {
    return con_.Query(Linhas({" select PRD_IMAGEM ", " from TB_PRODUTO ", " where PRD_ID = :produto "}),
                      {{"produto", produto}});
}

// Complements and preparation modes share one result set. Modes get value 0 and type 'M', and the
// rows are ordered by type (column 4), then description (column 2).
db::ResultSet Produtos::Opcionais(std::int64_t produto) {
    return con_.Query(
        Linhas({" select c.com_id, c.com_descricao, coalesce(c.com_valor, 0) as com_valor , c.com_tipo from "
                "tb_prod_complemento pc ",
                " inner join tb_complemento  c on c.com_empresa = pc.pco_empresa and c.com_id = "
                "pc.pco_complemento ",
                " where pc.pco_produto = :produto ", " union all ",
                " select m.mdp_id, m.mdp_descricao, 0, 'M' from tb_prod_modo_preparo mp inner join "
                "tb_modo_preparado m on m.mdp_empresa = mp.prmp_empresa and m.mdp_id = mp.prmp_modo_preparo ",
                " where mp.prmp_produto = :produto ", " order by 4, 2 "}),
        {{"produto", produto}});
}

}  // namespace sc::tabelas
