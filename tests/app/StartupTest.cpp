/*
 * Checks Startup's creation and release order with recording factories, and how the app behaves
 * when factories are absent. Each factory records a create event and returns a fake whose
 * destructor records a release event, so the event list shows release in reverse of creation. The
 * database module factory snapshots the settings and the terminal model when called, showing that
 * Conf.ini was loaded before it. Further tests open a real shared connection from Conf.ini, and
 * check that the Qt message service logs boxes when there is no display.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <thread>

#include "app/QtMessages.h"
#include "app/Startup.h"
#include "app/TFrmPrincipal.h"
#include "core/Dados.h"
#include "support/AppTestSupport.h"
#include "support/TestDatabase.h"

namespace sc {
namespace {

using Events = std::vector<std::string>;

// Records its release under the given name. It holds a reference to the event list, which must
// outlive it.
class Recorded : public AppObject {
public:
    Recorded(Events& events, std::string name) : events_(events), name_(std::move(name)) {}
    ~Recorded() override { events_.push_back("release " + name_); }

private:
    Events& events_;
    std::string name_;
};

class FakeReportPicker : public ReportPicker {
public:
    explicit FakeReportPicker(Events& events) : events_(events) {}
    ~FakeReportPicker() override { events_.push_back("release FrmRelatorios"); }
    // Always picks "15", which the observation box double-click stores in edt_obs.
    std::optional<std::string> Escolher() override { return "15"; }

private:
    Events& events_;
};

class FakePrinterPicker : public PrinterPicker {
public:
    explicit FakePrinterPicker(Events& events) : events_(events) {}
    ~FakePrinterPicker() override { events_.push_back("release FrmImpressoras"); }
    // Stands for the operator's modal choice by writing "Caixa" into the printer setting.
    void ShowModal() override {
        SettingsStore::Instance().Update([](Settings& s) { s.edt_impressora = "Caixa"; });
    }

private:
    Events& events_;
};

class StartupOrder : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        test::ResetSettings();
        SetExecutableDirForTests(dir.Path());
        messages_ = InstallQtMessageService();
    }
    void TearDown() override {
        SetExecutableDirForTests({});
        SetMessageService(nullptr);
    }

    // Factories that record their creation, and the settings as the database module finds them.
    AppFactories Recording() {
        AppFactories f;
        f.restServer = [this] {
            events.push_back("create REST");
            auto rest = std::make_unique<test::FakeRestServer>();
            rest->events = &events;
            return rest;
        };
        // The terminal window factory ignores its parent argument.
        f.terminalWindow = [this](AppObject*) {
            events.push_back("create FrmTeclado");
            auto teclado = std::make_unique<test::FakeTerminalWindow>();
            teclado->events = &events;
            // A raw pointer is kept so the database factory can read the terminal model; ownership
            // goes to Startup.
            teclado_ = teclado.get();
            return teclado;
        };
        f.reportModule = [this] {
            events.push_back("create DMGeradorRelatorios");
            return std::make_unique<Recorded>(events, "DMGeradorRelatorios");
        };
        f.reportPicker = [this] {
            events.push_back("create FrmRelatorios");
            return std::make_unique<FakeReportPicker>(events);
        };
        f.databaseModule = [this] {
            events.push_back("create Dados");
            // The settings as they stand when the database module is created.
            atDados = SettingsStore::Instance().Snapshot();
            // -99 means no terminal window existed yet.
            modeloAtDados = teclado_ ? teclado_->modelo : -99;
            return std::make_unique<Recorded>(events, "Dados");
        };
        f.printerPicker = [this] {
            events.push_back("create FrmImpressoras");
            return std::make_unique<FakePrinterPicker>(events);
        };
        return f;
    }

    test::TempDir dir;
    test::LogCapture log;
    std::shared_ptr<QtMessageService> messages_;
    Events events;
    Settings atDados;
    int modeloAtDados = -99;
    test::FakeTerminalWindow* teclado_ = nullptr;
};

TEST_F(StartupOrder, CreatesInOrderAndReleasesInReverse) {
    // LF line ends and no USUARIO line, so the user box gets its default SYSDBA.
    test::WriteFile(dir / "Conf.ini", "[CONFIGURACAO]\nBANCO=/srv/loja.fdb\nModeloTeclado=1\n");
    {
        Startup startup(Recording());
        startup.Create();
        EXPECT_EQ(events, (Events{"create REST", "create FrmTeclado", "create DMGeradorRelatorios",
                                  "create FrmRelatorios", "create Dados", "create FrmImpressoras"}));
        EXPECT_EQ(atDados.edt_banco, "/srv/loja.fdb")
            << "Conf.ini is in the boxes before the connection opens";
        EXPECT_EQ(atDados.edt_usuario, "SYSDBA");
        EXPECT_EQ(modeloAtDados, 1);
        ASSERT_NE(startup.FrmPrincipal(), nullptr);
        // The free FrmPrincipal() returns Startup's window while it lives and null after release.
        EXPECT_EQ(FrmPrincipal(), startup.FrmPrincipal());

        // The main window reaches the objects created after it.
        startup.FrmPrincipal()->SpeedButton2->click();
        EXPECT_EQ(SettingsStore::Instance().Snapshot().edt_impressora, "Caixa");
        startup.FrmPrincipal()->edt_obsDblClick();
        EXPECT_EQ(SettingsStore::Instance().Snapshot().edt_obs, "15");

        // Started so that release must stop it, which shows up as "REST stop" before any object is
        // released.
        startup.RestServer()->Start();
        events.clear();
    }
    EXPECT_EQ(events, (Events{"REST stop", "release FrmImpressoras", "release Dados", "release FrmRelatorios",
                              "release DMGeradorRelatorios", "release FrmTeclado", "release REST"}));
    EXPECT_EQ(FrmPrincipal(), nullptr);
}

// The start-up's warning while the apps' login is the factory pair.
const std::string kParDeFabrica =
    "Aviso: os aplicativos entram com o usuário e a senha de fábrica; defina USUARIOREST e SENHAREST no "
    "Conf.ini e nos aplicativos.";

TEST_F(StartupOrder, ABadTerminalModelLeavesTheDatabaseModuleUnopenedAndGoesOn) {
    // A model that is not a number logs an error and skips the database module; everything else is
    // still created.
    test::WriteFile(dir / "Conf.ini", "[CONFIGURACAO]\nModeloTeclado=PMTG\n");
    Startup startup(Recording());
    startup.Create();
    EXPECT_EQ(events, (Events{"create REST", "create FrmTeclado", "create DMGeradorRelatorios",
                              "create FrmRelatorios", "create FrmImpressoras"}));
    EXPECT_EQ(
        log.Lines(),
        (Events{"[erro] 'PMTG' is not a valid integer value", kParDeFabrica,
                "Aviso: " + (dir / "Conf.ini").string() +
                    " (com a senha do banco de dados) pode ser lido por qualquer usuário desta máquina; "
                    "restrinja com chmod o-rwx."}));
}

TEST_F(StartupOrder, MissingPiecesSayTheyAreMissingWhenNeeded) {
    // Empty factories: each missing piece logs its not-available line when used, and the start
    // does not report success.
    Startup startup(AppFactories{});
    startup.Create();
    auto* frm = startup.FrmPrincipal();
    ASSERT_NE(frm, nullptr);
    frm->ButtonStart->click();
    frm->SpeedButton2->click();
    frm->edt_relatorioDblClick();
    frm->Configuracao1->trigger();
    EXPECT_EQ(log.Lines(), (Events{kParDeFabrica, "Módulo de banco de dados não disponível nesta versão.",
                                   "Servidor REST não disponível nesta versão.",
                                   "Seletor de impressoras não disponível nesta versão.",
                                   "Seletor de relatórios não disponível nesta versão."}));
    EXPECT_EQ(frm->Label1->text(), "ATIVO");
    EXPECT_TRUE(frm->ButtonStart->isEnabled()) << "nothing pretends to have started";
    // Without Conf.ini the database box shows its default path.
    EXPECT_EQ(SettingsStore::Instance().Snapshot().edt_banco, "C:\\Tarvelin\\Dados\\DADOS.FDB");
}

// The shared connection opens from Conf.ini as it stands, after the boxes are loaded, and closes at
// the database module's release.
TEST_F(StartupOrder, TheDatabaseModuleOpensTheSharedConnectionFromConfIni) {
    // A real test database whose parameters are written into Conf.ini.
    test::TestDatabase db;
    const auto& p = db.Params();
    test::WriteFile(dir / "Conf.ini", "[CONFIGURACAO]\r\nBANCO=" + p.database + "\r\nHOST=" + p.host +
                                          "\r\nPORTA=" + p.port + "\r\nUSUARIO=" + p.user +
                                          "\r\nSENHA=" + p.password + "\r\n");
    {
        AppFactories f;
        // The real module factory, which opens the shared connection.
        f.databaseModule = CriarModuloDados;
        Startup startup(f);
        startup.Create();
        EXPECT_TRUE(Dados().Conectado());
        EXPECT_EQ(SettingsStore::Instance().Snapshot().edt_banco, p.database);
    }
    // The connection closes when Startup's scope ends and the module is released.
    EXPECT_FALSE(Dados().Conectado());

    // Without BANCO the box shows its default, but the connection gets the file's empty name.
    test::WriteFile(dir / "Conf.ini", "[CONFIGURACAO]\r\nUSUARIO=" + p.user + "\r\n");
    // Cleared so the search below sees only the second start.
    log.Clear();
    {
        AppFactories f;
        f.databaseModule = CriarModuloDados;
        Startup startup(f);
        startup.Create();
        EXPECT_FALSE(Dados().Conectado());
        EXPECT_EQ(SettingsStore::Instance().Snapshot().edt_banco, "C:\\Tarvelin\\Dados\\DADOS.FDB");
    }
    const auto lines = log.Lines();
    // The failed connection is reported as a message box, logged with the [mensagem] prefix.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[mensagem] Erro ao acessar o banco"), lines.end());
}

TEST(QtMessages, WithoutADisplayBoxesGoToTheLogAndAnswerTheirDefault) {
    test::App();
    test::LogCapture log;
    auto service = InstallQtMessageService();
    // Without a display, Show logs the text and returns the default passed to it. Boxes from other
    // threads are logged too.
    EXPECT_FALSE(QtMessageService::HasDisplay());
    EXPECT_TRUE(Messages()->Show(MessageKind::Confirmation, "Confirma?", true));
    EXPECT_FALSE(Messages()->Show(MessageKind::Confirmation, "Apaga?", false));
    std::thread([] { ShowMessage("de um worker"); }).join();
    ShowError("falhou");
    EXPECT_EQ(log.Lines(), (Events{"[mensagem] Confirma?", "[mensagem] Apaga?", "[mensagem] de um worker",
                                   "[erro] falhou"}));
    // RunGuarded returns false when its function throws and logs the exception text as an error;
    // it returns true otherwise.
    EXPECT_FALSE(RunGuarded([] { throw std::runtime_error("no handler"); }));
    EXPECT_TRUE(RunGuarded([] {}));
    EXPECT_EQ(log.Lines().back(), "[erro] no handler");
    // Removed so later tests start without this service.
    SetMessageService(nullptr);
}

}  // namespace
}  // namespace sc
