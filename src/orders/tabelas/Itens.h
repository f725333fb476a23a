#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/Connection.h"
#include "orders/Ids.h"

// TB_PEDIDO_VENDA_ITEM, the items of the orders, as the events read and change them. The item
// insertion and the totals keep their statements beside their arithmetic (orders/Itens.cpp,
// orders/Pedidos.h).
namespace sc::tabelas {

using orders::IdItem;
using orders::IdPedido;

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
