// Opening orders: TDM.AbreComanda.
#include <exception>
#include <optional>
#include <vector>

#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "orders/Conversoes.h"
#include "orders/EventosEntrada.h"
#include "orders/Pedidos.h"
#include "orders/Rotinas.h"
#include "orders/Sequencial.h"
#include "orders/TDM.h"
#include "orders/Transacao.h"

namespace sc {

namespace {

using orders::Agora;
using orders::Aparado;

// The dining table's id for a table code, NULL when no table has the code (nor can: a comanda code longer
// than the tables' column is no table).
db::Value IdMesa(db::Connection& con, const std::string& codigo) {
    const auto row =
        con.QueryOne("select first 1 MSA_ID from TB_MESA where MSA_CODIGO = :id_comanda ",
                     {{"id_comanda", eventos::Entrada(con).Igual(codigo, {"TB_MESA", "MSA_CODIGO"})}});
    return row ? (*row)[0] : db::Value();
}

// The columns of the order row, gathered before anything is written.
struct NovoPedido {
    std::int64_t empresa = 0;
    db::Value mesa;     // PEV_MESA, written only when set
    db::Value comanda;  // PEV_COMANDA, written only when set
    db::Value natureza;
    db::Value cliente;
    std::optional<std::string> geraFinanceiro;  // written only when the order has an operation type
    db::Value vendedor;
    double total = 0;
    double quantidade = 0;
};

NovoPedido LerPedido(db::Connection& con, const Settings& settings, const orders::NovaComanda& nova) {
    const std::string& comanda = nova.comanda;
    const std::string& mesa = nova.mesa;
    NovoPedido p;
    p.empresa = orders::InteiroDe(settings.edt_empresa);
    p.total = nova.total;
    p.quantidade = nova.quantidade;

    // A code that is a dining table's names that table; any other is a comanda, served at the table
    // the caller names, when it names one.
    const db::Value idMesa = IdMesa(con, comanda);
    if (!idMesa.IsNull()) {
        p.mesa = idMesa;
    } else {
        p.comanda = comanda;
        if (!mesa.empty()) p.mesa = IdMesa(con, mesa);
    }

    auto padroes = orders::LerPadroesPedido(con, nova.cliente);
    p.natureza = std::move(padroes.natureza);
    p.cliente = std::move(padroes.cliente);
    p.geraFinanceiro = std::move(padroes.geraFinanceiro);
    p.vendedor = orders::IdOuNulo(nova.usuario);
    return p;
}

// The order row in the two writes the back office has always seen: the opening columns, then the
// code, figures and defaults. One transaction, so no lookup ever finds half an order.
void GravarPedido(db::Connection& con, std::int64_t id, const NovoPedido& p) {
    con.Execute(
        "insert into TB_PEDIDO_VENDA (PEV_EMPRESA, PEV_ID, PEV_DT_EMISSAO, PEV_DT_ENTREGA, PEV_DELIVERY, "
        "PEV_STATUS_DELIVERY, PEV_STATUS, PEV_ABERTO, PEV_DT_LANCAMENTO) "
        "values (:empresa, :id, :emissao, :entrega, 'N', 'A', 'A', 'N', :lancamento)",
        {{"empresa", p.empresa},
         {"id", id},
         {"emissao", Agora()},
         {"entrega", Agora()},
         {"lancamento", Agora()}});

    std::string sql = "update TB_PEDIDO_VENDA set ";
    db::Params params;
    auto set = [&](const char* column, db::Value value) {
        if (!params.empty()) sql += ", ";
        sql += std::string(column) + " = :" + column;
        params.emplace_back(column, std::move(value));
    };
    if (!p.mesa.IsNull()) set("PEV_MESA", p.mesa);
    if (!p.comanda.IsNull()) set("PEV_COMANDA", p.comanda);
    set("PEV_DT_HR_ATEDIMENTO", Agora());
    set("PEV_USUARIO", "1");
    set("PEV_VALOR_TOTAL", p.total);
    set("PEV_SUB_TOTAL", p.total);
    set("PEV_VALOR_TOTAL_RECEBER", p.total);
    for (const char* zero : {"PEV_TOTAL_NOTA", "PEV_VALOR_TOTAL_PARCELADO", "PEV_VALOR_TOTAL_RECEBIDO",
                             "PEV_VALOR_DESCONTO", "PEV_VALOR_ACRESCIMO", "PEV_VALOR_COMISSAO",
                             "PEV_VALOR_COMPL_ADD", "PEV_VALOR_COMPL_RET", "PEV_TROCO_APP"})
        set(zero, 0.0);
    set("PEV_STATUS", "A");
    set("PEV_TIPO_TELA", "A");
    set("PEV_NATUREZA_OPERACAO", p.natureza);
    set("PEV_CLIENTE", p.cliente);
    if (p.geraFinanceiro) set("PEV_GERA_FINANCEIRO", *p.geraFinanceiro);
    set("PEV_QTDE_ITENS", p.quantidade);
    set("PEV_VENDEDOR", p.vendedor);
    sql += " where PEV_ID = :PEV_ID";
    params.emplace_back("PEV_ID", id);
    con.Execute(sql, params);
}

// An id that the counter hands out may still be taken by an order written without it (another
// program, or two openings that found the counter missing at once): the order key refuses it and the
// next id is tried.
bool IdJaUsado(db::Connection& con, std::int64_t id) {
    return con.QueryOne("select PEV_ID from TB_PEDIDO_VENDA where PEV_ID = :id", {{"id", id}}).has_value();
}

std::string Abrir(db::Connection& con, const Settings& settings, const orders::NovaComanda& nova) {
    const NovoPedido pedido = LerPedido(con, settings, nova);
    while (true) {
        const std::int64_t id = orders::ProximoIdPedido(con, pedido.empresa, true);
        try {
            orders::EmUnidade(con, [&] { GravarPedido(con, id, pedido); });
            return std::to_string(id);
        } catch (const db::DbError& e) {
            if (e.Kind() != db::ErrorKind::UniqueKeyViolated || !IdJaUsado(con, id)) throw;
        }
    }
}

}  // namespace

namespace orders {

PedidoAberto AbrirComanda(const NovaComanda& nova, db::Connection* con) {
    try {
        const Settings settings = SettingsStore::Instance().Snapshot();
        if (con) return {.id = Abrir(*con, settings, nova)};
        auto lease = sc::ConexaoPrivada(settings);
        return {.id = Abrir(*lease, settings, nova)};
    } catch (const std::exception& e) {
        return {.falha = std::string("Erro Abrindo comanda: ") + e.what()};
    } catch (...) {
        return {.falha = "Erro Abrindo comanda: erro desconhecido"};
    }
}

}  // namespace orders

namespace {

// The named routine answers "-1" for an order it could not open, having told the operator why.
std::string IdOuMenosUm(const orders::PedidoAberto& aberto) {
    orders::Registrar(aberto);
    return aberto.id.empty() ? "-1" : aberto.id;
}

}  // namespace

std::string TDM::AbreComanda(db::Connection& con, const std::string& comanda, const std::string& mesa,
                             const std::string& usuario, double total, double quantidade,
                             const std::string& cliente) {
    return IdOuMenosUm(orders::AbrirComanda({.comanda = comanda,
                                             .mesa = mesa,
                                             .usuario = usuario,
                                             .total = total,
                                             .quantidade = quantidade,
                                             .cliente = cliente},
                                            &con));
}

std::string TDM::AbreComanda(const std::string& comanda, const std::string& mesa, const std::string& usuario,
                             double total, double quantidade, const std::string& cliente) {
    return IdOuMenosUm(orders::AbrirComanda({.comanda = comanda,
                                             .mesa = mesa,
                                             .usuario = usuario,
                                             .total = total,
                                             .quantidade = quantidade,
                                             .cliente = cliente}));
}

}  // namespace sc
