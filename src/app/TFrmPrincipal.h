#pragma once

#include <QMainWindow>
#include <functional>
#include <string>

#include "core/Modules.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSystemTrayIcon;
class QTimer;
class QToolButton;

namespace sc {

class MemoLinhas;

// The main window: the operator's console. Its settings boxes mirror the SettingsStore (the live
// settings every thread reads); its log memo shows every line of the operator's log.
class TFrmPrincipal : public QMainWindow {
    Q_OBJECT

public:
    explicit TFrmPrincipal(QWidget* parent = nullptr);
    ~TFrmPrincipal() override;

    // The other start-up objects, handed over once they exist (not owned). Null: not in this build.
    void SetTerminalWindow(TerminalWindow* teclado) { teclado_ = teclado; }
    void SetRestServer(RestServerControl* server) { restServer_ = server; }
    void SetReportPicker(ReportPicker* picker) { reportPicker_ = picker; }
    void SetPrinterPicker(PrinterPicker* picker) { printerPicker_ = picker; }
    // The body of TmGravaItensTimer (the item-queue poll).
    void SetItemQueuePoll(std::function<void()> poll) { itemQueuePoll_ = std::move(poll); }

    // Switches the item-queue timer from any thread (the queue's producer runs on HTTP workers).
    void SwitchTmGravaItens(bool on);

    // Handlers. Those that may fail throw; the widgets reach them through the general error handler.
    void FormShow();
    void ButtonStartClick();
    void ButtonStopClick();
    void ButtonOpenBrowserClick();
    bool IniciarTeclados1Click();  // false when there is no terminal window (its creation failed)
    void ReiniciarServidor1Click();
    void ecladoGertec1Click();
    void Timer1Timer();
    void TYClick();
    void TYMouseMove();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void edt_relatorioDblClick();
    void edt_obsDblClick();
    void BitBtn3Click();
    void CheckBox2MouseUp();
    void TmGravaItensTimer();

    // The host's first IPv4 address.
    static std::string GetIP();

    // Components.
    QGroupBox* GroupBox1;
    QLineEdit* edt_host;
    QLineEdit* edt_banco;
    QLineEdit* edt_porta;
    QLineEdit* edt_usuario;
    QLineEdit* edt_senha;
    QLineEdit* edt_empresa;
    QLineEdit* edt_relatorio;
    QLineEdit* edt_obs;
    QLineEdit* edt_impressora;
    QToolButton* SpeedButton1;
    QToolButton* SpeedButton2;
    QPushButton* BitBtn3;
    QGroupBox* GroupBox2;
    QLabel* Label1;
    QLabel* Label8;
    QPushButton* ButtonStart;
    QPushButton* ButtonStop;
    QPushButton* ButtonOpenBrowser;
    QCheckBox* CheckBox2;
    MemoLinhas* log;
    QSystemTrayIcon* TY;
    QMenu* TecladoGertec1;
    QAction* Configuracao1;
    QAction* ReiniciarServidor1;
    QAction* IniciarTeclados1;
    QTimer* Timer1;
    QTimer* TmGravaItens;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildComponents();
    void ConnectHandlers();
    void MirrorSettings();

    TerminalWindow* teclado_ = nullptr;
    RestServerControl* restServer_ = nullptr;
    ReportPicker* reportPicker_ = nullptr;
    PrinterPicker* printerPicker_ = nullptr;
    std::function<void()> itemQueuePoll_;
    bool shown_ = false;
    bool timer1Running_ = false;
    bool itemQueueMissingLogged_ = false;
    int logSubscription_ = 0;
};

// The main window while it exists (null before its creation and after its release).
TFrmPrincipal* FrmPrincipal();

// Texts of the console.
inline constexpr const char* kLabel8Inicial = "000.000.000.000";
inline constexpr const char* kHintTray = "Servidor Força de Vendas KZ";

}  // namespace sc
