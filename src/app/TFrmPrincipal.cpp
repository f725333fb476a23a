/*
 * Builds the operator's main window: database settings boxes, a REST server panel, the log memo, a
 * tray icon and two timers. The constructor builds the widgets, routes each button, menu action,
 * timer tick and tray click through RunGuarded, copies the SettingsStore into the boxes, and then
 * subscribes to the log sink and to settings changes. Edits go from a box into the store through
 * textEdited, and store changes come back through a queued MirrorSettings on the GUI thread. The
 * terminal window, REST server, pickers and item-queue poll are handed in through setters after
 * construction and may be null; each handler checks for its object and logs a line when it is
 * missing. On the first show, FormShow starts the terminals if configured, loads the keys, starts
 * the REST server, shows the IP address and loads the company parameters.
 */
#include "app/TFrmPrincipal.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFileDialog>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <atomic>

#include "app/ConfigFiles.h"
#include "app/MemoLinhas.h"
#include "app/QtMessages.h"
#include "core/AppPaths.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "core/TGlobal.h"
#include "core/Version.h"
#include "util/Convert.h"

namespace sc {
namespace {

// Atomic so that any thread can read it through FrmPrincipal(). It is set as the constructor's
// last step and cleared as the destructor's first step.
std::atomic<TFrmPrincipal*> g_frmPrincipal{nullptr};

// Logged by FormShow and by both REST buttons when no server was handed over.
constexpr const char* kRestIndisponivel = "Servidor REST não disponível nesta versão.";

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

bool IsLoopback(const in_addr& a) {
    return (ntohl(a.s_addr) >> 24) == 127;
}

// The buffer starts zeroed, so if inet_ntop fails the result is an empty string instead of
// garbage.
std::string Format(const in_addr& a) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// The first IPv4 address of an interface that is up and not the loopback.
std::string FirstInterfaceAddress() {
    ifaddrs* list = nullptr;
    // When the interface list cannot be read, the result is empty and the caller falls back to
    // another address.
    if (getifaddrs(&list) != 0) return {};
    std::string found;
    // The loop ends at the first match because `found` is no longer empty.
    for (auto* i = list; i && found.empty(); i = i->ifa_next) {
        // Skips entries that have no address, that are not IPv4, or whose interface is down.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
        const auto& addr = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
        if (!IsLoopback(addr)) found = Format(addr);
    }
    freeifaddrs(list);
    return found;
}

}  // namespace

TFrmPrincipal* FrmPrincipal() {
    return g_frmPrincipal.load();
}

// The widgets must exist before ConnectHandlers and MirrorSettings use them.
TFrmPrincipal::TFrmPrincipal(QWidget* parent) : QMainWindow(parent) {
    BuildComponents();
    ConnectHandlers();
    MirrorSettings();

    // Lines reach the memo in the order they were added: they are handed over under the log's lock.
    logSubscription_ =
        LogSink::Instance().Subscribe([this](const std::string& line) { log->Adicionar(Q(line)); });
    // A queued MirrorSettings that was posted just before destruction still runs after the window
    // is gone. The QPointer is then null, so that call is skipped.
    QPointer<TFrmPrincipal> self(this);
    SettingsStore::Instance().SetOnChange([self] {
        // The store may change on any thread, so the refresh is queued to qApp and always runs on
        // the GUI thread.
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (self) self->MirrorSettings();
            },
            Qt::QueuedConnection);
    });
    // The pointer is published only after the subscriptions are in place.
    g_frmPrincipal = this;
}

TFrmPrincipal::~TFrmPrincipal() {
    // The global is cleared before the log subscription is dropped, so no reader gets a
    // half-destroyed window. After Unsubscribe, no further log line reaches the memo.
    g_frmPrincipal = nullptr;
    LogSink::Instance().Unsubscribe(logSubscription_);
    SettingsStore::Instance().SetOnChange(nullptr);
}

