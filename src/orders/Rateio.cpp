// Service-charge apportionment: TDM.RatearTxServicoPedidoItem and TDM.CorrigeRateio.
#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Dados.h"
#include "core/Log.h"
#include "orders/Conversoes.h"
#include "orders/Pedidos.h"
#include "orders/TDM.h"
#include "orders/Transacao.h"

namespace sc {

namespace orders {

namespace {

// An item's base: sub total, discounts, complements and increases.
const std::string kBase =
    "(pevi_sub_total - coalesce(pevi_valor_desconto, 0) - coalesce(pevi_desc_rateado, 0) - "
    "coalesce(pevi_valor_compl_ret, 0) + coalesce(pevi_valor_compl_add, 0) + coalesce(pevi_valor_acrescimo, "
    "0) + coalesce(pevi_acresc_rateado, 0))";
// Its share at the rate :Acresc, rounded to cents by the database, and its total: base plus share.
const std::string kParte = "round((" + kBase + " * cast(:Acresc as numeric(15, 4)) / 100 ), 2)";
const std::string kTotal = "(" + kBase + " + " + kParte + ")";

// An item of the company that does not hold its share and total yet. It holds them when its total less
// its share is its base and its share is that amount at the rate (so the base is computed once), or
// when all three are empty. The amounts are exact decimals: this is the same as comparing share and
// total with the ones the spread computes.
const std::string kMuda =
    "(PEVI_EMPRESA = :PEVI_EMPRESA and ((pevi_valor_total - pevi_valor_tx_servico) is distinct from " +
    kBase +
    " or pevi_valor_tx_servico is distinct from round(((pevi_valor_total - pevi_valor_tx_servico) * "
    "cast(:Acresc as numeric(15, 4)) / 100 ), 2) or (pevi_sub_total is null and (pevi_valor_tx_servico is "
    "not null or pevi_valor_total is not null))))";

// Every item of the company gets its share and total, except an item that already holds them: writing
// the same values again would cost a new version of every item of the order at every insertion.
const std::string kRateioSet =
    "update TB_PEDIDO_VENDA_ITEM set pevi_valor_tx_servico = " + kParte + ", pevi_valor_total = " + kTotal;
const std::string kRateio = kRateioSet + " where PEVI_PEDIDO_VENDA = :PEVI_PEDIDO_VENDA and " + kMuda;

// Amounts compared and moved in ten-thousandths: the columns hold at most four decimals, and doubles
// read from two columns of different scales may differ in their last bit for one same amount.
std::int64_t DezMilesimos(double value) {
    return std::llround(value * 10000.0);
}

}  // namespace

const std::string& ItemMudaNoRateio() {
    return kMuda;
}

const std::string& RateioDosItens() {
    return kRateioSet;
}

const std::string& RateioDoPedido() {
    return kRateio;
}

db::Params ParametrosRateio(std::int64_t pedido, Currency taxa, std::int64_t empresa) {
    return {{"Acresc", taxa.ToDouble()}, {"PEVI_EMPRESA", empresa}, {"PEVI_PEDIDO_VENDA", pedido}};
}

void RatearTxServico(db::Connection& con, std::int64_t pedido, Currency taxa, std::int64_t empresa) {
    con.Run(kRateio, ParametrosRateio(pedido, taxa, empresa));
}

std::string ItensDeNumeros(std::int64_t pedido, const std::vector<std::int64_t>& sequencias,
                           db::Params& params) {
    if (sequencias.empty() || sequencias.size() > kItensPorNumero)
        throw std::logic_error("item numbers by statement: " + std::to_string(sequencias.size()));
    // Each alternative names the whole key, so that each finds its item through the primary key.
    std::string ou;
    for (std::size_t i = 0; i < kItensPorNumero; ++i) {
        const std::string nome = "seq" + std::to_string(i);
        ou += std::string(i ? " or " : "") + "(PEVI_PEDIDO_VENDA = :seqp and PEVI_SEQUENCIA = :" + nome + ")";
        params.emplace_back(nome, static_cast<long long>(sequencias[std::min(i, sequencias.size() - 1)]));
    }
    params.emplace_back("seqp", static_cast<long long>(pedido));
    return "(" + ou + ")";
}

void RatearTxServico(db::Connection& con, std::int64_t pedido, Currency taxa, std::int64_t empresa,
                     const std::vector<std::int64_t>& sequencias) {
    // The items by their keys alone: with the order's id as a condition of its own, the engine would
    // walk all of the order's items.
    db::Params params{{"Acresc", taxa.ToDouble()}, {"PEVI_EMPRESA", empresa}};
    const std::string itens = ItensDeNumeros(pedido, sequencias, params);
    con.Run(kRateioSet + " where " + itens + " and " + kMuda, params);
}

std::optional<std::string> CorrigirRateio(db::Connection& con, std::int64_t pedido) {
    const db::Params id{{"id", pedido}};
    const auto soma = con.QueryOne(
        "select sum(PEVI_VALOR_TX_SERVICO) as total from tb_pedido_venda_item where PEVI_PEDIDO_VENDA = :id",
        id);
    const auto ordem = con.QueryOne("select PEV_TOTAL_TX_SERV from tb_pedido_venda where PEV_ID = :id", id);
    try {
        const double a = NumeroDe(soma ? (*soma)[0] : db::Value());
        const double b = NumeroDe(ordem ? (*ordem)[0] : db::Value());

        const std::int64_t diferenca = DezMilesimos(a) - DezMilesimos(b);
        if (diferenca == 0) return std::nullopt;

        // The first item by the key's own order: one step down the primary key, whatever the order's size.
        const auto primeiro = con.QueryOne(
            "select first 1 PEVI_SEQUENCIA, PEVI_VALOR_TX_SERVICO from tb_pedido_venda_item "
            "where PEVI_PEDIDO_VENDA = :id order by PEVI_SEQUENCIA",
            id);
        if (!primeiro) return std::nullopt;
        const std::int64_t share = DezMilesimos((*primeiro)[1].AsDouble()) - diferenca;
        con.Run(
            "update tb_pedido_venda_item set PEVI_VALOR_TX_SERVICO = :share "
            "where PEVI_PEDIDO_VENDA = :id and PEVI_SEQUENCIA = :seq",
            {{"share", static_cast<double>(share) / 10000.0}, {"id", pedido}, {"seq", (*primeiro)[0]}});
        return std::nullopt;
    } catch (const ErroConversao& e) {
        return std::string(e.what());
    }
}

}  // namespace orders

void TDM::RatearTxServicoPedidoItem(int pPedido, Currency pValor) {
    try {
        const Settings settings = SettingsStore::Instance().Snapshot();
        const std::int64_t empresa = orders::InteiroDe(settings.edt_empresa);
        auto lease = sc::ConexaoPrivada(settings);
        orders::EmUnidade(*lease, [&] { orders::RatearTxServico(*lease, pPedido, pValor, empresa); });
    } catch (const std::exception& e) {
        LogMemo(e.what());
    }
}

void TDM::CorrigeRateio(int pPedido) {
    try {
        auto lease = sc::ConexaoPrivada(SettingsStore::Instance().Snapshot());
        const auto falha = orders::EmUnidade(*lease, [&] {
            orders::TravarPedido(*lease, pPedido);
            return orders::CorrigirRateio(*lease, pPedido);
        });
        if (falha) LogMemo(*falha);
    } catch (const std::exception& e) {
        LogMemo(e.what());
    }
}

}  // namespace sc
