#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "scales/BAL.h"
#include "scales/BALTexto.h"

// The first input byte picks the model of the family and the decimal separator; the rest is the reply.
// Each model keeps one scale for the whole run, so learned state (divisors) is fuzzed too.
inline int FuzzFamily(const std::vector<sc::TBALModelo>& family, const uint8_t* data, size_t size,
                      bool window = false) {
    static std::vector<std::unique_ptr<sc::TBAL>> scales;
    if (scales.empty())
        for (auto m : family) {
            scales.push_back(std::make_unique<sc::TBAL>());
            scales.back()->SetModelo(m);
        }
    if (size == 0) return 0;
    sc::TBAL& bal = *scales[data[0] % family.size()];
    sc::scales::SetDecimalSeparator((data[0] & 0x80) ? ',' : '.');
    std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    if (window && reply.size() >= 2) {
        // Two more bytes set the field window, negative values included.
        bal.SetPosIni(static_cast<int8_t>(reply[0]));
        bal.SetPosFim(static_cast<int8_t>(reply[1]));
        reply.erase(0, 2);
    }
    const double w = bal.BAL().InterpretarRepostaPeso(reply);
    if (!std::isfinite(w)) std::abort();
    return 0;
}
