/*
 * Implements the dialog that drives a ServicoTerminais: its terminal server MTer1, its scale BAL1
 * and its sales flow. Every constructor delegates to the one that takes both a reference and an
 * optional owner, so the dialog either borrows the service or owns one in proprio_. Construction
 * builds the widgets, fills the lists, connects the handlers and then hooks the service's
 * callbacks. Output lines go to the memo, while connection and table changes are merged through
 * single-shot timers. Each console button acts on every checked IP in the connected list, and
 * checks the first IP when none is checked. The getters and setters serve the Conf.ini load and
 * save, and the destructor unhooks the callbacks and stops the server.
 */
#include "app/TFrmTeclado.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/MemoLinhas.h"
#include "app/QtMessages.h"
#include "core/Log.h"
#include "core/Messages.h"
#include "terminal/TextoAnsi.h"

namespace sc {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

std::string S(const QString& s) {
    return s.toStdString();
}

// btAtivarDesativarClick casts the chosen index back to TMTerModelo, so the names must follow the
// enum's order.
const auto kModelos = TMTerModeloNomes();
// Both terminator lists share these entries. FormCreate selects entry 0 for the terminals and
// entry 4 for the scale.
constexpr const char* kTerminadores[] = {"", "#13 | CR", "#10 | LF", "#13,#10 | CR+LF", "#3 | ETX"};

// The output memo keeps the latest lines only: a server runs for weeks.
constexpr int kLinhasOutput = 20000;
// The flow's lines wait this long to be laid in together.
constexpr int kEsperaOutput = 50;

// A grid cell shows texto; the grids follow every key of every terminal, so a cell is only touched
// when its text changed.
void Celula(QTableWidget* grade, int linha, int coluna, const QString& texto) {
    // Rows added by setRowCount have no item yet, so one is created. An existing item is only
    // retexted when its text differs.
    if (QTableWidgetItem* item = grade->item(linha, coluna)) {
        if (item->text() != texto) item->setText(texto);
        return;
    }
    grade->setItem(linha, coluna, new QTableWidgetItem(texto));
}

// The range is set before the value because QSpinBox defaults to 0..99. Setting 1000 first would
// be clamped to 99.
QSpinBox* Spin(QWidget* parent, int min, int max, int value, int step = 1) {
    auto* s = new QSpinBox(parent);
    s->setRange(min, max);
    s->setSingleStep(step);
    s->setValue(value);
    return s;
}

}  // namespace

// Borrows the service, so the service must outlive the dialog, which keeps a reference to it.
TFrmTeclado::TFrmTeclado(ServicoTerminais& servico, QWidget* parent)
    : TFrmTeclado(servico, nullptr, parent) {}

TFrmTeclado::TFrmTeclado(QWidget* parent) : TFrmTeclado(std::make_unique<ServicoTerminais>(), parent) {}

// The target constructor takes an rvalue reference, so nothing is moved until proprio_ is
// initialized. By then servico_ is already bound to the owned object.
TFrmTeclado::TFrmTeclado(std::unique_ptr<ServicoTerminais> proprio, QWidget* parent)
    : TFrmTeclado(*proprio, std::move(proprio), parent) {}

TFrmTeclado::TFrmTeclado(ServicoTerminais& servico, std::unique_ptr<ServicoTerminais>&& proprio,
                         QWidget* parent)
    : QDialog(parent),
      BAL1(&servico.BAL1),
      MTer1(&servico.MTer1),
      proprio_(std::move(proprio)),
      servico_(servico) {
    BuildComponents();
    // The lists are filled before the live-setting handlers listen: the server keeps its design-time
    // echo mode until the switch copies the list's.
    FormCreate();
    ConnectHandlers();
    // Hooked last, so no callback reaches a widget that is not built yet.
    WatchService();
}

TFrmTeclado::~TFrmTeclado() {
    // The callbacks are cleared first, so the service does not call into widgets that are being
    // destroyed.
    servico_.SetSaida(nullptr);
    servico_.SetAoMudarConexoes(nullptr);
    servico_.SetAoMudarTabelas(nullptr);
    // FormDestroy: the terminal server stops with the window.
    try {
        MTer1->Desativar();
    } catch (const std::exception& e) {
        // The error is logged instead of thrown, because an exception must not leave the
        // destructor.
        LogMemo(e.what());
    }
}

