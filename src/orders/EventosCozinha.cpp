// The kitchen and the end of a meal: the kitchen panel, an item's production text, its preparation
// state and note, and the bill request of a table or comanda.
#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "json/ObjectWriter.h"
#include "json/RowEncoder.h"
#include "orders/Conversoes.h"
#include "orders/EventosApoio.h"
#include "orders/EventosEntrada.h"
#include "orders/TDM.h"
#include "orders/Transacao.h"
#include "orders/tabelas/Itens.h"
#include "orders/tabelas/Mesas.h"
#include "orders/tabelas/Pedidos.h"
#include "orders/tabelas/Vendedores.h"

namespace sc {

namespace {

constexpr const char* kCrLf = "\r\n";

// A whole number of persons, at least 1, that the order's columns hold; an empty value counts as one
// person.
orders::Resultado<std::int64_t> Pessoas(eventos::Entrada& entrada, const std::string& texto) {
    if (texto.empty()) return std::int64_t{1};
    std::int64_t pessoas = 0;
    try {
        pessoas = orders::InteiroDe(texto);
    } catch (const orders::ErroConversao&) {
    }
    if (pessoas < 1) return orders::Falha{.texto = "Quantidade de pessoas inválida: " + texto};
    entrada.Inteiro("pessoas", texto, {{"TB_PEDIDO_VENDA", "PEV_QTDE_PESSOAS"}});
    return pessoas;
}

// The persons, the per-person value, the waiting flag and the house's cover charge, together.
void RegistrarFechamento(db::Connection& con, orders::IdPedido pedido, std::int64_t pessoas) {
    orders::EmUnidade(con, [&] {
        tabelas::Pedidos pedidos(con);
        pedidos.PedirConta(pedido, pessoas);
        const auto conf = tabelas::Mesas(con).Configuracao();
        if (!conf) return;
        const std::string tipo = orders::TextoDe((*conf)["MSC_TIPO_COVER"]);
        const db::Value& valor = (*conf)["MSC_VALOR_COVER"];
        if (tipo.empty() || valor.IsNull() || valor.AsDouble() <= 0) return;
        const double r = valor.AsDouble();
        if (tipo == "P")
            pedidos.CoverPercentual(pedido, r);
        else if (tipo == "V") {
            // A cover per person for more persons than its column holds is refused by the persons.
            eventos::Entrada(con).Faixa("pessoas", std::to_string(pessoas), static_cast<double>(pessoas) * r,
                                        {{"TB_PEDIDO_VENDA", "PEV_TOTAL_COVER"}});
            pedidos.CoverPorPessoa(pedido, r, static_cast<double>(pessoas) * r);
        }
    });
}

}  // namespace

// A seller with a sector sees that sector's items; anyone else, every sector's with their tables.
std::string TDM::DWEventsEventsPainelCozinhaReplyEvent(const http::Params& params) {
    auto con = eventos::Conectar();
    const db::Value vendedor = eventos::Entrada(*con).Igual(params["vendedor"], {"TB_VENDEDOR", "VDR_LOGIN"});
    const auto setor = tabelas::Vendedores(*con).SetorDoLogin(vendedor);
    tabelas::Itens itens(*con);
    const db::ResultSet painel =
        setor && !(*setor)[0].IsNull() ? itens.PainelDoSetor(vendedor) : itens.PainelGeral();
    return painel.Empty() ? eventos::kRetornoOK : json::EncodeRows(painel);
}

// The apps show this text as it stands: the values go in unescaped, one line each, CR LF between.
std::string TDM::DWEventsEventsDetalheProducaoReplyEvent(const http::Params& params) {
    auto con = eventos::Conectar();
    const orders::IdItem sequencia(eventos::IdDoParametro("sequencia", params["sequencia"]));
    const orders::IdPedido pedido(eventos::IdDoParametro("pedido", params["pedido"]));
    const db::ResultSet rows = tabelas::Itens(*con).Producao(pedido, sequencia);
    if (rows.Empty()) return eventos::kRetornoOK;
    std::string texto = std::string("{\"retorno\":\"") + kCrLf;
    texto += rows.First()["PRD_DESCRICAO"].AsString() + kCrLf;
    texto += kCrLf;
    texto += "Modo de Preparo: " + rows.First()["MDP_DESCRICAO"].AsString() + kCrLf;
    texto += kCrLf;
    for (const db::Row& row : rows)
        texto += row["COM_TIPO"].AsString() + " " + row["COM_DESCRICAO"].AsString() + kCrLf;
    texto += kCrLf;
    texto += "Observações: " + rows[rows.Size() - 1]["PEVI_OBSERVACAO"].AsString() + kCrLf;
    return texto + " \"}";
}

// "A" waiting becomes "P" in preparation; anything else becomes "E" done.
std::string TDM::DWEventsEventsAlteraPreparoReplyEvent(const http::Params& params) {
    auto con = eventos::Conectar();
    const std::string pedido = params["pedido"];
    const std::string sequencia = params["sequencia"];
    if (pedido.empty() || sequencia.empty()) return json::Retorno("Parametro pedido ou item não informado");
    try {
        const orders::IdPedido idPedido(eventos::IdDoParametro("pedido", pedido));
        const orders::IdItem idItem(eventos::IdDoParametro("sequencia", sequencia));
        tabelas::Itens itens(*con);
        const auto estado = itens.Preparo(idPedido, idItem);
        itens.AvancarPreparo(idPedido, idItem, estado && orders::TextoDe(*estado) == "A");
        return json::Retorno("OK");
    } catch (const std::exception& e) {
        return eventos::RespostaDeFalha(e);
    }
}

// The note is stored before its ticket prints, as the ticket reads it from the database.
std::string TDM::DWEventsEventsAlteraObsReplyEvent(const http::Params& params) {
    auto con = eventos::Conectar();
    const std::string pedido = params["pedido"];
    const std::string item = params["item"];
    const std::string obs = params["obs"];
    if (pedido.empty() || item.empty()) return json::Retorno("Parametro pedido ou item não informado");
    try {
        const auto idPedido = eventos::IdDoParametro("pedido", pedido);
        const auto idItem = eventos::IdDoParametro("item", item);
        const std::string nota =
            eventos::Entrada(*con).Texto("obs", obs, {{"TB_PEDIDO_VENDA_ITEM", "PEVI_OBSERVACAO"}});
        tabelas::Itens(*con).MudarNota(orders::IdPedido(idPedido), orders::IdItem(idItem), nota);
        if (!SettingsStore::Instance().Snapshot().edt_obs.empty()) {
            const auto falha = ImprimirItensObs(static_cast<int>(orders::InteiroDe(pedido)),
                                                static_cast<int>(orders::InteiroDe(item)));
            if (falha) return eventos::RespostaDeRecusa(*falha);
        }
        LogMemo("Alterando observação do pedido " + pedido + " Item: " + item + " OBS: " + nota);
        return json::Retorno("OK");
    } catch (const std::exception& e) {
        return eventos::RespostaDeFalha(e);
    }
}

// The bill request: persons, per-person value, cover charge and the waiting flag "X", then the
// closing ticket.
std::string TDM::DWEventsEventsEncerrarComandaReplyEvent(const http::Params& params) {
    auto con = eventos::Conectar();
    const std::string comanda = params["id_comanda"];
    if (comanda.empty()) return json::Retorno("Parametro id_comanda não informado");
    try {
        eventos::Entrada entrada(*con);
        const auto pessoas = Pessoas(entrada, params["pessoas"]);
        if (!pessoas) return eventos::RespostaDeRecusa(pessoas.Erro().texto);
        const auto pedido = tabelas::Pedidos(*con).Aberto(comanda);
        if (!pedido) return eventos::RespostaDeRecusa(eventos::SemPedidoAberto(comanda));
        RegistrarFechamento(*con, *pedido, *pessoas);
        if (!SettingsStore::Instance().Snapshot().edt_relatorio.empty()) {
            if (const auto falha = ImprimirPedido(static_cast<int>(pedido->valor), 1))
                return eventos::RespostaDeRecusa(*falha);
        }
        return json::Retorno("OK");
    } catch (const std::exception& e) {
        return eventos::RespostaDeFalha(e);
    }
}

}  // namespace sc