void TFrmPrincipal::BuildComponents() {
    setWindowTitle(QString("Servidor Comanda ") + Version());
    // No maximize hint is given, and the window is also made fixed-size further down, so it cannot
    // be resized.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    TecladoGertec1 = menuBar()->addMenu("Teclado Gertec");
    Configuracao1 = TecladoGertec1->addAction("Configuração");
    ReiniciarServidor1 = TecladoGertec1->addAction("Reiniciar Servidor");
    IniciarTeclados1 = TecladoGertec1->addAction("Iniciar Teclados");

    auto* central = new QWidget(this);
    auto* root = new QVBoxLayout(central);
    auto* top = new QHBoxLayout();
    root->addLayout(top);

    GroupBox1 = new QGroupBox("Base de dados KZ", central);
    auto* grid = new QGridLayout(GroupBox1);
    auto box = [&](const char* name) {
        auto* e = new QLineEdit(GroupBox1);
        e->setObjectName(name);
        return e;
    };
    edt_host = box("edt_host");
    edt_banco = box("edt_banco");
    edt_porta = box("edt_porta");
    edt_usuario = box("edt_usuario");
    edt_senha = box("edt_senha");
    // The password is hidden on screen but is still copied into the store in full.
    edt_senha->setEchoMode(QLineEdit::Password);
    edt_empresa = box("edt_empresa");
    edt_relatorio = box("edt_relatorio");
    edt_obs = box("edt_obs");
    edt_impressora = box("edt_impressora");
    // Read-only, and it has no entry in the edits list below, so it only shows what the store
    // holds.
    edt_impressora->setReadOnly(true);
    SpeedButton1 = new QToolButton(GroupBox1);
    SpeedButton1->setText("...");
    SpeedButton2 = new QToolButton(GroupBox1);
    SpeedButton2->setText("...");
    BitBtn3 = new QPushButton("Conectar/Salvar", GroupBox1);

    auto label = [&](const char* text) { return new QLabel(text, GroupBox1); };
    // Each `row++` sits on the last widget of its row. For example, the first row puts "Host" in
    // column 0, its box in column 1, "Porta" in column 2, and edt_porta across columns 3 and 4.
    int row = 0;
    grid->addWidget(label("Host"), row, 0);
    grid->addWidget(edt_host, row, 1);
    grid->addWidget(label("Porta"), row, 2);
    grid->addWidget(edt_porta, row++, 3, 1, 2);
    grid->addWidget(label("Base"), row, 0);
    grid->addWidget(edt_banco, row, 1, 1, 3);
    grid->addWidget(SpeedButton1, row++, 4);
    grid->addWidget(label("Usuario"), row, 0);
    grid->addWidget(edt_usuario, row, 1);
    grid->addWidget(label("Senha"), row, 2);
    grid->addWidget(edt_senha, row++, 3, 1, 2);
    grid->addWidget(label("Empresa"), row, 0);
    grid->addWidget(edt_empresa, row++, 1);
    grid->addWidget(label("Conferência:"), row, 0);
    grid->addWidget(edt_relatorio, row, 1);
    grid->addWidget(label("Observação:"), row, 2);
    grid->addWidget(edt_obs, row++, 3, 1, 2);
    grid->addWidget(label("Impressora Padrão para Conferência"), row++, 0, 1, 5);
    grid->addWidget(edt_impressora, row, 0, 1, 4);
    grid->addWidget(SpeedButton2, row++, 4);
    grid->addWidget(BitBtn3, row++, 3, 1, 2);
    // The stretch factors 3 and 2 give the settings group three fifths of the width and the REST
    // group two fifths.
    top->addWidget(GroupBox1, 3);

    GroupBox2 = new QGroupBox("Servidor REST", central);
    auto* rest = new QVBoxLayout(GroupBox2);
    Label1 = new QLabel("ATIVO", GroupBox2);
    QFont big = Label1->font();
    big.setBold(true);
    // Doubles the default point size for the state label.
    big.setPointSize(big.pointSize() * 2);
    Label1->setFont(big);
    Label1->setAlignment(Qt::AlignCenter);
    Label8 = new QLabel(kLabel8Inicial, GroupBox2);
    QFont bold = Label8->font();
    bold.setBold(true);
    Label8->setFont(bold);
    Label8->setAlignment(Qt::AlignCenter);
    ButtonStart = new QPushButton("Iniciar", GroupBox2);
    ButtonStop = new QPushButton("Parar", GroupBox2);
    // Stop stays disabled until the server is started, either by FormShow or by ButtonStartClick.
    ButtonStop->setEnabled(false);
    ButtonOpenBrowser = new QPushButton("Abrir Navegador", GroupBox2);
    CheckBox2 = new QCheckBox("Inicializar com windows", GroupBox2);
    CheckBox2->setChecked(false);
    rest->addWidget(Label1);
    rest->addWidget(Label8);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(ButtonStart);
    buttons->addWidget(ButtonStop);
    rest->addLayout(buttons);
    rest->addWidget(ButtonOpenBrowser);
    rest->addWidget(CheckBox2);
    rest->addStretch();
    top->addWidget(GroupBox2, 2);

    log = new MemoLinhas(static_cast<int>(LogSink::kMaxLines), 0, central);
    log->setObjectName("log");
    log->setMinimumHeight(220);
    root->addWidget(log);
    setCentralWidget(central);

    // The icon is always created, because TYMouseMove sets its tooltip. It is only shown when the
    // platform has a system tray.
    TY = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_ComputerIcon), this);
    TY->setToolTip(kHintTray);
    if (QSystemTrayIcon::isSystemTrayAvailable()) TY->show();

    // Not started here. IniciarTeclados1Click starts it and Timer1Timer stops it, so it behaves as
    // a one-shot fired 5 s after the terminals start.
    Timer1 = new QTimer(this);
    Timer1->setInterval(5000);
    // Never early: a terminal that connects just before the 5 s are up must find the flow's start.
    Timer1->setTimerType(Qt::PreciseTimer);
    // Starts polling the item queue at once, every second. SwitchTmGravaItens turns it on or off
    // later.
    TmGravaItens = new QTimer(this);
    TmGravaItens->setInterval(1000);
    TmGravaItens->start();

    setMinimumWidth(720);
    // Fixes the size to the larger of the layout's size hint and the 720-pixel minimum width.
    setFixedSize(sizeHint().expandedTo(minimumSize()));
    // No primary screen (for example, on a headless platform) leaves the window at its default
    // position.
    if (const auto* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TFrmPrincipal::ConnectHandlers() {
    // Wraps a void member handler so that each call runs inside RunGuarded. A thrown error then
    // shows the error box instead of escaping the slot.
    auto guarded = [this](void (TFrmPrincipal::*handler)()) {
        return [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); };
    };
    connect(ButtonStart, &QPushButton::clicked, this, guarded(&TFrmPrincipal::ButtonStartClick));
    connect(ButtonStop, &QPushButton::clicked, this, guarded(&TFrmPrincipal::ButtonStopClick));
    connect(ButtonOpenBrowser, &QPushButton::clicked, this, guarded(&TFrmPrincipal::ButtonOpenBrowserClick));
    connect(BitBtn3, &QPushButton::clicked, this, guarded(&TFrmPrincipal::BitBtn3Click));
    connect(CheckBox2, &QCheckBox::clicked, this, guarded(&TFrmPrincipal::CheckBox2MouseUp));
    connect(SpeedButton1, &QToolButton::clicked, this, guarded(&TFrmPrincipal::SpeedButton1Click));
    connect(SpeedButton2, &QToolButton::clicked, this, guarded(&TFrmPrincipal::SpeedButton2Click));
    connect(Configuracao1, &QAction::triggered, this, guarded(&TFrmPrincipal::ecladoGertec1Click));
    connect(ReiniciarServidor1, &QAction::triggered, this, guarded(&TFrmPrincipal::ReiniciarServidor1Click));
    // Connected by hand because IniciarTeclados1Click returns bool, which the `guarded` helper's
    // void signature does not accept.
    connect(IniciarTeclados1, &QAction::triggered, this,
            [this] { RunGuarded([this] { IniciarTeclados1Click(); }); });
    connect(Timer1, &QTimer::timeout, this, guarded(&TFrmPrincipal::Timer1Timer));
    connect(TmGravaItens, &QTimer::timeout, this, guarded(&TFrmPrincipal::TmGravaItensTimer));
    // Only a plain Trigger (single click) brings the window back; every other activation reason is
    // ignored.
    connect(TY, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) RunGuarded([this] { TYClick(); });
    });
    // Double-clicks on these two boxes are caught in eventFilter and open the report picker.
    edt_relatorio->installEventFilter(this);
    edt_obs->installEventFilter(this);

    // The operator's edits become the live settings at once.
    auto edits = [this](QLineEdit* edit, std::string Settings::*field) {
        connect(edit, &QLineEdit::textEdited, this, [field](const QString& text) {
            SettingsStore::Instance().Update([&](Settings& s) { s.*field = text.toStdString(); });
        });
    };
    edits(edt_host, &Settings::edt_host);
    edits(edt_banco, &Settings::edt_banco);
    edits(edt_porta, &Settings::edt_porta);
    edits(edt_usuario, &Settings::edt_usuario);
    edits(edt_senha, &Settings::edt_senha);
    edits(edt_empresa, &Settings::edt_empresa);
    edits(edt_relatorio, &Settings::edt_relatorio);
    edits(edt_obs, &Settings::edt_obs);
}

