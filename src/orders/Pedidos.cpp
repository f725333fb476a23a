#include "orders/Pedidos.h"

namespace sc::orders {

db::Pool::Lease ConexaoPrivada(const Settings& settings) {
    return db::Pool::Instance().Acquire(settings.Connection());
}

bool TravarPedido(db::Connection& con, std::int64_t pedido) {
    return con
        .QueryOne("select PEV_ID from TB_PEDIDO_VENDA where PEV_ID = :id with lock",
                  {{"id", static_cast<long long>(pedido)}})
        .has_value();
}

}  // namespace sc::orders
