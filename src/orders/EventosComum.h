#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "util/AsciiText.h"

// What the HTTP event handlers of the catalogue and people groups share. Conversion failures raise
// orders::ErroConversao, whose text is what the peer receives or the log shows.
namespace sc::eventos {

// Replies that the apps compare as fixed texts.
inline constexpr const char* kRetornoOK = R"({"retorno":"OK"})";

// Statement lines, each on a line of its own.
std::string Linhas(std::initializer_list<std::string_view> linhas);

// A whole number as the events read one: empty text reads as 0; otherwise blanks around it, an
// optional sign and decimal digits within the 32-bit range, else "'<text>' is not a valid integer value".
std::int64_t Inteiro(const std::string& texto);

// An amount: blanks around it, an optional sign, digits with at most one decimal mark, "," or "." (the
// apps send either, and the server's locale must not change what an amount means). No thousands
// grouping. Anything else raises "'<text>' is not a valid floating point value".
double Decimal(const std::string& texto);

}  // namespace sc::eventos
