/*
 * Moves or deletes order item complements by order id and item number, using one update or delete
 * per call on the caller's connection. The Mover variants renumber the items as they move; the
 * Passar variants keep their numbers.
 */
#include "orders/tabelas/Complementos.h"

namespace sc::tabelas {

// Deletes only the complements of this one item within this order.
void Complementos::ApagarDoItem(IdPedido pedido, IdItem item) {
    con_.Execute(
        "DELETE FROM TB_PEDIDO_VENDA_ITEM_COMP WHERE PEVC_ITEM = :ID_CONSUMO AND PEVC_PEDIDO_VENDA = "
        ":ID_COMANDA",
        {{"ID_COMANDA", pedido.valor}, {"ID_CONSUMO", item.valor}});
}

void Complementos::MoverTodos(IdPedido de, IdPedido para, std::int64_t n) {
    // Adds n to every item number: with n 3, the complements of items 1 and 2 become those of
    // items 4 and 5 in the target order.
    con_.Execute(
        "UPDATE TB_PEDIDO_VENDA_ITEM_COMP SET PEVC_PEDIDO_VENDA = :PARA , PEVC_ITEM = PEVC_ITEM + :N "
        " WHERE PEVC_PEDIDO_VENDA = :DE",
        {{"DE", de.valor}, {"PARA", para.valor}, {"N", n}});
}

void Complementos::Mover(IdPedido de, IdPedido para, std::int64_t n, const std::string& sequencia) {
    // Does the same as MoverTodos, but only for the complements of the item numbered sequencia.
    con_.Execute(
        "UPDATE TB_PEDIDO_VENDA_ITEM_COMP SET PEVC_PEDIDO_VENDA = :PARA , PEVC_ITEM = PEVC_ITEM + :N "
        " WHERE PEVC_ITEM = :SEQUENCIA AND PEVC_PEDIDO_VENDA = :DE",
        {{"DE", de.valor}, {"PARA", para.valor}, {"N", n}, {"SEQUENCIA", sequencia}});
}

void Complementos::PassarTodos(IdPedido de, IdPedido para) {
    // Item numbers are kept as they are, so they must match the numbers the items get in the
    // target order.
    con_.Execute(
        "UPDATE TB_PEDIDO_VENDA_ITEM_COMP SET PEVC_PEDIDO_VENDA = :PARA  WHERE PEVC_PEDIDO_VENDA = :DE",
        {{"DE", de.valor}, {"PARA", para.valor}});
}

void Complementos::Passar(IdPedido de, IdPedido para, const std::string& sequencia) {
    con_.Execute(
        "UPDATE TB_PEDIDO_VENDA_ITEM_COMP SET PEVC_PEDIDO_VENDA = :PARA  WHERE PEVC_ITEM = :SEQUENCIA "
        "AND "
        "PEVC_PEDIDO_VENDA = :DE",
        {{"DE", de.valor}, {"PARA", para.valor}, {"SEQUENCIA", sequencia}});
}

}  // namespace sc::tabelas
