#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "orders/Currency.h"

// What the order routines share among themselves: each works on the connection it is given, inside
// the unit of work its caller runs, and raises its failures.
namespace sc::orders {

// Locks the order's row until the end of the transaction; false when no order has the id. Every writer
// of an order's items and totals takes this lock first, so item numbers and totals are computed with
// no other insertion of ours in between.
bool TravarPedido(db::Connection& con, std::int64_t pedido);

// The service-charge spread at `taxa` per cent over the order's items of the company. Items that
// already hold their share and total are not written.
void RatearTxServico(db::Connection& con, std::int64_t pedido, Currency taxa, std::int64_t empresa);
// Statements over a few items by their numbers take at most this many; their text stays the same
// whatever the count, so that each is prepared once.
constexpr std::size_t kItensPorNumero = 17;
// The condition that picks the order's items of 1 to kItensPorNumero numbers, its parameters added to
// `params`.
std::string ItensDeNumeros(std::int64_t pedido, const std::vector<std::int64_t>& sequencias,
                           db::Params& params);

// The same over the items of those numbers only (1 to kItensPorNumero of them).
void RatearTxServico(db::Connection& con, std::int64_t pedido, Currency taxa, std::int64_t empresa,
                     const std::vector<std::int64_t>& sequencias);
// The condition that picks the items the spread changes, on TB_PEDIDO_VENDA_ITEM, and its parameters.
const std::string& ItemMudaNoRateio();
// The spread's statement: its update without a condition, and the whole one over the order's items.
const std::string& RateioDosItens();
const std::string& RateioDoPedido();
db::Params ParametrosRateio(std::int64_t pedido, Currency taxa, std::int64_t empresa);

// The correction of the spread's rounding onto the order's first item. Returns the conversion message,
// having written nothing, when the shares' sum or the order's charge is empty.
std::optional<std::string> CorrigirRateio(db::Connection& con, std::int64_t pedido);

// A new order's defaults: operation type, customer (the final consumer when none is named) and
// whether the operation type makes financial rows (only when there is an operation type; "" when it
// has no row).
struct PadroesPedido {
    db::Value natureza;
    db::Value cliente;
    std::optional<std::string> geraFinanceiro;
};
PadroesPedido LerPadroesPedido(db::Connection& con, const std::string& cliente);

// What the order's items add up to, read in one pass.
struct SomasItens {
    double subtotal = 0;
    double total = 0;
    double pesoBruto = 0;
    double pesoLiquido = 0;
    db::Value shares;          // the service-charge shares' sum, empty when every share is
    std::int64_t retidos = 0;  // items held back from printing ("A")
};
SomasItens SomarItens(db::Connection& con, std::int64_t pedido);

// The order's totals and weights from its items.
void RecalcularTotais(db::Connection& con, std::int64_t pedido);
void GravarTotais(db::Connection& con, std::int64_t pedido, const SomasItens& somas);
// The same, returning the order row's `colunas` as the write left them.
db::Row GravarTotais(db::Connection& con, std::int64_t pedido, const SomasItens& somas,
                     const std::string& colunas);

}  // namespace sc::orders
