#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "db/Connection.h"
#include "orders/EventosApoio.h"
#include "orders/Ids.h"

// Request values checked against the live database's columns before anything is written or queued, so
// that a request is refused at once with a clear message instead of failing later with the database's
// own text. A refusal is an eventos::Recusa whose text names the parameter.
namespace sc::eventos {

struct Coluna {
    const char* tabela;
    const char* coluna;
};

class Entrada {
public:
    explicit Entrada(db::Connection& con) : con_(con) {}

    // A text written into these columns. Control characters other than tab, line feed and carriage
    // return (NUL included) are removed and characters a column's character set cannot hold become "?"
    // (the operator's log says so); a text longer than the narrowest column is refused.
    std::string Texto(const std::string& nome, const std::string& valor,
                      std::initializer_list<Coluna> colunas);

    // A whole number for these columns; blank gives none. Not a whole number, or beyond a column's
    // range: refused.
    std::optional<std::int64_t> Inteiro(const std::string& nome, const std::string& valor,
                                        std::initializer_list<Coluna> colunas);

    // An amount (already read from `texto`) that these columns must be able to hold. A single-precision
    // FLOAT column (the queue's) must give it back unchanged to `casas` decimals: to the cent below
    // 131072 for 2 decimals, to the thousandth below 16384 for 3.
    void Faixa(const std::string& nome, const std::string& texto, double valor,
               std::initializer_list<Coluna> colunas, int casas = 2);

    // The decimals a column keeps (0 when it is not there or keeps no fixed number of them).
    int Casas(Coluna coluna);

    // A comma-separated list of ids, each a whole number for the column.
    void ListaDeIds(const std::string& nome, const std::string& valor, Coluna coluna);

    // What to bind to compare a column with a user's text: the text itself, or NULL when no row can
    // hold it (too long, or a character the column cannot hold), so the statement matches nothing
    // instead of failing.
    db::Value Igual(const std::string& valor, Coluna coluna);

    // The same for a LIKE pattern; runs of "%" count once. Bind it through a wide cast
    // (kPadraoLargo), since a pattern can match a column shorter than itself.
    db::Value Padrao(const std::string& padrao, Coluna coluna);

    db::Connection& Conexao() { return con_; }

private:
    db::Connection& con_;
};

// The type a LIKE pattern is cast to in a statement: wide enough for any pattern Padrao lets through.
inline constexpr const char* kPadraoLargo = "varchar(8000) character set utf8";

// An amount or a quantity that no event gives a meaning to below zero (removals and transfers have
// events of their own): "Parametro <nome> inválido: '<texto>' é negativo".
void NaoNegativo(const std::string& nome, const std::string& texto, double valor);

// The largest magnitude below which a single-precision FLOAT gives every value back to `casas` decimals.
double LimiteDoFloat(int casas);

// A whole number a request must carry (an id, a page): blank gives `vazio` when one is given, else
// "Parametro <nome> não informado"; not a whole number within 32 bits: "Parametro <nome> inválido...".
std::int64_t IdDoParametro(const std::string& nome, const std::string& valor,
                           std::optional<std::int64_t> vazio = std::nullopt);

// The page a list asks for: "0" none (every row at once), empty the first; any other text a whole number
// from 1, else "Parametro pagina inválido: '<texto>'" (or IdDoParametro's refusal).
std::optional<std::int64_t> Pagina(const std::string& texto);

// What an app's item must satisfy for the order routines to write it: amounts within the item
// columns and not negative, a product that exists, a quantity above zero at the item column's scale,
// whole numbers for the preparation mode and the complements, texts within their columns (rewritten
// with "?" where needed, control characters other than tab and line breaks removed).
struct ItemApp {
    std::string id_produto;
    std::string qtdTexto, vlTotalTexto, vlAddTexto, vlRetTexto;
    double qtd = 0, vlTotal = 0, vlAdd = 0, vlRet = 0;
    std::string obs, complementos, modo;
};
// The sale price of a product as stored (NULL when it has none); none when no product has the id.
using PrecoDoProduto = std::function<std::optional<db::Value>(orders::IdProduto)>;
// `preco` replaces the catalogue's own lookup (TB_PRODUTO) when given.
void ChecarItem(Entrada& entrada, ItemApp& item, const PrecoDoProduto& preco = {});

// "Parametro id_produto inválido: produto '<id_produto>' não encontrado".
Recusa ProdutoNaoEncontrado(const std::string& id_produto);

}  // namespace sc::eventos
