#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/Connection.h"
#include "orders/Currency.h"
#include "orders/Ids.h"

// TB_PEDIDO_VENDA_ITEM, the items of the orders, as the events, the totals, the service-charge spread
// and the item insertion read and write them (the insertion's statements: tabelas/ItensInsercao.cpp; the
// spread's: tabelas/ItensRateio.cpp).
namespace sc::tabelas {

using orders::IdItem;
using orders::IdPedido;
using orders::IdProduto;
using sc::Currency;

// What the order's items add up to, read in one pass.
struct SomasDosItens {
    double subtotal = 0;
    double total = 0;
    double pesoBruto = 0;
    double pesoLiquido = 0;
    db::Value shares;          // the service-charge shares' sum, empty when every share is
    std::int64_t retidos = 0;  // items held back from printing ("A")
};

// The first item of an order by its number, and its service-charge share (0 when it has none).
struct PrimeiraShare {
    IdItem item;
    double share = 0;
};

// Statements over a few items by their numbers take at most this many; their text stays the same
// whatever the count, so that each is prepared once.
inline constexpr std::size_t kItensPorNumero = 17;

// The step markers that begin an insertion's failure line, by step: none before the item row is written.
inline constexpr const char* kPassos[] = {"",         "Passo 1",  "Passo 2",  "Passo 3", "Passo 4",
                                          "Passo 5",  "Passo 6",  "Passo 7",  "Passo 8", "Passo 9",
                                          "Passo 10", "Passo 11", "Passo 12", "Passo 13"};

// The order row's columns that every insertion reads under the order's lock and that the totals' write
// leaves as it wrote them: the same values later mean that nobody wrote the order in between.
inline constexpr const char* kColunasDaConferencia[] = {"PEV_VALOR_TOTAL",
                                                        "PEV_SUB_TOTAL",
                                                        "PEV_VALOR_TOTAL_RECEBER",
                                                        "PEV_TOTAL_TX_SERV",
                                                        "PEV_VALOR_TX_SERV",
                                                        "PEV_TIPO_VALOR_SERV",
                                                        "PEV_PESO_BRUTO",
                                                        "PEV_PESO_LIQUIDO",
                                                        "PEV_AGUARDANDO",
                                                        "PEV_DT_HR_ATEDIMENTO",
                                                        "PEV_STATUS",
                                                        "PEV_OBSERVACAO",
                                                        "PEV_VALOR_TOTAL_RECEBIDO",
                                                        "PEV_VALOR_TOTAL_PARCELADO"};
inline constexpr std::size_t kColunasConferencia = std::size(kColunasDaConferencia);

// What an insertion reads of its order, under the order's lock, as a select list over TB_PEDIDO_VENDA
// with the parameters SC_ORDEM_ID, SC_ULTIMO (the last item the insertion remembers) and SC_PRODUTO_ID:
// the conference columns, whether that item is still there (ULTIMO), the product's columns (SC_PRODUTO
// empty: no such product), the table settings (SC_CONF empty: none) and the two parameters read back
// (SC_ORDEM_LIDA, SC_ULTIMO_LIDO). A caller that locks the order anyway reads it in the same statement.
const std::string& LeituraDoPedidoParaItem();
// Its columns in order, each with its PSQL type (for a statement that reads them into variables).
const std::vector<std::pair<std::string, std::string>>& ColunasDaLeituraDoPedido();

// Sums of item columns in the columns' own decimals, so that rows are added and taken away exactly.
struct Parcelas {
    std::int64_t subtotal = 0, total = 0, shares = 0;  // cents
    std::int64_t comShare = 0;                         // items with a share
    std::int64_t pesoBruto = 0, pesoLiquido = 0;       // thousandths
    std::int64_t retidos = 0;
};

// One pass over the order's items before a new one is written: its item number, the sums the totals
// start from and, with a service charge, the items whose share or total the spread changes.
struct Passagem {
    std::int64_t sequencia = 1;
    Parcelas parcelas;
    std::vector<std::int64_t> mudam;
};

// How the insertion spreads the service charge: not at all, over the items that change (by their
// numbers), or over the whole order (a rate that changed).
enum class Espalhar { Nao, Itens, Pedido };

// What decides the text of an insertion's writes.
struct FormaDaEscrita {
    std::vector<std::string> colunas;  // the item row's, in the order of its parameters
    std::size_t complementos = 0;
    Espalhar espalhar = Espalhar::Nao;
    bool antes = false;    // items the spread changes besides the new one, whose sums go first
    std::string tipo;      // the settings' type letter, with a spread
    bool liberar = false;  // an item to print: the order's held-back items are released with it
    bool fila = false;     // the queue row the item comes from is marked with it
};

// What the insertion's writes leave: the items' sums after them, the correction of the spread's rounding
// (the item it moved, by how many ten-thousandths, and whether its share was empty), whether the shares
// or the order's charge were empty (no correction), whether the order row was gone, and the order row's
// conference columns as the totals' write left them.
struct Escrita {
    Parcelas parcelas;
    bool semNumero = false;
    std::optional<std::int64_t> corrigido;
    std::int64_t retirado = 0;
    bool eraNulo = false;
    bool sumiu = false;
    std::vector<db::Value> gravado;
};

class Itens {
public:
    explicit Itens(db::Connection& con) : con_(con) {}

