/*
 * Reads numbers sent by the apps. Text is trimmed, and either '.' or ',' is accepted as the
 * decimal mark; anything else raises ErroConversao. The nullable forms return a null db::Value for
 * blank text.
 */
#include "orders/NumeroApp.h"

#include "orders/Conversoes.h"
#include "util/NumberText.h"
#include "util/Trim.h"

namespace sc::orders {

double NumeroDoApp(const std::string& text) {
    // The apps send either mark, whatever the phone's language.
    if (const auto value = ParseDecimal(TrimSpaceTabNewline(text), ".,", false)) return *value;
    throw ErroConversao("'" + text + "' is not a valid floating point value");
}

db::Value NumeroDoAppOuNulo(const std::string& text) {
    // Checked before parsing, so blank text yields NULL instead of an error.
    if (TrimSpaceTabNewline(text).empty()) return db::Value();
    return db::Value(NumeroDoApp(text));
}

db::Value InteiroDoAppOuNulo(const std::string& text) {
    const db::Value value = IdOuNulo(text);
    // Values outside the 32-bit int range are refused with the same error type.
    if (!value.IsNull() && (value.AsInt() < INT32_MIN || value.AsInt() > INT32_MAX))
        throw ErroConversao("'" + text + "' is not a valid integer value");
    return value;
}

}  // namespace sc::orders