void TFrmTeclado::BuildComponents() {
    setWindowTitle("Teclado Gertec");
    setModal(true);

    auto* root = new QHBoxLayout(this);
    auto* esquerda = new QVBoxLayout();
    root->addLayout(esquerda, 1);

    pgConfigs = new QTabWidget(this);
    esquerda->addWidget(pgConfigs);

    // Page "Configuração".
    auto* config = new QWidget(pgConfigs);
    auto* form = new QFormLayout(config);
    // Defaults: port 6550; timeout 1..10000, starting at 1000 in steps of 10; wait 0..5000,
    // starting at 200.
    edPorta = new QLineEdit("6550", config);
    cbModelo = new QComboBox(config);
    seTimeout = Spin(config, 1, 10000, 1000, 10);
    cbEchoMode = new QComboBox(config);
    edTerminador = new QComboBox(config);
    edTerminador->setEditable(true);
    edTerminadorBalanca = new QComboBox(config);
    edTerminadorBalanca->setEditable(true);
    seWait = Spin(config, 0, 5000, 200, 10);
    btAtivarDesativar = new QPushButton("Ativar", config);
    btAtualizar = new QPushButton("Atualizar", config);
    form->addRow("Porta:", edPorta);
    form->addRow("Modelo:", cbModelo);
    form->addRow("Timeout:", seTimeout);
    form->addRow("EchoMode:", cbEchoMode);
    form->addRow("Terminador:", edTerminador);
    form->addRow("Terminador Balança:", edTerminadorBalanca);
    form->addRow("Wait", seWait);
    auto* botoes = new QHBoxLayout();
    botoes->addWidget(btAtivarDesativar);
    botoes->addWidget(btAtualizar);
    form->addRow(botoes);
    pgConfigs->addTab(config, "Configuração");

    // Page "Balança".
    auto* balanca = new QWidget(pgConfigs);
    auto* formBal = new QFormLayout(balanca);
    cbBalanca = new QComboBox(balanca);
    // The scale's serial port is limited to 0..4, the same range as edSerial.
    edSerialPeso = Spin(balanca, 0, 4, 0);
    btSolicitarPeso = new QPushButton("Solicitar Peso", balanca);
    formBal->addRow("Modelo", cbBalanca);
    formBal->addRow("Porta Serial", edSerialPeso);
    formBal->addRow(btSolicitarPeso);
    pgConfigs->addTab(balanca, "Balança");

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    mOutput = new MemoLinhas(kLinhasOutput, kEsperaOutput, Splitter1);
    // The heading goes in through AdicionarAgora, the same path that Output uses.
    mOutput->AdicionarAgora("Output:");
    clbConectados = new QListWidget(Splitter1);
    Splitter1->addWidget(mOutput);
    Splitter1->addWidget(clbConectados);
    esquerda->addWidget(Splitter1, 1);

    PageControl2 = new QTabWidget(this);
    root->addWidget(PageControl2, 1);

    // Tab "Comandos".
    auto* comandos = new QWidget(PageControl2);
    auto* grid = new QGridLayout(comandos);
    int row = 0;
    auto botao = [&](const char* texto) { return new QPushButton(texto, comandos); };
    auto rotulo = [&](const char* texto) { return new QLabel(texto, comandos); };
    btBackSpace = botao("BackSpace");
    grid->addWidget(btBackSpace, row++, 0);
    btLimparDisplay = botao("Limpa Display");
    grid->addWidget(btLimparDisplay, row++, 0);
    btBeep = botao("Beep");
    grid->addWidget(btBeep, row++, 0);
    btEnviarTexto = botao("Enviar Texto");
    edEnviarTexto = new QLineEdit("Texto para Enviar", comandos);
    grid->addWidget(btEnviarTexto, row, 0);
    grid->addWidget(edEnviarTexto, row++, 1, 1, 4);
    btPosicionarCursor = botao("Posicionar Cursor");
    edPosLinha = Spin(comandos, 0, 10, 1);
    edPosColuna = Spin(comandos, 0, 300, 1);
    grid->addWidget(btPosicionarCursor, row, 0);
    grid->addWidget(rotulo("Linha:"), row, 1);
    grid->addWidget(edPosLinha, row, 2);
    grid->addWidget(rotulo("Coluna:"), row, 3);
    grid->addWidget(edPosColuna, row++, 4);
    btDeslocarCursor = botao("Deslocar Cursor");
    // Negative values are allowed down to -20 positions for the cursor and -1 for the line shift.
    edQtdPosicao = Spin(comandos, -20, 300, 0);
    grid->addWidget(btDeslocarCursor, row, 0);
    grid->addWidget(rotulo("Qtd. Posicões"), row, 1);
    grid->addWidget(edQtdPosicao, row++, 2);
    btDeslocarLinha = botao("Deslocar Linha");
    edDesLinha = Spin(comandos, -1, 10, 1);
    grid->addWidget(btDeslocarLinha, row, 0);
    grid->addWidget(rotulo("Linha:"), row, 1);
    grid->addWidget(edDesLinha, row++, 2);
    btLimparLinha = botao("Limpar Linha");
    edLimparLinha = Spin(comandos, 1, 10, 1);
    grid->addWidget(btLimparLinha, row, 0);
    grid->addWidget(rotulo("Linha:"), row, 1);
    grid->addWidget(edLimparLinha, row++, 2);
    btEnviarSerial = botao("Enviar p/ Serial");
    edEnviarSerial = new QLineEdit("Texto para Serial", comandos);
    edSerial = Spin(comandos, 0, 4, 0);
    grid->addWidget(btEnviarSerial, row, 0);
    grid->addWidget(edEnviarSerial, row, 1, 1, 2);
    grid->addWidget(rotulo("Serial:"), row, 3);
    grid->addWidget(edSerial, row++, 4);
    btEnviarParalela = botao("Enviar p/ Paralela");
    edEnviarParalela = new QLineEdit("Texto para Paralela", comandos);
    grid->addWidget(btEnviarParalela, row, 0);
    grid->addWidget(edEnviarParalela, row++, 1, 1, 4);
    // Despite the member's name, this button runs VerificarOnline on each selected terminal.
    btLimparLinha1 = botao("OnLine");
    grid->addWidget(btLimparLinha1, row++, 0);
    // The empty last row takes the spare height, so the buttons stay packed at the top.
    grid->setRowStretch(row, 1);
    PageControl2->addTab(comandos, "Comandos");

    // Tab "Fluxo de Vendas".
    auto* fluxo = new QWidget(PageControl2);
    auto* fluxoLayout = new QVBoxLayout(fluxo);
    dbgTerminais = new QTableWidget(0, 2, fluxo);
    dbgTerminais->setHorizontalHeaderLabels({"IP Terminal", "Status"});
    dbgComandas = new QTableWidget(0, 5, fluxo);
    dbgComandas->setHorizontalHeaderLabels({"IP Terminal", "Cod.", "Produto", "Qtd", "Vendedor"});
    // Both grids are read-only and have no row headers; the last column fills the width.
    for (auto* grade : {dbgTerminais, dbgComandas}) {
        grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grade->verticalHeader()->setVisible(false);
        grade->horizontalHeader()->setStretchLastSection(true);
    }
    btFluxoVendas = new QPushButton("Iniciar Fluxo de Vendas", fluxo);
    fluxoLayout->addWidget(dbgTerminais);
    fluxoLayout->addWidget(dbgComandas);
    fluxoLayout->addWidget(btFluxoVendas);
    PageControl2->addTab(fluxo, "Fluxo de Vendas");

    gradesTimer_ = new QTimer(this);
    // A run of table changes within 100 ms refreshes the grids once.
    gradesTimer_->setSingleShot(true);
    gradesTimer_->setInterval(100);
    conexoesTimer_ = new QTimer(this);
    conexoesTimer_->setSingleShot(true);
    // An interval of 0 fires on the next turn of the event loop, after the current batch of
    // connection changes.
    conexoesTimer_->setInterval(0);
    resize(960, 600);
}

