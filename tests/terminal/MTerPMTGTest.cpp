/*
 * Tests the PMTG model's frames in both directions: what each display, beep, echo, serial and
 * parallel operation appends to the queue, and how received bytes are cut into frames and read.
 * Every frame has a four-byte header, a 16-bit little-endian code then a 16-bit little-endian
 * payload length, as the round-trip test reads back. CortarResposta returns a CorteResposta that
 * tells the caller to wait for more bytes, take a reply of some length or drop bytes as garbage.
 * ExtrairResposta applies that cut to the buffer, and InterpretarResposta turns a reply into keys,
 * serial data or an on-line notice.
 */
#include <gtest/gtest.h>

#include <climits>

#include "TerminalTestSupport.h"
#include "terminal/MTerModelo.h"
#include "terminal/MTerPMTG.h"

namespace sc::testing {
namespace {

// T is the FakeOwner's ordinary time-out, which every expected item carries except the beep's
// first frame.
constexpr int T = FakeOwner::kT;

Bytes Zeros(std::size_t n) {
    return Bytes(n, '\0');
}

// Bytes 1, 2, 3... (wrapping), so a chunk shows which part of the data it carries.
Bytes Sequence(std::size_t n) {
    Bytes out;
    // Masking with 0xFF wraps 256 to 0, so Sequence(257) ends with a single 0x01 byte after a full
    // 256-byte run.
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>((i + 1) & 0xFF));
    return out;
}

class PMTG : public ::testing::Test {
protected:
    FakeOwner owner;
    // Each test gets a new owner and model, so the keep-alive default the constructor writes into
    // the owner never carries over.
    TMTerPMTG model{&owner};

    void ExpectTable(const std::vector<CommandCase>& table) {
        for (const auto& row : table) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(Appended(model, row.op), row.expected);
        }
    }
};

TEST_F(PMTG, DisplayCommandFrames) {
    // Values that do not fit a byte are cut to their low byte: -1 is sent as FF and 300 as 2C (300
    // - 256 = 44). Text gets a trailing NUL counted in the length, so "Item" has length 5 and
    // empty text has length 1.
    ExpectTable({
        {"welcome", [](auto& m, auto& c) { m.ComandoBoasVindas(c); }, {{Hex("03 00 00 00"), T}}},
        {"on-line query", [](auto& m, auto& c) { m.ComandoOnline(c); }, {{Hex("01 00 00 00"), T}}},
        {"backspace", [](auto& m, auto& c) { m.ComandoBackSpace(c); }, {{Hex("21 00 00 00"), T}}},
        {"clear display", [](auto& m, auto& c) { m.ComandoLimparDisplay(c); }, {{Hex("27 00 00 00"), T}}},
        {"cursor to line 2 column 1",
         [](auto& m, auto& c) { m.ComandoPosicionarCursor(c, 2, 1); },
         {{Hex("29 00 02 00 02 01"), T}}},
        {"cursor values are sent as their low byte",
         [](auto& m, auto& c) { m.ComandoPosicionarCursor(c, -1, 300); },
         {{Hex("29 00 02 00 FF 2C"), T}}},
        {"shift cursor",
         [](auto& m, auto& c) { m.ComandoDeslocarCursor(c, 3); },
         {{Hex("2B 00 02 00 00 03"), T}}},
        {"shift line up",
         [](auto& m, auto& c) { m.ComandoDeslocarLinha(c, -1); },
         {{Hex("2B 00 02 00 FF 00"), T}}},
        {"clear line", [](auto& m, auto& c) { m.ComandoLimparLinha(c, 2); }, {{Hex("37 00 01 00 02"), T}}},
        {"empty text is one NUL",
         [](auto& m, auto& c) { m.ComandoEnviarTexto(c, ""); },
         {{Hex("33 00 01 00 00"), T}}},
        {"text ends in NUL",
         [](auto& m, auto& c) { m.ComandoEnviarTexto(c, "Item"); },
         {{Hex("33 00 05 00 49 74 65 6D 00"), T}}},
    });
}

// The first frame holds the queue for the beep's length (negative time-out), the second ends the beep.
TEST_F(PMTG, BeepHoldsTheQueueForItsLength) {
    // The hold time is the beep's length negated; for INT_MIN, whose negation does not fit in int,
    // the expected hold is INT_MAX.
    ExpectTable({
        {"500 ms",
         [](auto& m, auto& c) { m.ComandoBeep(c, 500); },
         {{Hex("5D 00 04 00 01 00 00 00"), -500}, {Hex("5D 00 04 00 00 00 00 00"), T}}},
        {"longest time",
         [](auto& m, auto& c) { m.ComandoBeep(c, INT_MIN); },
         {{Hex("5D 00 04 00 01 00 00 00"), INT_MAX}, {Hex("5D 00 04 00 00 00 00 00"), T}}},
    });
}

