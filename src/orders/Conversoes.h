#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/Types.h"

namespace sc::orders {

// A value that cannot be used as given (a text that is no number, a division by zero, an empty value
// where a number is needed). Its text is the message the operator's log shows.
class ErroConversao : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whole number from text; blanks around it are ignored. Anything else raises ErroConversao with
// "'<text>' is not a valid integer value".
std::int64_t InteiroDe(const std::string& text);

// Id column value from text: empty (or blanks) gives NULL, otherwise a whole number as above.
db::Value IdOuNulo(const std::string& text);

// a / b; a zero divisor raises ErroConversao ("Floating point division by zero", or
// "Invalid floating point operation" for 0 / 0).
double Dividir(double a, double b);

// A column that must hold a number; NULL raises ErroConversao
// ("Could not convert variant of type (Null) into type (Double)").
double NumeroDe(const db::Value& value);

// Text of a column without the blanks that CHAR columns are padded with.
std::string TextoDe(const db::Value& value);

// Comma-separated list of ids as the apps send them ("3,7, 12"). Anything that is not such a list
// (an empty entry, a letter, a number outside the integer range) raises ErroConversao.
std::vector<std::int64_t> ListaDeIds(const std::string& text);

// Now, on the local clock of the server computer.
db::Timestamp Agora();

}  // namespace sc::orders
