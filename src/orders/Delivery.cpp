// Delivery orders: TDM.AbreComandaDelivery and TDM.GravaItensDelivery.
#include <exception>
#include <optional>

#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "orders/Conversoes.h"
#include "orders/FilaLinhas.h"
#include "orders/Pedidos.h"
#include "orders/Rotinas.h"
#include "orders/Sequencial.h"
#include "orders/TDM.h"
#include "orders/Transacao.h"

namespace sc {

namespace {

using orders::Agora;
using orders::Aparado;

struct PedidoDelivery {
    std::int64_t empresa = 0;
    db::Value vendedor;
    db::Value natureza;
    db::Value cliente;
    std::optional<std::string> geraFinanceiro;  // written only when the order has an operation type
    double total = 0;
    double quantidade = 0;
    double troco = 0;
    std::string idforma;
    std::string obs;
};

PedidoDelivery LerPedidoDelivery(db::Connection& con, const Settings& settings,
                                 const orders::NovoPedidoDelivery& novo) {
    const std::string& usuario = novo.usuario;
    const std::string& cliente = novo.cliente;
    PedidoDelivery p;
    p.empresa = orders::InteiroDe(settings.edt_empresa);
    p.total = novo.total;
    p.quantidade = novo.quantidade;
    p.troco = novo.troco;
    p.idforma = novo.idforma;
    p.obs = novo.obs;

    // Without a seller of its own, a delivery order is the customer's seller's.
    if (!Aparado(cliente).empty() && Aparado(usuario).empty()) {
        const auto row =
            con.QueryOne("select first 1 CLI_VENDEDOR from TB_CLIENTE where CLI_PESSOA = :cliente",
                         {{"cliente", orders::InteiroDe(cliente)}});
        if (row && !(*row)[0].IsNull()) p.vendedor = (*row)[0].AsInt();
    } else {
        p.vendedor = orders::IdOuNulo(usuario);
    }

    auto padroes = orders::LerPadroesPedido(con, cliente);
    p.natureza = std::move(padroes.natureza);
    p.cliente = std::move(padroes.cliente);
    p.geraFinanceiro = std::move(padroes.geraFinanceiro);
    return p;
}

// The whole order row in one insert: PEV_MESA, PEV_COMANDA and PEV_ABERTO stay unset.
void GravarPedidoDelivery(db::Connection& con, std::int64_t id, const PedidoDelivery& p) {
    db::Params params{
        {"PEV_EMPRESA", p.empresa},
        {"PEV_ID", id},
        {"PEV_DT_EMISSAO", Agora()},
        {"PEV_DT_ENTREGA", Agora()},
        {"PEV_DT_LANCAMENTO", Agora()},
        {"PEV_DT_HR_ATEDIMENTO", Agora()},
        {"PEV_DELIVERY", "S"},
        {"PEV_STATUS_DELIVERY", "A"},
        {"PEV_STATUS", "A"},
        {"PEV_TIPO_TELA", "A"},
        {"PEV_USUARIO", "1"},
        {"PEV_VALOR_TOTAL", p.total},
        {"PEV_SUB_TOTAL", p.total},
        {"PEV_VALOR_TOTAL_RECEBER", p.total},
        {"PEV_TOTAL_NOTA", 0.0},
        {"PEV_VALOR_TOTAL_PARCELADO", 0.0},
        {"PEV_VALOR_TOTAL_RECEBIDO", 0.0},
        {"PEV_VALOR_DESCONTO", 0.0},
        {"PEV_VALOR_ACRESCIMO", 0.0},
        {"PEV_VALOR_COMISSAO", 0.0},
        {"PEV_VALOR_COMPL_ADD", 0.0},
        {"PEV_VALOR_COMPL_RET", 0.0},
        {"PEV_TROCO_APP", p.troco},
        {"PEV_OBSERVACAO", p.obs},
        {"PEV_FORMA_PAGTO_APP", p.idforma},
        {"PEV_VENDEDOR", p.vendedor},
        {"PEV_NATUREZA_OPERACAO", p.natureza},
        {"PEV_CLIENTE", p.cliente},
        {"PEV_QTDE_ITENS", p.quantidade},
    };
    if (p.geraFinanceiro) params.emplace_back("PEV_GERA_FINANCEIRO", *p.geraFinanceiro);
    std::string colunas, valores;
    for (const auto& [nome, valor] : params) {
        colunas += (colunas.empty() ? "" : ", ") + nome;
        valores += (valores.empty() ? ":" : ", :") + nome;
    }
    con.Execute("insert into TB_PEDIDO_VENDA (" + colunas + ") values (" + valores + ")", params);
}

}  // namespace

namespace orders {

PedidoAberto AbrirPedidoDelivery(const NovoPedidoDelivery& novo) {
    try {
        const Settings settings = SettingsStore::Instance().Snapshot();
        auto lease = sc::ConexaoPrivada(settings);
        db::Connection& con = *lease;
        const PedidoDelivery pedido = LerPedidoDelivery(con, settings, novo);
        // The same counter as every other opening: an id is handed out once. An id already taken by an
        // order written without the counter is skipped.
        while (true) {
            const std::int64_t id = ProximoIdPedido(con, pedido.empresa, true);
            try {
                EmUnidade(con, [&] { GravarPedidoDelivery(con, id, pedido); });
                return {.id = std::to_string(id)};
            } catch (const db::DbError& e) {
                const bool idTomado =
                    e.Kind() == db::ErrorKind::UniqueKeyViolated &&
                    con.QueryOne("select PEV_ID from TB_PEDIDO_VENDA where PEV_ID = :id", {{"id", id}});
                if (!idTomado) throw;
            }
        }
    } catch (const std::exception& e) {
        return {
            .falha = std::string("Abrindo comanda: ") + e.what(),
            .falhaDoBanco = dynamic_cast<const db::DbError*>(&e) || dynamic_cast<const RepetirUnidade*>(&e)};
    }
}

void Registrar(const PedidoAberto& aberto) {
    if (!aberto.falha.empty()) LogMemo(aberto.falha);
}

}  // namespace orders

std::string TDM::AbreComandaDelivery(const std::string& /*comanda*/, const std::string& /*mesa*/,
                                     const std::string& usuario, double total, double quantidade,
                                     const std::string& cliente, const std::string& idforma,
                                     const std::string& obs, double troco) {
    const auto aberto = orders::AbrirPedidoDelivery({.usuario = usuario,
                                                     .total = total,
                                                     .quantidade = quantidade,
                                                     .cliente = cliente,
                                                     .idforma = idforma,
                                                     .obs = obs,
                                                     .troco = troco});
    orders::Registrar(aberto);
    return aberto.id;
}

void TDM::GravaItensDelivery() {
    const Settings settings = SettingsStore::Instance().Snapshot();
    auto lease = sc::ConexaoPrivada(settings);
    db::Connection& con = *lease;
    const db::ResultSet rows =
        con.Query("select * from TB_FILA_SERVIDOR_KZ WHERE IMPRESSO = 'N' order by ID");
    if (rows.Empty()) return;

    const orders::LinhaFila primeira = orders::LerLinhaFila(rows.First());
    // The seller is a person id, as for every other order.
    const std::string pedido = AbreComandaDelivery(
        primeira.idComanda, primeira.mesa, orders::PessoaDoVendedor(con, primeira.usuario), primeira.vlTotal,
        primeira.qtd, primeira.cliente, "", "", 0);
    // Without the order the rows wait; their items would otherwise have nowhere to go.
    if (pedido.empty()) return;
    for (const db::Row& row : rows)
        orders::GravarLinhaFila(
            *this, con, row["ID"].AsInt(),
            [&](db::Connection&, const orders::LinhaFila&, const std::string&, double) { return pedido; });
}

}  // namespace sc
