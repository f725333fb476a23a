#pragma once

#include <algorithm>
#include <string>

namespace sc::mter {

// The decimal value without zeros in front.
inline std::string Simples(long long v) {
    return std::to_string(v);
}

// The decimal value zero-filled on the left to two characters; longer texts keep their first two
// (123 gives "12").
inline std::string DoisDigitos(long long v) {
    std::string s = std::to_string(v);
    if (s.size() < 2) s.insert(0, 2 - s.size(), '0');
    return s.substr(0, 2);
}

inline long long Limitar(long long v, long long menor, long long maior) {
    return std::clamp(v, menor, maior);
}

}  // namespace sc::mter
