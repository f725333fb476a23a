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
#include "orders/EventosComum.h"
#include "orders/EventosEntrada.h"
#include "orders/PedidoAberto.h"
#include "orders/TDM.h"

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

// The table-list columns; STATUS differs between the plain list and the search.
std::string ColunasMesas(const char* status) {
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

constexpr const char* kOrdemComOrdem =
    " case when coalesce(p.PEV_ID, -1) > 0 then 0 else 1 end,"
    " case when p.PEV_AGUARDANDO = 'S' then 0 else 1 end,";

// The comanda-list query up to its WHERE; the caller adds the code or search condition.
constexpr const char* kColunasComandas =
    " select coalesce(m.MSA_CODIGO, '') as MSA_CODIGO,"
    " substring(pe.PES_RSOCIAL_NOME from 1 for 25) as PES_NOME,"
    " case when coalesce(p.PEV_VALOR_TOTAL, 0) > 0 then 'A' else 'F' end as STATUS,"
    " coalesce(p.PEV_ID, -1) as PEV_ID,"
    " coalesce(cast(p.PEV_MESA as varchar(11)), '') as PEV_MESA,"
    " coalesce(p.PEV_COMANDA, '') as PEV_COMANDA,"
    " coalesce(p.PEV_VALOR_TOTAL, 0) - coalesce(p.PEV_VALOR_TOTAL_RECEBIDO, 0) as PEV_VALOR_TOTAL,"
    " p.PEV_DT_LANCAMENTO,"
    " p.PEV_STATUS,"
    " coalesce(p.PEV_AGUARDANDO, 'N') as PEV_AGUARDANDO,"
    " coalesce(p.PEV_DT_HR_ATEDIMENTO, p.PEV_DT_LANCAMENTO) as PEV_DT_HR_ATEDIMENTO"
    " from TB_PEDIDO_VENDA p"
    " left join TB_MESA m on m.MSA_ID = p.PEV_MESA and m.MSA_EMPRESA = p.PEV_EMPRESA"
    " left join TB_PESSOA pe on pe.PES_ID = p.PEV_CLIENTE"
    " where p.PEV_STATUS in ('A', 'D', 'B') and p.PEV_EMPRESA = :empresa and ";

constexpr const char* kOrdemComandas =
    " order by case when coalesce(p.PEV_ID, -1) > 0 then 0 else 1 end,"
    " case when p.PEV_AGUARDANDO = 'S' then 0 else 1 end,"
    " p.PEV_COMANDA, coalesce(p.PEV_DT_HR_ATEDIMENTO, p.PEV_DT_LANCAMENTO)";

bool ExisteLinha(db::Connection& con, std::string_view sql, const db::Params& params) {
    return con.QueryOne(sql, params).has_value();
}

}  // namespace

std::string TDM::DWEventsEventsListarComandaReplyEvent(const http::Params&) {
    const db::Params params{{"empresa", EmpresaInteira()}};
    auto con = eventos::Conectar();
    const std::string sql =
        ColunasMesas("case when p.PEV_VALOR_TOTAL >= 0 then 'A' else 'F' end") +
        " left join TB_MESA_CONF c on c.MSC_EMPRESA = :empresa"
        " where m.MSA_STATUS <> 'I'"
        " order by case when coalesce(c.MSC_ORDENAR, 'S') = 'M' then m.MSA_CODIGO else '' end," +
        kOrdemComOrdem + " m.MSA_CODIGO, coalesce(p.PEV_DT_HR_ATEDIMENTO, p.PEV_DT_LANCAMENTO)";
    return json::EncodeRows(con->Query(sql, params));
}

std::string TDM::DWEventsEventsListarComandaBuscaReplyEvent(const http::Params& params) {
    const std::string busca = PadraoBusca(params["comanda"]);
    auto con = eventos::Conectar();
    // Each column gets the pattern it can hold: a search longer than a column matches nothing there.
    eventos::Entrada entrada(*con);
    const db::Params binds{{"empresa", EmpresaInteira()},
                           {"busca_mesa", entrada.Padrao(busca, {"TB_MESA", "MSA_CODIGO"})},
                           {"busca_comanda", entrada.Padrao(busca, {"TB_PEDIDO_VENDA", "PEV_COMANDA"})}};
    const std::string largo = eventos::kPadraoLargo;
    const std::string sql =
        ColunasMesas("case when coalesce(p.PEV_VALOR_TOTAL, 0) > 0 then 'A' else 'F' end") +
        " where m.MSA_STATUS <> 'I'"
        " and (upper(m.MSA_CODIGO) like cast(:busca_mesa as " +
        largo + ") or upper(p.PEV_COMANDA) like cast(:busca_comanda as " + largo +
        "))"
        " order by" +
        kOrdemComOrdem + " m.MSA_CODIGO, coalesce(p.PEV_DT_HR_ATEDIMENTO, p.PEV_DT_LANCAMENTO)";
    return json::EncodeRows(con->Query(sql, binds));
}

