/*
 * Shared conversions for the event handlers: statement lines joined by newlines, whole numbers
 * held to the 32-bit range, and amounts read by the app's number reader.
 */
#include "orders/EventosComum.h"

#include <limits>

#include "orders/Conversoes.h"
#include "orders/NumeroApp.h"

namespace sc::eventos {

std::string Linhas(std::initializer_list<std::string_view> linhas) {
    std::string sql;
    for (const auto linha : linhas) {
        // A newline goes only between lines, so {"A","B"} gives "A\nB", with no trailing newline.
        if (!sql.empty()) sql += '\n';
        sql += linha;
    }
    return sql;
}

std::int64_t Inteiro(const std::string& texto) {
    if (texto.empty()) return 0;
    const std::int64_t valor = orders::InteiroDe(texto);
    // A value outside the 32-bit range, such as 3000000000, is refused here even though the return
    // type is 64-bit.
    if (valor < std::numeric_limits<std::int32_t>::min() || valor > std::numeric_limits<std::int32_t>::max())
        throw orders::ErroConversao("'" + texto + "' is not a valid integer value");
    return valor;
}

double Decimal(const std::string& texto) {
    return orders::NumeroDoApp(texto);
}

}  // namespace sc::eventos
