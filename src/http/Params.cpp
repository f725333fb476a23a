/*
 * Turns a query string or a form body into an ordered list of Params and reads values back from
 * it. PercentDecode turns %XX escapes into bytes, then passes them through ValidUtf8, so every
 * decoded value is UTF-8. FromQueryString decodes the whole query before splitting it, so an
 * escaped %26 or %3D splits like a literal & or =. FromForm splits first and decodes only each
 * value. Both drop any piece that contains dwmark:.
 */
#include "http/Params.h"

#include "util/AsciiText.h"
#include "util/Trim.h"

namespace sc::http {

namespace {

// Returns -1 for a character that is not a hex digit, which makes PercentDecode keep that escape
// as sent.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Replaces every byte sequence that is not UTF-8 with U+FFFD.
std::string ValidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        // The sequence length comes from the lead byte. 0 marks a continuation byte, or a byte
        // above 0xF7, neither of which can start a sequence.
        std::size_t len = b0 < 0x80             ? 1
                          : (b0 & 0xE0) == 0xC0 ? 2
                          : (b0 & 0xF0) == 0xE0 ? 3
                          : (b0 & 0xF8) == 0xF0 ? 4
                                                : 0;
        bool ok = len != 0 && i + len <= bytes.size();
        char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            ok = (b & 0xC0) == 0x80;
            cp = (cp << 6) | (b & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, code points past U+10FFFF and surrogates. For example, C0 80
        // decodes to 0, which is below the 0x80 minimum for two bytes, so it fails.
        if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            // A bad sequence costs only its first byte, so C0 80 becomes two U+FFFD. A sequence
            // cut short at the end gives one U+FFFD per remaining byte.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

bool Marked(std::string_view piece) {
    return piece.find("dwmark:") != std::string_view::npos;
}

// Calls f once per &-separated piece, empty pieces included: a&&b gives a, an empty piece, then b.
// An empty text still gives one empty piece.
template <class F>
void ForEachPiece(std::string_view text, F f) {
    std::size_t start = 0;
    while (true) {
        const auto amp = text.find('&', start);
        f(text.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start));
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
}

}  // namespace

const Param* Params::Find(std::string_view name) const {
    for (const auto& p : list_)
        if (EqualsNoCase(p.name, name)) return &p;
    return nullptr;
}

std::string Params::operator[](std::string_view name) const {
    const Param* p = Find(name);
    if (!p) throw ParamError();
    std::string_view v = p->value;
    // Example: "abc" in quotes reads as abc. A value that is a single double quote reads as empty,
    // because once the prefix is dropped the suffix check finds nothing left.
    if (v == "null") return {};
    if (!v.empty() && v.front() == '"') v.remove_prefix(1);
    if (!v.empty() && v.back() == '"') v.remove_suffix(1);
    return std::string(v);
}

std::string PercentDecode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        bytes += text[i];
    }
    return ValidUtf8(bytes);
}

Params FromQueryString(std::string_view query) {
    Params params;
    const std::string decoded = PercentDecode(query);
    ForEachPiece(decoded, [&](std::string_view piece) {
        // Empty pieces from a&&b or a trailing & are skipped here, unlike in FromForm. A piece
        // without = gets an empty name.
        if (piece.empty() || Marked(piece)) return;
        const auto eq = piece.find('=');
        if (eq == std::string_view::npos) {
            params.Add({"", TrimControlAndSpace(piece)});
        } else {
            params.Add({TrimControlAndSpace(piece.substr(0, eq)), TrimControlAndSpace(piece.substr(eq + 1))});
        }
    });
    return params;
}

Params FromForm(std::string_view query, std::string_view body) {
    Params params;
    std::string joined;
    if (!query.empty()) {
        joined.append(query);
        joined += '&';
    }
    joined.append(body);
    ForEachPiece(joined, [&](std::string_view piece) {
        // Empty pieces are kept here, so an empty body with no query still yields one parameter
        // named undefined with an empty value.
        if (Marked(piece)) return;
        const auto eq = piece.find('=');
        if (eq == std::string_view::npos) {
            params.Add({"undefined", PercentDecode(piece)});
        } else {
            params.Add({std::string(piece.substr(0, eq)), PercentDecode(piece.substr(eq + 1))});
        }
    });
    return params;
}

}  // namespace sc::http
