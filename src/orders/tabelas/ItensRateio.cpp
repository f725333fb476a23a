// TB_PEDIDO_VENDA_ITEM's service-charge spread and the correction of its rounding (tabelas/Itens.h), and
// the spread's texts the item insertion runs inside its own statement (tabelas/ItensRateio.h).
#include "orders/tabelas/ItensRateio.h"

#include "orders/tabelas/Itens.h"

namespace sc::tabelas {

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

db::Params ParametrosRateio(IdPedido pedido, Currency taxa, std::int64_t empresa) {
    return {{"Acresc", taxa.ToDouble()}, {"PEVI_EMPRESA", empresa}, {"PEVI_PEDIDO_VENDA", pedido.valor}};
}

void Itens::Ratear(IdPedido pedido, Currency taxa, std::int64_t empresa) {
    con_.Run(kRateio, ParametrosRateio(pedido, taxa, empresa));
}

db::Value Itens::SomaDasShares(IdPedido pedido) {
    const auto soma = con_.QueryOne(
        "select sum(PEVI_VALOR_TX_SERVICO) as total from tb_pedido_venda_item where PEVI_PEDIDO_VENDA = :id",
        {{"id", pedido.valor}});
    return soma ? (*soma)[0] : db::Value();
}

std::optional<PrimeiraShare> Itens::PrimeiroItem(IdPedido pedido) {
    const auto primeiro = con_.QueryOne(
        "select first 1 PEVI_SEQUENCIA, PEVI_VALOR_TX_SERVICO from tb_pedido_venda_item "
        "where PEVI_PEDIDO_VENDA = :id order by PEVI_SEQUENCIA",
        {{"id", pedido.valor}});
    if (!primeiro) return std::nullopt;
    return PrimeiraShare{.item = IdItem((*primeiro)[0].AsInt()), .share = (*primeiro)[1].AsDouble()};
}

void Itens::MudarShare(IdPedido pedido, IdItem item, double share) {
    con_.Run(
        "update tb_pedido_venda_item set PEVI_VALOR_TX_SERVICO = :share "
        "where PEVI_PEDIDO_VENDA = :id and PEVI_SEQUENCIA = :seq",
        {{"share", share}, {"id", pedido.valor}, {"seq", item.valor}});
}

}  // namespace sc::tabelas
