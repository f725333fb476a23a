#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "util/NumberText.h"

namespace sc {
namespace {

// Every case runs with the C library's numbers set to the Brazilian locale (decimal comma) when the
// machine has it, as the Qt application sets them on a Brazilian server.
class NumberTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::setlocale(LC_NUMERIC, nullptr);
        for (const char* name : {"pt_BR.UTF-8", "pt_BR.utf8"})
            if (std::setlocale(LC_NUMERIC, name)) break;
    }
    void TearDown() override { std::setlocale(LC_NUMERIC, previous_.c_str()); }

private:
    std::string previous_;
};

TEST_F(NumberTextTest, ParsesThePointFormOnly) {
    const struct {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"12.5", 12.5},          {"-3", -3.0},
        {"+0.25", 0.25},         {"1e3", 1000.0},
        {"98.89", 98.89},        {"12,5", std::nullopt},
        {" 1", std::nullopt},    {"1 ", std::nullopt},
        {"", std::nullopt},      {"+", std::nullopt},
        {"+-1", std::nullopt},   {"inf", std::nullopt},
        {"nan", std::nullopt},   {"1e999", std::nullopt},
        {"1.2.3", std::nullopt}, {"0x10", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseDouble(c.text), c.expected) << c.text;
}

// The same text read with the marks an app sends (either), a scale set to the comma, and a scale set
// to the point; only the scales read an exponent.
TEST_F(NumberTextTest, ReadsADecimalWithTheMarksItIsGiven) {
    const std::optional<double> no;
    const struct {
        const char* text;
        std::optional<double> app, comma, point;
    } cases[] = {
        {"12,5", 12.5, 12.5, no},  {"12.5", 12.5, no, 12.5}, {"-3", -3.0, -3.0, -3.0},
        {"+0,25", 0.25, 0.25, no}, {"5.", 5.0, no, 5.0},     {",5", 0.5, 0.5, no},
        {"1,2,3", no, no, no},     {"1.2,3", no, no, no},    {"1e3", no, 1000.0, 1000.0},
        {"1,5E-1", no, 0.15, no},  {"1e", no, no, no},       {"-", no, no, no},
        {".", no, no, no},         {"", no, no, no},         {"1-", no, no, no},
        {"- 1", no, no, no},       {" 1", no, no, no},       {"1 000", no, no, no},
        {"0x1", no, no, no},       {"1e999", no, no, no},    {"--1", no, no, no},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseDecimal(c.text, ".,", false), c.app) << c.text;
        EXPECT_EQ(ParseDecimal(c.text, ",", true), c.comma) << c.text;
        EXPECT_EQ(ParseDecimal(c.text, ".", true), c.point) << c.text;
    }
}

TEST_F(NumberTextTest, FormatsWithThePoint) {
    EXPECT_EQ(FormatGeneral(12.5), "12.5");
    EXPECT_EQ(FormatGeneral(0.1 + 0.2), "0.3");
    EXPECT_EQ(FormatGeneral(98.89), "98.89");
    EXPECT_EQ(FormatGeneral(-1500), "-1500");
    EXPECT_EQ(FormatGeneral(1e-5), "1e-05");
    EXPECT_EQ(FormatGeneral(1234567890123456.0), "1.23456789012346e+15");
    EXPECT_EQ(FormatFixed(98.885, 2), "98.89");
    EXPECT_EQ(FormatFixed(1, 3), "1.000");
    EXPECT_EQ(FormatFixed(2.5, 0), "2");
    EXPECT_EQ(FormatFixed(-0.5, 1), "-0.5");
    EXPECT_EQ(FormatFixed(1e300, 2).size(), 304u);
}

}  // namespace
}  // namespace sc
