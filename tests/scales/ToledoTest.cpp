/*
 * Table-driven checks of how each Toledo scale model turns a raw reply into a weight, plus three
 * stateful checks of the balToledo and balToledo2090N parsers. The builder helpers assemble framed
 * replies byte by byte, so each vector shows only the digits, flag or status under test. kToledo
 * pairs each reply with a model and the weight the parser must return, and the parameterised suite
 * runs every entry through ExpectVector. The ToledoState tests drive one TBAL object through a
 * sequence of replies, because the balToledo parser keeps what it learned between calls and a
 * switch to another model clears it.
 */
#include <gtest/gtest.h>

#include "ScaleTestUtil.h"
#include "scales/BALModelos.h"

namespace sc::test {
namespace {

using M = TBALModelo;

// Protocol A: STX at 1, status at 2, six weight digits from 3, CR at 22 (a check byte after it,
// so a terminal's trimming leaves the CR inside). `flag` is byte 9: bit 3 set means two decimals.
std::string ProtocoloA(const std::string& digits, char flag) {
    // Layout check: STX, 'q', six digits and the flag make 9 bytes, and the twelve '0's bring it
    // to 21, so the CR lands at 22 and 'K' at 23. Flag '8' is 0x38, which has bit 3 set, so
    // "001234" reads as 12.34. Flag '0' is 0x30, which has bit 3 clear, giving 1.234.
    return kSTX + "q" + digits + flag + std::string(12, '0') + kCR + "K";
}

// Ethernet: STX, "02", weight 6 bytes from STX+6, ETX 60 bytes after the STX.
std::string ProtocoloEth(const std::string& digits) {
    // With the STX, "02xyz" makes six bytes, so the weight sits at zero-based bytes 6 to 11.
    std::string r = kSTX + "02xyz" + digits;
    // Padding to 60 bytes puts the appended ETX at index 60; with six digits this adds 48 '0's.
    r += std::string(60 - static_cast<int>(r.size()), '0');
    return r + kETX;
}

// Toledo 2090 second line: two lead bytes (one of them STX), status, "0", weight(7), padding.
std::string Linha2090(const std::string& lead, char status, const std::string& weight7, int len) {
    // Lead (2), status, '0' and weight (7) make 11 bytes, so len 16 adds five '0's and len 17 adds
    // six. The vectors expect "0000500" to read as 0.5 on a 16-byte line and 5 on a 17-byte line.
    std::string l = lead + status + "0" + weight7;
    return l + std::string(len - static_cast<int>(l.size()), '0');
}

// Each entry is name, model, raw reply and expected weight; names such as Empty repeat across
// models, which UniqueName resolves. In the balToledo2090N frames the STX is byte 0, the status
// letter byte 2, the weight digits 4 to 9 and the tare digits 10 to 15. The same letter maps
// differently by tare: 'x' expects -1 with tare 000000 but 1.234 with 000100. The 9091 group
// expects whole numbers undivided: "012345" after X, STX, Y gives 12345.
const std::vector<ReplyVector> kToledo = {
    {"Empty", M::balToledo, "", 0},
    {"TrimmedDigitsProtocolC", M::balToledo, "001234", 1.234},
    {"ProtocolCWithCr", M::balToledo, kSTX + "001500" + kCR + "x", 1.5},
    {"ProtocolCKgRemoved", M::balToledo, "1.250kg", 1.25},
    {"ProtocolCKgWithBlanks", M::balToledo, " 1,250 kg", 1.25},
    {"ProtocolB", M::balToledo, kSTX + "01.234" + kETX, 1.234},
    {"ProtocolBFromLastStx", M::balToledo, kSTX + "999" + kSTX + "000750" + kETX, 0.75},
    {"ProtocolA", M::balToledo, ProtocoloA("001234", '0'), 1.234},
    {"ProtocolADecimalsFlag", M::balToledo, ProtocoloA("001234", '8'), 12.34},
    {"ProtocolEth", M::balToledo, ProtocoloEth("002500"), 2.5},
    {"LetterI", M::balToledo, "I", -1},
    {"LetterN", M::balToledo, "N", -2},
    {"LetterS", M::balToledo, "S", -10},
    {"UnreadableField", M::balToledo, "X1", 0},
    {"LoneStx", M::balToledo, kSTX, 0},
    {"CommaSeparatorMachine", M::balToledo, "1.250kg", 1.25, ','},

    {"Empty", M::balToledo2090, "", -9},
    {"OneLine", M::balToledo2090, Linha2090(kSTX + "0", 'x', "0000500", 16), -9},
    {"SixteenBytesNegated", M::balToledo2090, "HDR\r\n" + Linha2090(kSTX + "0", 'r', "0000500", 16), -0.5},
    {"UpperCaseStatus", M::balToledo2090, "HDR\r\n" + Linha2090(kSTX + "0", 'R', "0000500", 16), -0.5},
    {"SixteenBytesPositive", M::balToledo2090, "HDR\n" + Linha2090(kSTX + "0", 'x', "0001250", 16), 1.25},
    {"SeventeenBytesTwoDecimals", M::balToledo2090, "HDR\r" + Linha2090(kSTX + "0", 'x', "0000500", 17), 5},
    {"StxSecond", M::balToledo2090, "H\r\n" + Linha2090("0" + kSTX, 'x', "0000500", 16), 0.5},
    {"Overload", M::balToledo2090, "H\r\n" + Linha2090(kSTX + "0", 's', "0000500", 16), -10},
    {"WrongLength", M::balToledo2090, "H\r\n" + Linha2090(kSTX + "0", 'x', "0000500", 15), -9},
    {"NoStx", M::balToledo2090, "H\r\n" + Linha2090("00", 'x', "0000500", 16), -9},
    {"UnreadableWeight", M::balToledo2090, "H\r\n" + Linha2090(kSTX + "0", 'x', "00a0500", 16), -9},
    {"StatusLetterIsNotACode", M::balToledo2090, "H\r\n" + Linha2090(kSTX + "0", 'I', "0000500", 16), 0.5},

    {"Empty", M::balToledo2180, "", 0},
    {"NoBacktick", M::balToledo2180, "001.500", 0},
    {"DecimalField", M::balToledo2180, "`001.50xx", 1.5},
    {"WholeKilograms", M::balToledo2180, "P`000012", 12},
    {"CommaField", M::balToledo2180, "`12,5  ", 12.5},
    {"BacktickAtEnd", M::balToledo2180, "abc`", 0},
    {"Unreadable", M::balToledo2180, "`abcdef", 0},
    {"Ti420SameRules", M::balToledoTi420, "`001.50", 1.5},
    {"Ti420NoBacktick", M::balToledoTi420, "I", 0},

    {"Empty", M::balToledo9091_8530_8540, "", -9},
    {"TrimmedNoStx", M::balToledo9091_8530_8540, "0012345", -9},
    {"FieldAtFour", M::balToledo9091_8530_8540, "X" + kSTX + "Y012345", 12345},
    {"BlankAtFourFieldAtFive", M::balToledo9091_8530_8540, "X" + kSTX + "Y 01234", 1234},
    {"NotAWholeNumber", M::balToledo9091_8530_8540, "X" + kSTX + "Y01.234", 0},
    {"Short", M::balToledo9091_8530_8540, kSTX, 0},

    {"TareZeroStatusX", M::balToledo2090N, kSTX + "0x0" + "001234" + "000000" + kETX, -1},
    {"TareZeroStatusR", M::balToledo2090N, kSTX + "0r0" + "001234" + "000000" + kETX, -2},
    {"TareZeroStatusS", M::balToledo2090N, kSTX + "0S0" + "001234" + "000000" + kETX, -10},
    {"TareZeroOtherStatus", M::balToledo2090N, kSTX + "0q0" + "001234" + "000000" + kETX, 1.234},
    {"TareStatusY", M::balToledo2090N, kSTX + "0y0" + "001234" + "000100" + kETX, -1},
    {"TareStatusS", M::balToledo2090N, kSTX + "0s0" + "001234" + "000100" + kETX, 0},
    {"TareStatusX", M::balToledo2090N, kSTX + "0x0" + "001234" + "000100" + kETX, 1.234},
    {"EmptyTare", M::balToledo2090N, kSTX + "0x0" + "001234", 0},
    {"EmptyWeight", M::balToledo2090N, kSTX + "0x0", 0},
    {"UnreadableTare", M::balToledo2090N, kSTX + "0q0" + "001234" + "00a000", 0},
    {"TrimmedNoStx", M::balToledo2090N, "ABq" + std::string("001234") + "000000", 1.234},
    {"Empty", M::balToledo2090N, "", 0},

    {"Empty", M::balToledoBCS21, "", 0},
    {"StableTrimmedNoCr", M::balToledoBCS21, "S+ 001.234", 1.234},
    {"StableLowerCase", M::balToledoBCS21, "s+00002,5", 2.5},
    {"StableFramed", M::balToledoBCS21, kSTX + "S+ 000.500" + kCR + "x", 0.5},
    {"Negative", M::balToledoBCS21, "S- 000.500", -2},
    {"MovingUp", M::balToledoBCS21, "D+ 000.500", -1},
    {"MovingDown", M::balToledoBCS21, "d- 000.500", -1},
    {"OtherStatus", M::balToledoBCS21, "OL 999.999", 0},
    {"StableUnreadable", M::balToledoBCS21, "S+abc", -9},
    {"StableNoField", M::balToledoBCS21, "S+", -9},
};

class Toledo : public ::testing::TestWithParam<ReplyVector> {};
TEST_P(Toledo, Reply) {
    ExpectVector(GetParam());
}

// gtest needs each parameterised test name to be unique and made of letters, digits and
// underscores, yet the vector names repeat per model. substr(3) drops the first three characters
// of the model's name, so a name such as balToledo would yield Toledo_Empty.
std::string UniqueName(const ::testing::TestParamInfo<ReplyVector>& info) {
    return std::string(TBALModeloNome(info.param.modelo)).substr(3) + "_" + info.param.name;
}
INSTANTIATE_TEST_SUITE_P(Vectors, Toledo, ::testing::ValuesIn(kToledo), UniqueName);

// The decimals flag is learned once and holds for every later whole-number reply of that object; a
// model change away and back starts over.
TEST(ToledoState, DecimalsFlagIsLearnedAndKept) {
    // Pins the decimal separator to '.' for this test, since "1.234" below must read as a decimal
    // field.
    ScopedSeparator sep('.');
    TBAL bal;
    bal.SetModelo(TBALModelo::balToledo);
    auto* toledo = dynamic_cast<TBALToledo*>(&bal.BAL());
    // ASSERT stops the test here, so the dereferences below never run on a null pointer.
    ASSERT_NE(toledo, nullptr);
    EXPECT_EQ(toledo->Protocolo(), "Não Definido");
    // Before any flag is learned, a whole-number field is divided by 1000: 1234 / 1000 = 1.234.
    EXPECT_DOUBLE_EQ(bal.InterpretarRepostaPeso("001234"), 1.234);
    EXPECT_DOUBLE_EQ(bal.InterpretarRepostaPeso(ProtocoloA("001234", '8')), 12.34);
    EXPECT_EQ(toledo->Protocolo(), "Protocolo A");
    // The learned divisor of 100 now applies to a bare field too: 1234 / 100 = 12.34.
    EXPECT_DOUBLE_EQ(bal.InterpretarRepostaPeso("001234"), 12.34);
    EXPECT_DOUBLE_EQ(bal.InterpretarRepostaPeso(ProtocoloA("001234", '0')), 12.34);  // never back to 1000
    EXPECT_DOUBLE_EQ(bal.InterpretarRepostaPeso("1.234"), 1.234);  // a decimal field is not divided

    bal.SetModelo(TBALModelo::balToledo);  // same model: same object, same divisor
    // The pointer comparison shows that SetModelo with the current model keeps the instance
    // instead of building a new one.
    EXPECT_EQ(&bal.BAL(), toledo);
    EXPECT_DOUBLE_EQ(bal.InterpretarRepostaPeso("001234"), 12.34);

    // Switching to another model and back replaces the parser, so both the divisor and the
    // protocol name return to their starting values.
    bal.SetModelo(TBALModelo::balFilizola);
    bal.SetModelo(TBALModelo::balToledo);
    EXPECT_DOUBLE_EQ(bal.InterpretarRepostaPeso("001234"), 1.234);
    EXPECT_EQ(dynamic_cast<TBALToledo&>(bal.BAL()).Protocolo(), "Não Definido");
}

TEST(ToledoState, ProtocolNamesFollowTheRecognisedFormat) {
    TBAL bal;
    bal.SetModelo(TBALModelo::balToledo);
    auto& toledo = dynamic_cast<TBALToledo&>(bal.BAL());
    // A one-digit field between STX and ETX is enough to be taken as protocol B.
    bal.InterpretarRepostaPeso(kSTX + "1" + kETX);
    EXPECT_EQ(toledo.Protocolo(), "Protocolo B");
    bal.InterpretarRepostaPeso("001234");  // protocol C without a CR leaves the name
    EXPECT_EQ(toledo.Protocolo(), "Protocolo B");
    // The same digits framed by STX and CR are recognised as protocol C and rename it.
    bal.InterpretarRepostaPeso(kSTX + "001234" + kCR + "x");
    EXPECT_EQ(toledo.Protocolo(), "Protocolo C");
    // This frame is 61 bytes with its ETX at index 60, so substr(0, 60) below covers the STX
    // through the last padding byte and leaves out the ETX.
    bal.InterpretarRepostaPeso(ProtocoloEth("001000"));
    EXPECT_EQ(toledo.Protocolo(), "Protocolo Eth");
    // The Ethernet frame, from its STX to its ETX, becomes the last reply.
    EXPECT_EQ(bal.UltimaResposta(), ProtocoloEth("001000").substr(0, 60));
}

TEST(ToledoState, The2090NKeepsItsFrame) {
    TBAL bal;
    bal.SetModelo(TBALModelo::balToledo2090N);
    // The junk before the STX, and the ETX with the tail after it, are dropped; only the STX
    // through the last tare digit is kept as the last reply.
    bal.InterpretarRepostaPeso("junk" + kSTX + "0q0001234000000" + kETX + "tail");
    EXPECT_EQ(bal.UltimaResposta(), kSTX + "0q0001234000000");
}

}  // namespace
}  // namespace sc::test
