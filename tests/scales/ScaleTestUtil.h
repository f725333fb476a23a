#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "scales/BAL.h"
#include "scales/BALTexto.h"

namespace sc::test {

// Control bytes for building replies in tables.
inline const std::string kSOH(1, '\x01'), kSTX(1, '\x02'), kETX(1, '\x03'), kENQ(1, '\x05'), kTAB(1, '\t'),
    kLF(1, '\n'), kCR(1, '\r');

// Sets the machine's decimal separator for one test and puts the previous one back.
class ScopedSeparator {
public:
    explicit ScopedSeparator(char sep) : old_(scales::DecimalSeparator()) {
        scales::SetDecimalSeparator(sep);
    }
    ~ScopedSeparator() { scales::SetDecimalSeparator(old_); }

private:
    char old_;
};

// One reply and the weight or code it must give.
struct ReplyVector {
    const char* name;
    TBALModelo modelo;
    std::string reply;
    double expected;
    char separator = '.';
};

inline std::ostream& operator<<(std::ostream& os, const ReplyVector& v) {
    return os << v.name << " [" << scales::LogForm(v.reply) << "]";
}

inline std::string VectorName(const ::testing::TestParamInfo<ReplyVector>& info) {
    return info.param.name;
}

// Parses one vector on a fresh scale (a private scale as a terminal connection makes: no field window).
inline void ExpectVector(const ReplyVector& v) {
    ScopedSeparator sep(v.separator);
    TBAL bal;
    bal.SetModelo(v.modelo);
    const double got = bal.InterpretarRepostaPeso(v.reply);
    EXPECT_DOUBLE_EQ(got, v.expected) << v;
}

}  // namespace sc::test
