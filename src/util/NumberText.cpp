/*
 * Reads and writes doubles with std::from_chars and std::to_chars, which use the point whatever
 * the locale; ParseDecimal only rewrites typed text into the form ParseDouble accepts.
 */
#include "util/NumberText.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace sc {

std::optional<double> ParseDouble(std::string_view text) {
    // from_chars takes a leading "-" but not a "+".
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts "inf" and "nan", so isfinite rejects them; trailing bytes fail the end
    // check.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> ParseDecimal(std::string_view text, std::string_view marks, bool exponent) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // Rebuilt in the point form ParseDouble reads.
    std::string norm;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') norm.push_back('-');
        ++i;
    }
    int digits = 0;
    while (i < text.size() && isDigit(text[i])) norm.push_back(text[i++]), ++digits;
    // Only the first mark is read: "1,5" with marks "," becomes "1.5", while "1,5,0" leaves a byte
    // that fails the end check.
    if (i < text.size() && marks.find(text[i]) != std::string_view::npos) {
        norm.push_back('.');
        ++i;
        while (i < text.size() && isDigit(text[i])) norm.push_back(text[i++]), ++digits;
    }
    // Digits before and after the mark count together, so ".5" passes but "." and "-" do not.
    if (digits == 0) return std::nullopt;
    if (exponent && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        norm.push_back('e');
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) norm.push_back(text[i++]);
        int exponentDigits = 0;
        while (i < text.size() && isDigit(text[i])) norm.push_back(text[i++]), ++exponentDigits;
        // "1e" is refused; with exponent off, the "e" is simply left over and fails the end check.
        if (exponentDigits == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    return ParseDouble(norm);
}

std::string FormatGeneral(double value, int significant) {
    char buf[512];
    const auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, significant);
    // An empty string means the buffer was too small.
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

std::string FormatFixed(double value, int decimals) {
    // Room for the 309 integer digits of the largest double and the decimals asked for.
    std::string buf(340 + static_cast<std::size_t>(decimals < 0 ? 0 : decimals), '\0');
    const auto [end, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return {};
    buf.resize(static_cast<std::size_t>(end - buf.data()));
    return buf;
}

}  // namespace sc