void TFrmTeclado::FormCreate() {
    cbBalanca->clear();
    // The item index equals the TBALModelo value, and btSolicitarPesoClick casts it back.
    for (int i = 0; i < kTBALModeloCount; ++i)
        cbBalanca->addItem(Q(std::string(TBALModeloNome(static_cast<TBALModelo>(i)))));
    cbModelo->clear();
    for (const char* m : kModelos) cbModelo->addItem(m);
    cbEchoMode->clear();
    // cbEchoModeChange casts the index back to TMTerEchoMode, so this order must match the enum's.
    for (const auto m : {TMTerEchoMode::mdeNormal, TMTerEchoMode::mdeNone, TMTerEchoMode::mdePassword})
        cbEchoMode->addItem(Q(std::string(TMTerEchoModeNome(m))));
    edTerminador->clear();
    edTerminadorBalanca->clear();
    for (const char* t : kTerminadores) {
        edTerminador->addItem(t);
        edTerminadorBalanca->addItem(t);
    }
    edTerminador->setCurrentIndex(0);
    edTerminadorBalanca->setCurrentIndex(4);
    cbModelo->setCurrentIndex(0);
    cbEchoMode->setCurrentIndex(0);
    pgConfigs->setCurrentIndex(0);
    PageControl2->setCurrentIndex(0);
    // Called by hand because currentChanged is not connected yet.
    PageControl2Change();
    AtualizarGrades();
}

