#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/Connection.h"
#include "orders/Ids.h"
#include "orders/Resultado.h"

// The order routines as their callers reach them: each returns what became of its work, the line for
// the operator included, and writes nothing to the operator's log. The caller writes the line (see
// Registrar) and answers with it when it has someone to answer.
namespace sc::orders {

// One item for an existing order, as the apps, the item queue and the terminals hand it over.
struct NovoItem {
    IdPedido pedido{0};
    IdProduto produto{0};
    std::string obs{};           // the kitchen's note
    std::string complementos{};  // complement ids separated by commas
    std::string modo{};          // preparation mode id; blank: none
    std::optional<IdVendedor> vendedor{};  // none: no seller
    std::string comanda{};       // the table or comanda code; not written
    double quantidade = 0;
    double total = 0;         // of the whole quantity, complements apart
    double vlAdd = 0;         // complements added, per unit
    double vlRet = 0;         // complements taken away, per unit
    std::string print = "S";  // "N": the item goes without sector tickets
    std::string unidade{};    // the sale unit; blank: the product's own
    // The order's row as a caller that locked it read it (tabelas::LeituraDoPedidoParaItem), or none.
    const db::Row* pedidoLido = nullptr;
    // The queue row the item comes from, locked by the caller: the insertion's own statement marks it "S".
    std::int64_t linhaFila = 0;
};

// The last item the insertion remembers of the order, 0 when none: what a caller that reads the order as
// the insertion does (tabelas::LeituraDoPedidoParaItem) binds as SC_ULTIMO.
std::int64_t UltimoItemLembrado(std::int64_t pedido);

// What became of an item: written; refused as given (no such order or product, quantity 0, a seller or
// mode that is no number...), trying again cannot help; failed on the database (locks, connection), trying
// again later may help; busy, inside a caller's transaction only: a row it must write is locked by
// another transaction (a back-office screen), the caller holds the order back and goes on with others.
// Nothing of a refused, failed or busy item is written.
enum class ResultadoItem { Gravado, Recusado, Falhou, Ocupado };

struct ItemInserido {
    ResultadoItem resultado = ResultadoItem::Falhou;
    std::vector<std::string> avisos;  // lines for the operator about what did not stop the insertion
    std::string falha{};              // the operator's line on why the item was not written
    bool falhaDoBanco = false;        // the line carries the database's own text (not for the apps)
};

// Adds one item to an existing order, with its complements, the service charge and the order's new
// totals, all or nothing. With a connection it works inside the caller's open transaction (the item then
// commits or rolls back with the caller's writes), or in transactions of its own when none is open;
// without one, on a private connection built from the current settings.
ItemInserido InserirItem(const NovoItem& item, db::Connection* con = nullptr);

// The refusal of an item whose order has no id: a queue row naming its order by a text that is no number,
// or a code whose order could not be opened. The operator's line is the one the insertion gives such an
// item, as the log has always shown it (an order not opened reads "Pedido -1 não encontrado").
ItemInserido ItemSemPedido(const std::string& pedido, IdProduto produto);
ItemInserido ItemSemPedido(IdProduto produto);

// A delivery order's first figures: those of the app's request, or of the item queue's first row.
struct NovoPedidoDelivery {
    std::optional<IdVendedor> vendedor{};  // none: the customer's own seller
    double total = 0;
    double quantidade = 0;
    std::string cliente{};
    std::string idforma{};  // the payment method the app chose
    std::string obs{};
    double troco = 0;  // the change to bring
};

// A new order's id, or the failure that kept it from being opened.
using PedidoAberto = Resultado<IdPedido>;

// A new order for a table or comanda code, with the figures of the item that made it needed.
struct NovaComanda {
    std::string comanda{};                 // a table's code names that table; any other is a comanda's
    std::string mesa{};                    // the table a comanda is served at; blank: none
    std::optional<IdVendedor> vendedor{};  // none: no seller
    double total = 0;
    double quantidade = 0;
    std::string cliente{};  // blank: the final consumer
};

// Opens an order with its id from the orders' counter; with a connection, as InserirItem does.
PedidoAberto AbrirComanda(const NovaComanda& nova, db::Connection* con = nullptr);

// Opens a delivery order with its id from the orders' counter, on a private connection.
PedidoAberto AbrirPedidoDelivery(const NovoPedidoDelivery& pedido);

// Writes a routine's lines to the operator's log, in the order the routine met them.
void Registrar(const ItemInserido& inserido);
void Registrar(const PedidoAberto& aberto);

}  // namespace sc::orders
