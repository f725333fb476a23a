/*
 * Tests the weight parse of each scale model against a table of raw replies and the weight or code
 * each must give. Each ReplyVector is run by ExpectVector on a fresh TBAL under its own decimal
 * separator, with no field window set. Further tests give the generic models a window through
 * SetPosIni and SetPosFim. Three models are also checked for state that a parse leaves behind: the
 * Magellan divisor, the Libratek WT3000IR last weight and the Marel reply kept from its STX.
 */
#include <gtest/gtest.h>

#include "ScaleTestUtil.h"
#include "scales/BALModelos.h"

namespace sc::test {
namespace {

using M = TBALModelo;

// WT1000: 25-byte frame, "0" first, weight 7 bytes at 19. WT3000_ABS: 16 bytes, weight at 8.
const std::string kWT1000 = "0" + std::string(17, 'x') + "001.234";
// 1 + 6 + 7 + 2 = 16 bytes, so the weight "001.234" starts at position 8. The WrongLength vector
// appends a seventeenth byte and expects 0; kWT1000.substr(1) is 24 bytes and gives 0 as well.
const std::string kWT3000 = "0" + std::string(6, 'x') + "001.234" + "kg";

// Vector names repeat across models ("Empty", "LetterI"), which UniqueName below makes distinct. A
// vector whose fifth field is ',' runs with a comma machine separator: "12.5E" gives 12.5 for
// Saturno under '.' but 0 under ','. The codes follow the vector names: -1 for an I (unstable)
// reply, -2 for N or negative, -10 for S or overload, and -9 where a model reports an unreadable
// reply rather than 0.
const std::vector<ReplyVector> kOutros = {
    {"Framed", M::balFilizola, kSTX + "01.234" + kETX, 1.234},
    {"TrimmedWhole", M::balFilizola, "01234", 1.234},
    {"CrEndsField", M::balFilizola, kSTX + "001500" + kCR + "junk", 1.5},
    {"LongFieldFirstSix", M::balFilizola, "00123400000000", 1.234},
    {"LetterI", M::balFilizola, "I", -1},
    {"LetterN", M::balFilizola, kSTX + "N" + kETX, -2},
    {"LetterS", M::balFilizola, "S", -10},
    {"Unreadable", M::balFilizola, "?", 0},
    {"Empty", M::balFilizola, "", 0},

    {"Colon", M::balUrano, "PESO: 1.234kg", 1.234},
    {"BlankTwoBeforePeso", M::balUrano, "x  PESO: 1.234kg", -1},
    {"MinusAfterColon", M::balUrano, "PESO:-1.234kg", -2},
    {"N0Marker", M::balUrano, "PESO N0 1.234kg", 1.234},
    {"OverloadLetterIgnored", M::balUrano, "S", 0},
    {"LetterI", M::balUrano, "I", -1},
    {"NoG", M::balUrano, "PESO: 1.234", 0},
    {"Empty", M::balUrano, "", 0},

    {"PesoL", M::balUranoPOP, "PESO L: 1.234kg", 1.234},
    {"SixBeforeKg", M::balUranoPOP, "P: 01.234 kg", 1.234},
    {"KgAtStart", M::balUranoPOP, "kg", 0},
    {"NoKg", M::balUranoPOP, "01.234", 0},
    {"Empty", M::balUranoPOP, "", 0},

    {"LiquidWeight", M::balLucasTec, "L: 1.000 kg L T: 0.200 kg T B: 1.200 kg B 00", 1},
    {"GrossWhenNoLiquid", M::balLucasTec, "L: 0.000 kg L T: 0.200 kg T B: 1.200 kg B 00", 1.2},
    {"GrossBelowTare", M::balLucasTec, "L: 0.000 kg L T: 1.200 kg T B: 0.200 kg B 00", -2},
    {"KeyLostItsBlank", M::balLucasTec, "L: 1.000 kg L T: 0.200 kg T B: 1.200 kg B", 0},
    {"WholeGrams", M::balLucasTec, "L: 1500 KG L T: 0 kg T B: 1500 kg B x", 1.5},
    {"AfterStx", M::balLucasTec, "9 kg B " + kSTX + "L: 0.5 kg L T: 0 kg T B: 0.5 kg B x", 0.5},
    {"NoBlankBeforeLiquid", M::balLucasTec, "1.000 kg L 0.2 kg T 1.2 kg B x", 1.2},
    {"Empty", M::balLucasTec, "", 0},

    {"TabAndCrInside", M::balMagna, "A" + kTAB + " 1.234 kg" + kCR + "B", 1.234},
    {"LetterN", M::balMagna, "A" + kTAB + " N kg" + kCR + "B", -2},
    {"OverloadLetterIgnored", M::balMagna, "A" + kTAB + " S kg" + kCR + "B", 0},
    {"LongFieldFirstSix", M::balMagna, "A" + kTAB + " 001234567890 kg" + kCR + "B", 0.123},
    {"TrimmedNoCr", M::balMagna, "1.234 kg", 0},
    {"Empty", M::balMagna, "", 0},

    {"Framed", M::balDigitron, kSTX + "00123" + kETX, 1.23},
    {"Trimmed", M::balDigitron, "012345", 123.45},
    {"FirstTenOnly", M::balDigitron, "12345678901234", 12345678.9},
    {"Decimal", M::balDigitron, "1.5", 1.5},
    {"LetterI", M::balDigitron, "I", -1},
    {"LetterN", M::balDigitron, "N", -2},
    {"LetterS", M::balDigitron, "S", -10},
    {"Unreadable", M::balDigitron, "abc", -9},
    {"OnlyFrame", M::balDigitron, kSTX + kETX, -9},
    {"Empty", M::balDigitron, "", -9},

    {"AllPrefixes", M::balDigitron_UL, "DF@12345", 123.45},
    {"FAndAt", M::balDigitron_UL, "F@00100", 1},
    {"AtOnly", M::balDigitron_UL, "@0000250", 2.5},
    {"PrefixOrderMatters", M::balDigitron_UL, "FD123", -9},
    {"PrefixOnly", M::balDigitron_UL, "D", -9},
    {"LetterAfterPrefix", M::balDigitron_UL, "DI", -1},
    {"FirstEightOnly", M::balDigitron_UL, "1234567890", 123456.78},
    {"Empty", M::balDigitron_UL, "", -9},

    {"Field", M::balAlfa, "ABCD001234XX", 12.34},
    {"DecimalField", M::balAlfa, "    12.5", 12.5},
    {"OverloadFromReply", M::balAlfa, "S   ------", -10},
    {"UnstableFromReply", M::balAlfa, "I   ------", -1},
    {"NegativeFromReply", M::balAlfa, " N  ------", -2},
    {"OtherLetter", M::balAlfa, "X   ------", 0},
    {"Short", M::balAlfa, "ABCD", 0},
    {"Empty", M::balAlfa, "", 0},

    {"Framed", M::balMarelCG62XL, kSTX + "ABCDEFGHIJKLM" + "    1.234" + kETX, 1.234},
    {"WholeNotDivided", M::balMarelCG62XL, kSTX + "ABCDEFGHIJKLM" + "000001234", 1234},
    {"TrimmedNoStx", M::balMarelCG62XL, "ABCDEFGHIJKLM    1.234", 1.234},
    {"LastStxCounts", M::balMarelCG62XL, kSTX + "x" + kSTX + "ABCDEFGHIJKLM" + "0.5", 0.5},
    {"LetterS", M::balMarelCG62XL, "ABCDEFGHIJKLM    S", -10},
    {"Short", M::balMarelCG62XL, "abc", -9},
    {"Empty", M::balMarelCG62XL, "", -9},

    {"PlusAndEtx", M::balRinnert, "+1.234" + kETX, 1.234},
    {"PlusSevenBytes", M::balRinnert, "+001.2345", 1.234},
    {"NoPlus", M::balRinnert, "12.5", 12.5},
    {"LetterI", M::balRinnert, "+I", -1},
    {"LetterS", M::balRinnert, "+S", -10},
    {"PlusOnly", M::balRinnert, "+", 0},
    {"Unreadable", M::balRinnert, "+abc", 0},
    {"Empty", M::balRinnert, "", 0},

    {"DigitsOnlyWithoutEtx", M::balMuller, "+001.234", 1234},
    {"EtxKeepsDecimal", M::balMuller, "+1.234" + kETX, 1.234},
    {"LetterDropped", M::balMuller, "+I", 0},
    {"SignDropped", M::balMuller, "+-01.5", 15},
    {"Empty", M::balMuller, "", 0},

    {"HighBitDigits", M::balSaturno, "\xb0\xb1\xb2", 12},
    {"MarkE", M::balSaturno, "12.5E", 12.5},
    {"MarkECommaMachine", M::balSaturno, "12.5E", 0, ','},
    {"MarkLowerE", M::balSaturno, "7e", 7},
    {"MarkO", M::balSaturno, "12O", 12},
    {"CrLfRemoved", M::balSaturno, "1\r\n2", 12},
    {"FirstNine", M::balSaturno, "1234567890", 123456789},
    {"LetterI", M::balSaturno, "I", -1},
    {"LetterS", M::balSaturno, "S", -10},
    {"MarkOnly", M::balSaturno, "E", 0},
    {"Empty", M::balSaturno, "", 0},

    {"Reversed", M::balAFTS, "X432.100Y", 1.234},
    {"OnlyFirstTen", M::balAFTS, "X000.5000000", 5},
    {"LetterOfReversed", M::balAFTS, "X      I", -1},
    {"Short", M::balAFTS, "X1", 1},
    {"Empty", M::balAFTS, "", 0},

    {"Field", M::balMicheletti, "ABC001.234XYZ", 1.234},
    {"Blanks", M::balMicheletti, "ABC   1,5 ", 1.5},
    {"NoLetters", M::balMicheletti, "ABCI", 0},
    {"Short", M::balMicheletti, "ABC", 0},
    {"Empty", M::balMicheletti, "", 0},

    {"ByteBeforeCrLeftOut", M::balCapital, "XE001.234C" + kCR + "Z", 1.234},
    {"NoCr", M::balCapital, "E1.5", 1.5},
    {"NoE", M::balCapital, "1.5", 1.5},
    {"LastE", M::balCapital, "E9E2.5", 2.5},
    {"EOnly", M::balCapital, "E", 0},
    {"Unreadable", M::balCapital, "Eabc", 0},
    {"Empty", M::balCapital, "", 0},

    {"ProtocolA", M::balMagellan, "AB001234" + std::string("0") + std::string(12, 'x'), 1.234},
    {"ProtocolB", M::balMagellan, kSTX + "1.5" + kETX, 1.5},
    {"ProtocolBCommaStays", M::balMagellan, kSTX + "1,5" + kETX, 0},
    {"ProtocolBCommaMachine", M::balMagellan, kSTX + "1,5" + kETX, 1.5, ','},
    {"ProtocolC", M::balMagellan, kSTX + "001234", 1.234},
    {"ProtocolCTrimmed", M::balMagellan, "001234", 1.234},
    {"ProtocolCCr", M::balMagellan, kSTX + "002000" + kCR + "x", 2},
    {"LetterI", M::balMagellan, "I", -1},
    {"Empty", M::balMagellan, "", 0},

    {"TrimmedStable", M::balLider, "1.234E", 1.234},
    {"FramedStable", M::balLider, kSOH + " 1.234E" + kSTX, 1.234},
    {"TextBetweenLastSohAndE", M::balLider, "junk" + kSOH + " 2.5E" + kSTX + "tail", 2.5},
    {"BlanksAreZeros", M::balLider, "1 5E", 105},
    {"Unstable", M::balLider, kSOH + " 1.0I" + kSTX, -1},
    {"TrimmedUnstable", M::balLider, "1.0I", -1},
    {"NoMark", M::balLider, "1.0", 0},
    {"MarkOnly", M::balLider, "E", 0},
    {"Empty", M::balLider, "", 0},

    {"FramedStx", M::balPrecision, kSTX + "A001234" + kCR, 1.234},
    {"StatusG", M::balPrecision, "G001234", 0},
    {"StatusA", M::balPrecision, "A001234", -1},
    {"StatusAt", M::balPrecision, "@001234", -1},
    {"StatusH", M::balPrecision, "H001234", -2},
    {"StatusLowerI", M::balPrecision, "i001234", -2},
    {"OtherStatus", M::balPrecision, "X001234", 1.234},
    {"Decimal", M::balPrecision, "X1.5", 1.5},
    {"CommaNotReplaced", M::balPrecision, "X1,5", 0},
    {"NoField", M::balPrecision, "X", 0},
    {"Unreadable", M::balPrecision, "Xabc", 0},
    {"Empty", M::balPrecision, "", 0},

    {"Frame", M::balWeightechWT1000, kWT1000, 1.234},
    {"AfterLf", M::balWeightechWT1000, "HDR\n" + kWT1000 + "more", 1.234},
    {"Moving", M::balWeightechWT1000, "1" + kWT1000.substr(1), -1},
    {"WrongLength", M::balWeightechWT1000, kWT1000.substr(1), 0},
    {"Empty", M::balWeightechWT1000, "", 0},
    {"Frame", M::balWeightechWT3000_ABS, kWT3000, 1.234},
    {"AfterLf", M::balWeightechWT3000_ABS, "x\n" + kWT3000, 1.234},
    {"Moving", M::balWeightechWT3000_ABS, "1" + kWT3000.substr(1), -1},
    {"WrongLength", M::balWeightechWT3000_ABS, kWT3000 + "x", 0},

    {"Decimal", M::balWeightechWT27R_ETH, "ST,kg,  +01.234", 1.234},
    {"WholeKilograms", M::balWeightechWT27R_ETH, "ST,kg,  +001234", 1234},
    {"WholeGrams", M::balWeightechWT27R_ETH, "ST, g,  +001234", 1.234},
    {"Overload", M::balWeightechWT27R_ETH, "ST,kg,  +999999", -10},
    {"Negative", M::balWeightechWT27R_ETH, "ST,kg,  -01.234", -2},
    {"Unstable", M::balWeightechWT27R_ETH, "I", -1},
    {"ShortField", M::balWeightechWT27R_ETH, "ST,kg,  +1.2", 0},
    {"ShortReplySignPadded", M::balWeightechWT27R_ETH, "-", -2},
    {"Empty", M::balWeightechWT27R_ETH, "", 0},

    {"Stable", M::balLibratekWT3000IR, "ST,GS, 0001.234kg", 1.234},
    {"OverloadNegative", M::balLibratekWT3000IR, "OL,GS,-", -2},
    {"Overload", M::balLibratekWT3000IR, "OL,GS,+", -10},
    {"OverloadShort", M::balLibratekWT3000IR, "OL", -10},
    {"Unstable", M::balLibratekWT3000IR, "US,GS, 0001.234kg", -1},
    {"OtherStatus", M::balLibratekWT3000IR, "XX,GS, 0001.234kg", -9},
    {"StatusIsCaseSensitive", M::balLibratekWT3000IR, "st,GS, 0001.234kg", -9},
    {"StableNoField", M::balLibratekWT3000IR, "ST", -9},
    {"Empty", M::balLibratekWT3000IR, "", -9},

    // Through a terminal the private scale has no field window: these always give 0.
    {"NoWindow", M::balLibratek, "ST,GS, 0001.234kg", 0},
    {"NoWindow", M::balMarte, "12345", 0},
    {"NoWindow", M::balNenhum, "12345", 0},
    {"NoWindow", M::balGenerica, "12345", 0},
};

// Holds no state, so every vector runs on its own TBAL and no order between vectors matters.
class OutrosFabricantes : public ::testing::TestWithParam<ReplyVector> {};
TEST_P(OutrosFabricantes, Reply) {
    // Checks with EXPECT rather than ASSERT, so a failing vector still lets the rest of the suite
    // run.
    ExpectVector(GetParam());
}

// Drops the first three characters of the model's name and appends the vector name, e.g. an
// "Empty" vector for each model gets its own name. gtest rejects duplicate parameter names, so
// both parts are needed.
std::string UniqueName(const ::testing::TestParamInfo<ReplyVector>& info) {
    return std::string(TBALModeloNome(info.param.modelo)).substr(3) + "_" + info.param.name;
}
// Runs one test per entry of kOutros, in table order.
INSTANTIATE_TEST_SUITE_P(Vectors, OutrosFabricantes, ::testing::ValuesIn(kOutros), UniqueName);

// The generic field window: PosIni is the first position, PosFim the number of characters.
TEST(FieldWindow, GenericModelsReadTheWindow) {
    // Fixed to '.' so that "1.5  xyz" parses the same whatever separator the machine has.
    ScopedSeparator sep('.');
    struct Case {
        std::string reply;
        double want;
    } cases[] = {
        {"12345xyz", 12.345}, {"1.5  xyz", 1.5}, {" I   xyz", -1}, {"123", 0.123}, {"", 0},
        {"S", -10},           {"N", -2},         {"abcde", 0},
    };
    // These four models give 0 in the NoWindow vectors, where no window is set; once the window is
    // set, they read it.
    for (const auto modelo :
         {TBALModelo::balNenhum, TBALModelo::balGenerica, TBALModelo::balLibratek, TBALModelo::balMarte}) {
        TBAL bal;
        bal.SetModelo(modelo);
        // Window of 5 characters from the first one. As the cases show, a window without a point
        // is divided by 1000: "12345" gives 12.345, and the three-byte reply "123" gives 0.123. A
        // letter inside the window gives its code (I -1, N -2, S -10), and "abcde" gives 0.
        bal.SetPosIni(1);
        bal.SetPosFim(5);
        for (const auto& c : cases)
            EXPECT_DOUBLE_EQ(bal.InterpretarRepostaPeso(c.reply), c.want)
                << TBALModeloNome(modelo) << " [" << c.reply << "]";
        // With the window starting at 20, a five-byte reply leaves nothing to read, and the
        // expected result is 0 rather than an error.
        bal.SetPosIni(20);  // a window past the end of the reply
        EXPECT_DOUBLE_EQ(bal.InterpretarRepostaPeso("12345"), 0);
    }
}

// The Magellan parser keeps its divisor between calls. The first protocol C reply "001234" gives
// 1.234. A protocol A frame with 8 after the six digits gives 12.34, and the same "001234" then
// gives 12.34 too, because the divisor learned from the A frame stays.
TEST(MagellanState, DecimalsFlagIsLearnedAndKept) {
    ScopedSeparator sep('.');
    TBAL bal;
    bal.SetModelo(TBALModelo::balMagellan);
    EXPECT_DOUBLE_EQ(bal.InterpretarRepostaPeso("001234"), 1.234);
    EXPECT_DOUBLE_EQ(bal.InterpretarRepostaPeso("AB001234" + std::string("8") + std::string(12, 'x')), 12.34);
    EXPECT_DOUBLE_EQ(bal.InterpretarRepostaPeso("001234"), 12.34);
    // A reference dynamic_cast throws std::bad_cast if BAL() does not hold a TBALMagellan, so this
    // line also checks which parser SetModelo installed.
    EXPECT_EQ(dynamic_cast<TBALMagellan&>(bal.BAL()).Decimais(), 100);
}

// The parse alone, with no port and no LePeso, stores its result: "OL" gives -10, and that value
// becomes UltimoPesoLido.
TEST(LibratekWT3000IRState, ParseLeavesItsResultAsTheLastWeight) {
    TBAL bal;
    bal.SetModelo(TBALModelo::balLibratekWT3000IR);
    bal.InterpretarRepostaPeso("OL");
    EXPECT_DOUBLE_EQ(bal.UltimoPesoLido(), -10);
}

// Bytes before the last STX are dropped from the reply that is stored. UltimaResposta keeps the
// frame from STX onward, the same part the LastStxCounts vector parses.
TEST(MarelState, ParseKeepsTheFrameFromItsStx) {
    TBAL bal;
    bal.SetModelo(TBALModelo::balMarelCG62XL);
    bal.InterpretarRepostaPeso("junk" + kSTX + "ABCDEFGHIJKLM0.5");
    EXPECT_EQ(bal.UltimaResposta(), kSTX + "ABCDEFGHIJKLM0.5");
}

}  // namespace
}  // namespace sc::test
