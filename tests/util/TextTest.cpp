/*
 * Checks the Trim helpers against each predicate of blankness, and the case helpers that touch
 * ASCII letters only. The first test runs one padded string through every predicate with Trim and
 * TrimRight, pairing each case with the expected row at the same index. The second uses single
 * bytes to show exactly where the predicates differ. The third checks that trimming a temporary
 * yields text of its own, and the last checks ToUpperAscii and EqualsNoCase.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "util/AsciiText.h"
#include "util/Trim.h"

namespace sc {
namespace {

using namespace std::string_literals;

// One padded text through every idea of blank: each keeps exactly the bytes its source may pad with.
TEST(TrimTest, EachIdeaOfBlankStripsOnlyItsOwnBytes) {
    // The padding starts with 0x01 and ends with 0x1f. These are control bytes that only the
    // control-or-space predicate accepts, so every other predicate stops at the first byte and
    // returns the text unchanged.
    const std::string padded = "\x01\t\r\n \v\fA b\f\v \n\r\t\x1f"s;
    const struct {
        const char* idea;
        std::string_view both;
        std::string_view right;
    } cases[] = {
        {"space", Trim(" \t A b\t  ", IsSpace), TrimRight(" \t A b\t  ", IsSpace)},
        {"space or tab", Trim(padded, IsSpaceOrTab), TrimRight(padded, IsSpaceOrTab)},
        {"space, tab or newline", Trim(padded, IsSpaceTabOrNewline), TrimRight(padded, IsSpaceTabOrNewline)},
        {"C isspace", Trim(padded, IsCSpace), TrimRight(padded, IsCSpace)},
        {"control or space", Trim(padded, IsControlOrSpace), TrimRight(padded, IsControlOrSpace)},
    };
    // Rows here match the cases array by index, so both arrays must keep the same order and
    // length.
    const struct {
        std::string_view both, right;
    } expected[] = {
        {"\t A b\t", " \t A b\t"},
        {"\x01\t\r\n \v\fA b\f\v \n\r\t\x1f", "\x01\t\r\n \v\fA b\f\v \n\r\t\x1f"},
        {"\x01\t\r\n \v\fA b\f\v \n\r\t\x1f", "\x01\t\r\n \v\fA b\f\v \n\r\t\x1f"},
        {"\x01\t\r\n \v\fA b\f\v \n\r\t\x1f", "\x01\t\r\n \v\fA b\f\v \n\r\t\x1f"},
        {"A b", "\x01\t\r\n \v\fA b"},
    };
    // std::size(cases) drives the loop, so a case added without its expected row would read past
    // the end of expected.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].both, expected[i].both) << cases[i].idea;
        EXPECT_EQ(cases[i].right, expected[i].right) << cases[i].idea;
    }
}

// A one-byte text trims to empty exactly when the predicate accepts that byte, so each row reads
// as a membership table. For example, \v counts as C isspace but not as space, tab or newline, and
// NUL counts only as control. DEL (0x7f) and 0xa0 are accepted by none.
TEST(TrimTest, TheIdeasDifferOnTheBytesBetweenThem) {
    const struct {
        std::string_view text;
        bool space, spaceOrTab, spaceTabOrNewline, cSpace, controlOrSpace;
    } cases[] = {
        {" ", true, true, true, true, true},
        {"\t", false, true, true, true, true},
        {"\r", false, false, true, true, true},
        {"\n", false, false, true, true, true},
        {"\v", false, false, false, true, true},
        {"\f", false, false, false, true, true},
        {"\x01", false, false, false, false, true},
        {"\x1f", false, false, false, false, true},
        {std::string_view("\0", 1), false, false, false, false, true},
        {"\x7f", false, false, false, false, false},
        {"\xa0", false, false, false, false, false},  // a no-break space in Latin-1 is text
        {"a", false, false, false, false, false},
    };
    for (const auto& c : cases) {
        // The cast to unsigned char makes bytes above 0x7f print as 127 to 255 instead of negative
        // numbers.
        const std::string shown = "byte " + std::to_string(static_cast<unsigned char>(c.text[0]));
        EXPECT_EQ(Trim(c.text, IsSpace).empty(), c.space) << shown;
        EXPECT_EQ(Trim(c.text, IsSpaceOrTab).empty(), c.spaceOrTab) << shown;
        EXPECT_EQ(Trim(c.text, IsSpaceTabOrNewline).empty(), c.spaceTabOrNewline) << shown;
        EXPECT_EQ(Trim(c.text, IsCSpace).empty(), c.cSpace) << shown;
        EXPECT_EQ(Trim(c.text, IsControlOrSpace).empty(), c.controlOrSpace) << shown;
    }
}

// Each result outlives the temporary it was trimmed from, so here Trim and TrimRight must return
// text that owns its bytes. An all-blank temporary gives an empty string.
TEST(TrimTest, ATemporaryIsTrimmedIntoAStringOfItsOwn) {
    const std::string both = Trim(std::string("  CHAR  "), IsSpace);
    const std::string right = TrimRight(std::string("  CHAR  "), IsSpace);
    EXPECT_EQ(both, "CHAR");
    EXPECT_EQ(right, "  CHAR");
    EXPECT_EQ(Trim(std::string("   "), IsSpace), "");
}

// Only a to z change: accented letters in UTF-8 and Latin-1 bytes stay as they are. EqualsNoCase
// folds only ASCII letters, so "ação" and "AÇÃO" differ. Texts of different lengths never match,
// and '[' and '{' do not match.
TEST(AsciiTextTest, OnlyAsciiLettersChangeCase) {
    const struct {
        std::string_view text, upper;
    } cases[] = {
        {"abc xyz", "ABC XYZ"},
        {"AbC-09_[]{}@`", "ABC-09_[]{}@`"},
        {"ação", "AçãO"},          // the UTF-8 bytes of accented letters are kept
        {"\xe7\xe3", "\xe7\xe3"},  // so are Latin-1 bytes, whatever the C library's locale
    };
    // Each row also checks that EqualsNoCase treats the text and ToUpperAscii's result as equal.
    for (const auto& c : cases) {
        EXPECT_EQ(ToUpperAscii(std::string(c.text)), c.upper) << c.text;
        EXPECT_TRUE(EqualsNoCase(c.text, c.upper)) << c.text;
    }
    EXPECT_FALSE(EqualsNoCase("ação", "AÇÃO"));
    EXPECT_FALSE(EqualsNoCase("abc", "abcd"));
    EXPECT_FALSE(EqualsNoCase("[", "{"));  // '[' and '{' are 32 apart but are not letters
}

}  // namespace
}  // namespace sc
