/*
 * Tests IniFile, which reads, edits and saves INI text following the lookup rules of the Windows
 * profile functions. Parse and Load build the object, Value and ReadString look values up, and
 * WriteString changes the text in place. Text returns the result and Save writes it to disk.
 * Locate finds a file name regardless of letter case, and a save replaces the whole file with the
 * permissions asked for.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/IniFile.h"
#include "support/AppTestSupport.h"

namespace sc {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A file as another Windows program leaves it: CRLF, comments, other sections, odd spacing.
const char* const kForeign =
    "; gerado pelo retaguarda\r\n"
    "[Base]\r\n"
    "IMAGEM=C:\\Tarvelin\\logo.bmp\r\n"
    "\r\n"
    "[configuracao]\r\n"
    "banco = C:\\Tarvelin\\Dados\\DADOS.FDB\r\n"
    "senha=\"segredo com espaco \"\r\n"
    "Porta=3050\r\n"
    "porta=9999\r\n"
    "Outra=valor\r\n"
    "\r\n"
    "[PDV]\r\n"
    "SERIE=001\r\n";

// Section and key names match regardless of letter case, quotes around a value are dropped, and a
// duplicate key yields its first value.
TEST(IniFile, ReadsLikeTheWindowsProfileFunctions) {
    const auto ini = IniFile::Parse(kForeign);
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> expected;
    } cases[] = {
        {"CONFIGURACAO", "BANCO", "C:\\Tarvelin\\Dados\\DADOS.FDB"},  // names without letter case
        {"CONFIGURACAO", "SENHA", "segredo com espaco "},             // enclosing quotes dropped
        {"CONFIGURACAO", "PORTA", "3050"},                            // the first of duplicate keys
        {"configuracao", "outra", "valor"},
        {"CONFIGURACAO", "IMAGEM", std::nullopt},  // a key of another section
        {"BASE", "IMAGEM", "C:\\Tarvelin\\logo.bmp"},
        {"PDV", "SERIE", "001"},
        {"NADA", "SERIE", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.Value(c.section, c.key), c.expected) << c.section << "/" << c.key;
    // A missing key yields the default given to ReadString.
    EXPECT_EQ(ini.ReadString("CONFIGURACAO", "FALTA", "padrao"), "padrao");
}

// A write replaces the first matching line in place and keeps its key's letter case and CRLF
// ending; the second `porta` line is untouched. A new key goes after the last key of its section,
// and a new section goes at the end of the file.
TEST(IniFile, WritingChangesOnlyTheKeysWrittenAndKeepsLineEnds) {
    auto ini = IniFile::Parse(kForeign);
    ini.WriteString("CONFIGURACAO", "PORTA", "3051");
    ini.WriteString("CONFIGURACAO", "HOST", "servidor");
    ini.WriteString("NOVA", "CHAVE", "C:\\x\\y");
    EXPECT_EQ(ini.Text(),
              "; gerado pelo retaguarda\r\n"
              "[Base]\r\n"
              "IMAGEM=C:\\Tarvelin\\logo.bmp\r\n"
              "\r\n"
              "[configuracao]\r\n"
              "banco = C:\\Tarvelin\\Dados\\DADOS.FDB\r\n"
              "senha=\"segredo com espaco \"\r\n"
              "Porta=3051\r\n"
              "porta=9999\r\n"
              "Outra=valor\r\n"
              "HOST=servidor\r\n"
              "\r\n"
              "[PDV]\r\n"
              "SERIE=001\r\n"
              "[NOVA]\r\n"
              "CHAVE=C:\\x\\y\r\n");
}

// CR and LF each become a blank, so "x\r\nB=injetado" turns into the single value "x  B=injetado".
// A file started from nothing uses LF endings.
TEST(IniFile, ALineBreakInAValueCannotAddAKey) {
    IniFile ini;
    ini.WriteString("S", "A", "x\r\nB=injetado");
    EXPECT_EQ(ini.Value("S", "B"), std::nullopt);
    EXPECT_EQ(ini.Value("S", "A"), "x  B=injetado");
    EXPECT_EQ(ini.Text(), "[S]\nA=x  B=injetado\n");
}

// A value that is not valid UTF-8 is read as Latin-1 and returned as UTF-8, so both spellings come
// out the same.
TEST(IniFile, LatinOneValuesAreReadAsText) {
    const auto ini = IniFile::Parse("[S]\nNOME=Jo\xE3o\nUTF=Jo\xC3\xA3o\n");
    EXPECT_EQ(ini.Value("S", "NOME"), "Jo\xC3\xA3o");
    EXPECT_EQ(ini.Value("S", "UTF"), "Jo\xC3\xA3o");
}

// Locate prefers the exact name, then a match that differs only in letter case. With no match at
// all, it returns the path with the name as given.
TEST(IniFile, LocatesTheFileWithoutLetterCase) {
    TempDir dir;
    EXPECT_EQ(IniFile::Locate(dir.Path(), "CONF.ini"), dir / "CONF.ini");  // none yet
    WriteFile(dir / "conf.INI", "[A]\nB=1\n");
    EXPECT_EQ(IniFile::Locate(dir.Path(), "Conf.ini"), dir / "conf.INI");
    EXPECT_EQ(IniFile::Locate(dir.Path(), "CONF.ini"), dir / "conf.INI");
    WriteFile(dir / "Conf.ini", "[A]\nB=2\n");
    EXPECT_EQ(IniFile::Locate(dir.Path(), "Conf.ini"), dir / "Conf.ini");  // the exact name first
}

// The file already had mode 0644; Save must still leave 0600, keep CRLF endings and leave exactly
// one entry in the folder.
TEST(IniFile, SaveReplacesTheFileWholeWithTheGivenPermissions) {
    TempDir dir;
    const auto path = dir / "Conf.ini";
    WriteFile(path, "[A]\r\nB=1\r\n");
    chmod(path.c_str(), 0644);
    auto ini = IniFile::Load(path);
    ini.WriteString("A", "B", "2");
    ini.Save(path, 0600);
    EXPECT_EQ(ReadFile(path), "[A]\r\nB=2\r\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// Loading a missing file gives empty text; saving over a folder throws runtime_error.
TEST(IniFile, AMissingFileReadsEmptyAndAFolderCannotBeSavedOver) {
    TempDir dir;
    EXPECT_EQ(IniFile::Load(dir / "nada.ini").Text(), "");
    std::filesystem::create_directory(dir / "pasta.ini");
    IniFile ini;
    ini.WriteString("A", "B", "1");
    EXPECT_THROW(ini.Save(dir / "pasta.ini", 0600), std::runtime_error);
}

}  // namespace
}  // namespace sc
