#include "orders/NumeroApp.h"

#include "orders/Conversoes.h"
#include "util/NumberText.h"

namespace sc::orders {

double NumeroDoApp(const std::string& text) {
    const std::string t = Aparado(text);
    std::string normal;
    normal.reserve(t.size());
    int digitos = 0, separadores = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c >= '0' && c <= '9') {
            ++digitos;
            normal += c;
        } else if ((c == '.' || c == ',') && ++separadores == 1) {
            normal += '.';
        } else if ((c == '-' || c == '+') && i == 0) {
            if (c == '-') normal += c;
        } else {
            separadores = 2;  // anything else refuses the text
            break;
        }
    }
    if (digitos > 0 && separadores <= 1)
        if (const auto value = ParseDouble(normal)) return *value;
    throw ErroConversao("'" + text + "' is not a valid floating point value");
}

db::Value NumeroDoAppOuNulo(const std::string& text) {
    if (Aparado(text).empty()) return db::Value();
    return db::Value(NumeroDoApp(text));
}

db::Value InteiroDoAppOuNulo(const std::string& text) {
    const db::Value value = IdOuNulo(text);
    if (!value.IsNull() && (value.AsInt() < INT32_MIN || value.AsInt() > INT32_MAX))
        throw ErroConversao("'" + text + "' is not a valid integer value");
    return value;
}

}  // namespace sc::orders
