/*
 * Checks request values against column metadata read through db::FindColumn on Entrada's
 * connection, throwing Recusa with messages that name the parameter. Texto cleans and fits texts;
 * Inteiro, Faixa and ListaDeIds check numbers against column ranges; Igual and Padrao give bind
 * values that become NULL when no row could match. The free functions read ids and pages, and
 * ChecarItem runs Entrada's checks over one app item in a fixed order: product, quantity and
 * amounts, then mode, complements and note. A column the lookup does not find imposes no limit.
 */
#include "orders/EventosEntrada.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Log.h"
#include "db/ColumnSizes.h"
#include "orders/Conversoes.h"
#include "orders/EventosApoio.h"
#include "orders/tabelas/Produtos.h"
#include "util/Trim.h"

namespace sc::eventos {

namespace {

std::string Aspas(const std::string& valor) {
    return "'" + valor + "'";
}

// [[noreturn]] lets callers use it as the whole branch of an if.
[[noreturn]] void ForaDoLimite(const std::string& nome, const std::string& texto) {
    throw Recusa("Parametro " + nome + " fora do limite: " + Aspas(texto));
}

// C0 controls but tab, line feed and carriage return, DEL, and the C1 controls (U+0080 to U+009F,
// two bytes in UTF-8). A note may span lines; nothing else of these has a place in a stored text.
std::string SemControles(const std::string& texto, bool& removido) {
    std::string limpo;
    limpo.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const auto c = static_cast<unsigned char>(texto[i]);
        const bool c0 = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
        // A lone 0xC2 as the last byte has no second byte and is kept.
        const bool c1 = c == 0xC2 && i + 1 < texto.size() &&
                        static_cast<unsigned char>(texto[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(texto[i + 1]) <= 0x9F;
        if (c0) {
            removido = true;
        } else if (c1) {
            removido = true;
            ++i;
        } else {
            limpo += texto[i];
        }
    }
    return limpo;
}

}  // namespace

// NaN compares false here and passes; Faixa's isfinite test is what refuses it.
void NaoNegativo(const std::string& nome, const std::string& texto, double valor) {
    if (valor < 0) throw Recusa("Parametro " + nome + " inválido: " + Aspas(texto) + " é negativo");
}

double LimiteDoFloat(int casas) {
    // 24 bits of mantissa: between 2^(k-1) and 2^k the step is 2^(k-24), and every value comes back to
    // `casas` decimals while that step is below 10^-casas.
    const int expoente = static_cast<int>(std::ceil(std::log2(std::pow(10.0, -casas)))) - 1;
    return std::ldexp(1.0, 24 + expoente);
}

int Entrada::Casas(Coluna coluna) {
    const auto info = db::FindColumn(con_, coluna.tabela, coluna.coluna);
    // Only a Decimal column reports its scale; a FLOAT column gives 0.
    return info && info->type == db::ColumnInfo::Type::Decimal ? info->scale : 0;
}

std::string Entrada::Texto(const std::string& nome, const std::string& valor,
                           std::initializer_list<Coluna> colunas) {
    bool semControles = false;
    // Cleaning comes before fitting, so removed control characters do not count toward a column's
    // length.
    std::string texto = SemControles(valor, semControles);
    if (semControles) LogMemo("Parametro " + nome + ": caracteres de controle removidos");
    bool trocado = false;
    // Each column fits the text already fitted for the one before it. The refusal names the length
    // of the first column the text does not fit.
    for (const Coluna& c : colunas) {
        const auto info = db::FindColumn(con_, c.tabela, c.coluna);
        if (!info) continue;
        db::FittedText f = db::FitText(*info, texto);
        if (!f.fits)
            throw Recusa("Parametro " + nome + " com mais de " + std::to_string(info->length) +
                         (info->lengthInBytes ? (info->length == 1 ? " byte" : " bytes")
                                              : (info->length == 1 ? " caractere" : " caracteres")));
        trocado = trocado || f.replaced;
        texto = std::move(f.text);
    }
    if (trocado)
        LogMemo("Parametro " + nome +
                ": caracteres que o banco de dados não aceita gravados como \"?\": " + texto);
    return texto;
}

std::optional<std::int64_t> Entrada::Inteiro(const std::string& nome, const std::string& valor,
                                             std::initializer_list<Coluna> colunas) {
    if (TrimSpaceTabNewline(valor).empty()) return std::nullopt;
    std::int64_t numero = 0;
    try {
        numero = orders::InteiroDe(valor);
    } catch (const orders::ErroConversao&) {
        throw Recusa("Parametro " + nome + " inválido: " + Aspas(valor) + " não é um número inteiro");
    }
    for (const Coluna& c : colunas) {
        const auto info = db::FindColumn(con_, c.tabela, c.coluna);
        if (!info) continue;
        if (info->type == db::ColumnInfo::Type::Text) {
            // For a text column the text as sent is fitted, not the number, so leading zeros or a
            // sign count toward the length.
            if (!db::FitText(*info, valor).fits) ForaDoLimite(nome, valor);
        } else if (info->Limit() > 0 && std::fabs(static_cast<double>(numero)) > info->Limit()) {
            ForaDoLimite(nome, valor);
        }
    }
    return numero;
}

void Entrada::Faixa(const std::string& nome, const std::string& texto, double valor,
                    std::initializer_list<Coluna> colunas, int casas) {
    // Non-finite values are refused before any column: against NaN every comparison below would be
    // false.
    if (!std::isfinite(valor)) ForaDoLimite(nome, texto);
    for (const Coluna& c : colunas) {
        const auto info = db::FindColumn(con_, c.tabela, c.coluna);
        if (!info) continue;
        // With casas 2, 131071.99 passes and 131072 is refused.
        if (info->type == db::ColumnInfo::Type::Float && info->storageBytes == 4 &&
            std::fabs(valor) >= LimiteDoFloat(casas))
            throw Recusa("Parametro " + nome + " fora do limite: " + Aspas(texto) +
                         " (a fila guarda valores abaixo de " +
                         std::to_string(static_cast<long long>(LimiteDoFloat(casas))) + " com " +
                         std::to_string(casas) + " casas decimais)");
        if (info->Limit() <= 0) continue;
        // A NUMERIC keeps its declared digits before the point; the last unit rounds into the next.
        const bool decimal = info->type == db::ColumnInfo::Type::Decimal;
        // The value is rounded to the column's scale first. With scale 2, 9.996 is compared as
        // 10.00, and the bound is exclusive (>=) only for a Decimal with a positive precision.
        const double arredondado =
            decimal ? std::round(valor * std::pow(10.0, info->scale)) / std::pow(10.0, info->scale) : valor;
        if (decimal && info->precision > 0 ? std::fabs(arredondado) >= info->Limit()
                                           : std::fabs(arredondado) > info->Limit())
            ForaDoLimite(nome, texto);
    }
}

void Entrada::ListaDeIds(const std::string& nome, const std::string& valor, Coluna coluna) {
    if (TrimSpaceTabNewline(valor).empty()) return;
    std::vector<std::int64_t> ids;
    try {
        ids = orders::ListaDeIds(valor);
    } catch (const orders::ErroConversao&) {
        throw Recusa("Parametro " + nome + " inválido: " + Aspas(valor) +
                     " não é uma lista de números inteiros");
    }
    const auto info = db::FindColumn(con_, coluna.tabela, coluna.coluna);
    // With no column or no limit, the list is only parsed.
    if (!info || info->Limit() <= 0) return;
    for (const std::int64_t id : ids)
        if (std::fabs(static_cast<double>(id)) > info->Limit()) ForaDoLimite(nome, valor);
}

db::Value Entrada::Igual(const std::string& valor, Coluna coluna) {
    const auto info = db::FindColumn(con_, coluna.tabela, coluna.coluna);
    if (!info || info->type != db::ColumnInfo::Type::Text) return db::Value(valor);
    const db::FittedText f = db::FitText(*info, valor);
    // A text that is too long, or that would be stored with "?", could never equal a stored value,
    // so NULL is bound.
    if (!f.fits || f.replaced) return db::Value();
    return db::Value(valor);
}

db::Value Entrada::Padrao(const std::string& padrao, Coluna coluna) {
    std::string curto;
    // Runs of "%" collapse to one, for example "a%%%b" becomes "a%b".
    for (const char c : padrao)
        if (!(c == '%' && !curto.empty() && curto.back() == '%')) curto += c;
    if (curto.size() > 8000) return db::Value();  // beyond kPadraoLargo, and beyond any column
    const auto info = db::FindColumn(con_, coluna.tabela, coluna.coluna);
    if (!info || info->type != db::ColumnInfo::Type::Text) return db::Value(curto);
    const db::FittedText f = db::FitText(*info, curto);
    if (f.replaced) return db::Value();
    // Each character other than "%" takes one character of the value.
    const std::size_t porcentos = static_cast<std::size_t>(std::count(curto.begin(), curto.end(), '%'));
    // For example, "%ab%" has 4 characters and 2 "%", so it needs 2 characters of the value, and a
    // column of length 1 gives NULL.
    if (f.length > porcentos && f.length - porcentos > static_cast<std::size_t>(info->length))
        return db::Value();
    return db::Value(curto);
}

std::int64_t IdDoParametro(const std::string& nome, const std::string& valor,
                           std::optional<std::int64_t> vazio) {
    // A given vazio is returned as it is, without the 32-bit range check.
    if (TrimSpaceTabNewline(valor).empty()) {
        if (vazio) return *vazio;
        throw Recusa("Parametro " + nome + " não informado");
    }
    std::int64_t numero = 0;
    try {
        numero = orders::InteiroDe(valor);
    } catch (const orders::ErroConversao&) {
        throw Recusa("Parametro " + nome + " inválido: " + Aspas(valor) + " não é um número inteiro");
    }
    // For example, 2147483648 is refused as out of limit.
    if (numero < INT32_MIN || numero > INT32_MAX) ForaDoLimite(nome, valor);
    return numero;
}

std::optional<std::int64_t> Pagina(const std::string& texto) {
    // Only the exact text "0" means no paging. Text of spaces reaches IdDoParametro as blank and
    // is refused as not informed.
    if (texto == "0") return std::nullopt;
    const std::int64_t pagina = texto.empty() ? 1 : IdDoParametro("pagina", texto);
    if (pagina < 1) throw Recusa("Parametro pagina inválido: '" + texto + "'");
    return pagina;
}

Recusa ProdutoNaoEncontrado(const std::string& id_produto) {
    return Recusa("Parametro id_produto inválido: produto " + Aspas(id_produto) + " não encontrado");
}

void ChecarItem(Entrada& entrada, ItemApp& item, const PrecoDoProduto& precoDoProduto) {
    auto pevi = [](const char* coluna) { return Coluna{"TB_PEDIDO_VENDA_ITEM", coluna}; };

    // The id is checked against both the item's column and TB_PRODUTO.PRD_ID. A blank id gives no
    // value, and the price lookup below still runs with id 0.
    const auto produto =
        entrada.Inteiro("id_produto", item.id_produto, {pevi("PEVI_PRODUTO"), {"TB_PRODUTO", "PRD_ID"}});
    const orders::IdProduto id(produto.value_or(0));
    const auto preco = precoDoProduto ? precoDoProduto(id) : tabelas::Produtos(entrada.Conexao()).Preco(id);
    if (!produto || !preco) throw ProdutoNaoEncontrado(item.id_produto);

    // Zero is refused before the negative checks.
    if (item.qtd == 0) throw Recusa("Parametro qtd inválido: a quantidade não pode ser zero");
    NaoNegativo("qtd", item.qtdTexto, item.qtd);
    NaoNegativo("vl_total", item.vlTotalTexto, item.vlTotal);
    NaoNegativo("vl_add", item.vlAddTexto, item.vlAdd);
    NaoNegativo("vl_ret", item.vlRetTexto, item.vlRet);
    // A quantity the item's column would keep as 0 would be an item of nothing.
    const int casas = entrada.Casas(pevi("PEVI_QUANTIDADE"));
    // With 2 decimals, 0.004 scales to 0.4, rounds to 0 and is refused; 0.005 scales to 0.5, which
    // std::round takes away from zero to 1, so it passes.
    if (casas > 0 && std::round(item.qtd * std::pow(10.0, casas)) == 0)
        throw Recusa("Parametro qtd inválido: " + Aspas(item.qtdTexto) + " arredonda para zero com " +
                     std::to_string(casas) + " casas decimais");
    entrada.Faixa("qtd", item.qtdTexto, item.qtd,
                  {pevi("PEVI_QUANTIDADE"),
                   pevi("PEVI_QUANTIDADE_NF"),
                   pevi("PEVI_VOLUME_ITEM"),
                   pevi("PEVI_QTDE_ESTOQUE"),
                   {"TB_PEDIDO_VENDA", "PEV_QTDE_ITENS"}});
    // The amounts are per unit and are checked times the quantity: vl_add 2.5 with qty 3 checks
    // 7.5.
    entrada.Faixa("vl_add", item.vlAddTexto, item.vlAdd * item.qtd, {pevi("PEVI_VALOR_COMPL_ADD")});
    entrada.Faixa("vl_ret", item.vlRetTexto, item.vlRet * item.qtd, {pevi("PEVI_VALOR_COMPL_RET")});
    // A total of 0 takes the product's price for the whole quantity.
    const double total = item.vlTotal != 0 || preco->IsNull() ? item.vlTotal : preco->AsDouble() * item.qtd;
    entrada.Faixa("vl_total", item.vlTotalTexto, total,
                  {pevi("PEVI_SUB_TOTAL"),
                   {"TB_PEDIDO_VENDA", "PEV_VALOR_TOTAL"},
                   {"TB_PEDIDO_VENDA", "PEV_SUB_TOTAL"}});
    // The unit value is total divided by qty, which the zero check above keeps from being a
    // division by zero.
    entrada.Faixa("vl_total", item.vlTotalTexto, total / item.qtd, {pevi("PEVI_VALOR_UNITARIO")});
    // For example, 25 + (1 - 0.5) × 2 gives 26.
    entrada.Faixa("vl_total", item.vlTotalTexto, total + (item.vlAdd - item.vlRet) * item.qtd,
                  {pevi("PEVI_VALOR_TOTAL")});

    // The mode and the complements are only checked; the item keeps their texts unchanged, while
    // obs is replaced by its fitted text.
    entrada.Inteiro("modo", item.modo, {pevi("PEVI_MODO_PREPARO")});
    entrada.ListaDeIds("complementos", item.complementos, {"TB_PEDIDO_VENDA_ITEM_COMP", "PEVC_COMPLEMENTO"});
    item.obs = entrada.Texto("obs", item.obs, {pevi("PEVI_OBSERVACAO")});
}

}  // namespace sc::eventos
