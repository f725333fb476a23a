/*
 * Converts text between UTF-8 and the single-byte code page: bytes below 0x80 and from 0xA0 up
 * equal their code points, and kFaixa80 gives the 32 in between, read by index in TextoDeAnsi and
 * searched in reverse by ParaAnsi.
 */
#include "terminal/TextoAnsi.h"

#include <array>
#include <cstdint>

namespace sc {
namespace {

// Code points of bytes 0x80..0x9F; 0 marks the five bytes the code page leaves undefined.
constexpr std::array<char32_t, 32> kFaixa80 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char ParaAnsi(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (std::size_t i = 0; i < kFaixa80.size(); ++i)
        if (kFaixa80[i] == c && c != 0) return static_cast<char>(0x80 + i);
    return '?';
}

// Writes one to three bytes, which covers every value it gets here (all below 0x10000); e.g.
// 0x20AC becomes E2 82 AC.
void PutUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

Bytes TextoAnsi(std::string_view utf8) {
    Bytes out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto b = static_cast<std::uint8_t>(utf8[i]);
        int extra = 0;
        char32_t c = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1;
            c = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            c = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
            c = b & 0x07;
        } else {
            out += '?';
            ++i;
            continue;
        }
        // The sequence is complete only if its last continuation byte lies inside the text; e.g.
        // C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
        bool valido = i + extra < utf8.size();
        for (int k = 1; valido && k <= extra; ++k) {
            const auto cont = static_cast<std::uint8_t>(utf8[i + k]);
            if ((cont & 0xC0) != 0x80)
                valido = false;
            else
                c = (c << 6) | (cont & 0x3F);
        }
        // Only the lead byte is consumed, so the following bytes are decoded again; stray
        // continuation bytes then yield one '?' each.
        if (!valido) {
            out += '?';
            ++i;
            continue;
        }
        out += ParaAnsi(c);
        i += extra + 1;
    }
    return out;
}

std::string TextoDeAnsi(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (char ch : ansi) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (b >= 0x80 && b < 0xA0) {
            const char32_t c = kFaixa80[b - 0x80];
            if (c == 0)
                out += '?';
            else
                PutUtf8(out, c);
        } else {
            // Bytes below 0x80 stay single; 0xA0 and up become two UTF-8 bytes, e.g. 0xE9 becomes
            // C3 A9.
            PutUtf8(out, b);
        }
    }
    return out;
}

}  // namespace sc
