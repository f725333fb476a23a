// The waiter apps' questions about dining tables and comandas, and the blocking of an order.
#include <stdexcept>

#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "db/Pool.h"
#include "json/ObjectWriter.h"
#include "json/RowEncoder.h"
#include "orders/Conversoes.h"
#include "orders/EventosApoio.h"
#include "orders/EventosEntrada.h"
#include "orders/TDM.h"
#include "orders/tabelas/Ingressos.h"
#include "orders/tabelas/Mesas.h"
#include "orders/tabelas/Pedidos.h"
#include "util/AsciiText.h"

namespace sc {

namespace {

// The lists put "1" into an empty company box and filter by it as a whole number.
std::int64_t EmpresaInteira() {
    return orders::InteiroDe(SettingsStore::Instance().EmpresaOrDefault());
}

// The search text of the two search events: ASCII letters upper-cased, the wildcards the app typed
// kept, between two "%"; it reaches the statement as a bound value.
std::string PadraoBusca(const std::string& text) {
    return "%" + ToUpperAscii(text) + "%";
}

}  // namespace

std::string TDM::DWEventsEventsListarComandaReplyEvent(const http::Params&) {
    const std::int64_t empresa = EmpresaInteira();
    auto con = eventos::Conectar();
    return json::EncodeRows(tabelas::Mesas(*con).Listar(empresa));
}

std::string TDM::DWEventsEventsListarComandaBuscaReplyEvent(const http::Params& params) {
    const std::string busca = PadraoBusca(params["comanda"]);
    auto con = eventos::Conectar();
    // Each column gets the pattern it can hold: a search longer than a column matches nothing there.
    eventos::Entrada entrada(*con);
    const std::int64_t empresa = EmpresaInteira();
    const db::Value mesa = entrada.Padrao(busca, {"TB_MESA", "MSA_CODIGO"});
    const db::Value comanda = entrada.Padrao(busca, {"TB_PEDIDO_VENDA", "PEV_COMANDA"});
    return json::EncodeRows(tabelas::Mesas(*con).Buscar(empresa, mesa, comanda));
}

std::string TDM::DWEventsEventsListarComandasReplyEvent(const http::Params&) {
    const std::int64_t empresa = EmpresaInteira();
    auto con = eventos::Conectar();
    return json::EncodeRows(tabelas::Pedidos(*con).ListarComandas(empresa));
}

std::string TDM::DWEventsEventsListarComandasBuscaReplyEvent(const http::Params& params) {
    const std::string busca = PadraoBusca(params["comanda"]);
    auto con = eventos::Conectar();
    eventos::Entrada entrada(*con);
    const std::int64_t empresa = EmpresaInteira();
    const db::Value nome = entrada.Padrao(busca, {"TB_PESSOA", "PES_RSOCIAL_NOME"});
    const db::Value comanda = entrada.Padrao(busca, {"TB_PEDIDO_VENDA", "PEV_COMANDA"});
    return json::EncodeRows(tabelas::Pedidos(*con).BuscarComandas(empresa, nome, comanda));
}

// "OK": the code may be used; "OKK": comandas and tables in use and no open order for a code that
// is no table; "Comanda inválida" otherwise.
std::string TDM::DWEventsEventsExisteComandaReplyEvent(const http::Params& params) {
    const std::string comanda = params["comanda"];
    if (comanda.empty()) return json::Retorno("Comanda inválida");
    std::string resposta;
    try {
        auto con = eventos::Conectar();
        const orders::IdEmpresa empresa(orders::InteiroDe(SettingsStore::Instance().Snapshot().edt_empresa));
        const auto conf = tabelas::Mesas(*con).Uso(empresa);
        const bool usaMesa = conf && (*conf)["MSC_USAR_MESA"].AsString() == "S";
        const bool modoComanda =
            conf && !(*conf)["MSC_USAR_COMANDA"].IsNull() && (*conf)["MSC_USAR_COMANDA"].AsString() != "N";
        eventos::Entrada entrada(*con);
        const bool eMesa = tabelas::Mesas(*con).Existe(entrada.Igual(comanda, {"TB_MESA", "MSA_CODIGO"}));
        if (!modoComanda) {
            resposta = eMesa ? "OK" : "Comanda inválida";
        } else if (eMesa) {
            resposta = "OK";
        } else {
            const bool aberta = tabelas::Pedidos(*con).ComandaAberta(
                entrada.Igual(comanda, {"TB_PEDIDO_VENDA", "PEV_COMANDA"}));
            resposta = !usaMesa || aberta ? "OK" : "OKK";
        }
    } catch (...) {
        resposta = "Erro ao procurar comanda";
    }
    return json::Retorno(resposta);
}

// The parameter comanda carries an order id here.
std::string TDM::DWEventsEventsBloquearComandaReplyEvent(const http::Params& params) {
    auto con = eventos::Conectar();
    const std::string comanda = params["comanda"];
    if (comanda.empty()) return json::Retorno("Parametro comanda não informado");
    try {
        eventos::Entrada entrada(*con);
        const auto id = entrada.Inteiro("comanda", comanda, {{"TB_PEDIDO_VENDA", "PEV_ID"}});
        tabelas::Pedidos(*con).Bloquear(orders::IdPedido(id.value_or(0)));
        return json::Retorno("OK");
    } catch (const std::exception& e) {
        return eventos::RespostaDeFalha(e);
    }
}

std::string TDM::DWEventsEventsComandaBloqueadaReplyEvent(const http::Params& params) {
    auto con = eventos::Conectar();
    const db::Value comanda =
        eventos::Entrada(*con).Igual(params["comanda"], {"TB_PEDIDO_VENDA", "PEV_COMANDA"});
    constexpr const char* kSim = R"({"retorno":"S"})";
    tabelas::Pedidos pedidos(*con);
    if (pedidos.ComandaBloqueada(comanda)) return kSim;
    // With admission mandatory, a comanda that has no open order may not be used either.
    if (tabelas::Ingressos(*con).Obrigatorio() && !pedidos.ComandaAberta(comanda)) return kSim;
    return R"({"retorno":"N"})";
}

// The exit check: the state letter of the comanda's latest order followed by its customer's name.
std::string TDM::DWEventsEventsSaidaReplyEvent(const http::Params& params) {
    auto con = eventos::Conectar();
    const std::string comanda = params["comanda"];
    if (comanda.empty()) return {};
    const auto pedido = tabelas::Pedidos(*con).UltimoDaComanda(
        eventos::Entrada(*con).Igual(comanda, {"TB_PEDIDO_VENDA", "PEV_COMANDA"}));
    if (!pedido) return R"({"retorno":"ANAO ENCONTRADO"})";
    const std::string status = (*pedido)["PEV_STATUS"].AsString();
    if (status != "A" && status != "F") return {};
    return "{\"retorno\":\"" + status + json::EscapeObjectText((*pedido)["PES_RSOCIAL_NOME"].AsString()) +
           "\"}";
}

// One member per test that holds, in this order; an order both closed and open answers "S" twice.
std::string TDM::DWEventsEventsStatusReplyEvent(const http::Params& params) {
    try {
        auto con = eventos::Conectar();
        const std::string id = params["id_pedido"];
        json::JsonObject resposta;
        if (id.empty()) {
            resposta.Add("retorno", "N");
        } else {
            const auto pedido = tabelas::Pedidos(*con).Estado(id);
            const std::string status = pedido ? (*pedido)["PEV_STATUS"].AsString() : "";
            const std::string aberto = pedido ? (*pedido)["PEV_ABERTO"].AsString() : "";
            if (status == "C" || status == "F" || status == "D") resposta.Add("retorno", "S");
            if (aberto == "S") resposta.Add("retorno", "S");
            if (!pedido) resposta.Add("retorno", "S");
            if (status == "A" && aberto == "N") resposta.Add("retorno", "N");
        }
        return resposta.ToString();
    } catch (const std::exception& e) {
        const auto* indisponivel = dynamic_cast<const eventos::BancoIndisponivel*>(&e);
        LogMemo("Erro ao consultar status: " +
                (indisponivel ? indisponivel->Detalhe() : std::string(e.what())));
        return {};
    }
}

}  // namespace sc