TEST_F(PMTG, EchoSplitsTextAtBackspaces) {
    // Expected text frames use code 51, which is 0x33, the same code ComandoEnviarTexto produces,
    // with the NUL added.
    const auto text = [](const std::string& t) { return Item{TMTerPMTG::Quadro(51, t + '\0'), T}; };
    const Item bs{Hex("21 00 00 00"), T};
    // Each backspace closes the text before it, even an empty one, and adds a backspace frame;
    // bytes outside the printable range are dropped first, and an input with nothing left appends
    // no item.
    ExpectTable({
        {"a b BS c", [](auto& m, auto& c) { m.ComandoEco(c, "ab\bc"); }, {text("ab"), bs, text("c")}},
        {"lone BS", [](auto& m, auto& c) { m.ComandoEco(c, "\b"); }, {text(""), bs}},
        {"two BS", [](auto& m, auto& c) { m.ComandoEco(c, "\b\b"); }, {text(""), bs, text(""), bs}},
        {"trailing BS", [](auto& m, auto& c) { m.ComandoEco(c, "ab\b"); }, {text("ab"), bs}},
        {"unprintable bytes are not echoed",
         [](auto& m, auto& c) {
             m.ComandoEco(c,
                          "1\r\n\xE9"
                          "2");
         },
         {text("12")}},
        {"nothing printable: no item", [](auto& m, auto& c) { m.ComandoEco(c, "\r\x1b"); }, {}},
        {"empty", [](auto& m, auto& c) { m.ComandoEco(c, ""); }, {}},
    });
}

// Serial data: a port frame (57), then one 63 frame per 256-byte chunk: port, chunk, zero padding, count.
TEST_F(PMTG, SerialDataInChunksWithCountByte) {
    // The port frame has length 5 and carries the port as a zero-based index, so port 1 is sent as
    // 00 and port 2 as 01.
    const Item porta1{Hex("39 00 05 00 00 01 00 00 00"), T};
    // The chunk frame's length 02 01 reads as 0x0102 = 258: one port byte, 256 data bytes padded
    // with zeros and one count byte. The count is the chunk length's low byte, so 200 gives C8 and
    // a full 256-byte chunk gives 00.
    ExpectTable({
        {"one byte on port 1",
         [](auto& m, auto& c) { m.ComandoEnviarParaSerial(c, "\x05", 1); },
         {porta1, {Hex("3F 00 02 01 00 05") + Zeros(255) + Hex("01"), T}}},
        {"port 2 is index 1",
         [](auto& m, auto& c) { m.ComandoEnviarParaSerial(c, "P", 2); },
         {{Hex("39 00 05 00 01 01 00 00 00"), T}, {Hex("3F 00 02 01 01 50") + Zeros(255) + Hex("01"), T}}},
        {"no data: only the port frame",
         [](auto& m, auto& c) { m.ComandoEnviarParaSerial(c, "", 1); },
         {porta1}},
        {"127 bytes",
         [](auto& m, auto& c) { m.ComandoEnviarParaSerial(c, Sequence(127), 1); },
         {porta1, {Hex("3F 00 02 01 00") + Sequence(127) + Zeros(129) + Hex("7F"), T}}},
        {"200 bytes: count is the low byte",
         [](auto& m, auto& c) { m.ComandoEnviarParaSerial(c, Sequence(200), 1); },
         {porta1, {Hex("3F 00 02 01 00") + Sequence(200) + Zeros(56) + Hex("C8"), T}}},
        {"257 bytes: a full chunk counts 0",
         [](auto& m, auto& c) { m.ComandoEnviarParaSerial(c, Sequence(257), 1); },
         {porta1,
          {Hex("3F 00 02 01 00") + Sequence(256) + Hex("00"), T},
          {Hex("3F 00 02 01 00") + Bytes(1, '\x01') + Zeros(255) + Hex("01"), T}}},
    });
}

