/*
 * Parses a signed decimal integer by stripping leading blanks and one sign, reading the digits
 * with std::from_chars, and throwing std::invalid_argument on any rejection.
 */
#include "util/Convert.h"

#include <charconv>
#include <limits>
#include <stdexcept>

namespace sc {

int StrToInt(std::string_view text) {
    std::string_view s = text;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    long long value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // A sign left after the first one, as in "+-5", is refused, since from_chars would accept a
    // minus.
    if (s.empty() || s.front() == '-' || s.front() == '+' || ec != std::errc() || end != s.data() + s.size())
        throw std::invalid_argument("'" + std::string(text) + "' is not a valid integer value");
    // Negating after the parse lets "-2147483648" through: 2147483648 fits long long and its
    // negation is int's minimum.
    if (negative) value = -value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw std::invalid_argument("'" + std::string(text) + "' is not a valid integer value");
    return static_cast<int>(value);
}

}  // namespace sc