void TFrmTeclado::ConnectHandlers() {
    auto guarded = [this](void (TFrmTeclado::*handler)()) {
        return [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); };
    };
    connect(btAtivarDesativar, &QPushButton::clicked, this, guarded(&TFrmTeclado::btAtivarDesativarClick));
    connect(btAtualizar, &QPushButton::clicked, this, guarded(&TFrmTeclado::btAtualizarClick));
    connect(btSolicitarPeso, &QPushButton::clicked, this, guarded(&TFrmTeclado::btSolicitarPesoClick));
    connect(btFluxoVendas, &QPushButton::clicked, this, guarded(&TFrmTeclado::btFluxoVendasClick));
    connect(btBackSpace, &QPushButton::clicked, this, guarded(&TFrmTeclado::btBackSpaceClick));
    connect(btLimparDisplay, &QPushButton::clicked, this, guarded(&TFrmTeclado::btLimparDisplayClick));
    connect(btBeep, &QPushButton::clicked, this, guarded(&TFrmTeclado::btBeepClick));
    connect(btEnviarTexto, &QPushButton::clicked, this, guarded(&TFrmTeclado::btEnviarTextoClick));
    connect(btPosicionarCursor, &QPushButton::clicked, this, guarded(&TFrmTeclado::btPosicionarCursorClick));
    connect(btDeslocarCursor, &QPushButton::clicked, this, guarded(&TFrmTeclado::btDeslocarCursorClick));
    connect(btDeslocarLinha, &QPushButton::clicked, this, guarded(&TFrmTeclado::btDeslocarLinhaClick));
    connect(btLimparLinha, &QPushButton::clicked, this, guarded(&TFrmTeclado::btLimparLinhaClick));
    connect(btEnviarSerial, &QPushButton::clicked, this, guarded(&TFrmTeclado::btEnviarSerialClick));
    connect(btEnviarParalela, &QPushButton::clicked, this, guarded(&TFrmTeclado::btEnviarParalelaClick));
    connect(btLimparLinha1, &QPushButton::clicked, this, guarded(&TFrmTeclado::btLimparLinha1Click));
    // These handlers push the value to MTer1 at once, whether or not the server is running.
    connect(cbEchoMode, &QComboBox::currentIndexChanged, this, guarded(&TFrmTeclado::cbEchoModeChange));
    connect(edTerminador, &QComboBox::currentTextChanged, this, guarded(&TFrmTeclado::edTerminadorChange));
    connect(edTerminadorBalanca, &QComboBox::currentTextChanged, this,
            guarded(&TFrmTeclado::edTerminadorBalancaChange));
    connect(seWait, &QSpinBox::valueChanged, this, guarded(&TFrmTeclado::seWaitChange));
    connect(PageControl2, &QTabWidget::currentChanged, this, guarded(&TFrmTeclado::PageControl2Change));
    // The refresh is skipped while the dialog is hidden; showEvent refills the grids when it is
    // shown.
    connect(gradesTimer_, &QTimer::timeout, this, [this] {
        if (isVisible()) AtualizarGrades();
    });
    connect(conexoesTimer_, &QTimer::timeout, this, [this] { AtualizarConexoes(); });

    // The weight request goes out with the scale model and the serial port these boxes hold.
    connect(cbBalanca, &QComboBox::currentIndexChanged, this,
            [this](int indice) { servico_.SetModeloPeso(indice); });
    connect(edSerialPeso, &QSpinBox::valueChanged, this,
            [this](int serial) { servico_.SetSerialPeso(serial); });
}

