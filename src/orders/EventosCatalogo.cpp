// Events through which a waiter app loads the catalogue: groups, sub-groups, product pages, a
// product's complements and preparation modes, its picture, the payment methods. All read-only, list
// style: a failure leaves the handler and the peer gets the failure reply.
#include <string>

#include "core/Dados.h"
#include "core/Settings.h"
#include "http/Params.h"
#include "json/RowEncoder.h"
#include "orders/EventosApoio.h"
#include "orders/EventosComum.h"
#include "orders/EventosEntrada.h"
#include "orders/TDM.h"

namespace sc {

namespace {

using eventos::kRetornoOK;
using eventos::Linhas;

constexpr int kLinhasPorPagina = 20;

// The rows of one statement as a row-list reply.
std::string Listar(const std::string& sql, const db::Params& params = {}) {
    auto con = eventos::Conectar();
    return json::EncodeRows(con->Query(sql, params));
}

enum class Variante { Todos, SoUnidadesExtras };

// The product page statement. Both branches get the same filters, so a product's extra-unit rows
// follow its main-unit row through every search. Every request value is bound; only the computed
// page numbers are written into the text.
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
    auto filtros = [&] {
        if (filtraGrupo)
            sql += porSubGrupo ? "\n AND PRD_SUBGRUPO = :ID_CATEGORIA " : "\n AND PRD_GRUPO = :ID_CATEGORIA ";
        if (busca)
            sql += std::string("\n AND ( UPPER(PRD_DESCRICAO) LIKE cast(:TERMO_BUSCA as ") +
                   eventos::kPadraoLargo + ")\n OR UPPER(PRD_CODIGO) = :CODIGO )";
    };
    filtros();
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
    sql += "\n)\n" + ordem;
    if (paginado) {
        sql += "\nROWS " + std::to_string((pagina - 1) * kLinhasPorPagina + 1) + " TO " +
               std::to_string(pagina * kLinhasPorPagina);
    }
    return sql;
}

// ListarProduto and ListarProdutoH: "0" in id_categoria means every group, "**" in termo_busca
// means no search and a sub-group id; "0" in pagina means every row at once.
std::string ListarProdutos(const http::Params& params, Variante variante, const std::string& ordem) {
    const std::string categoria = params["id_categoria"];
    const std::string termo = params["termo_busca"];
    const std::string paginaTexto = params["pagina"];

    const bool filtraGrupo = categoria != "0";
    const bool porSubGrupo = termo == "**";
    const bool busca = !termo.empty() && termo != "**";
    // Only "0" means every row; a request without a page gets the first one.
    const bool paginado = paginaTexto != "0";
    const std::int64_t pagina = !paginado             ? 0
                                : paginaTexto.empty() ? 1
                                                      : eventos::IdDoParametro("pagina", paginaTexto);
    if (paginado && pagina < 1) throw eventos::Recusa("Parametro pagina inválido: '" + paginaTexto + "'");

    db::Params valores;
    if (filtraGrupo)
        valores.emplace_back("ID_CATEGORIA",
                             static_cast<long long>(eventos::IdDoParametro("id_categoria", categoria, 0)));
    auto con = eventos::Conectar();
    if (busca) {
        // Not escaped: "%" and "_" in a term keep their wildcard meaning, as the apps expect.
        const std::string maiusculo = ToUpperAscii(termo);
        eventos::Entrada entrada(*con);
        valores.emplace_back("TERMO_BUSCA",
                             entrada.Padrao("%" + maiusculo + "%", {"TB_PRODUTO", "PRD_DESCRICAO"}));
        valores.emplace_back("CODIGO", entrada.Igual(maiusculo, {"TB_PRODUTO", "PRD_CODIGO"}));
    }
    return json::EncodeRows(
        con->Query(SqlProdutos(variante, porSubGrupo, filtraGrupo, busca, ordem, paginado, pagina), valores));
}

}  // namespace

std::string TDM::DWEventsEventsListarCategoriaReplyEvent(const http::Params&) {
    return Listar(Linhas({"SELECT  C.* ", "FROM  TB_PROD_GRUPO C ",
                          "where c.PGRU_EXIBIR_TOUCH = 'S' ORDER BY C.PGRU_DESCRICAO  "}));
}

std::string TDM::DWEventsEventsListarSubCategoriaReplyEvent(const http::Params& params) {
    const std::string grupo = params["categoria"];
    return Listar(
        Linhas({"SELECT  C.* ", "FROM  TB_PROD_SUB_GRUPO C ",
                "where c.PSGR_EXIBIR_TOUCH = 'S' and c.PSGR_GRUPO = :grupo ORDER BY C.PSGR_DESCRICAO  "}),
        {{"grupo", eventos::IdDoParametro("categoria", grupo)}});
}

std::string TDM::DWEventsEventsListarProdutoReplyEvent(const http::Params& params) {
    const bool decrescente = SettingsStore::Instance().Snapshot().ORDEM == "Z";
    return ListarProdutos(params, Variante::Todos,
                          decrescente ? " ORDER BY PRD_DESCRICAO DESC" : " ORDER BY PRD_DESCRICAO");
}

std::string TDM::DWEventsEventsListarProdutosHReplyEvent(const http::Params& params) {
    return ListarProdutos(params, Variante::SoUnidadesExtras, " ORDER BY PRD_DESCRICAO DESC");
}

std::string TDM::DWEventsEventsListaOpcionaisReplyEvent(const http::Params& params) {
    const std::string produto = params["produto"];
    const std::string linhas = Listar(
        Linhas({" select c.com_id, c.com_descricao, coalesce(c.com_valor, 0) as com_valor , c.com_tipo from "
                "tb_prod_complemento pc ",
                " inner join tb_complemento  c on c.com_empresa = pc.pco_empresa and c.com_id = "
                "pc.pco_complemento ",
                " where pc.pco_produto = :produto ", " union all ",
                " select m.mdp_id, m.mdp_descricao, 0, 'M' from tb_prod_modo_preparo mp inner join "
                "tb_modo_preparado m on m.mdp_empresa = mp.prmp_empresa and m.mdp_id = mp.prmp_modo_preparo ",
                " where mp.prmp_produto = :produto ", " order by 4, 2 "}),
        {{"produto", eventos::IdDoParametro("produto", produto)}});
    return linhas == "[]" ? kRetornoOK : linhas;
}

std::string TDM::DWEventsEventsBuscaFotoReplyEvent(const http::Params& params) {
    // The apps send the id as "produto"; the declared "id_produto" is not what they fill.
    const std::string produto = params["produto"];
    const std::string foto =
        Listar(Linhas({" select PRD_IMAGEM ", " from TB_PRODUTO ", " where PRD_ID = :produto "}),
               {{"produto", eventos::IdDoParametro("produto", produto)}});
    return foto == "[]" ? kRetornoOK : foto;
}

std::string TDM::DWEventsEventsListaFormasReplyEvent(const http::Params&) {
    return Listar(Linhas(
        {"SELECT  * ", "FROM  TB_ESPECIE_MOEDA ", "where ESP_USAR_LOJA = 'S' ORDER BY ESP_SEQUENCIA  "}));
}

}  // namespace sc
