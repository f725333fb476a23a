/*
 * Checks both text forms of byte strings: the settings form, where comma-separated pieces written
 * #n stand for byte n and a label after " | " is dropped, and the log form, where control bytes
 * show as bracketed names or numbers. Settings text round-trips for every byte value from 0 to
 * 255.
 */
#include <gtest/gtest.h>

#include "TerminalTestSupport.h"
#include "util/ControlBytesText.h"

namespace sc::testing {
namespace {

TEST(SettingsForm, ToBytes) {
    // A comma splits pieces only when it follows a piece. A number wraps modulo 256, so #300 gives
    // 44 and #-1 gives 255. Pieces such as #1a, #x, #99999999999 or a blank-padded #13 stay as
    // typed. Blanks around the whole text are trimmed, and an empty trailing piece adds nothing.
    const std::vector<std::pair<std::string, Bytes>> table = {
        {"#13,#10", "\r\n"},
        {"#13,#10 | CR+LF", "\r\n"},
        {"#3", "\x03"},
        {"#3 | ETX", "\x03"},
        {"#13 | a | b", "\r"},
        {"  #13  ", "\r"},
        {"", ""},
        {" | CR", ""},
        {"ABC", "ABC"},
        {"#13,ABC,#10", "\rABC\n"},
        {"#13, #10", "\r #10"},  // a blank after the comma makes the piece plain characters
        {"#13 ,#10", "#13 \n"},
        {"#256", Bytes(1, '\0')},
        {"#300", "\x2C"},
        {"#-1", "\xFF"},
        {"#+5", "\x05"},
        {"#0", Bytes(1, '\0')},
        {"#", "#"},
        {"#x", "#x"},
        {"#1a", "#1a"},
        {"#99999999999", "#99999999999"},
        {"#13,", "\r"},
        {"#13,,#10", "\r,#10"},  // a comma after a separating comma belongs to the next piece
        {",#13", ",#13"},        // and so does one that opens the text
        {",,#13", ",\r"},
        {"#13|#10", "#13|#10"},  // only " | " starts the label
    };
    for (const auto& [text, bytes] : table) EXPECT_EQ(SettingsFormToBytes(text), bytes) << '"' << text << '"';
}

TEST(SettingsForm, FromBytes) {
    EXPECT_EQ(BytesToSettingsForm("\r\n"), "#13,#10");
    EXPECT_EQ(BytesToSettingsForm("\x03"), "#3");
    EXPECT_EQ(BytesToSettingsForm(Hex("00 FF 41")), "#0,#255,#65");
    EXPECT_EQ(BytesToSettingsForm(""), "");
}

// Builds all 256 bytes in order, so the last two checks cover a 256-piece text, first without a
// label and then with one.
TEST(SettingsForm, EveryByteRoundTrips) {
    Bytes all;
    for (int b = 0; b < 256; ++b) {
        const Bytes one(1, static_cast<char>(b));
        EXPECT_EQ(BytesToSettingsForm(one), "#" + std::to_string(b));
        EXPECT_EQ(SettingsFormToBytes(BytesToSettingsForm(one)), one) << b;
        all += one;
    }
    EXPECT_EQ(SettingsFormToBytes(BytesToSettingsForm(all)), all);
    EXPECT_EQ(SettingsFormToBytes(BytesToSettingsForm(all) + " | todos"), all);
}

TEST(LogForm, NamedControlBytes) {
    const std::vector<std::pair<int, std::string>> table = {
        {0, "[NUL]"},  {1, "[SOH]"},  {2, "[STX]"}, {3, "[ETX]"}, {5, "[ENQ]"}, {6, "[ACK]"},
        {8, "[BS]"},   {9, "[TAB]"},  {10, "[LF]"}, {12, "[FF]"}, {13, "[CR]"}, {17, "[WAK]"},
        {21, "[NAK]"}, {27, "[ESC]"}, {28, "[FS]"}, {29, "[GS]"},
    };
    for (const auto& [b, text] : table) EXPECT_EQ(BytesToLogForm(Bytes(1, static_cast<char>(b))), text) << b;
}

// Other bytes, such as 4, 127, 195, 233 and 255, show their decimal value in brackets. Printable
// ASCII passes through unchanged, and a literal "[CR]" is not escaped.
TEST(LogForm, OtherBytes) {
    const std::vector<std::pair<Bytes, std::string>> table = {
        {"\x04", "[4]"},
        {"\x07", "[7]"},
        {"\x0B", "[11]"},
        {"\x1F", "[31]"},
        {"\x7F", "[127]"},
        {"\xE9", "[233]"},
        {"\xFF", "[255]"},
        {" ", " "},
        {"~", "~"},
        {"Comanda: ", "Comanda: "},
        {"N\xC3O", "N[195]O"},  // "NÃO" in code page 1252
        {"\x02"
         "12\x03\r",
         "[STX]12[ETX][CR]"},
        {"[CR]", "[CR]"},
        {"", ""},
    };
    for (const auto& [bytes, text] : table) EXPECT_EQ(BytesToLogForm(bytes), text);
}

}  // namespace
}  // namespace sc::testing
