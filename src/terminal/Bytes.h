#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sc {

// Raw bytes as they cross a terminal's wire or a terminal's serial port. Kept in std::string so they
// travel through the queue, the logs and the events without conversions; never treated as UTF-8.
using Bytes = std::string;

namespace wire {

// The one error of a wire parse that needed bytes the input does not hold.
class MalformedInput : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a byte string front to back. Every read checks the bytes left first, so a parse cannot run
// past the end of its input: it either gets its bytes or raises MalformedInput.
class ByteReader {
public:
    explicit ByteReader(std::string_view data) : data_(data) {}

    std::size_t Remaining() const { return data_.size() - pos_; }
    bool AtEnd() const { return pos_ == data_.size(); }

    std::uint8_t U8() { return static_cast<std::uint8_t>(Take(1)[0]); }

    std::uint16_t U16LE() {
        const auto b = Take(2);
        return static_cast<std::uint16_t>(Byte(b, 0) | (Byte(b, 1) << 8));
    }

    std::uint32_t U32LE() {
        const auto b = Take(4);
        return Byte(b, 0) | (Byte(b, 1) << 8) | (Byte(b, 2) << 16) | (Byte(b, 3) << 24);
    }

    // Exactly n bytes, or MalformedInput.
    std::string_view Take(std::size_t n) {
        if (n > Remaining())
            throw MalformedInput("faltam " + std::to_string(n - Remaining()) + " bytes na posição " +
                                 std::to_string(pos_));
        const auto out = data_.substr(pos_, n);
        pos_ += n;
        return out;
    }

    // Up to n bytes: fewer when the input ends first.
    std::string_view TakeUpTo(std::size_t n) { return Take(n < Remaining() ? n : Remaining()); }

private:
    static std::uint32_t Byte(std::string_view b, std::size_t i) { return static_cast<std::uint8_t>(b[i]); }

    std::string_view data_;
    std::size_t pos_ = 0;
};

// Little-endian integers in their two's-complement bytes, least significant first.
inline void PutU16LE(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

inline void PutU32LE(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline char LowByte(long long v) {
    return static_cast<char>(static_cast<std::uint8_t>(v & 0xFF));
}

}  // namespace wire
}  // namespace sc