void TFrmTeclado::WatchService() {
    // The current values are pushed once by hand, since the connections only fire on later
    // changes.
    servico_.SetModeloPeso(cbBalanca->currentIndex());
    servico_.SetSerialPeso(edSerialPeso->value());
    // The service's lines go through Adicionar, which batches them for kEsperaOutput ms.
    servico_.SetSaida([this](const std::string& line) { mOutput->Adicionar(Q(line)); });
    // Refilled once per turn of the loop: terminals that come or go together (a switch restarted)
    // would otherwise refill it once each.
    servico_.SetAoMudarConexoes([this] {
        if (!conexoesTimer_->isActive()) conexoesTimer_->start();
    });
    servico_.SetAoMudarTabelas([this] {
        // While hidden, nothing is scheduled; showEvent catches up when the dialog is shown.
        if (isVisible() && !gradesTimer_->isActive()) gradesTimer_->start();
    });
}

// ---- settings read and written for Conf.ini

int TFrmTeclado::ModeloIndex() const {
    return cbModelo->currentIndex();
}

void TFrmTeclado::SetModeloIndex(int index) {
    // An out-of-range index clears the selection. For example, index 7 in a list of 5 leaves -1,
    // which btAtivarDesativarClick turns into mtrNenhum.
    cbModelo->setCurrentIndex(index >= 0 && index < cbModelo->count() ? index : -1);
}

std::vector<std::string> TFrmTeclado::BalancaEntries() const {
    std::vector<std::string> entries;
    for (int i = 0; i < cbBalanca->count(); ++i) entries.push_back(S(cbBalanca->itemText(i)));
    return entries;
}

int TFrmTeclado::BalancaIndex() const {
    return cbBalanca->currentIndex();
}

void TFrmTeclado::SetBalancaIndex(int index) {
    cbBalanca->setCurrentIndex(index >= 0 && index < cbBalanca->count() ? index : -1);
}

std::string TFrmTeclado::SerialText() const {
    // While the spin still holds the value it got from the file, the file's own text is returned.
    // For example, "02" loads as 2 and saves as "02" again; after the operator picks 3, it saves
    // as "3".
    if (edSerial->value() == serialDoArquivo_) return serialCarregado_;
    return S(edSerial->text());
}

void TFrmTeclado::SetSerialText(const std::string& text) {
    // A spin box holds a number of its range (0..4); anything else leaves its value, or clamps it.
    bool ok = false;
    const int v = Q(text).trimmed().toInt(&ok);
    if (ok) edSerial->setValue(v);
    serialCarregado_ = text;
    // The value recorded is the spin's resulting one. For example, "9" is clamped to 4, so
    // serialDoArquivo_ becomes 4 and SerialText keeps returning "9" while the spin shows 4.
    serialDoArquivo_ = edSerial->value();
}

void TFrmTeclado::SetSerialPesoText(const std::string& text) {
    bool ok = false;
    const int v = Q(text).trimmed().toInt(&ok);
    // A non-numeric text leaves the spin unchanged. A valid one reaches the service through
    // valueChanged.
    if (ok) edSerialPeso->setValue(v);
}

std::string TFrmTeclado::SwitchCaption() const {
    // The main window reads this caption to tell whether the terminal server is running.
    return S(btAtivarDesativar->text());
}

void TFrmTeclado::ShowModal() {
    if (!QtMessageService::HasDisplay()) {
        LogMemo("Janela de terminais indisponível sem tela.");
        return;
    }
    exec();
}

// ---- the switch and the live settings

void TFrmTeclado::btAtivarDesativarClick() {
    if (btAtivarDesativar->text() == "Ativar") {
        // The caption changes before the start attempt, and the catch below restores it if the
        // start throws.
        btAtivarDesativar->setText("Desativar");
        try {
            const int modelo = cbModelo->currentIndex();
            // No entry selected counts as no model: the server refuses to start without one.
            MTer1->SetModelo(modelo >= 0 ? static_cast<TMTerModelo>(modelo) : TMTerModelo::mtrNenhum);
            MTer1->SetPort(S(edPorta->text()));
            // std::max turns "no selection" (-1) into the first echo mode.
            MTer1->SetEchoMode(static_cast<TMTerEchoMode>(std::max(0, cbEchoMode->currentIndex())));
            MTer1->SetTerminador(TextoAnsi(S(edTerminador->currentText())));
            MTer1->SetTerminadorBalanca(TextoAnsi(S(edTerminadorBalanca->currentText())));
            MTer1->SetTimeOut(seTimeout->value());
            MTer1->SetWaitInterval(seWait->value());
            MTer1->Ativar();
        } catch (...) {
            // The caption tells the main window whether the server runs: it must not say so when it
            // did not start.
            btAtivarDesativar->setText("Ativar");
            throw;
        }
        // Logged only after Ativar returns without throwing.
        Output("Escutando porta: " + S(edPorta->text()));
    } else {
        btAtivarDesativar->setText("Ativar");
        MTer1->Desativar();
        Output("Desativada porta: " + S(edPorta->text()));
    }
}

