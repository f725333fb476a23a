#include "util/ControlBytesText.h"

#include <array>
#include <charconv>
#include <cstdint>

#include "util/Trim.h"

namespace sc {
namespace {

// "#" followed by a whole decimal integer (optional sign) that fits 32 bits; nothing else around it.
bool ParseHashNumber(std::string_view piece, std::int32_t& value) {
    if (piece.size() < 2 || piece[0] != '#') return false;
    auto digits = piece.substr(1);
    if (digits[0] == '+') digits.remove_prefix(1);
    if (digits.empty()) return false;
    const auto* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    return ec == std::errc() && ptr == end;
}

void AppendPiece(std::string& out, std::string_view piece) {
    std::int32_t value = 0;
    if (ParseHashNumber(piece, value))
        out.push_back(static_cast<char>(static_cast<std::uint8_t>(value & 0xFF)));  // the low 8 bits
    else
        out.append(piece);
}

constexpr std::array<const char*, 32> kControlNames = {
    "[NUL]", "[SOH]", "[STX]", "[ETX]", nullptr, "[ENQ]", "[ACK]", nullptr, "[BS]",  "[TAB]", "[LF]",
    nullptr, "[FF]",  "[CR]",  nullptr, nullptr, nullptr, "[WAK]", nullptr, nullptr, nullptr, "[NAK]",
    nullptr, nullptr, nullptr, nullptr, nullptr, "[ESC]", "[FS]",  "[GS]",  nullptr, nullptr,
};

}  // namespace

std::string SettingsFormToBytes(std::string_view text) {
    if (const auto label = text.find(" | "); label != std::string_view::npos) text = text.substr(0, label);
    text = Trim(text, IsControlOrSpace);

    // A comma only ends a piece that has begun: one that opens the text or follows a separating comma
    // starts the next piece, so "#13,,#10" is CR and then the characters ",#10".
    std::string out;
    std::string piece;
    for (const char c : text) {
        if (c == ',' && !piece.empty()) {
            AppendPiece(out, piece);
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    if (!piece.empty()) AppendPiece(out, piece);
    return out;
}

std::string BytesToSettingsForm(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        if (!out.empty()) out.push_back(',');
        out.push_back('#');
        out += std::to_string(static_cast<unsigned char>(c));
    }
    return out;
}

std::string BytesToLogForm(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 32 && b <= 126)
            out.push_back(c);
        else if (b < kControlNames.size() && kControlNames[b] != nullptr)
            out += kControlNames[b];
        else
            out += "[" + std::to_string(b) + "]";
    }
    return out;
}

}  // namespace sc
