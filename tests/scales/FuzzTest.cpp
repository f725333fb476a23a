#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>

#include "ScaleTestUtil.h"
#include "scales/BALModelos.h"

namespace sc::test {
namespace {

// Frames shaped like the real ones, so that mutations reach deep into each parse.
std::vector<std::string> Seeds() {
    return {
        kSTX + "q001234801234567890" + "12" + kCR + "K",
        kSTX + "02xyz002500" + std::string(49, '0') + kETX,
        "HDR\r\n" + kSTX + "0r00000500000000",
        "P`001.50\r`001.50\r",
        "X" + kSTX + "Y 01234",
        kSTX + "0x0001234000100" + kETX,
        kSTX + "S+ 001.234" + kCR,
        "PESO: 1.234kg",
        "x  PESO N0 -1.234kg",
        "PESO L: 1.234kg",
        "L: 1.000 kg L T: 0.200 kg T B: 1.200 kg B 00",
        "A\t 001234567890 kg\rB",
        "DF@12345",
        "S   ------",
        kSTX + "ABCDEFGHIJKLM    1.234" + kETX,
        "+001.234" + kETX,
        "\xb0\xb1\xb2"
        ".\xb5"
        "E",
        "X432.100Y",
        "XE001.234C\rZ",
        "AB0012348xxxxxxxxxxxx",
        "junk" + kSOH + " 2.5E" + kSTX + "tail",
        kSTX + "A001234" + kCR,
        "HDR\n0" + std::string(17, 'x') + "001.234",
        "ST,kg,  -999999",
        "OL,GS,-0001.234kg",
        "ST,GS, 0001.234kg",
    };
}

// Bytes that the parses look for, over-represented in random replies.
const std::string kInteresting =
    std::string("\x01\x02\x03\x05\t\n\r `+-:.,0123456789EIONSDFGkgLTB@") + "\xb0\xb9\xff";

void ExpectSafe(TBAL& bal, const std::string& reply) {
    double w = 0;
    ASSERT_NO_THROW(w = bal.BAL().InterpretarRepostaPeso(reply)) << scales::LogForm(reply);
    ASSERT_TRUE(std::isfinite(w)) << bal.ModeloStr() << " [" << scales::LogForm(reply) << "]";
}

// Truncated, mutated and random replies to every model: the parse never throws, never reads outside
// the reply (the sanitizer build checks that) and always gives a finite number.
TEST(Fuzz, EveryModelSurvivesTruncatedMutatedAndRandomReplies) {
    std::mt19937 rng(20240611);
    const auto seeds = Seeds();
    auto byte = [&] {
        return (rng() % 2) ? kInteresting[rng() % kInteresting.size()] : static_cast<char>(rng() % 256);
    };
    for (const char sep : {'.', ','}) {
        ScopedSeparator s(sep);
        for (int m = -1; m <= kTBALModeloCount; ++m) {
            TBAL bal;
            bal.SetModelo(static_cast<TBALModelo>(m));
            for (const auto& seed : seeds) {
                for (size_t len = 0; len <= seed.size(); ++len) {
                    ExpectSafe(bal, seed.substr(0, len));
                    ExpectSafe(bal, seed.substr(len));
                }
                for (int i = 0; i < 40; ++i) {
                    std::string r = seed;
                    for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n && !r.empty(); ++k)
                        r[rng() % r.size()] = byte();
                    ExpectSafe(bal, r);
                }
            }
            for (int i = 0; i < 300; ++i) {
                std::string r(rng() % 90, '\0');
                for (char& c : r) c = byte();
                ExpectSafe(bal, r);
            }
        }
    }
}

// The field window is the one position a user sets: extreme values must stay inside the reply too.
TEST(Fuzz, FieldWindowAtExtremes) {
    const int values[] = {INT_MIN, -5, -1, 0, 1, 3, 19, 1000, INT_MAX};
    for (const auto modelo : {TBALModelo::balGenerica, TBALModelo::balLibratek, TBALModelo::balMarte}) {
        TBAL bal;
        bal.SetModelo(modelo);
        for (int ini : values)
            for (int fim : values) {
                bal.SetPosIni(ini);
                bal.SetPosFim(fim);
                ExpectSafe(bal, "12345678");
                ExpectSafe(bal, "");
            }
    }
}

}  // namespace
}  // namespace sc::test
