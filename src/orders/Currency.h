#pragma once

#include <cmath>
#include <cstdint>

namespace sc {

// Money and rates in fixed point with four decimals, kept as ten-thousandths so that a rate handed
// to the database is exactly the one computed.
struct Currency {
    std::int64_t dezMilesimos = 0;

    // Rounds to the nearest ten-thousandth, halves to even.
    static Currency FromDouble(double value) {
        return Currency{static_cast<std::int64_t>(std::nearbyint(value * 10000.0))};
    }
    double ToDouble() const { return static_cast<double>(dezMilesimos) / 10000.0; }

    auto operator<=>(const Currency&) const = default;
};

}  // namespace sc
