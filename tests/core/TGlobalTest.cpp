/*
 * Tests TGlobal's stateless helpers and the small utilities around them. Covered are document
 * formatting and amounts in words, phone masks by length, series lookup in conf.ini next to the
 * executable, strict integer parsing and JPEG decoding. The helpers are static, and the test
 * checks that concurrent callers of FormatarCampo get only their own results.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "core/TGlobal.h"
#include "support/AppTestSupport.h"
#include "util/Convert.h"

namespace sc {
namespace {

// Only digits are used. CNPJ and CPF are padded with zeros in front to 14 and 11 digits, and
// longer input keeps the first digits.
TEST(FormatarCampo, DocumentNumbers) {
    struct Case {
        const char* tipo;
        const char* valor;
        const char* esperado;
    } cases[] = {
        {"CNPJ", "12345678000195", "12.345.678/0001-95"},
        {"CNPJ", "1234567000195", "01.234.567/0001-95"},  // 13 digits: one zero in front
        {"CNPJ", "12.345.678/0001-95", "12.345.678/0001-95"},
        {"CNPJ", "123456780001951", "12.345.678/0001-95"},  // longer: the first 14
        {"CPF", "12345678909", "123.456.789-09"},
        {"CPF", "123.456.789-09", "123.456.789-09"},
        {"CPF", "5678909", "000.056.789-09"},
        {"CEP", "12345", "12345-000"},  // 5 digits: zeros after the hyphen
        {"CEP", "1234", "01234-000"},   // 4: one zero in front, then zeros after
        {"CEP", "12345-678", "12345-678"},
        {"CEP", "123456", "00123-456"},
        {"CEP", "123456789", "12345-678"},
        {"CEP", "(12) 345", "12345-000"},
        {"CNPJ", "", ""},
        {"CPF", "", ""},
        {"CEP", "", ""},
        {"CEP", "-", ""},  // no digit at all: nothing to show
    };
    // CEP worked cases: 6 digits "123456" are padded in front to "00123456" and split after five;
    // "12345" and "1234" are padded to five and get "000" after the hyphen.
    for (const auto& c : cases)
        EXPECT_EQ(TGlobal::FormatarCampo(c.tipo, c.valor), c.esperado) << c.tipo << " " << c.valor;
}

// Each thread formats its own CEP 2000 times; any result carrying another thread's digits counts
// in `wrong[t]`.
TEST(FormatarCampo, ConcurrentCallsDoNotSeeEachOthersDocument) {
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &wrong] {
            const std::string cep = std::to_string(10000 + t);
            const std::string expected = cep + "-000";
            for (int i = 0; i < 2000; ++i)
                if (TGlobal::FormatarCampo("CEP", cep) != expected) ++wrong[t];
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

// Cents are rounded first, so 1.999 becomes 2 reais and 0 cents. A negative amount gets MENOS in
// front, and 1e15 or more returns the error text.
TEST(ValorPorExtenso, Amounts) {
    struct Case {
        double valor;
        const char* esperado;
    } cases[] = {
        {0, "zero"},
        {1, "UM REAL"},
        {2, "DOIS REAIS"},
        {2.5, "DOIS REAIS e CINQUENTA CENTAVOS"},
        {0.01, "UM CENTAVO"},
        {0.15, "QUINZE CENTAVOS"},
        {0.42, "QUARENTA e DOIS CENTAVOS"},
        {1.15, "UM REAL e QUINZE CENTAVOS"},
        {3, "TRÊS REAIS"},
        {19, "dezenove REAIS"},
        {21, "VINTE e UM REAIS"},
        {100, "CEM REAIS"},
        {115, "CENTO e QUINZE REAIS"},
        {121, "CENTO e VINTE e UM REAIS"},
        {200, "DUZENTOS REAIS"},
        {1000, "UM MIL REAIS"},
        {1001, "UM MIL, UM REAL"},
        {2001, "DOIS MIL, UM REAL"},
        {2500, "DOIS MIL, QUINHENTOS REAIS"},
        {1000000, "UM MILHÃO DE REAIS"},
        {1500000, "UM MILHÃO, QUINHENTOS MIL REAIS"},
        {2000000, "DOIS MILHÕES DE REAIS"},
        {3000000000.0, "TRÊS BILHÕES DE REAIS"},
        {1000000000000.0, "UM TRILHÃO DE REAIS"},
        {999999999999999.0,
         "NOVECENTOS e NOVENTA e NOVE TRILHÕES, NOVECENTOS e NOVENTA e NOVE BILHÕES, NOVECENTOS e NOVENTA e "
         "NOVE MILHÕES, NOVECENTOS e NOVENTA e NOVE MIL, NOVECENTOS e NOVENTA e NOVE REAIS"},
        {1e15, "Erro: valor superior a 999 trilhões."},
        {1.999, "DOIS REAIS"},  // cents that round to 100 are one more real
        {-2, "MENOS DOIS REAIS"},
    };
    for (const auto& c : cases) EXPECT_EQ(TGlobal::valorPorExtenso(c.valor), c.esperado) << c.valor;
}

// The mask depends only on the character count, 8 to 13. Shorter or longer input, including empty,
// gets an empty mask.
TEST(RetornarMascaraTelefone, ByLength) {
    struct Case {
        const char* telefone;
        const char* mascara;
    } cases[] = {
        {"1234567", ""},
        {"12345678", "9999-9999;0;_"},
        {"123456789", "99999-9999;0;_"},
        {"1234567890", "(99)9999-9999;0;_"},
        {"12345678901", "(99)99999-9999;0;_"},
        {"551234567890", "+99(99)9999-9999;0;_"},
        {"5512345678901", "+99(99)99999-9999;0;_"},
        {"55123456789012", ""},
        {"", ""},
        {"(11)3333-44", "(99)99999-9999;0;_"},  // characters, not digits, are counted
        {"ção45678", "9999-9999;0;_"},          // characters, not bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(TGlobal::RetornarMascaraTelefone(c.telefone), c.mascara) << c.telefone;
}

// SetExecutableDirForTests sets the folder where conf.ini is looked up. Without the file the
// series is empty. With it, SERIE is read from the PDV section regardless of letter case, not from
// CONFIGURACAO.
TEST(TGlobalArqIni, SerieOfThePdvSection) {
    test::TempDir dir;
    SetExecutableDirForTests(dir.Path());
    EXPECT_EQ(TGlobal::RetornarSerieCaixaArqIni(), "");
    test::WriteFile(dir / "conf.ini", "[CONFIGURACAO]\r\nSERIE=9\r\n[pdv]\r\nserie=002\r\n");
    EXPECT_EQ(TGlobal::RetornarSerieCaixaArqIni(), "002");
    EXPECT_EQ(TGlobal::RetornarCaixaArqIni(), "");
    // Restores the default folder for later tests.
    SetExecutableDirForTests({});
}

// Leading blanks and one sign are accepted. Trailing characters, a doubled sign, decimals and
// values past 2147483647 are rejected.
TEST(StrToInt, SettingsTexts) {
    EXPECT_EQ(StrToInt("1"), 1);
    EXPECT_EQ(StrToInt("  42"), 42);
    EXPECT_EQ(StrToInt("-7"), -7);
    EXPECT_EQ(StrToInt("+3"), 3);
    for (const char* bad : {"", " ", "abc", "1a", "1 ", "--1", "+-1", "2147483648", "1.0"})
        EXPECT_THROW(StrToInt(bad), std::invalid_argument) << bad;
    try {
        StrToInt("x1");
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "'x1' is not a valid integer value");
    }
}

// Decode reads width and height and keeps the original bytes, and SaveToFile writes those bytes
// unchanged. Empty input, foreign bytes and a cut-off JPEG all throw runtime_error.
TEST(JpegImage, DecodesJpegAndRefusesOtherBytes) {
    const auto jpeg = test::MakeJpeg(40, 12);
    const auto image = JpegImage::Decode(jpeg);
    EXPECT_EQ(image.Width(), 40);
    EXPECT_EQ(image.Height(), 12);
    EXPECT_EQ(image.Data(), jpeg);

    test::TempDir dir;
    image.SaveToFile(dir / "LogoTemp.bmp");
    EXPECT_EQ(test::ReadFile(dir / "LogoTemp.bmp"), jpeg) << "the JPEG bytes whatever the extension";

    for (const std::string& bad :
         {std::string(), std::string("BM\x36\0\0\0", 6), std::string("\xFF\xD8\xFF", 3), jpeg.substr(0, 20)})
        EXPECT_THROW(JpegImage::Decode(bad), std::runtime_error) << bad.size();
}

}  // namespace
}  // namespace sc