void TFrmPrincipal::MirrorSettings() {
    // Works from a snapshot, so all nine boxes show one consistent state even if another thread
    // updates the store meanwhile.
    const Settings s = SettingsStore::Instance().Snapshot();
    auto show = [](QLineEdit* edit, const std::string& value) {
        const QString text = Q(value);
        // Only changed texts are set, because setText moves the cursor to the end. An echo of the
        // text the operator just typed therefore leaves the cursor where it is.
        if (edit->text() != text) edit->setText(text);
    };
    show(edt_host, s.edt_host);
    show(edt_banco, s.edt_banco);
    show(edt_porta, s.edt_porta);
    show(edt_usuario, s.edt_usuario);
    show(edt_senha, s.edt_senha);
    show(edt_empresa, s.edt_empresa);
    show(edt_relatorio, s.edt_relatorio);
    show(edt_obs, s.edt_obs);
    show(edt_impressora, s.edt_impressora);
}

// A QTimer may only be started or stopped from its own thread. Calls from any other thread are
// queued to the window's thread, with `on` captured by value.
void TFrmPrincipal::SwitchTmGravaItens(bool on) {
    auto apply = [this, on] {
        if (on)
            TmGravaItens->start();
        else
            TmGravaItens->stop();
    };
    if (QThread::currentThread() == thread())
        apply();
    else
        QMetaObject::invokeMethod(this, apply, Qt::QueuedConnection);
}

