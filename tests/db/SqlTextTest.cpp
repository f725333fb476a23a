/*
 * Checks ToPositional, which turns :name parameters into ? markers and returns the upper-cased
 * names in order, and SplitScript, which cuts a script into statements. Both must ignore what sits
 * inside string literals, double-quoted identifiers, line and block comments, and q'{...}'
 * literals. In an EXECUTE BLOCK only the parameter list is rewritten, while :names in the body are
 * left as written. SplitScript follows SET TERM, strips terminators and surrounding blanks, and
 * gives nothing for empty or comment-only pieces.
 */
#include <gtest/gtest.h>

#include "db/SqlText.h"

namespace sc::db {
namespace {

struct PositionalCase {
    const char* name;
    const char* sql;
    const char* expectedSql;
    // One entry per marker, in marker order and upper-cased, so a name used three times appears
    // three times.
    std::vector<std::string> expectedNames;
};

class ToPositionalTest : public ::testing::TestWithParam<PositionalCase> {};

TEST_P(ToPositionalTest, TurnsNamesIntoMarkers) {
    const auto& c = GetParam();
    const PositionalSql out = ToPositional(c.sql);
    EXPECT_EQ(out.sql, c.expectedSql);
    EXPECT_EQ(out.names, c.expectedNames);
}

// IdentifierEndingInQ checks that the q ending seq does not open an alternative-quoted literal.
// UnterminatedLiteral leaves the text unchanged and finds no name inside the open quote.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToPositionalTest,
    ::testing::Values(PositionalCase{"Plain",
                                     "SELECT * FROM T WHERE A = :a AND B = :Bee_2",
                                     "SELECT * FROM T WHERE A = ? AND B = ?",
                                     {"A", "BEE_2"}},
                      PositionalCase{"RepeatedName",
                                     "UPDATE T SET A = :v WHERE B = :V OR C = :v",
                                     "UPDATE T SET A = ? WHERE B = ? OR C = ?",
                                     {"V", "V", "V"}},
                      PositionalCase{"ColonInLiteral",
                                     "SELECT ':x', 'it''s :y' FROM T WHERE A = :a",
                                     "SELECT ':x', 'it''s :y' FROM T WHERE A = ?",
                                     {"A"}},
                      PositionalCase{"ColonInQuotedIdentifier",
                                     "SELECT \"A:B\" FROM T WHERE C = :c",
                                     "SELECT \"A:B\" FROM T WHERE C = ?",
                                     {"C"}},
                      PositionalCase{"ColonInLineComment",
                                     "SELECT 1 -- :no\nFROM T WHERE A = :a",
                                     "SELECT 1 -- :no\nFROM T WHERE A = ?",
                                     {"A"}},
                      PositionalCase{"ColonInBlockComment",
                                     "SELECT /* :no\n :neither */ :a FROM T",
                                     "SELECT /* :no\n :neither */ ? FROM T",
                                     {"A"}},
                      PositionalCase{"AlternativeQuoting",
                                     "SELECT q'{a :x '}' , :b FROM T",
                                     "SELECT q'{a :x '}' , ? FROM T",
                                     {"B"}},
                      PositionalCase{"IdentifierEndingInQ",
                                     "SELECT seq FROM T WHERE X = ':q' AND Y = :y",
                                     "SELECT seq FROM T WHERE X = ':q' AND Y = ?",
                                     {"Y"}},
                      PositionalCase{"BlockParametersOnly",
                                     "execute block (a int = :a, b varchar(5) = :B) as "
                                     "declare x int; begin x = :a; insert into T values "
                                     "(:x, (:b)); end",
                                     "execute block (a int = ?, b varchar(5) = ?) as "
                                     "declare x int; begin x = :a; insert into T values "
                                     "(:x, (:b)); end",
                                     {"A", "B"}},
                      PositionalCase{"BlockWithoutParameters",
                                     "EXECUTE BLOCK RETURNS (n int) AS BEGIN n = :n; END",
                                     "EXECUTE BLOCK RETURNS (n int) AS BEGIN n = :n; END",
                                     {}},
                      PositionalCase{"TimeLiteral",
                                     "SELECT TIME '12:30:00' FROM T WHERE A=:a",
                                     "SELECT TIME '12:30:00' FROM T WHERE A=?",
                                     {"A"}},
                      PositionalCase{"UnterminatedLiteral", "SELECT ':a", "SELECT ':a", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The header comment's semicolon ends nothing, and blanks before a terminator are trimmed from the
// statement.
TEST(SplitScript, SplitsOnTerminatorOutsideQuotesAndComments) {
    const auto statements = SplitScript(
        "-- header; not a statement\n"
        "CREATE TABLE T (A VARCHAR(10) DEFAULT ';');\n"
        "/* ; */ INSERT INTO T VALUES ('x;y');\n"
        "INSERT INTO \"T;\" VALUES (1)  ;  \n"
        "COMMIT;\n"
        "SELECT 1 FROM T");
    // The last statement has no terminator and is still returned.
    ASSERT_EQ(statements.size(), 5u);
    EXPECT_EQ(statements[0], "CREATE TABLE T (A VARCHAR(10) DEFAULT ';')");
    EXPECT_EQ(statements[1], "INSERT INTO T VALUES ('x;y')");
    EXPECT_EQ(statements[2], "INSERT INTO \"T;\" VALUES (1)");
    EXPECT_EQ(statements[3], "COMMIT");
    EXPECT_EQ(statements[4], "SELECT 1 FROM T");
}

// SET TERM works in either case and is not returned. While ^ is the terminator, the semicolons
// inside the trigger body do not split it.
TEST(SplitScript, SetTermChangesTheTerminatorAndIsNotSent) {
    const auto statements = SplitScript(
        "SET TERM ^ ;\n"
        "CREATE TRIGGER X FOR T BEFORE INSERT AS\n"
        "BEGIN\n"
        "  NEW.A = ';';\n"
        "END^\n"
        "set term ; ^\n"
        "INSERT INTO T VALUES (1);\n");
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(statements[0], "CREATE TRIGGER X FOR T BEFORE INSERT AS\nBEGIN\n  NEW.A = ';';\nEND");
    EXPECT_EQ(statements[1], "INSERT INTO T VALUES (1)");
}

TEST(SplitScript, EmptyAndCommentOnlyScriptsGiveNothing) {
    EXPECT_TRUE(SplitScript("").empty());
    // Bare terminators and comment-only pieces produce no statement.
    EXPECT_TRUE(SplitScript(" ;\n -- only a comment\n/* and ; another */ ; ").empty());
}

}  // namespace
}  // namespace sc::db
