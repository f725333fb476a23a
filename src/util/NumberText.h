#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sc {

// Numbers in text the way programs write them: "." as the decimal mark, no grouping, whatever the
// C library's locale says. The Qt application sets LC_NUMERIC from the environment, and under
// pt_BR.UTF-8 strtod stops at the point and printf writes a comma; these never look at the locale.

// The whole text as a number: an optional sign, digits with an optional fraction and exponent
// ("12.5", "-3", "+0.25", "1e3"). Blanks, commas, "inf" and "nan" are refused.
std::optional<double> ParseDouble(std::string_view text);

// A decimal as people and devices type it: an optional sign, digits with at most one decimal mark
// (any byte of `marks`), and, when `exponent` allows, "e" or "E" with an optional sign and digits.
// At least one digit; nothing else around it ("5.", ".5" and "+5" are numbers).
std::optional<double> ParseDecimal(std::string_view text, std::string_view marks, bool exponent);

// As printf's "%.*g": at most `significant` significant digits, trailing zeros dropped
// (12.5 -> "12.5", 0.1 + 0.2 -> "0.3" with 15 digits).
std::string FormatGeneral(double value, int significant = 15);

// As printf's "%.*f": exactly `decimals` digits after the point, rounded to nearest.
std::string FormatFixed(double value, int decimals);

}  // namespace sc
