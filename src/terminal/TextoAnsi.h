#pragma once

#include <string>
#include <string_view>

#include "terminal/Bytes.h"

namespace sc {

// Terminal displays and the terminals' serial devices take single-byte text in the Windows-1252 code
// page, while the rest of the system (database client, windows) speaks UTF-8.

// UTF-8 -> Windows-1252. A character the code page lacks, or a malformed sequence, becomes "?".
Bytes TextoAnsi(std::string_view utf8);

// Windows-1252 -> UTF-8 (typed keys before they reach the database). Bytes the code page leaves
// undefined become "?".
std::string TextoDeAnsi(std::string_view ansi);

}  // namespace sc