void TFrmPrincipal::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // FormShow runs on the first show only. Later shows, such as a restore from the tray, do
    // nothing more.
    if (shown_) return;
    shown_ = true;
    FormShow();
}

bool TFrmPrincipal::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == edt_relatorio)
            RunGuarded([this] { edt_relatorioDblClick(); });
        else if (watched == edt_obs)
            RunGuarded([this] { edt_obsDblClick(); });
    }
    // The base result is always returned, so the double-click still reaches the box as usual.
    return QMainWindow::eventFilter(watched, event);
}

void TFrmPrincipal::FormShow() {
    // A failing step ends the sequence here; the error box tells the operator.
    RunGuarded([this] {
        const IniFile conf = AbrirConf(ExecutableDir());
        // Only the exact value "S" starts the terminals; any other value, or a missing key, skips
        // that step.
        if (conf.ReadString(kSecaoConfiguracao, "INICIATECLADO") == "S") {
            // The log line is written only when a terminal window exists and its start was
            // actually attempted.
            if (IniciarTeclados1Click()) LogMemo("Iniciando mini terminal...");
        }
        CarregarChaves(conf, SettingsStore::Instance());
        // The buttons are set the same way ButtonStartClick sets them. Label1 is left alone
        // because it already reads "ATIVO" from construction.
        if (restServer_) {
            restServer_->Start();
            ButtonStart->setEnabled(false);
            ButtonStop->setEnabled(true);
            TYMouseMove();
        } else {
            LogMemo(kRestIndisponivel);
        }
        // Replaces the placeholder zeros with the address that GetIP resolves.
        Label8->setText(Q(GetIP()));
        LogMemo("Buscando dados da empresa ... ");
        // The company code comes from the live settings after CarregarChaves, not from the box.
        TGlobal::GetInstance().CarregarParametrosSistema(
            StrToInt(SettingsStore::Instance().Snapshot().edt_empresa), 1);
    });
}

