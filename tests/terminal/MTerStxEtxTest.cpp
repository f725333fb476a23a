/*
 * Checks what TMTerStxEtx appends to a command queue for each terminal operation, and how it cuts
 * replies out of a receive buffer. Each test builds the model over a FakeOwner, whose column
 * count, terminator and time-out feed the model. The queued items, read back through Appended, are
 * compared with expected frames that F wraps between STX and ETX. The command table runs every row
 * against one model, and the later tests change the owner's column count or terminator to show the
 * model reading them.
 */
#include <gtest/gtest.h>

#include "TerminalTestSupport.h"
#include "terminal/MTerStxEtx.h"

namespace sc::testing {
namespace {

// T equals FakeOwner::kT (777), so a row expecting T proves the time-out came from the owner's
// TimeOut and not from a constant in the model.
constexpr int T = FakeOwner::kT;

// Wraps a frame body between STX and ETX: F("C100") gives STX, "C100", ETX, and an empty body
// gives just those two bytes.
Bytes F(const Bytes& inner) {
    return "\x02" + inner + "\x03";
}

// This terminal sends no acknowledgements: its commands do not wait (0); only the on-line query waits T.
TEST(StxEtx, CommandTable) {
    // The owner's default of 20 columns is why the clear-line row expects exactly 20 blanks.
    FakeOwner owner;
    TMTerStxEtx model(&owner);
    const Bytes blanks20(20, ' ');
    // The cursor rows encode a position as the line minus one, then the column minus one in two
    // digits: 2,1 gives C100 and 1,1 gives C000. Clearing a line moves to its start, writes a line
    // of blanks and moves back. Serial port 2 is R and any other port is S. Echo drops the "\r"
    // from "1\r2".
    const std::vector<CommandCase> table = {
        {"cursor to 2,1", [](auto& m, auto& c) { m.ComandoPosicionarCursor(c, 2, 1); }, {{F("C100"), 0}}},
        {"cursor to 1,1", [](auto& m, auto& c) { m.ComandoPosicionarCursor(c, 1, 1); }, {{F("C000"), 0}}},
        {"cursor to 12,123: plain line, two-digit column",
         [](auto& m, auto& c) { m.ComandoPosicionarCursor(c, 12, 123); },
         {{F("C1112"), 0}}},
        {"clear line 1",
         [](auto& m, auto& c) { m.ComandoLimparLinha(c, 1); },
         {{F("C000"), 0}, {F("D" + blanks20), 0}, {F("C000"), 0}}},
        {"serial port 1",
         [](auto& m, auto& c) { m.ComandoEnviarParaSerial(c, "\x05", 1); },
         {{F("S\x05"), 0}}},
        {"serial port 2",
         [](auto& m, auto& c) { m.ComandoEnviarParaSerial(c, "\x05", 2); },
         {{F("R\x05"), 0}}},
        {"serial port 3 goes as port 1",
         [](auto& m, auto& c) { m.ComandoEnviarParaSerial(c, "\x05", 3); },
         {{F("S\x05"), 0}}},
        {"parallel", [](auto& m, auto& c) { m.ComandoEnviarParaParalela(c, "xy"); }, {{F("Pxy"), 0}}},
        {"text", [](auto& m, auto& c) { m.ComandoEnviarTexto(c, "Item"); }, {{F("DItem"), 0}}},
        {"backspace is a text of BS", [](auto& m, auto& c) { m.ComandoBackSpace(c); }, {{F("D\b"), 0}}},
        {"echo", [](auto& m, auto& c) { m.ComandoEco(c, "1\r2"); }, {{F("D12"), 0}}},
        {"beep: nothing", [](auto& m, auto& c) { m.ComandoBeep(c, 500); }, {}},
        {"cursor right twice",
         [](auto& m, auto& c) { m.ComandoDeslocarCursor(c, 2); },
         {{F("O\x14"), 0}, {F("O\x14"), 0}}},
        {"cursor right 0", [](auto& m, auto& c) { m.ComandoDeslocarCursor(c, 0); }, {}},
        {"next line whatever the distance",
         [](auto& m, auto& c) { m.ComandoDeslocarLinha(c, 5); },
         {{F("C100"), 0}}},
        {"next line even upwards", [](auto& m, auto& c) { m.ComandoDeslocarLinha(c, -1); }, {{F("C100"), 0}}},
        {"clear display", [](auto& m, auto& c) { m.ComandoLimparDisplay(c); }, {{F("L"), 0}}},
        {"on-line query waits T", [](auto& m, auto& c) { m.ComandoOnline(c); }, {{F("T"), T}}},
        {"no welcome", [](auto& m, auto& c) { m.ComandoBoasVindas(c); }, {}},
    };
    // Appended gives each row a fresh empty queue, so no row sees another row's items;
    // SCOPED_TRACE puts the row's name on any failure.
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Appended(model, row.op), row.expected);
    }
}

// The blank count is read from DisplayColunas at each call, because the same model is reused after
// colunas changes. 40 columns give 40 blanks. A negative count such as -3 gives an empty "D"
// frame, and the two cursor frames around it stay.
TEST(StxEtx, ClearLineWritesAsManyBlanksAsTheDisplayHasColumns) {
    FakeOwner owner;
    owner.colunas = 40;
    TMTerStxEtx model(&owner);
    EXPECT_EQ(Appended(model, [](auto& m, auto& c) { m.ComandoLimparLinha(c, 2); }),
              (std::vector<Item>{{F("C100"), 0}, {F("D" + Bytes(40, ' ')), 0}, {F("C100"), 0}}));
    owner.colunas = -3;
    EXPECT_EQ(Appended(model, [](auto& m, auto& c) { m.ComandoLimparLinha(c, 2); }),
              (std::vector<Item>{{F("C100"), 0}, {F("D"), 0}, {F("C100"), 0}}));
}

// The buffer holds a framed reply, a lone ACK byte and a second framed reply. Each ExtrairResposta
// call removes what it returns, and InterpretarResposta strips the frame bytes. The ACK comes out
// on its own and is not joined to the next frame. After three calls nothing is left in the buffer.
TEST(StxEtx, ReplyWithEtxTerminator) {
    FakeOwner owner;
    owner.terminador = "\x03";
    TMTerStxEtx model(&owner);
    Bytes buffer = F("123") + "\x06" + F("4");
    EXPECT_EQ(model.InterpretarResposta(model.ExtrairResposta(buffer, false)), "123");
    EXPECT_EQ(model.ExtrairResposta(buffer, false), "\x06") << "the acknowledgement alone";
    EXPECT_EQ(model.InterpretarResposta(model.ExtrairResposta(buffer, false)), "4") << "the reply behind it";
    EXPECT_TRUE(buffer.empty());
}

}  // namespace
}  // namespace sc::testing
