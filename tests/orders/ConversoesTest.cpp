/*
 * Unit tests for the conversion helpers: Currency's rounding to four decimals, strict integer
 * parsing by InteiroDe, complement id lists by ListaDeIds, and the messages Dividir and NumeroDe
 * raise as ErroConversao.
 */
#include <gtest/gtest.h>

#include <string>

#include "orders/Conversoes.h"
#include "orders/Currency.h"

namespace sc::orders {
namespace {

// The rate handed to the spread: four decimals, halves to even.
TEST(Currency, RoundsToFourDecimalsHalvesToEven) {
    struct Case {
        double rate;
        std::int64_t expected;
    };
    // Values are in ten-thousandths. 0.00025 is 2.5 and rounds to the even 2; 0.00035 is 3.5 and
    // rounds to 4; 0.00045 is 4.5 and stays at 4. 1.23465 gives 12346.5, which becomes 12346. 0.1
    // + 0.2 still gives 3000 despite its binary error.
    const Case cases[] = {
        {10, 100000},      {12.5, 125000}, {0.00005, 0},       {0.00025, 2},
        {0.00035, 4},      {0.00045, 4},   {1.23455, 12346},   {1.23465, 12346},
        {0.1 + 0.2, 3000}, {-0.00025, -2}, {33.33333, 333333},
    };
    for (const auto& c : cases) EXPECT_EQ(Currency::FromDouble(c.rate).dezMilesimos, c.expected) << c.rate;
    EXPECT_DOUBLE_EQ(Currency{125000}.ToDouble(), 12.5);
}

TEST(Conversoes, WholeNumbersFromText) {
    EXPECT_EQ(InteiroDe("42"), 42);
    EXPECT_EQ(InteiroDe(" -1 "), -1);
    EXPECT_EQ(InteiroDe("+7"), 7);
    // Besides malformed text, a value beyond 64 bits is refused with the same message.
    for (const std::string bad : {"", "abc", "1.5", "1 2", "12a", "--1", "99999999999999999999"}) {
        try {
            InteiroDe(bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const ErroConversao& e) {
            EXPECT_EQ(e.what(), "'" + bad + "' is not a valid integer value");
        }
    }
    EXPECT_TRUE(IdOuNulo("  ").IsNull());
    EXPECT_EQ(IdOuNulo("5").AsInt(), 5);
}

TEST(Conversoes, ComplementListsAreIdsOrRefused) {
    EXPECT_EQ(ListaDeIds("3"), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(ListaDeIds("3,7, 12 "), (std::vector<std::int64_t>{3, 7, 12}));
    // "2147483648" is refused, so list ids must fit in 32 bits even though they are returned as
    // 64-bit values. Blank, empty and trailing entries fail too.
    for (const std::string bad :
         {"1;2", "1,,2", "1,", ",1", "1 or 1=1", "1) or (1=1", "a,b", "1.5", "2147483648", "1,2 3", " "}) {
        try {
            ListaDeIds(bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const ErroConversao& e) {
            EXPECT_EQ(e.what(), "Lista de complementos inválida: '" + bad + "'");
        }
    }
}

TEST(Conversoes, DivisionAndEmptyNumbersGiveThePlatformMessages) {
    EXPECT_DOUBLE_EQ(Dividir(10, 4), 2.5);
    auto message = [](auto&& f) {
        try {
            f();
        } catch (const ErroConversao& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    // A nonzero value over zero and zero over zero raise different messages.
    EXPECT_EQ(message([] { Dividir(10, 0); }), "Floating point division by zero");
    EXPECT_EQ(message([] { Dividir(0, 0); }), "Invalid floating point operation");
    // A null value is not read as 0; NumeroDe raises instead.
    EXPECT_EQ(message([] { NumeroDe(db::Value()); }),
              "Could not convert variant of type (Null) into type (Double)");
    EXPECT_DOUBLE_EQ(NumeroDe(db::Value(2.5)), 2.5);
    EXPECT_EQ(TextoDe(db::Value("S  ")), "S");
}

}  // namespace
}  // namespace sc::orders