TEST_F(PMTG, ParallelDataInChunksWithCountByte) {
    // Parallel chunk frames have length 0x0101 = 257, with no port byte; 300 bytes become a full
    // chunk counting 00 and a 44-byte chunk padded with 212 zeros counting 2C.
    const Bytes data = Sequence(300);
    ExpectTable({
        {"300 bytes",
         [&](auto& m, auto& c) { m.ComandoEnviarParaParalela(c, data); },
         {{Hex("49 00 01 01") + data.substr(0, 256) + Hex("00"), T},
          {Hex("49 00 01 01") + data.substr(256) + Zeros(212) + Hex("2C"), T}}},
        {"exactly 256 bytes",
         [&](auto& m, auto& c) { m.ComandoEnviarParaParalela(c, data.substr(0, 256)); },
         {{Hex("49 00 01 01") + data.substr(0, 256) + Hex("00"), T}}},
        {"one byte",
         [](auto& m, auto& c) { m.ComandoEnviarParaParalela(c, "Z"); },
         {{Hex("49 00 01 01 5A") + Zeros(255) + Hex("01"), T}}},
        {"no data: no item", [](auto& m, auto& c) { m.ComandoEnviarParaParalela(c, ""); }, {}},
    });
}

// Every frame we build reads back through our own framing as one whole frame with its own length.
TEST_F(PMTG, BuiltFramesRoundTripThroughTheCutter) {
    TMTerComandos c;
    model.ComandoBoasVindas(c);
    model.ComandoPosicionarCursor(c, 1, 1);
    model.ComandoEnviarTexto(c, "Comanda: ");
    model.ComandoEco(c, "12\b3");
    model.ComandoBeep(c, 300);
    model.ComandoEnviarParaSerial(c, Sequence(600), 1);
    model.ComandoEnviarParaParalela(c, Sequence(10));
    Bytes stream;
    for (const auto& item : c) stream += item.Comando();
    // Each ExtrairResposta call must remove exactly one item's bytes from the joined stream, and
    // the length field must equal the bytes after the four-byte header, including the 600 serial
    // bytes split into chunks of 256, 256 and 88.
    for (const auto& item : c) {
        const Bytes frame = model.ExtrairResposta(stream, false);
        EXPECT_EQ(frame, item.Comando());
        wire::ByteReader r(frame);
        r.U16LE();
        EXPECT_EQ(r.U16LE(), frame.size() - 4);
    }
    EXPECT_TRUE(stream.empty());
}

TEST_F(PMTG, TextTooLongForTheLengthFieldIsRefused) {
    TMTerComandos c;
    // 65535 bytes plus the NUL would need a length of 65536, beyond the 16-bit field, while 65534
    // plus the NUL is exactly 0xFFFF and is accepted; a refused text appends nothing.
    EXPECT_THROW(model.ComandoEnviarTexto(c, Bytes(65535, 'x')), MTerErro);
    EXPECT_TRUE(c.Empty());
    model.ComandoEnviarTexto(c, Bytes(65534, 'x'));
    EXPECT_EQ(c.Count(), 1u);
}

struct CutCase {
    std::string name;
    Bytes buffer;
    CorteResposta corte;
};

TEST_F(PMTG, CuttingFrames) {
    // A full chunk frame is 4 + 258 = 262 bytes, and all of it is taken as one reply.
    const Bytes big = Hex("3D 00 02 01 00") + Sequence(256) + Hex("00");
    // The length field decides: 0x0400 (1024) is the largest accepted and waits for its data,
    // 0x0401 is garbage and the whole buffer is dropped, and an FFFF length drops even the valid
    // frame behind it.
    const std::vector<CutCase> table = {
        {"empty", "", CorteResposta::MaisBytes()},
        {"three bytes", Hex("1D 00 02"), CorteResposta::MaisBytes()},
        {"header only", Hex("1D 00 02 00"), CorteResposta::MaisBytes()},
        {"data short by one", Hex("1D 00 02 00 31"), CorteResposta::MaisBytes()},
        {"frame without data", Hex("02 00 00 00 1D"), CorteResposta::Resposta(4)},
        {"one and a half frames", Hex("1D 00 02 00 31 32 1D 00 02"), CorteResposta::Resposta(6)},
        {"full serial-data frame", big, CorteResposta::Resposta(big.size())},
        {"longest accepted length waits for its data", Hex("1D 00 00 04") + Zeros(10),
         CorteResposta::MaisBytes()},
        {"length beyond any terminal frame is garbage", Hex("1D 00 01 04 31 32"), CorteResposta::Lixo(6)},
        {"noise header", Hex("FF FF FF FF 1D 00 02 00 31 32"), CorteResposta::Lixo(10)},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(model.CortarResposta(row.buffer, false), row.corte);
        EXPECT_EQ(model.CortarResposta(row.buffer, true), row.corte) << "the weight flag plays no part";
    }
}

