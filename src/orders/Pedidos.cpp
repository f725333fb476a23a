#include "orders/Pedidos.h"

#include "orders/Conversoes.h"
#include "util/Trim.h"

namespace sc::orders {

bool TravarPedido(db::Connection& con, std::int64_t pedido) {
    return con.QueryOne("select PEV_ID from TB_PEDIDO_VENDA where PEV_ID = :id with lock", {{"id", pedido}})
        .has_value();
}

PadroesPedido LerPadroesPedido(db::Connection& con, const std::string& cliente) {
    PadroesPedido p;
    const auto config =
        con.QueryOne("select first 1 PVC_NAT_OP_PDV, PVC_CONSUMIDOR_FINAL from TB_PEDIDO_VENDA_CONFIG");
    p.natureza = config ? (*config)["PVC_NAT_OP_PDV"] : db::Value();
    p.cliente = !TrimSpaceTabNewline(cliente).empty() ? IdOuNulo(cliente)
                                          : (config ? (*config)["PVC_CONSUMIDOR_FINAL"] : db::Value());
    if (!p.natureza.IsNull()) {
        const auto nop = con.QueryOne(
            "select NOP_GERA_FINANCEIRO from TB_NATUREZA_OPERACAO where NOP_ID = :id", {{"id", p.natureza}});
        p.geraFinanceiro = nop ? TextoDe((*nop)[0]) : std::string();
    }
    return p;
}

}  // namespace sc::orders
