#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace sc {

// What counts as blank depends on where the text came from, so each trim names its idea of blank.
// Firebird pads CHAR columns with spaces only, a scale's field is padded with spaces, INI files
// indent with spaces and tabs, typed numbers and ids may carry line breaks, SQL follows C's isspace,
// and terminal and HTTP text treats every control byte as blank.

constexpr bool IsSpace(char c) {
    return c == ' ';
}
constexpr bool IsSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}
constexpr bool IsSpaceTabOrNewline(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
// As C's isspace in the "C" locale: space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool IsCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
// Bytes 0 to 32: the control bytes and the space.
constexpr bool IsControlOrSpace(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

template <class Blank>
constexpr std::string_view TrimLeft(std::string_view s, Blank blank) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    return s;
}

template <class Blank>
constexpr std::string_view TrimRight(std::string_view s, Blank blank) {
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

template <class Blank>
constexpr std::string_view Trim(std::string_view s, Blank blank) {
    return TrimRight(TrimLeft(s, blank), blank);
}

// A temporary string is trimmed into a string of its own, so the result never points into it.
template <std::same_as<std::string> Text, class Blank>
std::string Trim(Text&& s, Blank blank) {
    return std::string(Trim(std::string_view(s), blank));
}

template <std::same_as<std::string> Text, class Blank>
std::string TrimRight(Text&& s, Blank blank) {
    s.resize(TrimRight(std::string_view(s), blank).size());
    return std::move(s);
}

// The ideas of blank the folders share, one named trim each; a string of its own, so the result never
// points into the text it came from.
inline std::string TrimSpaceTabNewline(std::string_view s) {
    return std::string(Trim(s, IsSpaceTabOrNewline));
}
inline std::string TrimControlAndSpace(std::string_view s) {
    return std::string(Trim(s, IsControlOrSpace));
}

}  // namespace sc
