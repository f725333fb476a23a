#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "db/Connection.h"
#include "orders/Ids.h"

// TB_PRODUTO, the catalogue's products: read only.
namespace sc::tabelas {

using orders::IdProduto;

// A product as the terminals find it by the code typed.
struct ProdutoDoCodigo {
    IdProduto id;
    double preco = 0;         // 0 when it has none
    std::string descricao{};  // empty when it has none
};

// Which rows a product page lists: every product for sale, or only those sold in extra units (each
// product with its extra-unit rows either way).
enum class Variante { Todos, SoUnidadesExtras };

// A page of the app's product list. Every request value is bound; only the computed page numbers are
// written into the statement.
struct PaginaDeProdutos {
    Variante variante = Variante::Todos;
    std::optional<std::int64_t> grupo{};  // a group (or sub-group) id; none: every group
    bool porSubGrupo = false;             // `grupo` names a sub-group
    // A search: a LIKE pattern on the description and a code, each bound for its column.
    std::optional<std::pair<db::Value, db::Value>> busca{};
    std::string ordem{};                   // the ORDER BY clause
    std::optional<std::int64_t> pagina{};  // 1 and up; none: every row
};

class Produtos {
public:
    explicit Produtos(db::Connection& con) : con_(con) {}

    // The sale price of a product as stored (NULL when it has none); none when no product has the id.
    std::optional<db::Value> Preco(IdProduto id);
    // The extra sale unit `unidade` of the product, when it is sold in it: PRDU_QUANTIDADE, the main
    // units in one, and PRDU_FATOR_CONVERSAO.
    std::optional<db::Row> UnidadeDeVenda(IdProduto id, const std::string& unidade);
    // The product of a code typed on a terminal, with its description for the display (the item step)
    // or without (the confirmation, which needs only its id and price).
    std::optional<ProdutoDoCodigo> DoCodigoComDescricao(const std::string& codigo);
    std::optional<ProdutoDoCodigo> DoCodigo(const std::string& codigo);

    // --- The catalogue as the apps load it.
    db::ResultSet Pagina(const PaginaDeProdutos& pagina);
    // A product's picture, its complements and its preparation modes.
    db::ResultSet Foto(std::int64_t produto);
    db::ResultSet Opcionais(std::int64_t produto);

private:
    db::Connection& con_;
};

}  // namespace sc::tabelas
