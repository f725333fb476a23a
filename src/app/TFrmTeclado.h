#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "core/Modules.h"
#include "terminal/ServicoTerminais.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace sc {

class MemoLinhas;

// The terminal window "Teclado Gertec": configures the terminal service (the server's settings and
// switch, the scale model of the weight request), a console that sends single operations to the ticked
// terminals, and shows the service's lines and the sales flow's two tables. Created hidden at start-up,
// headless or not, shown modally from the main window's menu; releasing it switches the terminal
// server off.
class TFrmTeclado : public QDialog, public TerminalWindow {
    Q_OBJECT
public:
    explicit TFrmTeclado(ServicoTerminais& servico, QWidget* parent = nullptr);
    // With a terminal service of its own (tests, benchmarks).
    explicit TFrmTeclado(QWidget* parent = nullptr);
    ~TFrmTeclado() override;

    // TerminalWindow
    int ModeloIndex() const override;
    void SetModeloIndex(int index) override;
    std::vector<std::string> BalancaEntries() const override;
    int BalancaIndex() const override;
    void SetBalancaIndex(int index) override;
    std::string SerialText() const override;
    void SetSerialText(const std::string& text) override;
    void SetSerialPesoText(const std::string& text) override;
    std::string SwitchCaption() const override;
    void ClickSwitch() override { btAtivarDesativarClick(); }
    void CarregarTerminais() override;
    void IniciarFluxoVendas() override;
    void ShowModal() override;

    // Handlers (those that may fail throw; the widgets reach them through the general error handler).
    void btAtivarDesativarClick();
    void cbEchoModeChange();
    void edTerminadorChange();
    void edTerminadorBalancaChange();
    void seWaitChange();
    void btAtualizarClick() { AtualizarConexoes(); }
    void btFluxoVendasClick() { IniciarFluxoVendas(); }
    void btSolicitarPesoClick();
    void btBackSpaceClick();
    void btLimparDisplayClick();
    void btBeepClick();
    void btEnviarTextoClick();
    void btPosicionarCursorClick();
    void btDeslocarCursorClick();
    void btDeslocarLinhaClick();
    void btLimparLinhaClick();
    void btEnviarSerialClick();
    void btEnviarParalelaClick();
    void btLimparLinha1Click();  // "OnLine"
    void PageControl2Change();

    // Refills the console list with the connected terminals (ticks are lost).
    void AtualizarConexoes();
    // Ticks the console list's first entry when none is ticked.
    void VerificaSelecionado();
    // The console list's ticked IPs, first to last.
    std::vector<std::string> Selecionados() const;
    void SetSelecionado(const std::string& ip, bool marcado);
    // Refills the flow's two grids. They follow the flow on their own only while the window is shown:
    // hidden (headless, or between two openings) they would take the main thread from the terminals
    // for nobody.
    void AtualizarGrades();

    ServicoTerminais& Servico() { return servico_; }
    FluxoVendas& Fluxo() { return servico_.Fluxo(); }

    // The service's components.
    TBAL* BAL1;
    TMTer* MTer1;

    QTabWidget* pgConfigs;
    QLineEdit* edPorta;
    QComboBox* cbModelo;
    QSpinBox* seTimeout;
    QComboBox* cbEchoMode;
    QComboBox* edTerminador;
    QComboBox* edTerminadorBalanca;
    QSpinBox* seWait;
    QPushButton* btAtivarDesativar;
    QPushButton* btAtualizar;
    QComboBox* cbBalanca;
    QSpinBox* edSerialPeso;
    QPushButton* btSolicitarPeso;
    // The service's lines: the flow's in batches, the window's own at once.
    MemoLinhas* mOutput;
    QSplitter* Splitter1;
    QListWidget* clbConectados;

    QTabWidget* PageControl2;
    QPushButton* btBackSpace;
    QPushButton* btLimparDisplay;
    QPushButton* btBeep;
    QPushButton* btEnviarTexto;
    QLineEdit* edEnviarTexto;
    QPushButton* btPosicionarCursor;
    QSpinBox* edPosLinha;
    QSpinBox* edPosColuna;
    QPushButton* btDeslocarCursor;
    QSpinBox* edQtdPosicao;
    QPushButton* btDeslocarLinha;
    QSpinBox* edDesLinha;
    QPushButton* btLimparLinha;
    QSpinBox* edLimparLinha;
    QPushButton* btEnviarSerial;
    QLineEdit* edEnviarSerial;
    QSpinBox* edSerial;
    QPushButton* btEnviarParalela;
    QLineEdit* edEnviarParalela;
    QPushButton* btLimparLinha1;  // "OnLine"
    QTableWidget* dbgTerminais;
    QTableWidget* dbgComandas;
    QPushButton* btFluxoVendas;

protected:
    void showEvent(QShowEvent* evento) override;

private:
    TFrmTeclado(std::unique_ptr<ServicoTerminais> proprio, QWidget* parent);
    TFrmTeclado(ServicoTerminais& servico, std::unique_ptr<ServicoTerminais>&& proprio, QWidget* parent);

    void FormCreate();
    void BuildComponents();
    void ConnectHandlers();
    void WatchService();
    void Output(const std::string& line);
    // Runs op for every ticked terminal (the first one ticked when none is).
    template <typename Op>
    void ParaCadaSelecionado(Op op);

    std::unique_ptr<ServicoTerminais> proprio_;
    ServicoTerminais& servico_;
    // SerialBalanca as Conf.ini gave it, and the box's value it left: a save that did not change the
    // box writes the file's text back, even when the box could not hold it.
    std::string serialCarregado_;
    int serialDoArquivo_ = -1;
    QTimer* gradesTimer_ = nullptr;
    QTimer* conexoesTimer_ = nullptr;
};

}  // namespace sc
