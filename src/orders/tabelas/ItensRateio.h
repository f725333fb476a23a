#pragma once

#include <cstdint>
#include <string>

#include "db/Connection.h"
#include "orders/Currency.h"
#include "orders/Ids.h"

// The service-charge spread's texts over TB_PEDIDO_VENDA_ITEM, for the statements that run it inside
// their own (the item insertion); Itens::Ratear runs it alone.
namespace sc::tabelas {

// The condition that picks the items the spread changes, and the parameters of the whole spread.
const std::string& ItemMudaNoRateio();
// The spread's update without a condition, and the whole one over the order's items.
const std::string& RateioDosItens();
const std::string& RateioDoPedido();
db::Params ParametrosRateio(orders::IdPedido pedido, Currency taxa, std::int64_t empresa);

}  // namespace sc::tabelas
