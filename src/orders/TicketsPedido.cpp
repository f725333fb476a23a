// The tickets a request asks for and waits on: the observation ticket of one item and the closing
// ticket of an order, each printed through PrepararRelatorio; a ticket that did not go out is returned as
// its line, which the request answers at once.
#include <optional>
#include <string>

#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "http/Pipeline.h"
#include "json/ObjectWriter.h"
#include "orders/AvisosTicket.h"
#include "orders/EventosApoio.h"
#include "orders/TDM.h"
#include "orders/tabelas/ImpressoesSetor.h"
#include "orders/tabelas/Usuarios.h"
#include "printing/GeradorRelatorio.h"
#include "printing/PrinterSystem.h"
#include "util/Convert.h"

namespace sc {

std::optional<std::string> TDM::ImprimirItensObs(int pPedido, int pItem) {
    const Settings s = SettingsStore::Instance().Snapshot();
    const int empresa = StrToInt(s.edt_empresa);
    const auto rota = [&] {
        auto con = ConexaoPrivada();
        return tabelas::ImpressoesSetor(*con).DoItem(empresa, orders::IdPedido(pPedido),
                                                     orders::IdItem(pItem));
    }();
    if (!rota) return std::nullopt;
    const int rel = StrToInt(s.edt_obs);
    // The request waits for its tickets' outcome and answers a failure at once.
    std::string falhas;
    const auto imprimir = [&](const std::string& impressora) {
        http::EsperaExterna espera;
        const auto r = AguardarImpressao(
            PrepararRelatorio({.rel = rel, .id = pPedido, .id2 = pItem, .impressora = impressora}),
            EsperaDoPedido());
        if (r.Concluido()) return;
        const std::string linha = tickets::LinhaFalha(r.titulo, {pItem}, pPedido, r.impressora, r.erro);
        tickets::AvisarFalha(linha, false);
        falhas += (falhas.empty() ? "" : " / ") + linha;
    };
    imprimir(rota->impressora);
    if (s.CANCELASETOR == "N" && rota->observacao == eventos::kCancelado) imprimir(s.edt_impressora);
    if (falhas.empty()) return std::nullopt;
    return falhas;
}

std::optional<std::string> TDM::ImprimirPedido(int pPedido, int pUsuario) {
    const Settings s = SettingsStore::Instance().Snapshot();
    const int rel = StrToInt(s.edt_relatorio);
    const std::string pedido = std::to_string(pPedido);
    std::string impressora;
    std::string linha;
    if (!s.edt_impressora.empty()) {
        impressora = s.edt_impressora;
        linha = "Imprimindo Fechamento do pedido: " + pedido + " na impressora padrão: " + impressora;
    } else {
        if (pUsuario > 0) {
            auto con = ConexaoPrivada();
            impressora = tabelas::Usuarios(*con).ImpressoraDe(pUsuario).value_or("");
        }
        linha = impressora.empty()
                    ? "Imprimindo Fechamento do pedido: " + pedido + " na impressora padrão do windows. "
                    : "Imprimindo Fechamento do pedido: " + pedido + " na impressora: " + impressora;
    }
    ResultadoImpressao r;
    {
        // Printing and waiting for the printer hold no handler slot that other requests need.
        http::EsperaExterna espera;
        r = AguardarImpressao(PrepararRelatorio({.rel = rel, .id = pPedido, .impressora = impressora}),
                              EsperaDoPedido());
    }
    LogMemo(linha);
    if (r.Concluido()) return std::nullopt;
    // The request answers the failure at once; its handler logs it.
    const std::string falha = tickets::LinhaFalha(r.titulo, {}, pPedido, r.impressora, r.erro);
    tickets::AvisarFalha(falha, false);
    return falha;
}

std::string TDM::DWEventsEventsImprimirPedidoReplyEvent(const http::Params& params) {
    const std::string id = params["id"];
    if (id.empty()) return json::Retorno("Parametro pedido não informado");
    try {
        if (!SettingsStore::Instance().Snapshot().edt_relatorio.empty()) {
            if (const auto falha = ImprimirPedido(StrToInt(id), 1)) return eventos::RespostaDeRecusa(*falha);
        }
        return json::Retorno("OK");
    } catch (const std::exception& e) {
        return eventos::RespostaDeFalha(e);
    }
}

}  // namespace sc
