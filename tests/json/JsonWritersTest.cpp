/*
 * Checks the JSON writers against fixed expected strings. EncodeValue turns one typed database
 * value into JSON text, RowWriter collects rows into an array of objects keyed by column label,
 * and JsonObject and Retorno build compact name/value objects with a smaller escape set. Table
 * cases run through parameterized suites, each named after its case. One test changes the process
 * locales to show that numbers keep a point, then restores them.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <locale>

#include "json/ObjectWriter.h"
#include "json/RowEncoder.h"
#include "json/Text.h"

namespace sc::json {
namespace {

using db::ColumnKind;
using db::Value;

// One EncodeValue case: name becomes the generated test name, so it must be unique and use only
// identifier characters; expected is the exact JSON text, quotes included.
struct FieldCase {
    const char* name;
    ColumnKind kind;
    Value value;
    std::string expected;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.name;
}

class FieldEncoding : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldEncoding, WritesTheValueByItsKind) {
    const auto& c = GetParam();
    EXPECT_EQ(EncodeValue(c.kind, c.value), c.expected);
}

// Dates and times go out as quoted seconds counted from 1899-12-30, so EpochDay gives 0 and
// 2021-08-25 12:30:15 is 3839011200 + 45015 = 3839056215. The last time field rounds half to even
// at 5000: second 2 stays 2, second 3 becomes 4, and 5001 rounds up. Floats keep 15 significant
// digits, so 0.1+0.2 prints 0.3, and they switch to an E exponent at 1E15 and at 1E-6.
const FieldCase kFields[] = {
    {"NullOfAnyKind", ColumnKind::Text, Value(), "null"},
    {"NullInteger", ColumnKind::Integer, Value(), "null"},
    {"Integer", ColumnKind::Integer, Value(7), "7"},
    {"NegativeBigint", ColumnKind::Integer, Value(-9007199254740993LL), "-9007199254740993"},
    {"DecimalHalf", ColumnKind::Decimal, Value(12.5), "12.5"},
    {"WholeDecimalHasNoPoint", ColumnKind::Decimal, Value(10.0), "10"},
    {"FloatFifteenDigits", ColumnKind::Float, Value(0.1 + 0.2), "0.3"},
    {"FloatNegative", ColumnKind::Float, Value(-3.25), "-3.25"},
    {"Zero", ColumnKind::Float, Value(0.0), "0"},
    {"Large", ColumnKind::Float, Value(1.5e20), "1.5E20"},
    {"LargestPlain", ColumnKind::Float, Value(999999999999999.0), "999999999999999"},
    {"FirstScientific", ColumnKind::Float, Value(1e15), "1E15"},
    {"Small", ColumnKind::Float, Value(1e-6), "1E-6"},
    {"SmallestPlain", ColumnKind::Float, Value(0.0001), "0.0001"},
    {"SmallFraction", ColumnKind::Float, Value(0.00012345), "0.00012345"},
    {"RoundedToFifteen", ColumnKind::Float, Value(2.0 / 3.0), "0.666666666666667"},
    {"BooleanTrue", ColumnKind::Boolean, Value(true), "true"},
    {"BooleanFalse", ColumnKind::Boolean, Value(false), "false"},
    {"DateMidnight", ColumnKind::Date, Value(db::Date{2021, 8, 25}), "\"3839011200\""},
    {"Timestamp", ColumnKind::Timestamp, Value(db::Timestamp{{2021, 8, 25}, {12, 30, 15, 0}}),
     "\"3839056215\""},
    {"TimeNoon", ColumnKind::Time, Value(db::Time{12, 0, 0, 0}), "\"43200\""},
    {"HalfSecondToEvenDown", ColumnKind::Timestamp, Value(db::Timestamp{{2021, 8, 25}, {0, 0, 2, 5000}}),
     "\"3839011202\""},
    {"HalfSecondToEvenUp", ColumnKind::Timestamp, Value(db::Timestamp{{2021, 8, 25}, {0, 0, 3, 5000}}),
     "\"3839011204\""},
    {"AboveHalfRoundsUp", ColumnKind::Timestamp, Value(db::Timestamp{{2021, 8, 25}, {0, 0, 2, 5001}}),
     "\"3839011203\""},
    {"EpochDay", ColumnKind::Date, Value(db::Date{1899, 12, 30}), "\"0\""},
    {"LeapDay", ColumnKind::Date, Value(db::Date{2000, 2, 29}), "\"3160944000\""},
    {"TextAccentAndAmpersand", ColumnKind::Text, Value("São Paulo & Cia"), "\"S\\u00E3o Paulo \\u0026 Cia\""},
    {"TextSolidusAndTags", ColumnKind::Text, Value("São Paulo/SP <b>"),
     "\"S\\u00E3o Paulo/SP \\u003Cb\\u003E\""},
    {"TextClosingTag", ColumnKind::Text, Value("</b>"), "\"\\u003C\\/b\\u003E\""},
    {"TextControls", ColumnKind::Text, Value("a\tb\nc\rd\be\ff"), "\"a\\tb\\nc\\rd\\be\\ff\""},
    {"TextQuoteBackslash", ColumnKind::Text, Value("x\"y\\z"), "\"x\\\"y\\\\z\""},
    {"TextKeptPunctuation", ColumnKind::Text, Value("!$'()*-.@_ "), "\"!$'()*-.@_ \""},
    {"TextEscapedPunctuation", ColumnKind::Text, Value("#%+,:;=?[]^`{|}~"),
     "\"\\u0023\\u0025\\u002B\\u002C\\u003A\\u003B\\u003D\\u003F\\u005B\\u005D\\u005E\\u0060\\u007B\\u007C\\u"
     "007D"
     "\\u007E\""},
    {"TextOtherControlAndDel", ColumnKind::Text, Value(std::string("\x01\x7f", 2)), "\"\\u0001\\u007F\""},
    {"TextBeyondBmp", ColumnKind::Text, Value("\xF0\x9F\x8D\x95"), "\"\\uD83C\\uDF55\""},
    {"TextEuroSign", ColumnKind::Text, Value("€"), "\"\\u20AC\""},
    {"TextEmpty", ColumnKind::Text, Value(""), "\"\""},
    {"BlobLineFeed", ColumnKind::TextBlob, Value("a\nb"), "\"a\\\\nb\""},
    {"BlobQuoteSolidusBackslash", ColumnKind::TextBlob, Value("\"/\\"), "\"\\\\\\\"\\\\/\\\\\\\\\""},
    {"BlobAccent", ColumnKind::TextBlob, Value("é"), "\"\\u00E9\""},
    {"BinaryOneByte", ColumnKind::Binary, Value(db::Bytes{"M"}), "\"TQ==\""},
    {"BinaryTwoBytes", ColumnKind::Binary, Value(db::Bytes{"Ma"}), "\"TWE=\""},
    {"BinaryThreeBytes", ColumnKind::Binary, Value(db::Bytes{"Man"}), "\"TWFu\""},
    {"BinaryHighBytes", ColumnKind::Binary, Value(db::Bytes{std::string("\xFF\xD8\xFF\xE0", 4)}),
     "\"/9j/4A==\""},
    {"BinaryEmpty", ColumnKind::Binary, Value(db::Bytes{""}), "\"\""},
    {"OtherUnescaped", ColumnKind::Other, Value("a\"b<é"), "\"a\"b<é\""},
};

// The lambda turns each case's name into the test's suffix, so a failure reads as
// Table/FieldEncoding.WritesTheValueByItsKind/Large.
INSTANTIATE_TEST_SUITE_P(Table, FieldEncoding, ::testing::ValuesIn(kFields),
                         [](const auto& info) { return std::string(info.param.name); });

// An Integer column followed by a Text column; the writer emits the first Column string as the
// member label.
std::vector<db::Column> TwoColumns() {
    db::Column id{"PEV_ID", "PEV_ID", "TB_PEDIDO_VENDA", ColumnKind::Integer, 0};
    db::Column code{"MSA_CODIGO", "MSA_CODIGO", "TB_MESA", ColumnKind::Text, 0};
    return {id, code};
}

// An empty writer still yields brackets. Objects are separated by a comma and a blank, and members
// print as "label": value with a blank after the colon, unlike JsonObject's compact form. A
// default Value prints null.
TEST(RowEncoder, RowsAreObjectsJoinedByCommaAndBlank) {
    const auto columns = TwoColumns();
    RowWriter none(columns);
    EXPECT_EQ(none.Finish(), "[]");

    RowWriter one(columns);
    one.Add({Value(7), Value("A1")});
    EXPECT_EQ(one.Finish(), R"([{"PEV_ID": 7, "MSA_CODIGO": "A1"}])");

    RowWriter two(columns);
    two.Add({Value(7), Value("A1")});
    two.Add({Value(8), Value()});
    EXPECT_EQ(two.Finish(), R"([{"PEV_ID": 7, "MSA_CODIGO": "A1"}, {"PEV_ID": 8, "MSA_CODIGO": null}])");
}

// Labels are copied verbatim without escaping, so the quote inside A"B appears bare. Only the
// first Column string is used, even when the others are empty.
TEST(RowEncoder, LabelsGoOutAsReported) {
    std::vector<db::Column> columns{{"pev_id", "", "", ColumnKind::Integer, 0},
                                    {"A\"B", "", "", ColumnKind::Integer, 0}};
    RowWriter w(columns);
    w.Add({Value(1), Value(2)});
    EXPECT_EQ(w.Finish(), R"([{"pev_id": 1, "A"B": 2}])");
}

// A machine whose decimal separator is the comma must still send points.
TEST(RowEncoder, NumbersIgnoreTheMachineLocale) {
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // Both the C++ global locale and the C LC_NUMERIC category are changed, since a formatter
    // could read either. Several C locale names are tried because installed names differ between
    // systems; if none exists, only the C++ locale changes and the test still runs.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
    const std::string previousC = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* name : {"pt_BR.UTF-8", "pt_BR.utf8", "de_DE.UTF-8", "de_DE.utf8"})
        if (std::setlocale(LC_NUMERIC, name)) break;

    EXPECT_EQ(EncodeValue(ColumnKind::Decimal, Value(12.5)), "12.5");
    EXPECT_EQ(EncodeValue(ColumnKind::Decimal, Value(10.0)), "10");
    EXPECT_EQ(EncodeValue(ColumnKind::Float, Value(1.25e-7)), "1.25E-7");

    // Restores in the reverse order of the changes so later tests see the original locales. EXPECT
    // failures do not return early, so these lines run even when a check fails.
    std::setlocale(LC_NUMERIC, previousC.c_str());
    std::locale::global(previous);
}

// Members are added to the object in vector order, duplicates included.
struct ObjectCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> members;
    std::string expected;
};

void PrintTo(const ObjectCase& c, std::ostream* os) {
    *os << c.name;
}

class ObjectWriting : public ::testing::TestWithParam<ObjectCase> {};

TEST_P(ObjectWriting, IsCompactAndEscapesOnlyEight) {
    JsonObject o;
    for (const auto& [n, v] : GetParam().members) o.Add(n, v);
    EXPECT_EQ(o.ToString(), GetParam().expected);
}

// JsonObject escapes only the quote, backslash, solidus and the controls b, t, n, f and r. The
// other bytes in these cases, including accents, < and &, \x01 and \x7f, are written unchanged, in
// contrast with EncodeValue's Text escaping.
const ObjectCase kObjects[] = {
    {"Empty", {}, "{}"},
    {"Single", {{"retorno", "OK"}}, R"({"retorno":"OK"})"},
    {"DuplicateNamesKept", {{"retorno", "S"}, {"retorno", "S"}}, R"({"retorno":"S","retorno":"S"})"},
    {"SolidusAlwaysEscaped", {{"retorno", "a/b"}}, R"({"retorno":"a\/b"})"},
    {"AccentUnchanged", {{"retorno", "Comanda inválida"}}, "{\"retorno\":\"Comanda inválida\"}"},
    {"EightEscapes", {{"retorno", "\b\t\n\f\r\"\\"}}, R"({"retorno":"\b\t\n\f\r\"\\"})"},
    {"OtherControlsUnchanged",
     {{"retorno", std::string("\x01<&\x7f", 4)}},
     std::string("{\"retorno\":\"\x01<&\x7f\"}")},
};

INSTANTIATE_TEST_SUITE_P(Table, ObjectWriting, ::testing::ValuesIn(kObjects),
                         [](const auto& info) { return std::string(info.param.name); });

// Retorno yields the same compact text as a JsonObject holding the single member retorno.
TEST(ObjectWriter, RetornoShortcut) {
    EXPECT_EQ(Retorno("NO"), R"({"retorno":"NO"})");
}

}  // namespace
}  // namespace sc::json
