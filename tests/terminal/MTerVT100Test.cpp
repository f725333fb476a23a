/*
 * Checks the bytes TMTerVT100 appends for each terminal operation, and how it takes a reply up to
 * the owner's terminator. The table rows run through Appended over one model and a FakeOwner. The
 * expected items are raw bytes and VT100 escape sequences with no framing, and every item carries
 * time-out 0.
 */
#include <gtest/gtest.h>

#include "TerminalTestSupport.h"
#include "terminal/MTerVT100.h"

namespace sc::testing {
namespace {

// The escape byte that starts each control sequence in the expected items.
const Bytes ESC = "\x1b";

// VT100 never waits: every item carries time-out 0.
TEST(VT100, CommandTable) {
    FakeOwner owner;
    TMTerVT100 model(&owner);
    const std::vector<CommandCase> table = {
        {"cursor to 2,1",
         [](auto& m, auto& c) { m.ComandoPosicionarCursor(c, 2, 1); },
         {{ESC + "[02;01H", 0}}},
        {"three-digit line keeps its first two",
         [](auto& m, auto& c) { m.ComandoPosicionarCursor(c, 123, 4); },
         {{ESC + "[12;04H", 0}}},
        {"line up twice",
         [](auto& m, auto& c) { m.ComandoDeslocarLinha(c, -2); },
         {{ESC + "[A", 0}, {ESC + "[A", 0}}},
        {"line down twice", [](auto& m, auto& c) { m.ComandoDeslocarLinha(c, 2); }, {{"\n", 0}, {"\n", 0}}},
        {"no line shift", [](auto& m, auto& c) { m.ComandoDeslocarLinha(c, 0); }, {}},
        {"cursor right twice",
         [](auto& m, auto& c) { m.ComandoDeslocarCursor(c, 2); },
         {{ESC + "[C", 0}, {ESC + "[C", 0}}},
        {"cursor left is not possible", [](auto& m, auto& c) { m.ComandoDeslocarCursor(c, -1); }, {}},
        {"clear line 3",
         [](auto& m, auto& c) { m.ComandoLimparLinha(c, 3); },
         {{ESC + "[03;01H", 0}, {ESC + "[K", 0}}},
        {"clear display",
         [](auto& m, auto& c) { m.ComandoLimparDisplay(c); },
         {{ESC + "[H" + ESC + "[J", 0}}},
        {"backspace", [](auto& m, auto& c) { m.ComandoBackSpace(c); }, {{"\b", 0}}},
        {"beep ignores its time", [](auto& m, auto& c) { m.ComandoBeep(c, 2000); }, {{ESC + "[TB", 0}}},
        {"text unchanged", [](auto& m, auto& c) { m.ComandoEnviarTexto(c, "Item\r"); }, {{"Item\r", 0}}},
        {"echo cleaned", [](auto& m, auto& c) { m.ComandoEco(c, "1\r\b2\xE9"); }, {{"1\b2", 0}}},
        {"parallel",
         [](auto& m, auto& c) { m.ComandoEnviarParaParalela(c, "abc"); },
         {{ESC + "[?24l", 0}, {ESC + "[5i", 0}, {"abc", 0}, {ESC + "[4i", 0}}},
        {"serial port 1",
         [](auto& m, auto& c) { m.ComandoEnviarParaSerial(c, "\x05", 1); },
         {{ESC + "[?24h", 0}, {ESC + "[5i\x05" + ESC + "[4i", 0}}},
        {"serial port 2",
         [](auto& m, auto& c) { m.ComandoEnviarParaSerial(c, "\x05", 2); },
         {{ESC + "[?24r", 0}, {ESC + "[5i\x05" + ESC + "[4i", 0}}},
        {"no on-line query", [](auto& m, auto& c) { m.ComandoOnline(c); }, {}},
        {"no welcome", [](auto& m, auto& c) { m.ComandoBoasVindas(c); }, {}},
    };
    // Each row starts from an empty queue, and SCOPED_TRACE names the failing row.
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Appended(model, row.op), row.expected);
    }
}

// With "\r" as the terminator, extraction returns the reply including the terminator, and
// InterpretarResposta keeps it. The bytes after it ("4") stay in the buffer for the next call.
TEST(VT100, RepliesGoThroughTheTerminator) {
    FakeOwner owner;
    owner.terminador = "\r";
    TMTerVT100 model(&owner);
    Bytes buffer = "123\r4";
    const Bytes reply = model.ExtrairResposta(buffer, false);
    EXPECT_EQ(model.InterpretarResposta(reply), "123\r");
    EXPECT_EQ(buffer, "4");
}

}  // namespace
}  // namespace sc::testing
