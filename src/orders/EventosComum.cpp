#include "orders/EventosComum.h"

#include <QLocale>
#include <QString>
#include <atomic>
#include <charconv>
#include <limits>

#include "orders/Conversoes.h"

namespace sc::eventos {

namespace {

char SeparadorDoSistema() {
    const QString ponto = QLocale::system().decimalPoint();
    if (ponto.size() == 1 && ponto.at(0).unicode() < 128) return static_cast<char>(ponto.at(0).unicode());
    return '.';
}

std::atomic<char>& Separador() {
    static std::atomic<char> separador{SeparadorDoSistema()};
    return separador;
}

bool Digito(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string Linhas(std::initializer_list<std::string_view> linhas) {
    std::string sql;
    for (const auto linha : linhas) {
        if (!sql.empty()) sql += '\n';
        sql += linha;
    }
    return sql;
}

std::int64_t Inteiro(const std::string& texto) {
    if (texto.empty()) return 0;
    const std::int64_t valor = orders::InteiroDe(texto);
    if (valor < std::numeric_limits<std::int32_t>::min() || valor > std::numeric_limits<std::int32_t>::max())
        throw orders::ErroConversao("'" + texto + "' is not a valid integer value");
    return valor;
}

char SeparadorDecimal() {
    return Separador().load();
}
void DefinirSeparadorDecimal(char separador) {
    Separador().store(separador);
}

double Decimal(const std::string& texto) {
    const std::string t = orders::Aparado(texto);
    const char regional = SeparadorDecimal();
    // Rebuilt in the form from_chars reads: "." as the mark, no leading "+".
    std::string normal;
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        if (t[i] == '-') normal += '-';
        ++i;
    }
    int digitos = 0;
    bool marca = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (Digito(c)) {
            normal += c;
            ++digitos;
        } else if ((c == regional || c == '.') && !marca) {
            normal += '.';
            marca = true;
        } else {
            break;
        }
    }
    double valor = 0;
    if (i != t.size() || digitos == 0 ||
        std::from_chars(normal.data(), normal.data() + normal.size(), valor).ec != std::errc())
        throw orders::ErroConversao("'" + texto + "' is not a valid floating point value");
    return valor;
}

}  // namespace sc::eventos
