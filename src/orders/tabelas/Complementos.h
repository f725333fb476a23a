#pragma once

#include <cstdint>
#include <string>

#include "db/Connection.h"
#include "orders/Ids.h"

// TB_PEDIDO_VENDA_ITEM_COMP, the complements of the order items, as the events change them (the item
// insertion writes them inside its own statement, tabelas/ItensInsercao.cpp). They follow their item.
namespace sc::tabelas {

using orders::IdItem;
using orders::IdPedido;

class Complementos {
public:
    explicit Complementos(db::Connection& con) : con_(con) {}

    // Left behind, they would belong to the next item that takes this number.
    void ApagarDoItem(IdPedido pedido, IdItem item);

    // As Itens::MoverTodos, Mover, PassarTodos and Passar do with their items.
    void MoverTodos(IdPedido de, IdPedido para, std::int64_t n);
    void Mover(IdPedido de, IdPedido para, std::int64_t n, const std::string& sequencia);
    void PassarTodos(IdPedido de, IdPedido para);
    void Passar(IdPedido de, IdPedido para, const std::string& sequencia);

private:
    db::Connection& con_;
};

}  // namespace sc::tabelas
