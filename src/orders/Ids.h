#pragma once

#include <compare>
#include <cstdint>
#include <string>

// The ids of the back-office rows the orders side passes around. Each is its own type, so an order id
// never lands where a product id belongs, and none travels as text: text is read into an id once, at
// the edge, and written back only where a reply or a log line shows it.
namespace sc::orders {

template <class Tabela>
struct Id {
    std::int64_t valor = 0;

    constexpr explicit Id(std::int64_t v) : valor(v) {}
    std::string Texto() const { return std::to_string(valor); }
    friend constexpr auto operator<=>(const Id&, const Id&) = default;
};

using IdPedido = Id<struct TabelaPedidos>;       // PEV_ID
using IdItem = Id<struct TabelaItens>;           // PEVI_SEQUENCIA, within its order
using IdProduto = Id<struct TabelaProdutos>;     // PRD_ID
using IdVendedor = Id<struct TabelaVendedores>;  // VDR_PESSOA: the person id orders and items store as seller
using IdEmpresa = Id<struct TabelaEmpresas>;     // EMP_ID: the company of the settings (edt_empresa)

}  // namespace sc::orders
