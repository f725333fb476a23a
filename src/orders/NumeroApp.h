#pragma once

#include <string>

#include "db/Types.h"

namespace sc::orders {

// How the waiter apps' numbers are read, in this one place for every event that takes them: blanks
// around the text are ignored; an optional sign, then digits with at most one decimal separator, which
// may be "." or "," ("12.50", "12,50", ",5" and "3." are all fine). There is no thousands grouping
// ("1.234,50" is refused) and no exponent. Anything else raises ErroConversao with
// "'<text>' is not a valid floating point value".
double NumeroDoApp(const std::string& text);

// The same for a column that takes null: an empty (or blank) text gives NULL.
db::Value NumeroDoAppOuNulo(const std::string& text);

// A whole number from the apps (a product id): blanks ignored, no separator; otherwise ErroConversao
// with "'<text>' is not a valid integer value".
db::Value InteiroDoAppOuNulo(const std::string& text);

}  // namespace sc::orders