void TFrmPrincipal::ButtonStartClick() {
    if (!restServer_) {
        LogMemo(kRestIndisponivel);
        return;
    }
    restServer_->Start();
    ButtonStart->setEnabled(false);
    ButtonStop->setEnabled(true);
    Label1->setText("ATIVO");
    TYMouseMove();
}

void TFrmPrincipal::ButtonStopClick() {
    if (!restServer_) {
        LogMemo(kRestIndisponivel);
        return;
    }
    restServer_->Stop();
    Label1->setText("PARADO");
    ButtonStart->setEnabled(true);
    ButtonStop->setEnabled(false);
    TYMouseMove();
}

void TFrmPrincipal::ButtonOpenBrowserClick() {
    // Always opens port 8082 on localhost, whatever the server's real state.
    QDesktopServices::openUrl(QUrl("http://localhost:8082"));
}

bool TFrmPrincipal::IniciarTeclados1Click() {
    // Without the window (its creation failed and said why) there is nothing to start.
    if (!teclado_) return false;
    // The switch is pressed only while it reads "Ativar", so a second call leaves a running server
    // alone.
    if (teclado_->SwitchCaption() == "Ativar") teclado_->ClickSwitch();
    teclado_->SetBalancaIndex(2);  // balToledo, whatever Conf.ini holds
    teclado_->SetSerialPesoText("1");
    // The terminal list and the sales flow load 5 s later, in Timer1Timer.
    Timer1->start();
    return true;
}

void TFrmPrincipal::ReiniciarServidor1Click() {
    if (!teclado_) return;
    // Starts the terminal server only when it is stopped; a running server is left as it is.
    if (teclado_->SwitchCaption() == "Ativar") teclado_->ClickSwitch();
}

void TFrmPrincipal::ecladoGertec1Click() {
    if (!teclado_) return;
    // Blocks until the dialog closes. Without a display it only logs a line.
    teclado_->ShowModal();
}

void TFrmPrincipal::Timer1Timer() {
    // Nested event loops (message boxes, the terminal list's pending messages) must not start a
    // second run while this one is still going.
    if (timer1Running_) return;
    timer1Running_ = true;
    // The destructor clears the flag on every exit, including an exception that RunGuarded catches
    // outside this method.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{timer1Running_};
    if (!teclado_) {
        // Stopped so that a missing terminal window does not log and return every 5 s.
        Timer1->stop();
        return;
    }
    LogMemo("Carregando terminais de mini terminal...");
    teclado_->CarregarTerminais();
    LogMemo("Terminais de mini terminal carregados com sucesso...");
    LogMemo("Iniciados Fluxo de Vendas...");
    teclado_->IniciarFluxoVendas();
    LogMemo("Fluxo de vendas Iniciados com sucesso...");
    // Reached only when both loads succeed. If either one throws, the timer keeps running and the
    // whole sequence is retried on the next tick.
    Timer1->stop();
}

