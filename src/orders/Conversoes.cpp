/*
 * Turns the texts the apps send, and the column values read back, into numbers, ids and text,
 * raising ErroConversao for anything that cannot be used. InteiroEstrito is the one strict integer
 * reader behind InteiroDe, IdOuNulo and ListaDeIds, so all three accept the same forms. Agora
 * reads the local clock.
 */
#include "orders/Conversoes.h"

#include <charconv>
#include <chrono>
#include <climits>
#include <ctime>

#include "util/Trim.h"

namespace sc::orders {

namespace {

// Trims blanks, skips one leading '+' because from_chars does not accept it, then demands that the
// digits reach the end. So " -7 " gives -7, while "12x" and a value too large for int64 (out of
// range) fail.
bool InteiroEstrito(const std::string& text, std::int64_t& out) {
    const std::string t = TrimSpaceTabNewline(text);
    if (t.empty()) return false;
    const char* first = t.data();
    const char* last = t.data() + t.size();
    if (*first == '+') ++first;
    const auto [ptr, ec] = std::from_chars(first, last, out);
    return ec == std::errc() && ptr == last;
}

}  // namespace

std::int64_t InteiroDe(const std::string& text) {
    std::int64_t value = 0;
    if (!InteiroEstrito(text, value)) throw ErroConversao("'" + text + "' is not a valid integer value");
    return value;
}

db::Value IdOuNulo(const std::string& text) {
    if (TrimSpaceTabNewline(text).empty()) return db::Value();
    return db::Value(static_cast<long long>(InteiroDe(text)));
}

double Dividir(double a, double b) {
    // A -0.0 divisor also compares equal to zero and raises.
    if (b == 0.0) {
        if (a == 0.0) throw ErroConversao("Invalid floating point operation");
        throw ErroConversao("Floating point division by zero");
    }
    return a / b;
}

double NumeroDe(const db::Value& value) {
    if (value.IsNull()) throw ErroConversao("Could not convert variant of type (Null) into type (Double)");
    return value.AsDouble();
}

std::string TextoDe(const db::Value& value) {
    return TrimRight(value.AsString(), IsSpace);
}

// Splits at every comma, so an empty text, "3,,7" or a trailing comma yields an empty entry that
// fails. Each entry is trimmed by InteiroEstrito, and values outside the int range fail although
// int64 could hold them.
std::vector<std::int64_t> ListaDeIds(const std::string& text) {
    std::vector<std::int64_t> ids;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string entry =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        std::int64_t id = 0;
        if (!InteiroEstrito(entry, id) || id < INT_MIN || id > INT_MAX)
            throw ErroConversao("Lista de complementos inválida: '" + text + "'");
        ids.push_back(id);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return ids;
}

db::Timestamp Agora() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    // Microseconds within the current second, divided by 100: 123456 µs gives 1234, a count in
    // ten-thousandths of a second (0 to 9999).
    const auto tenths =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000 / 100;
    std::tm tm{};
    // localtime_r fills the caller's own tm, so concurrent calls share no static buffer.
    localtime_r(&t, &tm);
    return db::Timestamp{db::Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday},
                         db::Time{tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(tenths)}};
}

}  // namespace sc::orders
