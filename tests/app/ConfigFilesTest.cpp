/*
 * Tests for loading and saving Conf.ini and for the autostart entry. CarregarConfiguracao fills
 * the shared SettingsStore and the terminal window from the IniFile that AbrirConf finds whatever
 * the letter case of its name. SalvarConfiguracao writes them back and keeps the sections and keys
 * it does not own, while GravarInicializacao manages the desktop autostart entry together with
 * CONFIGWEBSERVER.ini. Each fixture resets the settings and clears the message service first, then
 * works in its own temporary folder with a log capture and a fake terminal window. The REST login
 * tests start the shared REST server on a loopback port and put its factory pair back afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "app/ConfigFiles.h"
#include "core/Messages.h"
#include "http/RestServer.h"
#include "http/Tentativas.h"
#include "support/AppTestSupport.h"
#include "support/HttpClient.h"

namespace sc {
namespace {

using test::FakeTerminalWindow;
using test::LogCapture;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

class ConfigFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // SettingsStore is a singleton shared by every test in the process, so its values are
        // reset before each one.
        test::ResetSettings();
        SetMessageService(nullptr);
    }
    // Returns a Settings value, so each call shows the store as it is at that moment.
    Settings Boxes() const { return SettingsStore::Instance().Snapshot(); }

    TempDir dir;
    LogCapture log;
    FakeTerminalWindow teclado;
};

TEST_F(ConfigFiles, WithoutConfIniTheBoxesGetTheirDefaults) {
    SettingsStore::Instance().Update([](Settings& s) {
        s.edt_host = "localhost";  // nothing typed before the load survives it
        s.edt_porta = "3050";
    });
    // An empty folder gives AbrirConf no Conf.ini; the load still sets every box, with defaults
    // for banco, usuario, senha and empresa and empty text for the rest.
    CarregarConfiguracao(AbrirConf(dir.Path()), SettingsStore::Instance(), &teclado);
    const auto s = Boxes();
    EXPECT_EQ(s.edt_banco, "C:\\Tarvelin\\Dados\\DADOS.FDB");
    EXPECT_EQ(s.edt_usuario, "SYSDBA");
    EXPECT_EQ(s.edt_senha, "brindolax");
    EXPECT_EQ(s.edt_empresa, "1");
    for (const auto* other : {&s.edt_host, &s.edt_porta, &s.edt_relatorio, &s.edt_obs, &s.edt_impressora})
        EXPECT_EQ(*other, "");
    EXPECT_EQ(teclado.modelo, 3);   // mtrPMTG
    EXPECT_EQ(teclado.balanca, 0);  // balNenhum
    EXPECT_EQ(teclado.serial, "1");
    EXPECT_TRUE(s.LIMITECREDITO.empty()) << "the switches wait for the first showing";
}

// Conf.ini as a Windows back office writes it.
const char* const kConfWindows =
    "[BASE]\r\n"
    "TITULO=Retaguarda\r\n"
    "[configuracao]\r\n"
    "banco=C:\\Tarvelin\\Dados\\LOJA 2.FDB\r\n"
    "host=192.168.0.10\r\n"
    "porta=3050\r\n"
    "usuario=sysdba\r\n"
    "senha=masterkey\r\n"
    "empresa=2\r\n"
    "relatorio=15\r\n"
    "observacao=16\r\n"
    "impressora=\\\\caixa\\EPSON TM-T20\r\n"
    "modeloteclado=1\r\n"
    "modelobalanca=BALTOLEDO\r\n"
    "serialbalanca=2\r\n"
    "PDV_LOCAL=7\r\n"
    "[PDV]\r\n"
    "SERIE=003\r\n";

// The file is named CONF.INI here and its section is [configuracao], yet both are found: the
// lookup ignores letter case in the file name, section and keys.
TEST_F(ConfigFiles, AConfIniFromAnotherProgramIsReadRight) {
    WriteFile(dir / "CONF.INI", kConfWindows);
    CarregarConfiguracao(AbrirConf(dir.Path()), SettingsStore::Instance(), &teclado);
    const auto s = Boxes();
    EXPECT_EQ(s.edt_banco, "C:\\Tarvelin\\Dados\\LOJA 2.FDB");
    EXPECT_EQ(s.edt_host, "192.168.0.10");
    EXPECT_EQ(s.edt_porta, "3050");
    EXPECT_EQ(s.edt_usuario, "sysdba");
    EXPECT_EQ(s.edt_senha, "masterkey");
    EXPECT_EQ(s.edt_empresa, "2");
    EXPECT_EQ(s.edt_relatorio, "15");
    EXPECT_EQ(s.edt_obs, "16");
    // Backslashes and spaces in a value come through as written, with nothing unescaped.
    EXPECT_EQ(s.edt_impressora, "\\\\caixa\\EPSON TM-T20");
    EXPECT_EQ(teclado.modelo, 1);
    EXPECT_EQ(teclado.balanca, 2);  // matched without letter case
    EXPECT_EQ(teclado.serial, "2");
}

// Loading and then saving changes only what was edited. porta goes from 3050 to 3051,
// modelobalanca becomes empty because index -1 has no name, and the false argument adds
// INICIALIZAR=N at the end of its section, before [PDV]. The keys keep their lowercase spelling
// and CRLF endings, and porta is rewritten in place rather than added a second time in another
// case.
TEST_F(ConfigFiles, SavingKeepsWhatItDoesNotOwnAndWritesPortaOnce) {
    WriteFile(dir / "Conf.ini", kConfWindows);
    ASSERT_EQ(chmod((dir / "Conf.ini").c_str(), 0640), 0);  // shared with the back office's group
    CarregarConfiguracao(AbrirConf(dir.Path()), SettingsStore::Instance(), &teclado);
    SettingsStore::Instance().Update([](Settings& s) { s.edt_porta = "3051"; });
    teclado.balanca = -1;  // "xyz" would select none
    SalvarConfiguracao(dir.Path(), Boxes(), &teclado, false);

    EXPECT_EQ(ReadFile(dir / "Conf.ini"),
              "[BASE]\r\n"
              "TITULO=Retaguarda\r\n"
              "[configuracao]\r\n"
              "banco=C:\\Tarvelin\\Dados\\LOJA 2.FDB\r\n"
              "host=192.168.0.10\r\n"
              "porta=3051\r\n"
              "usuario=sysdba\r\n"
              "senha=masterkey\r\n"
              "empresa=2\r\n"
              "relatorio=15\r\n"
              "observacao=16\r\n"
              "impressora=\\\\caixa\\EPSON TM-T20\r\n"
              "modeloteclado=1\r\n"
              "modelobalanca=\r\n"
              "serialbalanca=2\r\n"
              "PDV_LOCAL=7\r\n"
              "INICIALIZAR=N\r\n"
              "[PDV]\r\n"
              "SERIE=003\r\n");
    // The save goes to the file that was found, Conf.ini, and does not create a second one under
    // another spelling.
    EXPECT_FALSE(std::filesystem::exists(dir / "CONF.ini")) << "one file whatever the letter case";
    struct stat st {};
    ASSERT_EQ(stat((dir / "Conf.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "an existing file keeps the permissions the back office set";
}

// With no file present the save creates CONF.ini with LF endings, the keys in a fixed order and
// INICIALIZAR=S from the true argument. Scale index 2 is written by name, balToledo, while
// terminal model -1 is written as the number itself.
TEST_F(ConfigFiles, SavingANewFileWritesTheKeysInTheirOrder) {
    SettingsStore::Instance().Update([](Settings& s) {
        s.edt_host = "h";
        s.edt_porta = "3050";
        s.edt_banco = "/srv/dados.fdb";
        s.edt_usuario = "u";
        s.edt_senha = "p";
        s.edt_empresa = "1";
        s.edt_impressora = "Cozinha";
    });
    teclado.modelo = -1;
    teclado.balanca = 2;
    teclado.serial = "1";
    // The empty relatorio and obs boxes are still written, as RELATORIO= and OBSERVACAO=.
    SalvarConfiguracao(dir.Path(), Boxes(), &teclado, true);
    EXPECT_EQ(ReadFile(dir / "CONF.ini"),
              "[CONFIGURACAO]\nHOST=h\nPORTA=3050\nBANCO=/srv/dados.fdb\nUSUARIO=u\nSENHA=p\nEMPRESA=1\n"
              "RELATORIO=\nOBSERVACAO=\nIMPRESSORA=Cozinha\nModeloTeclado=-1\nModeloBalanca=balToledo\n"
              "SerialBalanca=1\nINICIALIZAR=S\n");
    struct stat st {};
    ASSERT_EQ(stat((dir / "CONF.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds the password";
}

// With a null window the load skips the terminal keys and the save writes back the values already
// in the file, so 4, balUrano and 3 survive the round trip unchanged.
TEST_F(ConfigFiles, WithoutTheTerminalWindowItsKeysStayAsTheyAre) {
    WriteFile(dir / "Conf.ini", "[CONFIGURACAO]\nModeloTeclado=4\nModeloBalanca=balUrano\nSerialBalanca=3\n");
    CarregarConfiguracao(AbrirConf(dir.Path()), SettingsStore::Instance(), nullptr);
    SalvarConfiguracao(dir.Path(), Boxes(), nullptr, false);
    const auto conf = AbrirConf(dir.Path());
    EXPECT_EQ(conf.Value("CONFIGURACAO", "ModeloTeclado"), "4");
    EXPECT_EQ(conf.Value("CONFIGURACAO", "ModeloBalanca"), "balUrano");
    EXPECT_EQ(conf.Value("CONFIGURACAO", "SerialBalanca"), "3");
}

// ModeloBalanca is matched by name without letter case: balToledo gives index 2 and BALURANO gives
// 4; an unknown name gives -1 and an empty value gives 0.
TEST_F(ConfigFiles, ScaleModelByName) {
    struct Case {
        const char* value;
        int expected;
    } cases[] = {{"balToledo", 2}, {"BALURANO", 4}, {"xyz", -1}, {"", 0}};
    for (const auto& c : cases) {
        WriteFile(dir / "Conf.ini", std::string("[CONFIGURACAO]\nModeloBalanca=") + c.value + "\n");
        CarregarConfiguracao(AbrirConf(dir.Path()), SettingsStore::Instance(), &teclado);
        EXPECT_EQ(teclado.balanca, c.expected) << c.value;
    }
}

// ModeloTeclado must parse as an integer, so PMTG throws std::invalid_argument. The throw comes
// after HOST is stored but before the defaults and the scale model. As a result edt_host is h,
// edt_banco stays empty and balanca keeps the 7 set before the load.
TEST_F(ConfigFiles, ATerminalModelThatIsNoNumberStopsTheLoad) {
    teclado.balanca = 7;
    WriteFile(dir / "Conf.ini", "[CONFIGURACAO]\nHOST=h\nModeloTeclado=PMTG\nModeloBalanca=balToledo\n");
    EXPECT_THROW(CarregarConfiguracao(AbrirConf(dir.Path()), SettingsStore::Instance(), &teclado),
                 std::invalid_argument);
    EXPECT_EQ(Boxes().edt_host, "h");
    EXPECT_EQ(Boxes().edt_banco, "") << "the defaults come after the models";
    EXPECT_EQ(teclado.balanca, 7);

    // A number outside the list, such as 9, does not throw but leaves the model at -1.
    WriteFile(dir / "Conf.ini", "[CONFIGURACAO]\nModeloTeclado=9\n");
    CarregarConfiguracao(AbrirConf(dir.Path()), SettingsStore::Instance(), &teclado);
    EXPECT_EQ(teclado.modelo, -1) << "an index outside the list selects none";
}

// CarregarChaves takes a switch only on an exact match, S for LIMITECREDITO and A for ORDEM.
// Anything else, including lowercase, empty or AA, falls back to N and Z.
TEST_F(ConfigFiles, TheSwitchesCompareExactly) {
    struct Case {
        const char* line;  // the key's line in Conf.ini, empty: missing
        const char* limite;
        const char* ordem;
    } cases[] = {
        {"", "N", "Z"},
        {"LIMITECREDITO=S\nORDEM=A", "S", "A"},
        {"LIMITECREDITO=s\nORDEM=a", "N", "Z"},
        {"LIMITECREDITO=x\nORDEM=Z", "N", "Z"},
        {"LIMITECREDITO=N\nORDEM=", "N", "Z"},
        {"LIMITECREDITO=\nORDEM=AA", "N", "Z"},
    };
    for (const auto& c : cases) {
        const auto conf = IniFile::Parse(std::string("[CONFIGURACAO]\n") + c.line + "\n");
        CarregarChaves(conf, SettingsStore::Instance());
        EXPECT_EQ(Boxes().LIMITECREDITO, c.limite) << c.line;
        EXPECT_EQ(Boxes().ORDEM, c.ordem) << c.line;
    }
    // UNIDADEPRINCIPAL and CANCELASETOR follow the same exact-S rule.
    CarregarChaves(IniFile::Parse("[CONFIGURACAO]\nUNIDADEPRINCIPAL=S\nCANCELASETOR=S\n"),
                   SettingsStore::Instance());
    EXPECT_EQ(Boxes().UNIDADEPRINCIPAL, "S");
    EXPECT_EQ(Boxes().CANCELASETOR, "S");
    // A key missing from the file goes back to N instead of keeping the S from the load before.
    CarregarChaves(IniFile::Parse("[CONFIGURACAO]\nUNIDADEPRINCIPAL=sim\n"), SettingsStore::Instance());
    EXPECT_EQ(Boxes().UNIDADEPRINCIPAL, "N");
    EXPECT_EQ(Boxes().CANCELASETOR, "N");
}

// Points XDG_CONFIG_HOME at a temporary folder so the autostart entry is written there, and makes
// dir the executable folder; TearDown puts both back.
class Autostart : public ConfigFiles {
protected:
    void SetUp() override {
        ConfigFiles::SetUp();
        const char* old = std::getenv("XDG_CONFIG_HOME");
        oldXdg_ = old ? old : "";
        // An unset variable and an empty one differ, so both the value and whether it existed are
        // kept for TearDown.
        hadXdg_ = old != nullptr;
        setenv("XDG_CONFIG_HOME", (config.Path()).c_str(), 1);
        SetExecutableDirForTests(dir.Path());
    }
    void TearDown() override {
        if (hadXdg_)
            setenv("XDG_CONFIG_HOME", oldXdg_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        SetExecutableDirForTests({});
    }
    TempDir config;
    std::string oldXdg_;
    bool hadXdg_ = false;
};

// Ticking writes ServidorComandaKZ.desktop under $XDG_CONFIG_HOME/autostart, with Exec quoting the
// executable's path. It records INICIALIZAR=S in CONFIGWEBSERVER.ini and not in Conf.ini. Each
// call logs one message, so after tick, untick and a second untick the log holds three lines.
TEST_F(Autostart, TickedWritesTheEntryAndTheWebServerKey) {
    GravarInicializacao(dir.Path(), true);
    const auto entry = config / "autostart/ServidorComandaKZ.desktop";
    EXPECT_EQ(AutostartEntryPath(), entry);
    const auto desktop = IniFile::Load(entry);
    EXPECT_EQ(desktop.Value("Desktop Entry", "Type"), "Application");
    EXPECT_NE(ReadFile(entry).find("\nExec=\"" + (dir / "ServidorComandaKZ").string() + "\"\n"),
              std::string::npos);
    EXPECT_EQ(AbrirConf(dir.Path()).Value("CONFIGURACAO", "INICIALIZAR"), std::nullopt);
    EXPECT_EQ(IniFile::Load(dir / "CONFIGWEBSERVER.ini").Value("CONFIGURACAO", "INICIALIZAR"), "S");
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[mensagem] Registro gravado com sucesso!"});

    GravarInicializacao(dir.Path(), false);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(IniFile::Load(dir / "CONFIGWEBSERVER.ini").Value("CONFIGURACAO", "INICIALIZAR"), "N");
    GravarInicializacao(dir.Path(), false);  // removing an entry that is not there counts as done
    EXPECT_EQ(log.Lines().back(), "[mensagem] Registro apagado com sucesso!");
    EXPECT_EQ(log.Lines().size(), 3u);
}

TEST_F(Autostart, TheExecutablePathIsQuotedForTheDesktop) {
    // The folder name holds $ and %, which the Exec line escapes: the expected text has $ with a
    // doubled backslash before it and % doubled.
    const auto folder = dir / "Servidor $HOME 100%";
    std::filesystem::create_directory(folder);
    SetExecutableDirForTests(folder);
    GravarInicializacao(folder, true);
    const auto text = ReadFile(config / "autostart/ServidorComandaKZ.desktop");
    EXPECT_NE(
        text.find("\nExec=\"" + dir.Path().string() + "/Servidor \\\\$HOME 100%%/ServidorComandaKZ\"\n"),
        std::string::npos)
        << text;
}

// A regular file where the autostart folder should be makes the entry write fail. The error
// message is the only log line, and CONFIGWEBSERVER.ini is not created, so the key is not set
// without the entry.
TEST_F(Autostart, AFailureToWriteTheEntryLeavesTheWebServerFileAlone) {
    test::WriteFile(config / "autostart", "um arquivo no lugar da pasta");
    GravarInicializacao(dir.Path(), true);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"[mensagem] Erro ao gravar registro!"});
    EXPECT_FALSE(std::filesystem::exists(dir / "CONFIGWEBSERVER.ini"));
}

}  // namespace
}  // namespace sc

namespace sc {
namespace {

// The waiter apps' login pair comes from Conf.ini; without the keys the apps' usual pair still works.
class RestLogin : public ::testing::Test {
protected:
    void SetUp() override { test::ResetSettings(); }
    void TearDown() override {
        // The REST server object is shared by the process; stopping it and restoring the factory
        // pair keeps the next test from meeting this test's login.
        http::RESTServer().Stop();
        http::RESTServer().SetCredentials(http::RestServer::kDefaultUser, http::RestServer::kDefaultPassword);
        // Each run refuses one pair on purpose; kept, those refusals would hold the address back in a
        // later run in this process (--gtest_repeat) and refuse the right pair too.
        http::TentativasDaSenha().Limpar();
    }
    // Sends GET /ListarMesas with Basic authentication to the running server's port and returns
    // only the HTTP status; the tests tell only 401 apart from anything else.
    int Status(const std::string& user, const std::string& password) {
        sc::test::HttpClient client(http::RESTServer().Port());
        return client.Send("GET", "/ListarMesas", sc::test::BasicAuth(user, password)).status;
    }
    test::TempDir dir;
    test::LogCapture log;
};

// Port 0 lets the system pick a free port, which Status reads back through Port(). After the keys
// load, the factory pair is refused with 401 and the Conf.ini pair gets through.
TEST_F(RestLogin, ConfIniKeysReplaceTheDefaultPair) {
    test::WriteFile(dir.Path() / "Conf.ini", "[CONFIGURACAO]\r\nUSUARIOREST=garcom\r\nSENHAREST=s3gr3d0\r\n");
    CarregarConfiguracao(AbrirConf(dir.Path()), SettingsStore::Instance(), nullptr);
    http::RESTServer().SetAddress("127.0.0.1", 0);
    ASSERT_EQ(http::RESTServer().Start(), "");
    EXPECT_EQ(Status("grembalito", "grembalito"), 401);
    EXPECT_NE(Status("garcom", "s3gr3d0"), 401);
}

// The pair is first set to x and y, so the test shows that a load with no Conf.ini puts the
// factory pair back rather than keeping the earlier one.
TEST_F(RestLogin, WithoutTheKeysTheDefaultPairHolds) {
    http::RESTServer().SetCredentials("x", "y");
    CarregarConfiguracao(AbrirConf(dir.Path()), SettingsStore::Instance(), nullptr);
    http::RESTServer().SetAddress("127.0.0.1", 0);
    ASSERT_EQ(http::RESTServer().Start(), "");
    EXPECT_NE(Status("grembalito", "grembalito"), 401);
}

}  // namespace
}  // namespace sc
