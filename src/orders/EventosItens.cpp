// The waiter apps' work on the items of an order: the two item lists, the removal of an item and the
// transfers of an item or of a whole order to another table or comanda.
#include <algorithm>
#include <vector>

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
#include "orders/Pedidos.h"
#include "orders/TDM.h"
#include "orders/Transacao.h"

namespace sc {

namespace {

using eventos::Recusa;

std::string ListaOuVazia(const db::ResultSet& rows) {
    return rows.Empty() ? eventos::kRetornoOK : json::EncodeRows(rows);
}

// --- Removal

struct ItemRemovido {
    db::Value notaAnterior;
    std::string linhaLog;
};

// Marks the item cancelled, so that the observation ticket prints it as a cancellation, and keeps what
// the log line and an undo need.
ItemRemovido MarcarCancelado(db::Connection& con, const std::string& idComanda, std::int64_t pedido,
                             std::int64_t item) {
    return orders::EmUnidade(con, [&] {
        const db::Params chave{{"pedido", pedido}, {"item", item}};
        ItemRemovido r;
        if (auto antes = con.QueryOne("select PEVI_OBSERVACAO FROM TB_PEDIDO_VENDA_ITEM where "
                                      "PEVI_PEDIDO_VENDA = :pedido and PEVI_SEQUENCIA = :item",
                                      chave))
            r.notaAnterior = (*antes)[0];
        db::Params nota = chave;
        nota.emplace_back("obs", eventos::kCancelado);
        con.Execute(
            "update TB_PEDIDO_VENDA_item SET PEVI_OBSERVACAO = :obs where "
            "PEVI_PEDIDO_VENDA = :pedido and PEVI_SEQUENCIA = :item",
            nota);
        const auto lido = con.QueryOne(
            "select * FROM TB_PEDIDO_VENDA_ITEM where PEVI_PEDIDO_VENDA = :pedido and PEVI_SEQUENCIA = :item",
            chave);
        auto campo = [&](const char* coluna) { return lido ? (*lido)[coluna].AsString() : std::string(); };
        r.linhaLog = "Removendo item da comanda/mesa " + idComanda + " : " + campo("PEVI_QUANTIDADE") +
                     " X " + campo("PEVI_PRODUTO") + " " + campo("PEVI_DESCRICAO");
        return r;
    });
}

void DesfazerMarca(db::Connection& con, std::int64_t pedido, std::int64_t item,
                   const db::Value& nota) noexcept {
    try {
        orders::EmUnidade(con, [&] {
            con.Execute(
                "update TB_PEDIDO_VENDA_item SET PEVI_OBSERVACAO = :obs where "
                "PEVI_PEDIDO_VENDA = :pedido and PEVI_SEQUENCIA = :item",
                {{"obs", nota}, {"pedido", pedido}, {"item", item}});
        });
    } catch (const std::exception& e) {
        LogMemo(e.what());
    }
}

// The item, its complements and the order's new totals, all or nothing.
void Remover(db::Connection& con, std::int64_t pedido, std::int64_t item) {
    orders::EmUnidade(con, [&] {
        const db::Params chave{{"ID_COMANDA", pedido}, {"ID_CONSUMO", item}};
        orders::TravarPedido(con, pedido);
        con.Execute(
            "DELETE FROM TB_PEDIDO_VENDA_ITEM WHERE PEVI_SEQUENCIA=:ID_CONSUMO AND "
            "PEVI_PEDIDO_VENDA=:ID_COMANDA",
            chave);
        // Left behind, they would belong to the next item that takes this number.
        con.Execute(
            "DELETE FROM TB_PEDIDO_VENDA_ITEM_COMP WHERE PEVC_ITEM = :ID_CONSUMO AND PEVC_PEDIDO_VENDA = "
            ":ID_COMANDA",
            chave);
        orders::RecalcularTotais(con, pedido);
    });
}

// --- Transfers

// The source order as a transfer needs it.
struct Origem {
    std::int64_t id = 0;
    std::string vendedor;
    std::string cliente;
    double total = 0;
    double quantidade = 0;
    db::Params valores;  // service charge, amount received, amount in instalments
};

Origem LerOrigem(db::Connection& con, const std::string& codigo) {
    const auto row = eventos::PedidoAbertoDaTransferencia(con, codigo);
    if (!row) throw Recusa(eventos::SemPedidoAberto(codigo));
    Origem o;
    o.id = (*row)["PEV_ID"].AsInt();
    o.vendedor = (*row)["PEV_VENDEDOR"].AsString();
    o.cliente = (*row)["PEV_CLIENTE"].AsString();
    o.total = (*row)["PEV_VALOR_TOTAL"].AsDouble();
    o.quantidade = (*row)["PEV_QTDE_ITENS"].AsDouble();
    o.valores = {{"PEV_TOTAL_TX_SERV", (*row)["PEV_TOTAL_TX_SERV"].AsDouble()},
                 {"PEV_VALOR_RECEBIDO", (*row)["PEV_VALOR_TOTAL_RECEBIDO"].AsDouble()},
                 {"PEV_VALOR_PARCELADO", (*row)["PEV_VALOR_TOTAL_PARCELADO"].AsDouble()}};
    return o;
}

// The target's open order id; 0 when the code has none. Moving an order onto itself is refused.
std::int64_t LerDestino(db::Connection& con, const Origem& origem, const std::string& de,
                        const std::string& para) {
    const auto row = eventos::PedidoAbertoDaTransferencia(con, para);
    const std::int64_t id = row ? (*row)["PEV_ID"].AsInt() : 0;
    if (id == origem.id)
        throw Recusa("A mesa/comanda " + de + " e a mesa/comanda " + para + " estão no mesmo pedido");
    return id;
}

// Locks the orders a transfer changes, lowest id first so that two transfers never wait on each other.
// Every writer of an order's items takes the same lock first, so the item numbers read afterwards stay
// the order's highest until the transfer commits. An order that stopped being open since it was looked
// up makes the unit start again from the lookups.
void TravarAbertos(db::Connection& con, std::vector<std::int64_t> ids) {
    std::sort(ids.begin(), ids.end());
    for (const std::int64_t id : ids) {
        const auto row =
            con.QueryOne("select PEV_STATUS from TB_PEDIDO_VENDA where PEV_ID = :id with lock", {{"id", id}});
        if (!row || orders::TextoDe((*row)[0]) != orders::kStatusAberto)
            throw orders::RepetirUnidade("O pedido " + std::to_string(id) + " deixou de estar aberto");
    }
}

std::int64_t MaiorSequencia(db::Connection& con, std::int64_t pedido) {
    const auto row = con.QueryOne(
        "select max(PEVI_SEQUENCIA) as SEQUENCIA from tb_pedido_venda_item where PEVI_PEDIDO_VENDA = "
        ":id_comanda ",
        {{"id_comanda", pedido}});
    return row ? (*row)[0].AsInt() : 0;
}

// Opens the target order for a code that has none, with the source's seller and customer.
std::int64_t AbrirDestino(TDM& dm, db::Connection& con, const Origem& origem, const std::string& para,
                          double total, double quantidade) {
    const std::string id = dm.AbreComanda(con, para, "", origem.vendedor, total, quantidade, origem.cliente);
    if (id == "-1") throw Recusa("Não foi possível abrir o pedido da mesa/comanda " + para);
    return orders::InteiroDe(id);
}

db::Params Com(db::Params params, std::initializer_list<std::pair<std::string, db::Value>> mais) {
    params.insert(params.end(), mais.begin(), mais.end());
    return params;
}

db::Params DePara(std::int64_t de, std::int64_t para) {
    return {{"DE", de}, {"PARA", para}};
}

void TransferirPedido(TDM& dm, db::Connection& con, const std::string& de, const std::string& para) {
    const Origem origem = LerOrigem(con, de);
    std::int64_t destino = LerDestino(con, origem, de, para);
    if (destino) {
        TravarAbertos(con, {origem.id, destino});
        // A target without the amounts yet counts them from 0, so the source's are never lost.
        con.Execute(
            "UPDATE TB_PEDIDO_VENDA SET PEV_TOTAL_TX_SERV = coalesce(PEV_TOTAL_TX_SERV, 0) + "
            ":PEV_TOTAL_TX_SERV , "
            "PEV_VALOR_TOTAL_PARCELADO = coalesce(PEV_VALOR_TOTAL_PARCELADO, 0) + :PEV_VALOR_PARCELADO, "
            " PEV_VALOR_TOTAL_RECEBIDO = coalesce(PEV_VALOR_TOTAL_RECEBIDO, 0) + :PEV_VALOR_RECEBIDO, "
            "PEV_OBSERVACAO = 'MESA TRANSFERIDA ' WHERE PEV_ID = :DE",
            Com(origem.valores, {{"DE", destino}}));
        const std::int64_t n = MaiorSequencia(con, destino);
        con.Execute(
            "UPDATE TB_PEDIDO_VENDA_ITEM SET PEVI_OBSERVACAO = :OBS , PEVI_PEDIDO_VENDA = :PARA, "
            "PEVI_SEQUENCIA = "
            "PEVI_SEQUENCIA + :N WHERE PEVI_PEDIDO_VENDA = :DE",
            Com(DePara(origem.id, destino), {{"OBS", "Transferido da Mesa: " + de}, {"N", n}}));
        con.Execute(
            "UPDATE TB_PEDIDO_VENDA_ITEM_COMP SET PEVC_PEDIDO_VENDA = :PARA , PEVC_ITEM = PEVC_ITEM + :N "
            " WHERE PEVC_PEDIDO_VENDA = :DE",
            Com(DePara(origem.id, destino), {{"N", n}}));
    } else {
        TravarAbertos(con, {origem.id});
        destino = AbrirDestino(dm, con, origem, para, origem.total, origem.quantidade);
        con.Execute(
            "UPDATE TB_PEDIDO_VENDA SET PEV_TOTAL_TX_SERV = :PEV_TOTAL_TX_SERV , PEV_VALOR_TOTAL_PARCELADO = "
            ":PEV_VALOR_PARCELADO, PEV_VALOR_TOTAL_RECEBIDO = :PEV_VALOR_RECEBIDO, PEV_OBSERVACAO = 'MESA "
            "TRANSFERIDA ' WHERE PEV_ID = :DE",
            Com(origem.valores, {{"DE", destino}}));
        con.Execute(
            "UPDATE TB_PEDIDO_VENDA_ITEM SET PEVI_PEDIDO_VENDA = :PARA  WHERE PEVI_PEDIDO_VENDA = :DE",
            DePara(origem.id, destino));
        con.Execute(
            "UPDATE TB_PEDIDO_VENDA_ITEM_COMP SET PEVC_PEDIDO_VENDA = :PARA  WHERE PEVC_PEDIDO_VENDA = :DE",
            DePara(origem.id, destino));
    }
    con.Execute(
        "UPDATE TB_PEDIDO_VENDA SET PEV_STATUS = 'C' , PEV_OBSERVACAO = 'MESA TRANSFERIDA ' WHERE PEV_ID = "
        ":DE",
        {{"DE", origem.id}});
    con.Execute("UPDATE TB_PEDIDO_VENDA_FIN SET PEVF_PEDIDO_VENDA = :PARA  WHERE PEVF_PEDIDO_VENDA = :DE",
                DePara(origem.id, destino));
    orders::RecalcularTotais(con, destino);
}

void TransferirUmItem(TDM& dm, db::Connection& con, const std::string& de, const std::string& para,
                      const std::string& sequencia) {
    const Origem origem = LerOrigem(con, de);
    std::int64_t destino = LerDestino(con, origem, de, para);
    TravarAbertos(
        con, destino ? std::vector<std::int64_t>{origem.id, destino} : std::vector<std::int64_t>{origem.id});
    const auto item = con.QueryOne(
        "select PEVI_VALOR_TOTAL, PEVI_QUANTIDADE from tb_pedido_venda_item where PEVI_SEQUENCIA = "
        ":SEQUENCIA "
        "AND PEVI_PEDIDO_VENDA = :id_comanda ",
        {{"SEQUENCIA", sequencia}, {"id_comanda", origem.id}});
    if (!item) throw Recusa("Item " + sequencia + " não encontrado na mesa/comanda " + de);
    if (destino) {
        const std::int64_t n = MaiorSequencia(con, destino);
        con.Execute(
            "UPDATE TB_PEDIDO_VENDA_ITEM SET PEVI_OBSERVACAO = :OBS , PEVI_PEDIDO_VENDA = :PARA, "
            "PEVI_SEQUENCIA = "
            "PEVI_SEQUENCIA + :N WHERE PEVI_SEQUENCIA = :SEQUENCIA and PEVI_PEDIDO_VENDA = :DE",
            Com(DePara(origem.id, destino),
                {{"OBS", "Transferido da Mesa: " + de}, {"N", n}, {"SEQUENCIA", sequencia}}));
        con.Execute(
            "UPDATE TB_PEDIDO_VENDA_ITEM_COMP SET PEVC_PEDIDO_VENDA = :PARA , PEVC_ITEM = PEVC_ITEM + :N "
            " WHERE PEVC_ITEM = :SEQUENCIA AND PEVC_PEDIDO_VENDA = :DE",
            Com(DePara(origem.id, destino), {{"N", n}, {"SEQUENCIA", sequencia}}));
    } else {
        destino = AbrirDestino(dm, con, origem, para, (*item)["PEVI_VALOR_TOTAL"].AsDouble(),
                               (*item)["PEVI_QUANTIDADE"].AsDouble());
        con.Execute(
            "UPDATE TB_PEDIDO_VENDA_ITEM SET PEVI_PEDIDO_VENDA = :PARA  WHERE PEVI_SEQUENCIA = :SEQUENCIA "
            "and "
            "PEVI_PEDIDO_VENDA = :DE",
            Com(DePara(origem.id, destino), {{"SEQUENCIA", sequencia}}));
        con.Execute(
            "UPDATE TB_PEDIDO_VENDA_ITEM_COMP SET PEVC_PEDIDO_VENDA = :PARA  WHERE PEVC_ITEM = :SEQUENCIA "
            "AND "
            "PEVC_PEDIDO_VENDA = :DE",
            Com(DePara(origem.id, destino), {{"SEQUENCIA", sequencia}}));
    }
    orders::RecalcularTotais(con, destino);
    orders::RecalcularTotais(con, origem.id);
}

}  // namespace

std::string TDM::DWEventsEventsListarProdutoComanda2ReplyEvent(const http::Params& params) {
    auto con = eventos::Conectar();
    const std::string idPedido = params["id_pedido"];
    if (idPedido.empty()) return eventos::kRetornoOK;
    return ListaOuVazia(con->Query(
        "SELECT I.*, p.PRD_DESCRICAO from TB_PEDIDO_VENDA_ITEM I JOIN   TB_PRODUTO P ON (P.PRD_ID = "
        "I.PEVI_PRODUTO) WHERE  I.PEVI_PEDIDO_VENDA = :ID_COMANDA ORDER BY I.PEVI_SEQUENCIA DESC",
        {{"ID_COMANDA", eventos::IdDoParametro("id_pedido", idPedido)}}));
}

// A table code finds only a table order without a comanda code here, unlike the transfers' lookup.
std::string TDM::DWEventsEventsListarProdutoComandaReplyEvent(const http::Params& params) {
    auto con = eventos::Conectar();
    const std::string pedido = eventos::IdPedidoAberto(*con, params["id_comanda"], true);
    if (pedido.empty()) return eventos::kRetornoOK;
    return ListaOuVazia(con->Query(
        "SELECT I.*, p.PRD_DESCRICAO, pes.pes_rsocial_nome , pes.pes_fantasia_apelido, pes.PES_CELULAR , "
        "pes.pes_cnpj_cpf from TB_PEDIDO_VENDA_ITEM I  inner join tb_pedido_venda pv on pv.pev_empresa = "
        "i.pevi_empresa and pv.pev_id = i.pevi_pedido_venda  left join tb_pessoa pes on pes.pes_id = "
        "pv.pev_cliente  INNER JOIN   TB_PRODUTO P ON (P.PRD_ID = I.PEVI_PRODUTO) WHERE  I.PEVI_PEDIDO_VENDA "
        "= "
        ":ID_COMANDA ORDER BY I.PEVI_SEQUENCIA DESC",
        {{"ID_COMANDA", pedido}}));
}

// id_comanda carries the order id here. With an observation report the item is marked cancelled and
// its ticket printed before it goes, as the ticket reads it from the database; a ticket that does not
// go out puts the former note back and leaves the item where it was.
std::string TDM::DWEventsEventsExcluirProdutoComandaReplyEvent(const http::Params& params) {
    auto con = eventos::Conectar();
    const std::string idComanda = params["id_comanda"];
    const std::string idConsumo = params["id_consumo"];
    if (idComanda.empty() || idConsumo.empty()) return json::Retorno("Parametros não informados");
    return eventos::Capturando([&] {
        const std::int64_t pedido = eventos::IdDoParametro("id_comanda", idComanda);
        const std::int64_t item = eventos::IdDoParametro("id_consumo", idConsumo);
        if (!SettingsStore::Instance().Snapshot().edt_obs.empty()) {
            const ItemRemovido marcado = MarcarCancelado(*con, idComanda, pedido, item);
            try {
                ImprimirItensObs(static_cast<int>(pedido), static_cast<int>(item));
            } catch (...) {
                DesfazerMarca(*con, pedido, item, marcado.notaAnterior);
                throw;
            }
            LogMemo(marcado.linhaLog);
        }
        Remover(*con, pedido, item);
        return json::Retorno("OK");
    });
}

std::string TDM::DWEventsEventsTransferirComandaReplyEvent(const http::Params& params) {
    auto con = eventos::Conectar();
    const std::string de = params["id_comanda_de"];
    const std::string para = params["id_comanda_para"];
    if (de.empty() || para.empty()) return json::Retorno("Parametros não informados");
    LogMemo("Transferindo Mesa/Comanda de :" + de + " para " + para);
    return eventos::Capturando([&] {
        // The target code may become a new order's: it must fit that column.
        const std::string destino =
            eventos::Entrada(*con).Texto("id_comanda_para", para, {{"TB_PEDIDO_VENDA", "PEV_COMANDA"}});
        orders::EmUnidade(*con, [&] { TransferirPedido(*this, *con, de, destino); });
        return json::Retorno("OK");
    });
}

std::string TDM::DWEventsEventsTransferirItemReplyEvent(const http::Params& params) {
    auto con = eventos::Conectar();
    const std::string de = params["id_comanda_de"];
    const std::string para = params["id_comanda_para"];
    const std::string sequencia = params["sequencia"];
    if (de.empty() || para.empty() || sequencia.empty()) return json::Retorno("Parametros não informados");
    LogMemo("Transferindo Item " + sequencia + " da Mesa/Comanda :" + de + " para " + para);
    return eventos::Capturando([&] {
        eventos::IdDoParametro("sequencia", sequencia);
        const std::string destino =
            eventos::Entrada(*con).Texto("id_comanda_para", para, {{"TB_PEDIDO_VENDA", "PEV_COMANDA"}});
        orders::EmUnidade(*con, [&] { TransferirUmItem(*this, *con, de, destino, sequencia); });
        return json::Retorno("OK");
    });
}

}  // namespace sc
