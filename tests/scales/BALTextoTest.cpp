/*
 * Checks the text and number helpers used to parse scale replies. Texto counts positions from 1,
 * answers -1 or an empty string outside the text, and searches return 0 for "not found".
 * ReadDecimal, ReadWhole and StandardConversion depend on the decimal separator that
 * ScopedSeparator sets for each case. LogForm and WeightText build the printable forms used in
 * logs and displays.
 */
#include <gtest/gtest.h>

#include <limits>

#include "ScaleTestUtil.h"
#include "scales/BALTexto.h"

namespace sc::test {
namespace {

using namespace scales;

// Start positions below 1 begin at the first character without shortening the count, so (-5, 2)
// still gives "ab". Extreme int values must not overflow the start or end arithmetic. A start past
// the end, or a count of zero or less, gives an empty string.
TEST(Texto, CopyNeverLeavesTheText) {
    const Texto t("abcdef");
    struct Case {
        int p, n;
        const char* want;
    } cases[] = {
        {1, 3, "abc"},
        {0, 3, "abc"},
        {-5, 2, "ab"},
        {4, 10, "def"},
        {6, 1, "f"},
        {7, 1, ""},
        {100, 5, ""},
        {2, -1, ""},
        {2, 0, ""},
        {std::numeric_limits<int>::min(), 2, "ab"},
        {3, std::numeric_limits<int>::max(), "cdef"},
    };
    for (const auto& c : cases) EXPECT_EQ(t.Copy(c.p, c.n), c.want) << c.p << "," << c.n;
    EXPECT_EQ(Texto("").Copy(1, 1), "");
}

// Bytes read as unsigned, so 0xff comes back as 255 and cannot be confused with the -1 that marks
// a position outside "a\x03" (length 2).
TEST(Texto, AtOutsideIsNoCharacter) {
    const Texto t("a\x03");
    EXPECT_EQ(t.At(0), -1);
    EXPECT_EQ(t.At(3), -1);
    EXPECT_TRUE(t.Is(2, ETX));
    EXPECT_FALSE(t.Is(60, ETX));
    EXPECT_EQ(Texto("\xff").At(1), 255);
}

// In "xKg kg KG" the case-sensitive "kg" first appears at 5, while the case-insensitive search
// already matches "Kg" at 2. Searching from 6 finds nothing and gives 0. A negative start searches
// from the beginning.
TEST(Texto, SearchesFirstLastAndCaseInsensitive) {
    const Texto t("xKg kg KG");
    EXPECT_EQ(t.Pos("kg"), 5);
    EXPECT_EQ(t.Pos("kg", 6), 0);
    EXPECT_EQ(t.LastPos("K"), 8);
    EXPECT_EQ(t.PosCI("kg"), 2);
    EXPECT_EQ(t.LastPosCI("kg"), 8);
    EXPECT_EQ(t.Pos(""), 0);
    EXPECT_EQ(t.Pos("longer than the text itself"), 0);
    EXPECT_EQ(t.Pos("g", -3), 3);
}

// Only the ends are trimmed, so an ETX between other characters stays.
TEST(Texto, TrimDropsBlanksAndControlBytesOnly) {
    EXPECT_EQ(TrimControlAndSpace("\x02  1.5 \x03\r\n"), "1.5");
    EXPECT_EQ(TrimControlAndSpace("\x02 a\x03b \r"), "a\x03b");
    EXPECT_EQ(TrimControlAndSpace("\x01\x1f "), "");
    EXPECT_EQ(TrimControlAndSpace("\xb0x\xb0"), "\xb0x\xb0");  // bytes above 127 are not control bytes
}

// CR LF, a lone CR and a lone LF each end a line. A terminator at the very end adds no empty line,
// but one at the start gives an empty first line.
TEST(Texto, LinesEndAtCrLfOrCrLf) {
    EXPECT_EQ(Lines("a\r\nb\rc\nd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(Lines("a\r\n"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(Lines("\r\nb"), (std::vector<std::string>{"", "b"}));
    EXPECT_EQ(Lines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(Lines("").empty());
}

// A decimal is read only with the current separator. Spaces are allowed around the number but not
// inside it, and an STX makes the text unreadable. ReadWhole refuses fractions and exponents, and
// refuses the 20-digit value because it does not fit in int64, even though ReadDecimal gives 1e20.
// An exponent that overflows, such as 1e999, is refused.
TEST(Numbers, DecimalAndWholeReadingFollowTheSeparator) {
    struct Case {
        char sep;
        const char* text;
        std::optional<double> decimal;
        std::optional<std::int64_t> whole;
    } cases[] = {
        {'.', "1.5", 1.5, std::nullopt},
        {'.', " 1.5 ", 1.5, std::nullopt},
        {'.', "-0.250", -0.25, std::nullopt},
        {'.', "+2", 2, 2},
        {'.', "001234", 1234, 1234},
        {'.', "1,5", std::nullopt, std::nullopt},
        {',', "1,5", 1.5, std::nullopt},
        {',', "1.5", std::nullopt, std::nullopt},
        {'.', "1.", 1, std::nullopt},
        {'.', ".5", 0.5, std::nullopt},
        {'.', "1e3", 1000, std::nullopt},
        {'.', "1e", std::nullopt, std::nullopt},
        {'.', "1e999", std::nullopt, std::nullopt},
        {'.', "1.2.3", std::nullopt, std::nullopt},
        {'.', "", std::nullopt, std::nullopt},
        {'.', "-", std::nullopt, std::nullopt},
        {'.', ".", std::nullopt, std::nullopt},
        {'.', "1 2", std::nullopt, std::nullopt},
        {'.',
         "\x02"
         "1",
         std::nullopt, std::nullopt},
        {'.', "99999999999999999999", 1e20, std::nullopt},
        {'.', "-0", 0, 0},
    };
    for (const auto& c : cases) {
        ScopedSeparator s(c.sep);
        EXPECT_EQ(ReadDecimal(c.text), c.decimal) << c.sep << " [" << c.text << "]";
        EXPECT_EQ(ReadWhole(c.text), c.whole) << c.sep << " [" << c.text << "]";
    }
    // Negative zero must come back as plain zero.
    EXPECT_FALSE(std::signbit(*ReadDecimal("-0.000")));
}

TEST(Numbers, StandardConversion) {
    struct Case {
        char sep;
        const char* field;
        double divisor, fail;
        unsigned letters;
        double want;
    } cases[] = {
        {'.', "12345", 1000, 0, kLettersINS, 12.345}, {',', "12345", 1000, 0, kLettersINS, 12.345},
        {'.', "1,5", 1000, 0, kLettersINS, 1.5},      {',', "1.5", 1000, 0, kLettersINS, 1.5},
        {'.', "-500", 1000, 0, kLettersINS, -0.5},    {'.', "123", 100, 0, kLettersINS, 1.23},
        {'.', "I", 1000, 0, kLettersINS, -1},         {'.', " N ", 1000, 0, kLettersINS, -2},
        {'.', "S", 1000, 0, kLettersINS, -10},        {'.', "Sx", 1000, -9, kLettersINS, -10},
        {'.', "X", 1000, -9, kLettersINS, -9},        {'.', "", 1000, -9, kLettersINS, -9},
        {'.', "i", 1000, 0, kLettersINS, 0},          {'.', "S", 1000, 0, kLetterI | kLetterN, 0},
        {'.', "1.2.3", 1000, 0, kLettersINS, 0},      {'.', "I1", 1000, 0, kLettersINS, -1},
    };
    for (const auto& c : cases) {
        ScopedSeparator s(c.sep);
        EXPECT_DOUBLE_EQ(StandardConversion(c.field, c.divisor, c.fail, c.letters), c.want)
            << c.sep << " [" << c.field << "]";
    }
}

TEST(TextForms, LogFormNamesControlBytes) {
    // The explicit length of 17 keeps the leading NUL, which would otherwise end the literal.
    // Named control bytes appear by name, and unnamed ones, such as 4, appear as decimal.
    EXPECT_EQ(LogForm(std::string("\x00\x01\x02\x03\x04\x05\x06\x08\t\n\x0c\r\x11\x15\x1b\x1c\x1d", 17)),
              "[NUL][SOH][STX][ETX][4][ENQ][ACK][BS][TAB][LF][FF][CR][WAK][NAK][ESC][FS][GS]");
    // DEL and bytes above 127 appear as their decimal value in brackets.
    EXPECT_EQ(LogForm(" ~\x7f\xe3"), " ~[127][227]");
    EXPECT_EQ(LogForm(""), "");
}

// The shortest form is used, so whole numbers get no decimal part.
TEST(TextForms, WeightTextIsShortestWithTheSeparator) {
    ScopedSeparator s(',');
    EXPECT_EQ(WeightText(1.234), "1,234");
    EXPECT_EQ(WeightText(-10), "-10");
    EXPECT_EQ(WeightText(0), "0");
}

}  // namespace
}  // namespace sc::test
