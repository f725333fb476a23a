#include "json/Text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace sc::json {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

void AppendU(std::string& out, unsigned unit) {
    out += "\\u";
    out += kHex[(unit >> 12) & 0xF];
    out += kHex[(unit >> 8) & 0xF];
    out += kHex[(unit >> 4) & 0xF];
    out += kHex[unit & 0xF];
}

// Decodes one UTF-8 sequence at text[i]; an invalid byte stands for U+FFFD and is consumed alone.
char32_t NextCodePoint(std::string_view text, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // A sequence cut short by the end of the text is invalid.
    if (i + extra >= text.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Overlong forms, values past U+10FFFF and surrogates are rejected. Only the lead byte is
    // consumed, so C0 80 yields two U+FFFD.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += extra + 1;
    return cp;
}

// The escapes both rules write alike: the five short controls, the double quote and the backslash.
const char* CommonEscape(char32_t c) {
    switch (c) {
        case '\b':
            return "\\b";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\f':
            return "\\f";
        case '\r':
            return "\\r";
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        default:
            return nullptr;
    }
}

bool KeptAsIs(char32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case ' ':
        case '!':
        case '$':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '-':
        case '.':
        case '@':
        case '_':
        case '/':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string EscapeRuleA(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 4);
    char32_t previous = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t c = NextCodePoint(utf8, i);
        if (const char* escape = CommonEscape(c)) {
            out += escape;
        } else if (c == '/') {
            out += previous == '<' ? "\\/" : "/";
        } else if (KeptAsIs(c)) {
            out += static_cast<char>(c);
        } else if (c >= 0x10000) {
            const char32_t v = c - 0x10000;
            AppendU(out, 0xD800 + (v >> 10));
            AppendU(out, 0xDC00 + (v & 0x3FF));
        } else {
            AppendU(out, c);
        }
        previous = c;
    }
    return out;
}

std::string EscapeRuleB(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        // Works byte by byte with no UTF-8 decoding. The unsigned cast keeps high bytes from
        // matching, so they pass unchanged. Every "/" is escaped.
        if (const char* escape = CommonEscape(static_cast<unsigned char>(c)))
            out += escape;
        else if (c == '/')
            out += "\\/";
        else
            out += c;
    }
    return out;
}

std::string FormatNumber(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";

    // 15 significant digits, correctly rounded, independent of the C locale.
    char buf[64];
    // Scientific form with 14 decimals gives the 15 significant digits: 0.1+0.2 comes out as
    // 3.00000000000000e-01, which ends up as "0.3".
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    const auto ePos = sci.find('e');
    int exponent = std::atoi(std::string(sci.substr(ePos + 1)).c_str());
    std::string digits;
    for (char c : sci.substr(0, ePos))
        if (c != '.') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = negative ? "-" : "";
    // Exponents of 15 or more, or below -4, use E notation: 1e15 gives "1E15" and 1e-5 gives
    // "1E-5".
    if (exponent >= 15 || exponent < -4) {
        out += digits[0];
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "E" + std::to_string(exponent);
    } else if (exponent < 0) {
        // 0.001 has exponent -3, which gives "0." then two zeros then "1".
        out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
        const auto whole = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            // Whole numbers are padded back out: 100 has digits "1" and whole 3, which gives
            // "100".
            out += digits + std::string(whole - digits.size(), '0');
        } else {
            out += digits.substr(0, whole) + "." + digits.substr(whole);
        }
    }
    return out;
}

namespace {

// Days from 1899-12-30 (day 0) in the proleptic Gregorian calendar.
std::int64_t DaysSinceEpoch(const db::Date& d) {
    // Counts March-based years so leap days fall at the year's end. 1900-01-01 gives day 2.
    const std::int64_t y = d.month <= 2 ? d.year - 1 : d.year;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (d.month + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t unixDays = era * 146097 + doe - 719468;
    return unixDays + 25569;  // 1970-01-01 is day 25569
}

// Time of day in 1/10000 s.
std::int64_t TimeTicks(const db::Time& t) {
    // 12:00:00 gives 432000000 ticks.
    return ((static_cast<std::int64_t>(t.hour) * 60 + t.minute) * 60 + t.second) * 10000 + t.fraction;
}

std::int64_t RoundTicksHalfEven(std::int64_t ticks) {
    // Floor division, so negative ticks round toward minus infinity before the tie rule.
    std::int64_t q = ticks / 10000, r = ticks % 10000;
    if (r < 0) {
        r += 10000;
        --q;
    }
    // Ties go to the even second: 2.5 s gives 2, 3.5 s gives 4, and -1.5 s gives -2.
    if (r > 5000 || (r == 5000 && (q & 1))) ++q;
    return q;
}

}  // namespace

std::int64_t DateTimeSeconds(const db::Date& date, const db::Time& time) {
    const std::int64_t days = DaysSinceEpoch(date);
    const std::int64_t dayTicks = std::int64_t{86400} * 10000;
    // Before the epoch the day count is negative and the time of day is counted away from zero.
    const std::int64_t ticks =
        days >= 0 ? days * dayTicks + TimeTicks(time) : days * dayTicks - TimeTicks(time);
    return RoundTicksHalfEven(ticks);
}

std::int64_t DateSeconds(const db::Date& date) {
    // Whole days need no rounding.
    return DaysSinceEpoch(date) * 86400;
}

std::int64_t TimeSeconds(const db::Time& time) {
    return RoundTicksHalfEven(TimeTicks(time));
}

std::string Base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i < bytes.size()) {
        // One leftover byte pads with two "=" and two leftover bytes pad with one: "M" gives TQ==
        // and "Ma" gives TWE=.
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        const bool two = i + 1 < bytes.size();
        if (two) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += two ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace sc::json
