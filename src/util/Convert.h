#pragma once

#include <string>
#include <string_view>

namespace sc {

// A settings text as a whole number, as the back-office programs convert it: leading blanks allowed,
// an optional sign, decimal digits, 32-bit range. Anything else throws std::invalid_argument with
// "'<text>' is not a valid integer value".
int StrToInt(std::string_view text);

}  // namespace sc
