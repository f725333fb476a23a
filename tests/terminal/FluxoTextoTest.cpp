/*
 * Checks the text helpers of the sales flow: display text converted from UTF-8 to single-byte
 * Windows-1252 and back, quantity parsing, and weight formatting with three decimals.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "terminal/FluxoVendas.h"
#include "terminal/TextoAnsi.h"

namespace sc {
namespace {

// Characters outside the code page, cut sequences and bytes that are not UTF-8 each become one
// "?". The euro sign maps to 0x80, although it lies outside Latin-1.
TEST(TextoAnsi, DisplayTextsBecomeSingleByteWindows1252) {
    struct Caso {
        std::string utf8;
        std::string ansi;
    };
    const Caso casos[] = {
        {"Comanda: ", "Comanda: "},
        {"Confirma Inclusão?", "Confirma Inclus\xE3o?"},
        {"Operação cancelada!", "Opera\xE7\xE3o cancelada!"},
        {"Suco de Açaí",
         "Suco de A\xE7"
         "a\xED"},
        {"€ 5", "\x80 5"},                // outside Latin-1 but in the code page
        {"café ☕", "caf\xE9 ?"},          // not in the code page
        {std::string("a\xC3", 2), "a?"},  // cut sequence
        {std::string("\xFF"
                     "b",
                     2),
         "?b"},  // not UTF-8 at all
    };
    for (const auto& c : casos) EXPECT_EQ(TextoAnsi(c.utf8), c.ansi) << c.utf8;
}

TEST(TextoAnsi, TypedBytesComeBackAsUtf8) {
    EXPECT_EQ(TextoDeAnsi("Inclus\xE3o"), "Inclusão");
    EXPECT_EQ(TextoDeAnsi("\x80"), "€");
    // 0x81 has no character in the code page, so it reads back as "?".
    EXPECT_EQ(TextoDeAnsi("\x81"), "?");
    EXPECT_EQ(TextoDeAnsi(TextoAnsi("Açaí ç Ç ü")), "Açaí ç Ç ü");
}

// Either a comma or a period serves as the single decimal mark, and surrounding blanks are
// accepted. A carriage return, a sign, an exponent, a second mark or a zero value gives no
// quantity.
TEST(LerQuantidade, DigitsWithOneDecimalMarkGreaterThanZero) {
    struct Caso {
        const char* texto;
        std::optional<double> valor;
    };
    const Caso casos[] = {
        {"2", 2.0},
        {"1,5", 1.5},
        {"1.5", 1.5},
        {",5", 0.5},
        {"3,", 3.0},
        {" 4 ", 4.0},
        {"0", std::nullopt},
        {"0,0", std::nullopt},
        {"", std::nullopt},
        {",", std::nullopt},
        {"1,2,3", std::nullopt},
        {"1.2,3", std::nullopt},
        {"-1", std::nullopt},
        {"1e3", std::nullopt},
        {"12\r", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(LerQuantidade(c.texto), c.valor) << '"' << c.texto << '"';
}

TEST(PesoNaSaida, ThreeDecimalsWithAComma) {
    EXPECT_EQ(PesoNaSaida(2.345), "2,345");
    EXPECT_EQ(PesoNaSaida(0.35), "0,350");
    EXPECT_EQ(PesoNaSaida(12), "12,000");
}

}  // namespace
}  // namespace sc
