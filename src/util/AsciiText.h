#pragma once

#include <string>
#include <string_view>

namespace sc {

// Names, keys and labels compare with the letter case of A-Z ignored, as the back office's programs
// compare them; other bytes (accented letters in UTF-8) must match exactly.
constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

// The text with a-z upper-cased and every other byte kept (the searches compare it with the column as
// the database upper-cases it).
inline std::string ToUpperAscii(std::string text) {
    for (char& c : text) c = AsciiUpper(c);
    return text;
}

}  // namespace sc
