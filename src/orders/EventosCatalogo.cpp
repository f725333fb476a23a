// Events through which a waiter app loads the catalogue: groups, sub-groups, product pages, a
// product's complements and preparation modes, its picture, the payment methods. All read-only, list
// style: a failure leaves the handler and the peer gets the failure reply.
#include <string>

#include "core/Dados.h"
#include "core/Settings.h"
#include "http/Params.h"
#include "json/RowEncoder.h"
#include "orders/EventosApoio.h"
#include "orders/EventosEntrada.h"
#include "orders/TDM.h"
#include "orders/tabelas/FormasDePagamento.h"
#include "orders/tabelas/Grupos.h"
#include "orders/tabelas/Produtos.h"
#include "util/AsciiText.h"

namespace sc {

namespace {

using eventos::kRetornoOK;

// The rows of one home's question as a row-list reply.
template <class Pergunta>
std::string Listar(const Pergunta& pergunta) {
    auto con = eventos::Conectar();
    return json::EncodeRows(pergunta(*con));
}

// ListarProduto and ListarProdutoH: "0" in id_categoria means every group, "**" in termo_busca
// means no search and a sub-group id; "0" in pagina means every row at once.
std::string ListarProdutos(const http::Params& params, tabelas::Variante variante, const std::string& ordem) {
    const std::string categoria = params["id_categoria"];
    const std::string termo = params["termo_busca"];
    const std::string paginaTexto = params["pagina"];

    const bool filtraGrupo = categoria != "0";
    const bool porSubGrupo = termo == "**";
    const bool busca = !termo.empty() && termo != "**";
    tabelas::PaginaDeProdutos p{.variante = variante, .porSubGrupo = porSubGrupo, .ordem = ordem};
    p.pagina = eventos::Pagina(paginaTexto);
    if (filtraGrupo) p.grupo = eventos::IdDoParametro("id_categoria", categoria, 0);
    auto con = eventos::Conectar();
    if (busca) {
        // Not escaped: "%" and "_" in a term keep their wildcard meaning, as the apps expect.
        const std::string maiusculo = ToUpperAscii(termo);
        eventos::Entrada entrada(*con);
        db::Value padrao = entrada.Padrao("%" + maiusculo + "%", {"TB_PRODUTO", "PRD_DESCRICAO"});
        db::Value codigo = entrada.Igual(maiusculo, {"TB_PRODUTO", "PRD_CODIGO"});
        p.busca.emplace(std::move(padrao), std::move(codigo));
    }
    return json::EncodeRows(tabelas::Produtos(*con).Pagina(p));
}

}  // namespace

std::string TDM::DWEventsEventsListarCategoriaReplyEvent(const http::Params&) {
    return Listar([](db::Connection& con) { return tabelas::Grupos(con).Listar(); });
}

std::string TDM::DWEventsEventsListarSubCategoriaReplyEvent(const http::Params& params) {
    const std::string grupo = params["categoria"];
    const std::int64_t id = eventos::IdDoParametro("categoria", grupo);
    return Listar([id](db::Connection& con) { return tabelas::Grupos(con).ListarSubGrupos(id); });
}

std::string TDM::DWEventsEventsListarProdutoReplyEvent(const http::Params& params) {
    const bool decrescente = SettingsStore::Instance().Snapshot().ORDEM == "Z";
    return ListarProdutos(params, tabelas::Variante::Todos,
                          decrescente ? " ORDER BY PRD_DESCRICAO DESC" : " ORDER BY PRD_DESCRICAO");
}

std::string TDM::DWEventsEventsListarProdutosHReplyEvent(const http::Params& params) {
    return ListarProdutos(params, tabelas::Variante::SoUnidadesExtras, " ORDER BY PRD_DESCRICAO DESC");
}

std::string TDM::DWEventsEventsListaOpcionaisReplyEvent(const http::Params& params) {
    const std::string produto = params["produto"];
    const std::int64_t id = eventos::IdDoParametro("produto", produto);
    const std::string linhas =
        Listar([id](db::Connection& con) { return tabelas::Produtos(con).Opcionais(id); });
    return linhas == "[]" ? kRetornoOK : linhas;
}

std::string TDM::DWEventsEventsBuscaFotoReplyEvent(const http::Params& params) {
    // The apps send the id as "produto"; the declared "id_produto" is not what they fill.
    const std::string produto = params["produto"];
    const std::int64_t id = eventos::IdDoParametro("produto", produto);
    const std::string foto = Listar([id](db::Connection& con) { return tabelas::Produtos(con).Foto(id); });
    return foto == "[]" ? kRetornoOK : foto;
}

std::string TDM::DWEventsEventsListaFormasReplyEvent(const http::Params&) {
    return Listar([](db::Connection& con) { return tabelas::FormasDePagamento(con).Listar(); });
}

}  // namespace sc