    // --- The app's lists of an order's items, latest first: with the product's description, and with
    // the order's customer as well.
    db::ResultSet Listar(IdPedido pedido);
    db::ResultSet ListarComCliente(IdPedido pedido);

    // --- One item.
    std::optional<db::Row> Ler(IdPedido pedido, IdItem item);
    // PEVI_OBSERVACAO; none when there is no such item.
    std::optional<db::Value> Nota(IdPedido pedido, IdItem item);
    void MudarNota(IdPedido pedido, IdItem item, const db::Value& nota);
    void Apagar(IdPedido pedido, IdItem item);
    // The highest item number of the order, 0 when it has none.
    std::int64_t MaiorSequencia(IdPedido pedido);

    // --- The kitchen: the items waiting or in preparation of the open orders, for a seller's sector
    // (bound as the caller checked the login) or for every sector; an item's production lines
    // (complements, mode and note); its preparation state, and the step to the next one.
    db::ResultSet PainelDoSetor(const db::Value& vendedor);
    db::ResultSet PainelGeral();
    db::ResultSet Producao(IdPedido pedido, IdItem item);
    std::optional<db::Value> Preparo(IdPedido pedido, IdItem item);
    // "A" waiting goes to "P" in preparation; anything else to "E" done.
    void AvancarPreparo(IdPedido pedido, IdItem item, bool aguardando);

    // --- The order's totals: its items' sums (Pedidos::GravarTotais writes them).
    SomasDosItens Somar(IdPedido pedido);

    // --- The service-charge spread at `taxa` per cent over the order's items of the company. Items that
    // already hold their share and total are not written.
    void Ratear(IdPedido pedido, Currency taxa, std::int64_t empresa);
    // The shares' sum, NULL when every share is (or the order has no items).
    db::Value SomaDasShares(IdPedido pedido);
    // The first item by the key's own order: one step down the primary key, whatever the order's size.
    std::optional<PrimeiraShare> PrimeiroItem(IdPedido pedido);
    void MudarShare(IdPedido pedido, IdItem item, double share);

    // --- The item insertion (orders/Itens.cpp).
    // Its reading of the order (LeituraDoPedidoParaItem), the order locked; none when there is no such
    // order.
    std::optional<db::Row> LerPedidoParaInserir(IdPedido pedido, std::int64_t ultimo, IdProduto produto);
    // One pass over the order's items; with a rate, the items the spread at that rate changes too.
    Passagem Percorrer(IdPedido pedido, const std::optional<Currency>& taxa, std::int64_t empresa);
    // The item row alone, by its named columns: where the complement list cannot be read, the row is
    // still written first.
    void Gravar(const db::Params& colunas);
    // Every write of one insertion, from the item row to the order's totals, as one statement; `params`
    // holds the item row's columns (FormaDaEscrita::colunas) and what the form asks for. None when the
    // statement gave no row.
    std::optional<Escrita> Escrever(const FormaDaEscrita& forma, const db::Params& params);
    // The step at which the insertion's statement failed, as it left it ("Passo 1" when it failed before
    // its first step: a value that does not fit its column); the marker is cleared.
    std::string PassoDaFalha();

    // --- The sector tickets: every printing the item needs is out.
    void MarcarImpresso(std::int64_t empresa, IdPedido pedido, IdItem item);

    // --- Transfers. The item number `sequencia` is bound as the app sent it.
    // An item's total and quantity.
    std::optional<db::Row> ValorEQuantidade(IdPedido pedido, const std::string& sequencia);
    // Onto an order that has items: numbered after them (`n` added) and noted where they came from.
    void MoverTodos(IdPedido de, IdPedido para, std::int64_t n, const std::string& nota);
    void Mover(IdPedido de, IdPedido para, std::int64_t n, const std::string& sequencia,
               const std::string& nota);
    // Onto a new order: numbers and notes kept.
    void PassarTodos(IdPedido de, IdPedido para);
    void Passar(IdPedido de, IdPedido para, const std::string& sequencia);

private:
    db::Connection& con_;
};

}  // namespace sc::tabelas
