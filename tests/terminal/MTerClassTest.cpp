/*
 * Checks the model factory and the base terminal class the models are built on. Each TMTerModelo
 * value maps to an instance with its display name and a window entry, and a null owner is refused.
 * In the base class, display operations raise, while welcome and on-line add nothing to the queue.
 * It also pins how the base class cuts replies out of a receive buffer at the owner's terminator,
 * or at the scale terminator when reading weight, and how it strips framing from a reply. Every
 * model here is built over a FakeOwner whose terminator fields steer the cutting.
 */
#include <gtest/gtest.h>

#include "TerminalTestSupport.h"
#include "terminal/MTerModelo.h"

namespace sc::testing {
namespace {

TEST(MTerModelo, EachProtocolHasItsModelAndNameAndTheWindowListsThemInOrder) {
    struct Caso {
        TMTerModelo modelo;
        std::string nome;   // the model's own name
        std::string lista;  // the terminal window's entry, at the enumeration's index
    };
    const std::vector<Caso> table = {
        {TMTerModelo::mtrNenhum, "Não Definido", "mtrNenhum"}, {TMTerModelo::mtrVT100, "VT100", "mtrVT100"},
        {TMTerModelo::mtrStxEtx, "STX-ETX", "mtrStxEtx"},      {TMTerModelo::mtrPMTG, "PMTG", "mtrPMTG"},
        {TMTerModelo::mtrSB100, "SB100", "mtrSB100"},
    };
    // Ties the table to the enumeration's size, so an enumerator added without a row fails here
    // rather than going untested.
    ASSERT_EQ(table.size(), kTMTerModeloCount);
    const auto nomes = TMTerModeloNomes();
    for (const auto& c : table) {
        FakeOwner owner;
        EXPECT_EQ(CriarModeloMTer(c.modelo, &owner)->ModeloStr(), c.nome);
        EXPECT_EQ(TMTerModeloNome(c.modelo), c.lista);
        // The list from TMTerModeloNomes is indexed by the enumerator's integer value, so its
        // order must follow the enumeration.
        EXPECT_EQ(nomes[static_cast<std::size_t>(c.modelo)], c.lista);
    }
    // A value outside the enumeration gets an empty name rather than an error.
    EXPECT_EQ(TMTerModeloNome(static_cast<TMTerModelo>(9)), "");
}

TEST(MTerModelo, RefusesAModelWithoutTerminalServer) {
    // Only these three models are checked here; each must throw MTerErro when it is given no
    // owner.
    for (const auto modelo : {TMTerModelo::mtrNenhum, TMTerModelo::mtrPMTG, TMTerModelo::mtrSB100}) {
        try {
            CriarModeloMTer(modelo, nullptr);
            ADD_FAILURE() << "no error";
        } catch (const MTerErro& e) {
            EXPECT_STREQ(e.what(), "Essa Classe deve ser instanciada por TMTer");
        }
    }
}

// The no-model choice: every display operation names itself (or the operation it is built on) and the
// model, and nothing reaches the queue.
TEST(MTerClassBase, UnimplementedOperationsRaiseAndAppendNothing) {
    FakeOwner owner;
    TMTerClass model(&owner);
    const std::vector<std::pair<std::string, std::function<void(TMTerComandos&)>>> table = {
        {"ComandoEnviarTexto", [&](auto& c) { model.ComandoEnviarTexto(c, "Item"); }},
        {"ComandoBeep", [&](auto& c) { model.ComandoBeep(c, 500); }},
        {"ComandoDeslocarCursor", [&](auto& c) { model.ComandoDeslocarCursor(c, 1); }},
        {"ComandoDeslocarLinha", [&](auto& c) { model.ComandoDeslocarLinha(c, 1); }},
        {"ComandoEnviarParaParalela", [&](auto& c) { model.ComandoEnviarParaParalela(c, "x"); }},
        {"ComandoEnviarParaSerial", [&](auto& c) { model.ComandoEnviarParaSerial(c, "\x05", 1); }},
        {"ComandoPosicionarCursor", [&](auto& c) { model.ComandoPosicionarCursor(c, 1, 1); }},
        {"ComandoLimparDisplay", [&](auto& c) { model.ComandoLimparDisplay(c); }},
        // Built on the text and cursor operations, which raise first.
        {"ComandoEnviarTexto", [&](auto& c) { model.ComandoBackSpace(c); }},
        {"ComandoEnviarTexto", [&](auto& c) { model.ComandoEco(c, "12"); }},
        {"ComandoPosicionarCursor", [&](auto& c) { model.ComandoLimparLinha(c, 1); }},
    };
    // Each row runs on a fresh queue, so the emptiness check after the throw shows that the
    // operation left nothing behind, including the composite ones whose first step raises.
    for (const auto& [nome, op] : table) {
        SCOPED_TRACE(nome);
        TMTerComandos c;
        try {
            op(c);
            ADD_FAILURE() << "no error";
        } catch (const MTerNaoImplementado& e) {
            EXPECT_EQ(std::string(e.what()), "Metodo: " + nome + ", não implementada em: Não Definido");
        }
        EXPECT_TRUE(c.Empty());
    }
}

TEST(MTerClassBase, WelcomeAndOnLineQueryAppendNothing) {
    FakeOwner owner;
    TMTerClass model(&owner);
    TMTerComandos c;
    model.ComandoBoasVindas(c);
    model.ComandoOnline(c);
    EXPECT_TRUE(c.Empty());
}

TEST(MTerClassBase, EchoCleaningKeepsBackspaceAndPrintables) {
    // Worked case: 61 and 62 are printable and kept, 0A and E9 fall outside 20 to 7E and go, and
    // 08 is kept as the one control byte allowed.
    EXPECT_EQ(TMTerClass::LimparConteudoParaEnviarEcho(Hex("61 0A 62 08 E9")), Hex("61 62 08"));
    EXPECT_EQ(TMTerClass::LimparConteudoParaEnviarEcho(""), "");
    Bytes all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    Bytes expected = "\b";
    for (int b = 32; b <= 126; ++b) expected.push_back(static_cast<char>(b));
    EXPECT_EQ(TMTerClass::LimparConteudoParaEnviarEcho(all), expected);
}

struct BaseCut {
    std::string name;
    Bytes terminador;
    Bytes buffer;
    Bytes reply;
    Bytes rest;
};

// Replies of the terminator-cut protocols (VT100, STX/ETX, SB100).
TEST(MTerClassBase, CuttingAtTheTerminator) {
    // kMaxResposta is the longest run the cutter still waits on; one byte more without a
    // terminator makes the buffer useless and it is emptied.
    const Bytes longRun(TMTerClass::kMaxResposta, '1');
    const std::vector<BaseCut> table = {
        {"up to and including CR", "\r", "12\r34", "12\r", "34"},
        {"first of two", "\r", "1\r2\r", "1\r", "2\r"},
        {"empty terminator: the whole buffer", "", "12\r34", "12\r34", ""},
        {"terminator absent: wait", "\r", "1234", "", "1234"},
        {"two-byte terminator split across packets", "\r\n", "12\r", "", "12\r"},
        {"two-byte terminator", "\r\n", "12\r\n3", "12\r\n", "3"},
        {"empty buffer", "\r", "", "", ""},
        {"empty buffer, empty terminator", "", "", "", ""},
        {"a long run without terminator still waits", "\r", longRun, "", longRun},
        {"a longer run can never be a reply: dropped", "\r", longRun + "2", "", ""},
        {"a long reply with its terminator is whole", "\r", longRun + "2\r", longRun + "2\r", ""},
        // An acknowledgement and the reply behind it are two replies, so no key press is swallowed.
        {"ACK then keys, empty terminator", "",
         "\x06"
         "12",
         "\x06", "12"},
        {"NAK then keys before the terminator", "\r",
         "\x15"
         "12\r",
         "\x15", "12\r"},
        {"ACK alone, empty terminator", "", "\x06", "\x06", ""},
        {"ACK alone, terminator not yet here", "\r", "\x06", "", "\x06"},
        {"ACK inside a reply stays in it", "\r",
         "1\x06"
         "2\r",
         "1\x06"
         "2\r",
         ""},
    };
    // A new owner and model per row keep one row's terminator from leaking into the next.
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        FakeOwner owner;
        owner.terminador = row.terminador;
        TMTerClass model(&owner);
        Bytes buffer = row.buffer;
        // The second argument is the weight flag; false means the ordinary terminator applies.
        EXPECT_EQ(model.ExtrairResposta(buffer, false), row.reply);
        EXPECT_EQ(buffer, row.rest);
    }
}

TEST(MTerClassBase, WeightReadingCutsAtTheScaleTerminator) {
    FakeOwner owner;
    owner.terminador = "\r";
    owner.terminadorBalanca = "\x03";
    TMTerClass model(&owner);
    Bytes buffer =
        "\x02"
        "001.250\x03\r";
    // With the weight flag set the cut happens at the scale terminator, so the ordinary CR behind
    // it stays in the buffer for the next call.
    EXPECT_EQ(model.ExtrairResposta(buffer, true),
              "\x02"
              "001.250\x03");
    EXPECT_EQ(buffer, "\r");
}

TEST(MTerClassBase, InterpretingReplies) {
    FakeOwner owner;
    TMTerClass model(&owner);
    // A reply starting with ACK (06) or NAK (15) yields nothing, whatever follows; otherwise a
    // leading STX (02) and a trailing ETX (03) are each stripped on their own, a trailing CR is
    // kept, and an ACK inside STX/ETX stays as data.
    const std::vector<std::pair<Bytes, Bytes>> table = {
        {Hex("06"), ""},
        {Hex("06 31 32"), ""},
        {Hex("15"), ""},
        {Hex("15 0D"), ""},
        {Hex("02 31 32 03"), "12"},
        {Hex("02 31 32"), "12"},
        {Hex("31 32 03"), "12"},
        {Hex("31 32 0D"), "12\r"},
        {Hex("02 03"), ""},
        {Hex("02 06 03"), "\x06"},
        {"", ""},
    };
    for (const auto& [reply, expected] : table) {
        SCOPED_TRACE(BytesToLogForm(reply));
        EXPECT_EQ(model.InterpretarResposta(reply), expected);
    }
}

}  // namespace
}  // namespace sc::testing
