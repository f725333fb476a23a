#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/Types.h"

namespace sc::json {

// The pieces the row encoder is made of; the waiter apps parse these texts byte by byte.

// Rule A: JSON escapes for short control characters, "\/" only after "<", a small set of ASCII
// kept as is, and every other character as \uXXXX of its UTF-16 code units (upper-case hex).
std::string EscapeRuleA(std::string_view utf8);

// Rule B, applied to text blobs before rule A: the JSON escapes of \ " / and the five controls.
std::string EscapeRuleB(std::string_view text);

// Up to 15 significant digits, "." always, no trailing zeros, scientific only far from 1.
std::string FormatNumber(double value);

// Seconds since 1899-12-30 00:00, rounded to the nearest second, halves to even.
std::int64_t DateTimeSeconds(const db::Date& date, const db::Time& time);
std::int64_t DateSeconds(const db::Date& date);
std::int64_t TimeSeconds(const db::Time& time);

// Standard base64 (RFC 4648), padded, no line breaks.
std::string Base64(std::string_view bytes);

}  // namespace sc::json
