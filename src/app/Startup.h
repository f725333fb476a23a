#pragma once

#include <QApplication>
#include <functional>
#include <memory>

#include "core/Modules.h"

namespace sc {

class TDMBase;
class TFrmPrincipal;

// Factories of the start-up objects that other folders build, and the item-queue poll of the main
// window's TmGravaItens timer. Each is filled where its piece lands (AppWiring.cpp).
struct AppFactories {
    // The terminal service (terminal server and sales flow), and FrmTeclado that configures it.
    std::function<std::unique_ptr<AppObject>()> terminalService;
    std::function<std::unique_ptr<TerminalWindow>(AppObject* terminalService)> terminalWindow;
    std::function<std::unique_ptr<AppObject>()> reportModule;        // DMGeradorRelatorios
    std::function<std::unique_ptr<ReportPicker>()> reportPicker;     // FrmRelatorios
    std::function<std::unique_ptr<AppObject>()> databaseModule;      // Dados (after the Conf.ini load)
    std::function<std::unique_ptr<PrinterPicker>()> printerPicker;   // FrmImpressoras
    std::function<std::unique_ptr<RestServerControl>()> restServer;  // DM.RESTServer
    std::function<void()> itemQueuePoll;                             // TmGravaItensTimer
};

// The factories of this build.
AppFactories DefaultFactories();

// The application object: Qt's, with the general error handler around every event, so a failure
// that leaves a handler shows its error box and the program goes on.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The process-wide objects, created once in their fixed order and released last created first:
// DM (with its REST server), FrmPrincipal, the terminal service and FrmTeclado, DMBase,
// DMGeradorRelatorios, FrmRelatorios, Dados (Conf.ini into the settings boxes, then the shared
// connection), FrmImpressoras.
class Startup {
public:
    explicit Startup(AppFactories factories);
    ~Startup();

    void Create();
    // Stops the REST server first, so no request runs while the rest is released.
    void Release();

    TFrmPrincipal* FrmPrincipal() const { return frmPrincipal_.get(); }
    TerminalWindow* FrmTeclado() const { return frmTeclado_.get(); }
    TDMBase* DMBase() const { return dmBase_.get(); }
    AppObject* Dados() const { return dados_.get(); }
    RestServerControl* RestServer() const { return restServer_.get(); }

private:
    AppFactories factories_;
    bool created_ = false;
    std::unique_ptr<RestServerControl> restServer_;
    std::unique_ptr<TFrmPrincipal> frmPrincipal_;
    std::unique_ptr<AppObject> terminalService_;
    std::unique_ptr<TerminalWindow> frmTeclado_;
    std::unique_ptr<TDMBase> dmBase_;
    std::unique_ptr<AppObject> dmGeradorRelatorios_;
    std::unique_ptr<ReportPicker> frmRelatorios_;
    std::unique_ptr<AppObject> dados_;
    std::unique_ptr<PrinterPicker> frmImpressoras_;
};

// The database module's part of the start-up, after Conf.ini is in the boxes: the shared connection
// opened from the file's values as they stand (not the boxes' defaults); closed at its release.
std::unique_ptr<AppObject> CriarModuloDados();

// The REST server as the main window switches it.
std::unique_ptr<RestServerControl> CriarServidorRest();

// The whole program: SIGTERM and SIGINT end it cleanly (the event loop quits and everything is
// released in order), the objects are created, the main window shown and the message loop run.
int RunServer(int argc, char** argv);

}  // namespace sc