TEST_F(PMTG, ExtractingLeavesTheRestForTheNextCall) {
    Bytes buffer = Hex("1D 00 02 00 31 32 1D 00 02");
    // Only the complete frame is taken; a partial header left behind yields an empty reply and
    // stays untouched until more bytes arrive.
    EXPECT_EQ(model.ExtrairResposta(buffer, false), Hex("1D 00 02 00 31 32"));
    EXPECT_EQ(buffer, Hex("1D 00 02"));
    EXPECT_EQ(model.ExtrairResposta(buffer, false), "");
    EXPECT_EQ(buffer, Hex("1D 00 02"));
    buffer += Hex("00 33 34 02 00 00 00");
    EXPECT_EQ(model.ExtrairResposta(buffer, false), Hex("1D 00 02 00 33 34"));
    EXPECT_EQ(model.ExtrairResposta(buffer, false), Hex("02 00 00 00"));
    EXPECT_TRUE(buffer.empty());
}

// A corrupt length no longer stalls the terminal until a time-out: the bytes go and the next packet
// starts clean.
TEST_F(PMTG, CorruptLengthIsDroppedAndTheNextFrameIsRead) {
    Bytes buffer = Hex("1D 00 FF FF 31 32");
    // FFFF is beyond the accepted length, so the whole buffer is dropped at once instead of
    // waiting for 65535 bytes that may never come.
    EXPECT_EQ(model.ExtrairResposta(buffer, false), "");
    EXPECT_TRUE(buffer.empty());
    buffer += Hex("1D 00 01 00 35");
    EXPECT_EQ(model.InterpretarResposta(model.ExtrairResposta(buffer, false)), "5");
}

struct InterpretCase {
    std::string name;
    Bytes reply;
    Bytes expected;
};

TEST_F(PMTG, InterpretingFrames) {
    // A zero-length code-02 frame reads as "OnLine", and the same code with data is an
    // acknowledgement. A serial frame skips its port byte and returns at most count bytes, never
    // the count byte itself. Key frames give the data they have, several frames in one reply are
    // joined, and a tail too short for a header is ignored.
    const std::vector<InterpretCase> table = {
        {"keys", Hex("1D 00 02 00 31 32"), "12"},
        {"on-line", Hex("02 00 00 00"), "OnLine"},
        {"on-line code with data is an acknowledgement", Hex("02 00 01 00 00"), ""},
        {"serial data", Hex("3D 00 04 00 00 41 42 02"), "AB"},
        {"serial data counted short", Hex("3D 00 04 00 00 41 42 01"), "A"},
        {"serial count beyond the data never yields the count byte", Hex("3D 00 04 00 00 41 42 05"), "AB"},
        {"serial data of a full chunk", Hex("3D 00 02 01 00") + Sequence(20) + Zeros(236) + Hex("14"),
         Sequence(20)},
        {"serial frame with only the port byte", Hex("3D 00 01 00 00"), ""},
        {"serial frame without data", Hex("3D 00 00 00"), ""},
        {"key frame without data", Hex("1D 00 00 00"), ""},
        {"acknowledgement of a text", Hex("33 00 00 00"), ""},
        {"acknowledgement with data", Hex("29 00 02 00 02 01"), ""},
        {"key frame cut short gives the keys it has", Hex("1D 00 05 00 31 32"), "12"},
        {"two frames in one reply", Hex("1D 00 01 00 31 1D 00 01 00 32"), "12"},
        {"tail shorter than a header", Hex("02 00 00 00 1D 00"), "OnLine"},
        {"two bytes", Hex("02 00"), ""},
        {"empty", "", ""},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(model.InterpretarResposta(row.reply), row.expected);
    }
}

// Building the model writes a 15-second keep-alive into an owner that has 0 but keeps a value the
// owner already has; building the VT100 model leaves it at 0.
TEST(PMTGKeepAlive, DefaultsTo15SecondsOnlyWhenTheOwnerHasNone) {
    FakeOwner none;
    TMTerPMTG a(&none);
    EXPECT_EQ(none.keepAlive, 15);
    EXPECT_EQ(a.ModeloStr(), "PMTG");

    FakeOwner thirty;
    thirty.keepAlive = 30;
    CriarModeloMTer(TMTerModelo::mtrPMTG, &thirty);
    EXPECT_EQ(thirty.keepAlive, 30);

    FakeOwner vt;
    CriarModeloMTer(TMTerModelo::mtrVT100, &vt);
    EXPECT_EQ(vt.keepAlive, 0);
}

}  // namespace
}  // namespace sc::testing
