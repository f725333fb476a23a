/*
 * Checks that the SB100 terminal model turns each display, serial and beep command into bytes
 * framed by STX and ETX, each paired with a wait of T, and how it reads the terminal's answers.
 * Each table row runs one command through Appended and compares the result with the expected list
 * of (bytes, wait) pairs. The beep length conversion and the refusal of the parallel port are
 * checked on their own.
 */
#include <gtest/gtest.h>

#include <climits>

#include "TerminalTestSupport.h"
#include "terminal/MTerSB100.h"

namespace sc::testing {
namespace {

constexpr int T = FakeOwner::kT;

// Wraps a command body between STX and ETX, the frame every expected SB100 command and framed
// reply uses here.
Bytes F(const Bytes& inner) {
    return "\x02" + inner + "\x03";
}

// The SB100 acknowledges every command, so each one waits T for it.
TEST(SB100, CommandTable) {
    FakeOwner owner;
    TMTerSB100 model(&owner);
    // Cursor rows and columns are 1-based and clamped to 4 lines and 40 columns, then sent 0-based
    // as one line digit and two column digits: (2,5) gives "P104", and (9,60) clamps to (4,40) and
    // gives "P339". Clearing a line moves to its start, writes 20 spaces and moves back there.
    const std::vector<CommandCase> table = {
        {"cursor clamped to line 3, column 39",
         [](auto& m, auto& c) { m.ComandoPosicionarCursor(c, 9, 60); },
         {{F("P339"), T}}},
        {"cursor clamped to 0,0",
         [](auto& m, auto& c) { m.ComandoPosicionarCursor(c, 0, 0); },
         {{F("P000"), T}}},
        {"cursor to 2,5", [](auto& m, auto& c) { m.ComandoPosicionarCursor(c, 2, 5); }, {{F("P104"), T}}},
        {"cursor extremes",
         [](auto& m, auto& c) { m.ComandoPosicionarCursor(c, INT_MIN, INT_MAX); },
         {{F("P039"), T}}},
        {"line 1", [](auto& m, auto& c) { m.ComandoDeslocarLinha(c, 1); }, {{F("P000"), T}}},
        {"line 4", [](auto& m, auto& c) { m.ComandoDeslocarLinha(c, 4); }, {{F("P300"), T}}},
        {"line clamped up", [](auto& m, auto& c) { m.ComandoDeslocarLinha(c, 9); }, {{F("P300"), T}}},
        {"line clamped down", [](auto& m, auto& c) { m.ComandoDeslocarLinha(c, INT_MIN); }, {{F("P000"), T}}},
        {"text", [](auto& m, auto& c) { m.ComandoEnviarTexto(c, "Item"); }, {{F("YnItem"), T}}},
        {"backspace", [](auto& m, auto& c) { m.ComandoBackSpace(c); }, {{F("Yn\b"), T}}},
        {"echo", [](auto& m, auto& c) { m.ComandoEco(c, "7\r"); }, {{F("Yn7"), T}}},
        {"clear display", [](auto& m, auto& c) { m.ComandoLimparDisplay(c); }, {{F("C"), T}}},
        {"clear line 2",
         [](auto& m, auto& c) { m.ComandoLimparLinha(c, 2); },
         {{F("P100"), T}, {F("Yn" + Bytes(20, ' ')), T}, {F("P100"), T}}},
        {"serial port 1",
         [](auto& m, auto& c) { m.ComandoEnviarParaSerial(c, "\x05", 1); },
         {{F("S\x05"), T}}},
        {"serial port 2",
         [](auto& m, auto& c) { m.ComandoEnviarParaSerial(c, "\x05", 2); },
         {{F("R\x05"), T}}},
        {"cursor right", [](auto& m, auto& c) { m.ComandoDeslocarCursor(c, 1); }, {{F("O\x14"), T}}},
        {"on-line query", [](auto& m, auto& c) { m.ComandoOnline(c); }, {{F("V"), T}}},
        {"beep 0 ms (the server makes it 500)",
         [](auto& m, auto& c) { m.ComandoBeep(c, 0); },
         {{F("Z1"), T}}},
        {"beep 2500 ms", [](auto& m, auto& c) { m.ComandoBeep(c, 2500); }, {{F("Z3"), T}}},
    };
    for (const auto& row : table) {
        // SCOPED_TRACE names the failing row, since every row shares the one EXPECT below.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Appended(model, row.op), row.expected);
    }
}

TEST(SB100, BeepSecondsRoundUpWithinOneDigit) {
    // Milliseconds become whole seconds, rounded up and kept to one digit from 1 to 9: 1001 ms
    // gives 2, 2500 gives 3, 20000 caps at 9, and zero or negative lengths give 1.
    const std::vector<std::pair<int, int>> table = {
        {500, 1}, {1000, 1}, {1001, 2}, {2500, 3}, {9000, 9}, {20000, 9}, {0, 1}, {-1500, 1}, {INT_MAX, 9},
    };
    for (const auto& [ms, s] : table) EXPECT_EQ(TMTerSB100::SegundosBeep(ms), s) << ms << " ms";
}

TEST(SB100, ParallelIsNotImplemented) {
    FakeOwner owner;
    TMTerSB100 model(&owner);
    TMTerComandos c;
    try {
        model.ComandoEnviarParaParalela(c, "x");
        ADD_FAILURE() << "no error";
    } catch (const MTerNaoImplementado& e) {
        EXPECT_STREQ(e.what(), "Metodo: ComandoEnviarParaParalela, não implementada em: SB100");
    }
    // The refused command leaves nothing queued in the list.
    EXPECT_TRUE(c.Empty());
}

// ACK and NAK both acknowledge (nothing is resent); a framed answer carries text.
TEST(SB100, AcknowledgementsAndReplies) {
    FakeOwner owner;
    TMTerSB100 model(&owner);
    EXPECT_EQ(model.InterpretarResposta("\x06"), "");
    EXPECT_EQ(model.InterpretarResposta("\x15"), "");
    EXPECT_EQ(model.InterpretarResposta(F("12")), "12");
}

}  // namespace
}  // namespace sc::testing
