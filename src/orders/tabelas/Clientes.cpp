#include "orders/tabelas/Clientes.h"

namespace sc::tabelas {

std::optional<IdVendedor> Clientes::Vendedor(std::int64_t cliente) {
    const auto row = con_.QueryOne("select first 1 CLI_VENDEDOR from TB_CLIENTE where CLI_PESSOA = :cliente",
                                   {{"cliente", cliente}});
    if (!row || (*row)[0].IsNull()) return std::nullopt;
    return IdVendedor((*row)[0].AsInt());
}

}  // namespace sc::tabelas