std::string TDM::DWEventsEventsListarComandasReplyEvent(const http::Params&) {
    const db::Params params{{"empresa", EmpresaInteira()}};
    auto con = eventos::Conectar();
    const std::string sql = std::string(kColunasComandas) + "p.PEV_COMANDA <> ''" + kOrdemComandas;
    return json::EncodeRows(con->Query(sql, params));
}

std::string TDM::DWEventsEventsListarComandasBuscaReplyEvent(const http::Params& params) {
    const std::string busca = PadraoBusca(params["comanda"]);
    auto con = eventos::Conectar();
    eventos::Entrada entrada(*con);
    const db::Params binds{{"empresa", EmpresaInteira()},
                           {"busca_nome", entrada.Padrao(busca, {"TB_PESSOA", "PES_RSOCIAL_NOME"})},
                           {"busca_comanda", entrada.Padrao(busca, {"TB_PEDIDO_VENDA", "PEV_COMANDA"})}};
    const std::string largo = eventos::kPadraoLargo;
    const std::string sql =
        std::string(kColunasComandas) + "(upper(pe.PES_RSOCIAL_NOME) like cast(:busca_nome as " + largo +
        ") or upper(p.PEV_COMANDA) like cast(:busca_comanda as " + largo + "))" + kOrdemComandas;
    return json::EncodeRows(con->Query(sql, binds));
}

// "OK": the code may be used; "OKK": comandas and tables in use and no open order for a code that
// is no table; "Comanda inválida" otherwise.
std::string TDM::DWEventsEventsExisteComandaReplyEvent(const http::Params& params) {
    const std::string comanda = params["comanda"];
    if (comanda.empty()) return json::Retorno("Comanda inválida");
    std::string resposta;
    try {
        auto con = eventos::Conectar();
        const auto conf = con->QueryOne(
            "select first 1 MSC_USAR_MESA, MSC_USAR_COMANDA from TB_MESA_CONF where MSC_EMPRESA = :empresa",
            {{"empresa", SettingsStore::Instance().Snapshot().edt_empresa}});
        const bool usaMesa = conf && (*conf)["MSC_USAR_MESA"].AsString() == "S";
        const bool modoComanda =
            conf && !(*conf)["MSC_USAR_COMANDA"].IsNull() && (*conf)["MSC_USAR_COMANDA"].AsString() != "N";
        eventos::Entrada entrada(*con);
        const bool eMesa = ExisteLinha(*con, "select first 1 MSA_ID from TB_MESA where MSA_CODIGO = :comanda",
                                       {{"comanda", entrada.Igual(comanda, {"TB_MESA", "MSA_CODIGO"})}});
        if (!modoComanda) {
            resposta = eMesa ? "OK" : "Comanda inválida";
        } else if (eMesa) {
            resposta = "OK";
        } else {
            const bool aberta =
                ExisteLinha(*con,
                            std::string("select first 1 PEV_ID from TB_PEDIDO_VENDA where PEV_COMANDA = "
                                        ":comanda and ") +
                                orders::kPedidoAberto,
                            {{"comanda", entrada.Igual(comanda, {"TB_PEDIDO_VENDA", "PEV_COMANDA"})}});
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
        con->Execute("update TB_PEDIDO_VENDA set PEV_STATUS = 'B' where PEV_ID = :ID",
                     {{"ID", id.value_or(0)}});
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
    if (ExisteLinha(
            *con,
            "select first 1 PEV_ID from TB_PEDIDO_VENDA where PEV_COMANDA = :comanda and PEV_STATUS = 'B'",
            {{"comanda", comanda}}))
        return kSim;
    // With admission mandatory, a comanda that has no open order may not be used either.
    const auto ingresso = con->QueryOne("select first 1 INGC_OBRIGAR_INGRESSO from TB_INGRESSO_CONF");
    if (ingresso && (*ingresso)["INGC_OBRIGAR_INGRESSO"].AsString() == "S" &&
        !ExisteLinha(
            *con,
            std::string("select first 1 PEV_ID from TB_PEDIDO_VENDA where PEV_COMANDA = :comanda and ") +
                orders::kPedidoAberto,
            {{"comanda", comanda}}))
        return kSim;
    return R"({"retorno":"N"})";
}

// The exit check: the state letter of the comanda's latest order followed by its customer's name.
std::string TDM::DWEventsEventsSaidaReplyEvent(const http::Params& params) {
    auto con = eventos::Conectar();
    const std::string comanda = params["comanda"];
    if (comanda.empty()) return {};
    const auto pedido = con->QueryOne(
        "select first 1 p.PEV_STATUS, pe.PES_RSOCIAL_NOME from TB_PEDIDO_VENDA p"
        " left join TB_PESSOA pe on pe.PES_ID = p.PEV_CLIENTE"
        " where p.PEV_COMANDA = :comanda order by p.PEV_ID desc",
        {{"comanda", eventos::Entrada(*con).Igual(comanda, {"TB_PEDIDO_VENDA", "PEV_COMANDA"})}});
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
            const auto pedido =
                con->QueryOne("select PEV_ID, PEV_STATUS, PEV_ABERTO from TB_PEDIDO_VENDA where PEV_ID = :id",
                              {{"id", id}});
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
