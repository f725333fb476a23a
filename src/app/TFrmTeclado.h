#pragma once

#include <QDialog>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "core/Modules.h"
#include "scales/BAL.h"
#include "terminal/FluxoVendas.h"
#include "terminal/MTer.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace sc {

// The terminal window "Teclado Gertec": the terminal server's settings and switch, the scale model of
// the weight request, a console that sends single operations to the ticked terminals, and the sales
// flow with its two tables. Created hidden at start-up, shown modally from the main window's menu;
// releasing it switches the terminal server off.
class TFrmTeclado : public QDialog, public TerminalWindow {
    Q_OBJECT
public:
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

    // The terminal server's events.
    void MTer1Conecta(const std::string& IP);
    void MTer1Desconecta(const std::string& IP, int Erro, const std::string& ErroDesc);
    void MTer1RecebeDados(const std::string& IP, const Bytes& Recebido, TMTerEchoMode& EchoMode);
    void MTer1RecebePeso(const std::string& IP, double PesoRecebido);
    void MTer1RecebeOnLine(const std::string& IP, bool Conectado, const Bytes& RepostaOnLine);

    // Refills the console list with the connected terminals (ticks are lost).
    void AtualizarConexoes();
    // Ticks the console list's first entry when none is ticked.
    void VerificaSelecionado();
    // The console list's ticked IPs, first to last.
    std::vector<std::string> Selecionados() const;
    void SetSelecionado(const std::string& ip, bool marcado);

    FluxoVendas& Fluxo() { return *fluxo_; }

    // Components.
    std::unique_ptr<TBAL> BAL1;
    std::unique_ptr<TMTer> MTer1;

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
    QPlainTextEdit* mOutput;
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

private:
    class Terminais;

    void FormCreate();
    void BuildComponents();
    void ConnectHandlers();
    void WireServer();
    void Output(const std::string& line);
    // The flow's lines reach the memo in batches: one key after another, one append each would cost
    // the main thread more than the key itself.
    void OutputFluxo(const std::string& line);
    void DescarregarOutput();
    void AtualizarGrades();
    // Runs op for every ticked terminal (the first one ticked when none is).
    template <typename Op>
    void ParaCadaSelecionado(Op op);
    // The weight request of one terminal's scale; empty when it went out, else why not.
    std::string SolicitarPesoDe(const std::string& ip);

    std::unique_ptr<Terminais> terminais_;
    std::unique_ptr<FluxoVendas> fluxo_;
    QTimer* gradesTimer_ = nullptr;
    QTimer* outputTimer_ = nullptr;
    QStringList outputPendente_;
};

}  // namespace sc
