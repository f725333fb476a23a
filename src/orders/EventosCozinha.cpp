// The kitchen and the end of a meal: the kitchen panel, an item's production text, its preparation
// state and note, and the bill request of a table or comanda.
#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "json/ObjectWriter.h"
#include "json/RowEncoder.h"
#include "orders/Conversoes.h"
#include "orders/EventosApoio.h"
#include "orders/EventosComum.h"
#include "orders/EventosEntrada.h"
#include "orders/PedidoAberto.h"
#include "orders/TDM.h"
#include "orders/Transacao.h"

namespace sc {

namespace {

using eventos::Recusa;

constexpr const char* kCrLf = "\r\n";

// A whole number of persons, at least 1, that the order's columns hold; an empty value counts as one
// person.
std::int64_t Pessoas(eventos::Entrada& entrada, const std::string& texto) {
    if (texto.empty()) return 1;
    std::int64_t pessoas = 0;
    try {
        pessoas = orders::InteiroDe(texto);
    } catch (const orders::ErroConversao&) {
    }
    if (pessoas < 1) throw Recusa("Quantidade de pessoas inválida: " + texto);
    entrada.Inteiro("pessoas", texto, {{"TB_PEDIDO_VENDA", "PEV_QTDE_PESSOAS"}});
    return pessoas;
}

// The persons, the per-person value, the waiting flag and the house's cover charge, together.
void RegistrarFechamento(db::Connection& con, const std::string& pedido, std::int64_t pessoas) {
    orders::EmUnidade(con, [&] {
        const db::Value id = static_cast<long long>(orders::InteiroDe(pedido));
        const db::Value p = static_cast<long long>(pessoas);
        con.Execute(
            "update TB_PEDIDO_VENDA SET PEV_QTDE_PESSOAS = :pessoas, PEV_VALOR_PESSOA = PEV_VALOR_TOTAL / "
            ":pessoas,  PEV_AGUARDANDO = 'X' where PEV_ID = :ID",
            {{"pessoas", p}, {"ID", id}});
        const auto conf = con.QueryOne("SELECT * FROM TB_MESA_CONF");
        if (!conf) return;
        const std::string tipo = orders::TextoDe((*conf)["MSC_TIPO_COVER"]);
        const db::Value& valor = (*conf)["MSC_VALOR_COVER"];
        if (tipo.empty() || valor.IsNull() || valor.AsDouble() <= 0) return;
        const double r = valor.AsDouble();
        if (tipo == "P")
            con.Execute(
                "update TB_PEDIDO_VENDA SET PEV_TIPO_COVER = 'P', PEV_VALOR_COVER = :valor , PEV_TOTAL_COVER "
                "= "
                "PEV_VALOR_TOTAL * :total / 100 where PEV_ID = :ID",
                {{"valor", r}, {"total", r}, {"ID", id}});
        else if (tipo == "V") {
            // A cover per person for more persons than its column holds is refused by the persons.
            eventos::Entrada(con).Faixa("pessoas", std::to_string(pessoas), static_cast<double>(pessoas) * r,
                                        {{"TB_PEDIDO_VENDA", "PEV_TOTAL_COVER"}});
            con.Execute(
                "update TB_PEDIDO_VENDA SET PEV_TIPO_COVER = 'V', PEV_VALOR_COVER = :valor , PEV_TOTAL_COVER "
                "= "
                ":total where PEV_ID = :ID",
                {{"valor", r}, {"total", static_cast<double>(pessoas) * r}, {"ID", id}});
        }
    });
}

}  // namespace

// A seller with a sector sees that sector's items; anyone else, every sector's with their tables.
std::string TDM::DWEventsEventsPainelCozinhaReplyEvent(const http::Params& params) {
    auto con = eventos::Conectar();
    const db::Value vendedor = eventos::Entrada(*con).Igual(params["vendedor"], {"TB_VENDEDOR", "VDR_LOGIN"});
    const auto setor = con->QueryOne(" select VDR_SETOR from tb_vendedor where VDR_LOGIN = :vendedor ",
                                     {{"vendedor", vendedor}});
    db::ResultSet itens;
    if (setor && !(*setor)[0].IsNull())
        itens = con->Query(
            std::string(
                "select * from tb_pedido_venda_item inner join tb_pedido_venda on PEV_ID = "
                "PEVI_PEDIDO_VENDA inner join tb_produto on prd_id = pevi_produto   where "
                "(PEVI_STATUS_PREPARO = 'A' or PEVI_STATUS_PREPARO = 'P' ) and PRD_STATUS_RESTAURANTE = 'S' "
                "and ") +
                orders::kPedidoAberto +
                "  and PRD_SETOR = (select VDR_SETOR from tb_vendedor where VDR_LOGIN = :vendedor) order by "
                "PEVI_STATUS_PREPARO, PEVI_DT_LANCAMENTO ",
            {{"vendedor", vendedor}});
    else
        itens = con->Query(
            std::string(
                "select * from tb_pedido_venda_item inner join tb_pedido_venda on PEV_ID = "
                "PEVI_PEDIDO_VENDA left join tb_mesa on msa_id = pev_mesa inner join tb_produto on prd_id = "
                "pevi_produto   where (PEVI_STATUS_PREPARO = 'A' or PEVI_STATUS_PREPARO = 'P' or "
                "PEVI_STATUS_PREPARO is null) and PRD_STATUS_RESTAURANTE = 'S' and ") +
            orders::kPedidoAberto + " order by PEVI_STATUS_PREPARO, PEVI_DT_LANCAMENTO");
    return itens.Empty() ? eventos::kRetornoOK : json::EncodeRows(itens);
}

// The apps show this text as it stands: the values go in unescaped, one line each, CR LF between.
std::string TDM::DWEventsEventsDetalheProducaoReplyEvent(const http::Params& params) {
    auto con = eventos::Conectar();
    const db::ResultSet rows = con->Query(
        "select  case when comp.com_tipo = 'A' then 'ACRESCENTAR'  when comp.com_tipo = 'R' then 'RETIRAR'  "
        "end COM_TIPO ,  comp.com_descricao, p.PRD_DESCRICAO, mp.mdp_descricao, pi.PEVI_OBSERVACAO from "
        "tb_pedido_venda_item pi  left join tb_pedido_venda_item_comp i on pi.pevi_empresa = i.pevc_empresa "
        "and pi.pevi_pedido_venda  = i.pevc_pedido_venda and i.pevc_item = pi.pevi_sequencia  left join "
        "tb_complemento comp on i.pevc_complemento = comp.com_id and comp.com_empresa = i.pevc_empresa  left "
        "join tb_produto p on p.prd_empresa = pi.pevi_empresa and p.prd_id = pi.pevi_produto  left join "
        "tb_modo_preparado mp on mp.mdp_id = pi.pevi_modo_preparo where pi.pevi_sequencia = :sequencia and "
        "pi.pevi_pedido_venda = :pedido   order by 1 ",
        {{"sequencia", eventos::IdDoParametro("sequencia", params["sequencia"])},
         {"pedido", eventos::IdDoParametro("pedido", params["pedido"])}});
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
    return eventos::Capturando([&] {
        const db::Params chave{{"pedido", eventos::IdDoParametro("pedido", pedido)},
                               {"item", eventos::IdDoParametro("sequencia", sequencia)}};
        const auto estado = con->QueryOne(
            "select PEVI_STATUS_PREPARO from TB_PEDIDO_VENDA_item where PEVI_PEDIDO_VENDA = :pedido and "
            "PEVI_SEQUENCIA = :item",
            chave);
        const bool aguardando = estado && orders::TextoDe((*estado)[0]) == "A";
        con->Execute(aguardando ? "update TB_PEDIDO_VENDA_item SET PEVI_STATUS_PREPARO = 'P' where "
                                  "PEVI_PEDIDO_VENDA = :pedido and PEVI_SEQUENCIA = :item"
                                : "update TB_PEDIDO_VENDA_item SET PEVI_STATUS_PREPARO = 'E' where "
                                  "PEVI_PEDIDO_VENDA = :pedido and PEVI_SEQUENCIA = :item",
                     chave);
        return json::Retorno("OK");
    });
}

// The note is stored before its ticket prints, as the ticket reads it from the database.
std::string TDM::DWEventsEventsAlteraObsReplyEvent(const http::Params& params) {
    auto con = eventos::Conectar();
    const std::string pedido = params["pedido"];
    const std::string item = params["item"];
    const std::string obs = params["obs"];
    if (pedido.empty() || item.empty()) return json::Retorno("Parametro pedido ou item não informado");
    return eventos::Capturando([&] {
        const auto idPedido = eventos::IdDoParametro("pedido", pedido);
        const auto idItem = eventos::IdDoParametro("item", item);
        const std::string nota =
            eventos::Entrada(*con).Texto("obs", obs, {{"TB_PEDIDO_VENDA_ITEM", "PEVI_OBSERVACAO"}});
        con->Execute(
            "update TB_PEDIDO_VENDA_item SET PEVI_OBSERVACAO = :obs where PEVI_PEDIDO_VENDA = :pedido and "
            "PEVI_SEQUENCIA = :item",
            {{"obs", nota}, {"pedido", idPedido}, {"item", idItem}});
        if (!SettingsStore::Instance().Snapshot().edt_obs.empty())
            ImprimirItensObs(static_cast<int>(orders::InteiroDe(pedido)),
                             static_cast<int>(orders::InteiroDe(item)));
        LogMemo("Alterando observação do pedido " + pedido + " Item: " + item + " OBS: " + nota);
        return json::Retorno("OK");
    });
}

// The bill request: persons, per-person value, cover charge and the waiting flag "X", then the
// closing ticket.
std::string TDM::DWEventsEventsEncerrarComandaReplyEvent(const http::Params& params) {
    auto con = eventos::Conectar();
    const std::string comanda = params["id_comanda"];
    if (comanda.empty()) return json::Retorno("Parametro id_comanda não informado");
    return eventos::Capturando([&] {
        eventos::Entrada entrada(*con);
        const std::int64_t pessoas = Pessoas(entrada, params["pessoas"]);
        const std::string pedido = eventos::IdPedidoAberto(*con, comanda, false);
        if (pedido.empty()) throw Recusa(eventos::SemPedidoAberto(comanda));
        RegistrarFechamento(*con, pedido, pessoas);
        if (!SettingsStore::Instance().Snapshot().edt_relatorio.empty())
            ImprimirPedido(static_cast<int>(orders::InteiroDe(pedido)), 1);
        return json::Retorno("OK");
    });
}

}  // namespace sc