void TFrmTeclado::cbEchoModeChange() {
    // An index of -1, as after a clear(), sends nothing.
    if (cbEchoMode->currentIndex() >= 0)
        MTer1->SetEchoMode(static_cast<TMTerEchoMode>(cbEchoMode->currentIndex()));
}

void TFrmTeclado::edTerminadorChange() {
    // The combo is editable, so this fires on each typed character and each partial text is sent
    // to the server.
    MTer1->SetTerminador(TextoAnsi(S(edTerminador->currentText())));
}

void TFrmTeclado::edTerminadorBalancaChange() {
    MTer1->SetTerminadorBalanca(TextoAnsi(S(edTerminadorBalanca->currentText())));
}

void TFrmTeclado::seWaitChange() {
    MTer1->SetWaitInterval(seWait->value());
}

// Also called from FormCreate, before the signal is connected.
void TFrmTeclado::PageControl2Change() {
    // The console list belongs to the console tab.
    clbConectados->setVisible(PageControl2->currentIndex() == 0);
}

// ---- console list and console buttons

void TFrmTeclado::AtualizarConexoes() {
    // Every rebuild recreates each item unchecked, so the operator's check marks are lost.
    clbConectados->clear();
    for (const auto& ip : servico_.Conectados()) {
        auto* item = new QListWidgetItem(Q(ip), clbConectados);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

void TFrmTeclado::VerificaSelecionado() {
    // An empty list stays empty, so the console buttons then reach no terminal at all.
    if (clbConectados->count() == 0 || !Selecionados().empty()) return;
    clbConectados->item(0)->setCheckState(Qt::Checked);
}

std::vector<std::string> TFrmTeclado::Selecionados() const {
    std::vector<std::string> ips;
    for (int i = 0; i < clbConectados->count(); ++i)
        if (clbConectados->item(i)->checkState() == Qt::Checked)
            ips.push_back(S(clbConectados->item(i)->text()));
    return ips;
}

void TFrmTeclado::SetSelecionado(const std::string& ip, bool marcado) {
    // Every item matching the IP is set, including duplicates.
    for (int i = 0; i < clbConectados->count(); ++i)
        if (S(clbConectados->item(i)->text()) == ip)
            clbConectados->item(i)->setCheckState(marcado ? Qt::Checked : Qt::Unchecked);
}

template <typename Op>
void TFrmTeclado::ParaCadaSelecionado(Op op) {
    VerificaSelecionado();
    // The selection is read once before the loop, and a throw from `op` skips the IPs that remain.
    for (const auto& ip : Selecionados()) op(ip);
}

void TFrmTeclado::btBackSpaceClick() {
    ParaCadaSelecionado([this](const std::string& ip) { MTer1->BackSpace(ip); });
}

void TFrmTeclado::btLimparDisplayClick() {
    ParaCadaSelecionado([this](const std::string& ip) { MTer1->LimparDisplay(ip); });
}

void TFrmTeclado::btBeepClick() {
    ParaCadaSelecionado([this](const std::string& ip) { MTer1->Beep(ip, 0); });
}

void TFrmTeclado::btEnviarTextoClick() {
    ParaCadaSelecionado(
        [this](const std::string& ip) { MTer1->EnviarTexto(ip, TextoAnsi(S(edEnviarTexto->text()))); });
}

void TFrmTeclado::btPosicionarCursorClick() {
    ParaCadaSelecionado([this](const std::string& ip) {
        MTer1->PosicionarCursor(ip, edPosLinha->value(), edPosColuna->value());
    });
}

void TFrmTeclado::btDeslocarCursorClick() {
    ParaCadaSelecionado([this](const std::string& ip) { MTer1->DeslocarCursor(ip, edQtdPosicao->value()); });
}

void TFrmTeclado::btDeslocarLinhaClick() {
    ParaCadaSelecionado([this](const std::string& ip) { MTer1->DeslocarLinha(ip, edDesLinha->value()); });
}

void TFrmTeclado::btLimparLinhaClick() {
    ParaCadaSelecionado([this](const std::string& ip) { MTer1->LimparLinha(ip, edLimparLinha->value()); });
}

void TFrmTeclado::btEnviarSerialClick() {
    ParaCadaSelecionado([this](const std::string& ip) {
        MTer1->EnviarParaSerial(ip, TextoAnsi(S(edEnviarSerial->text())), edSerial->value());
    });
}

void TFrmTeclado::btEnviarParalelaClick() {
    ParaCadaSelecionado([this](const std::string& ip) {
        MTer1->EnviarParaParalela(ip, TextoAnsi(S(edEnviarParalela->text())));
    });
}

void TFrmTeclado::btLimparLinha1Click() {
    ParaCadaSelecionado([this](const std::string& ip) { MTer1->VerificarOnline(ip); });
}

// ---- weight request

void TFrmTeclado::btSolicitarPesoClick() {
    VerificaSelecionado();
    // Index 0 counts as no model, so the first scale entry can never be used for a request.
    if (cbBalanca->currentIndex() <= 0) {
        ShowError("Selecione o Modelo");
        // The popup opens only when a display exists.
        if (QtMessageService::HasDisplay()) cbBalanca->showPopup();
        return;
    }
    // The model is set on BAL1 before any request goes out.
    BAL1->SetModelo(static_cast<TBALModelo>(cbBalanca->currentIndex()));
    // Each answer goes to the item of the terminal that sent it; nobody waits for it here.
    for (const auto& ip : Selecionados()) MTer1->SolicitarPeso(ip, edSerialPeso->value());
}

// ---- sales flow

void TFrmTeclado::CarregarTerminais() {
    Fluxo().CarregarTerminais();
    // The grids are refreshed at once, even when the dialog is hidden.
    AtualizarGrades();
}

void TFrmTeclado::IniciarFluxoVendas() {
    if (!Fluxo().IniciarFluxoVendas()) {
        // When the flow cannot start, the grids are left as they were.
        ShowMessage("Nenhum terminal disponível");
        return;
    }
    AtualizarGrades();
}

void TFrmTeclado::Output(const std::string& line) {
    // The dialog's own lines are added through AdicionarAgora, not through the batched path.
    mOutput->AdicionarAgora(Q(line));
}

void TFrmTeclado::showEvent(QShowEvent* evento) {
    QDialog::showEvent(evento);
    // Refills the grids, since refreshes are skipped while the dialog is hidden.
    AtualizarGrades();
}

void TFrmTeclado::AtualizarGrades() {
    const auto& terminais = Fluxo().memTerminais();
    // setRowCount first trims or grows the grid, and Celula then fills the cells.
    dbgTerminais->setRowCount(static_cast<int>(terminais.size()));
    for (int i = 0; i < static_cast<int>(terminais.size()); ++i) {
        Celula(dbgTerminais, i, 0, Q(terminais[i].IP_TERMINAL));
        // The status is shown as the enum's integer value.
        Celula(dbgTerminais, i, 1, QString::number(static_cast<int>(terminais[i].STATUS)));
    }
    const auto& comandas = Fluxo().memComandas();
    dbgComandas->setRowCount(static_cast<int>(comandas.size()));
    for (int i = 0; i < static_cast<int>(comandas.size()); ++i) {
        const auto& c = comandas[i];
        Celula(dbgComandas, i, 0, Q(c.IP_TERMINAL));
        Celula(dbgComandas, i, 1, Q(TextoDeAnsi(c.COMANDA)));
        Celula(dbgComandas, i, 2, Q(TextoDeAnsi(c.PRODUTO)));
        // The quantity is shown with three decimals; for example, 1.5 becomes "1.500".
        Celula(dbgComandas, i, 3, QString::number(c.QUANTIDADE, 'f', 3));
        Celula(dbgComandas, i, 4, Q(TextoDeAnsi(c.VENDEDOR)));
    }
}

}  // namespace sc