void TFrmPrincipal::TYClick() {
    showNormal();
    raise();
    activateWindow();
}

void TFrmPrincipal::TYMouseMove() {
    // The tray has no hover event here: the hint follows the server state at every change.
    const bool active = restServer_ && restServer_->IsActive();
    TY->setToolTip(active ? "Servidor comandas INICIALIZADO." : "Servidor comandas PARADO.");
}

void TFrmPrincipal::SpeedButton1Click() {
    if (!QtMessageService::HasDisplay()) {
        LogMemo("Seleção do arquivo do banco indisponível sem tela.");
        return;
    }
    QFileDialog dialog(this);
    dialog.setDirectory(Q(ExecutableDir().string()));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setSizeGripEnabled(true);
    // Cancelling the dialog, or accepting it with nothing selected, leaves the setting unchanged.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const std::string chosen = dialog.selectedFiles().front().toStdString();
    // Only the store is written. The box then follows through the store's change callback and
    // MirrorSettings.
    SettingsStore::Instance().Update([&](Settings& s) { s.edt_banco = chosen; });
}

void TFrmPrincipal::SpeedButton2Click() {
    if (!printerPicker_) {
        LogMemo("Seletor de impressoras não disponível nesta versão.");
        return;
    }
    printerPicker_->ShowModal();
}

void TFrmPrincipal::edt_relatorioDblClick() {
    if (!reportPicker_) {
        LogMemo("Seletor de relatórios não disponível nesta versão.");
        return;
    }
    // Backing out of the picker keeps the closing ticket's template.
    if (const auto code = reportPicker_->Escolher())
        SettingsStore::Instance().Update([&](Settings& s) { s.edt_relatorio = *code; });
}

void TFrmPrincipal::edt_obsDblClick() {
    if (!reportPicker_) {
        LogMemo("Seletor de relatórios não disponível nesta versão.");
        return;
    }
    // Same as edt_relatorioDblClick, for the observation template.
    if (const auto code = reportPicker_->Escolher())
        SettingsStore::Instance().Update([&](Settings& s) { s.edt_obs = *code; });
}

void TFrmPrincipal::BitBtn3Click() {
    // Saves the current snapshot, the terminal window's settings (the pointer may be null) and the
    // start-up checkbox state.
    SalvarConfiguracao(ExecutableDir(), SettingsStore::Instance().Snapshot(), teclado_,
                       CheckBox2->isChecked());
}

void TFrmPrincipal::CheckBox2MouseUp() {
    // Writes only the start-up choice, on each click of the checkbox.
    GravarInicializacao(ExecutableDir(), CheckBox2->isChecked());
}

void TFrmPrincipal::TmGravaItensTimer() {
    if (itemQueuePoll_) {
        itemQueuePoll_();
    } else if (!itemQueueMissingLogged_) {
        itemQueueMissingLogged_ = true;
        LogMemo("Fila de itens não disponível nesta versão.");
    }
}

std::string TFrmPrincipal::GetIP() {
    char name[256] = {};
    // Passing size-1 keeps the last zero byte, so the name is terminated even when it is
    // truncated.
    if (gethostname(name, sizeof name - 1) == 0) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* result = nullptr;
        if (getaddrinfo(name, nullptr, &hints, &result) == 0 && result) {
            // The address is copied out before freeaddrinfo releases the result list.
            const auto addr = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr;
            freeaddrinfo(result);
            // Debian maps the host name to 127.0.1.1: an address no waiter's app can reach.
            if (!IsLoopback(addr)) return Format(addr);
            const auto other = FirstInterfaceAddress();
            return other.empty() ? Format(addr) : other;
        }
    }
    const auto other = FirstInterfaceAddress();
    return other.empty() ? "127.0.0.1" : other;
}

}  // namespace sc
