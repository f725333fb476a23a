#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "terminal/Bytes.h"
#include "terminal/MTerArquivoLog.h"
#include "terminal/MTerClass.h"
#include "terminal/MTerConexao.h"
#include "terminal/MTerModelo.h"
#include "terminal/MTerTCPServer.h"

namespace sc {

class TBAL;

// The socket of a terminal is gone: its connection cannot send any more.
class MTerSocketNaoEncontrado : public MTerErro {
public:
    using MTerErro::MTerErro;
};

enum class TMTerEchoMode { mdeNormal, mdeNone, mdePassword };

// UTF-8 text as the single-byte (Windows-1252) text of the log file; bytes that are not UTF-8 stay.
std::string TextoParaAnsi(std::string_view s);
// A weight as the log writes it: four decimals, comma, dots between thousands ("1.234,5000").
std::string FormatarPeso(double v);

// "mdeNormal", "mdeNone", "mdePassword".
std::string_view TMTerEchoModeNome(TMTerEchoMode m);

// The micro-terminal server: listens for terminals on IP:Port, keeps one connection per terminal IP,
// offers the display and device operations addressed by IP, and reports what the terminals send
// through its events. Main thread only: every handler and every timer runs on the Qt event loop.
class TMTer final : public MTerOwner {
public:
    using TOnConecta = std::function<void(const std::string& IP)>;
    using TOnDesconecta = std::function<void(const std::string& IP, int Erro, const std::string& ErroDesc)>;
    using TOnRecebeDados =
        std::function<void(const std::string& IP, const Bytes& Recebido, TMTerEchoMode& EchoMode)>;
    using TOnRecebePeso = std::function<void(const std::string& IP, double PesoRecebido)>;
    using TOnRecebeOnLine =
        std::function<void(const std::string& IP, bool Conectado, const Bytes& RepostaOnLine)>;
    using TOnGravarLog = std::function<void(const std::string& ALogLine, bool& Tratado)>;

    TMTer();
    ~TMTer();
    TMTer(const TMTer&) = delete;
    TMTer& operator=(const TMTer&) = delete;

    // ---- published properties
    const std::string& ArqLog() const { return fArqLog; }
    void SetArqLog(std::string v) { fArqLog = std::move(v); }
    // Not owned. Setting a scale sets its port to "USB" (the real requests go through the terminal).
    TBAL* Balanca() const { return fBAL; }
    void SetBalanca(TBAL* v);
    TMTerEchoMode EchoMode() const { return fEchoMode; }
    void SetEchoMode(TMTerEchoMode v) { fEchoMode = v; }
    const std::string& IP() const { return fIP; }
    void SetIP(const std::string& v);  // refused while active
    char PasswordChar() const { return fPassWordChar; }
    void SetPasswordChar(char v) { fPassWordChar = v; }
    const std::string& Port() const { return fPort; }
    void SetPort(const std::string& v);  // refused while active
    // Settings form ("#13,#10 | CR+LF"); the raw bytes in TerminadorAsc.
    const std::string& Terminador() const { return fTerminador; }
    void SetTerminador(const std::string& v);
    const std::string& TerminadorBalanca() const { return fTerminadorBalanca; }
    void SetTerminadorBalanca(const std::string& v);
    int TimeOut() const override { return fTimeOut; }
    void SetTimeOut(int v);  // refused while active
    int WaitInterval() const { return fWaitInterval; }
    void SetWaitInterval(int v);  // clamped to 0..5000
    TMTerModelo Modelo() const { return fModelo; }
    void SetModelo(TMTerModelo v);  // refused while active
    int DisplayLinhas() const { return fDisplayLinhas; }
    void SetDisplayLinhas(int v) { fDisplayLinhas = v; }
    int DisplayColunas() const override { return fDisplayColunas; }
    void SetDisplayColunas(int v) { fDisplayColunas = v; }
    int KeepAlive() const override { return fKeepAlive; }
    void SetKeepAlive(int v) override { fKeepAlive = v; }

    void SetOnConecta(TOnConecta h) { fOnConecta = std::move(h); }
    void SetOnDesconecta(TOnDesconecta h) { fOnDesconecta = std::move(h); }
    void SetOnRecebeDados(TOnRecebeDados h) { fOnRecebeDados = std::move(h); }
    void SetOnRecebePeso(TOnRecebePeso h) { fOnRecebePeso = std::move(h); }
    void SetOnRecebeOnLine(TOnRecebeOnLine h) { fOnRecebeOnLine = std::move(h); }
    void SetOnGravarLog(TOnGravarLog h) { fOnGravarLog = std::move(h); }

    // ---- public properties
    bool Ativo() const;
    void SetAtivo(bool v) { v ? Ativar() : Desativar(); }
    const Bytes& CmdEnviado() const { return fCmdEnviado; }
    TMTerConexoes& Conexoes() { return *fConexoes; }
    TMTerClass& MTer() const { return *fMTer; }
    const std::string& ModeloStr() const { return fMTer->ModeloStr(); }
    TTCPServer& TCPServer() { return *fTCPServer; }
    Bytes TerminadorAsc() const override { return fTerminadorAsc; }
    Bytes TerminadorBalancaAsc() const override { return fTerminadorBalancaAsc; }

    // ---- display and device operations: each logs, finds the terminal's connection (an error when
    // there is none; a blank IP acts on nothing), queues the model's commands and starts the queue.
    void BackSpace(const std::string& aIP);
    void Beep(const std::string& aIP, int aTempo);  // 0 becomes 500 ms
    void DeslocarCursor(const std::string& aIP, int aValue);
    void DeslocarLinha(const std::string& aIP, int aValue);
    void EnviarParaParalela(const std::string& aIp, const Bytes& aDados);
    void EnviarParaSerial(const std::string& aIP, const Bytes& aDados, int aSerial);
    void EnviarTexto(const std::string& aIP, const Bytes& aTexto);
    void LimparDisplay(const std::string& aIP);
    void LimparLinha(const std::string& aIP, int aLinha);
    void PosicionarCursor(const std::string& aIP, int aLinha, int aColuna);

    // The weight arrives later through OnRecebePeso.
    void SolicitarPeso(const std::string& aIP, int aSerial);
    void VerificarOnline(const std::string& aIP);
    void EnviarComando(const std::string& aIP, const Bytes& ACmd);
    void Desconectar(const std::string& aIP);

    void Ativar();
    void Desativar();
    // Raises the refused-while-active error when listening.
    void VerificarAtivo() const;
    // aString is UTF-8 text; Traduz writes it in the log form of control bytes.
    void GravaLog(const std::string& aString, bool Traduz);
    // Returns once every line logged so far is in the log file (lines are written on a thread of
    // their own so a slow disk never holds the terminals).
    void DescarregarLog();
    // The log file's size and old files (the file itself is created 0600).
    const TArquivoLog::Limites& LimitesLog() const { return fArquivoLog->LimitesArquivo(); }

    // While it lives, the lines logged count for this terminal's share of the log (TLimiteLinhas).
    class EscopoLog {
    public:
        EscopoLog(TMTer& m, std::string ip)
            : fMTer(m), fAnterior(std::exchange(m.fTerminalDoLog, std::move(ip))) {}
        ~EscopoLog() { fMTer.fTerminalDoLog = std::move(fAnterior); }
        EscopoLog(const EscopoLog&) = delete;
        EscopoLog& operator=(const EscopoLog&) = delete;

    private:
        TMTer& fMTer;
        std::string fAnterior;
    };

    // ---- called by the connections
    void DoEnviarComando(const std::string& IP, const Bytes& bytes);
    void DoRecebeDados(const std::string& IP, const Bytes& reply);
    void DoRecebePeso(const std::string& IP, double weight);
    void DoRecebeOnLine(const std::string& IP, bool connected, const Bytes& text);

    // ---- the echo of key data
    // Called inside OnRecebeDados: the application echoes this reply itself later, through Ecoar (a
    // terminal that waits shows its keys after its next prompt). The log keeps the mode as it stood.
    void ReterEco() { fEcoRetido = true; }
    // Queues the echo of a key reply exactly as the server echoes one, and starts the terminal's queue.
    void Ecoar(const std::string& IP, const Bytes& reply, TMTerEchoMode modo);

    // ---- lookups
    TTCPSocket* BuscarSocketPorIP(const std::string& IP);
    // The socket for IP; a blank IP logs and gives none; no socket raises "Socket ['IP'] não encontrado".
    TTCPSocket* EncontrarSocket(const std::string& IP);
    // The connection for the trimmed IP, else "Conexão ['IP'] não encontrado".
    TMTerConexao& EncontrarConexao(const std::string& IP);

private:
    friend class TMTerConexoes;

    void MTErOnConecta(TTCPSocket& socket);
    void MTErOnDesconecta(TTCPSocket* socket, int erro, const std::string& erroDesc);
    void MTErOnRecebeDados(TTCPSocket& socket, const Bytes& dados);
    // The connection for an operation: none for a blank IP.
    TMTerConexao* ConexaoDaOperacao(const std::string& aIP);
    void GravaLinha(const std::string& linhaUtf8);
    // A line that carries terminal data: the fixed words (UTF-8) go to the single-byte code page, the
    // data bytes stay as received, and the whole line is written in the log form of control bytes.
    void GravaLogDados(const std::string& antes, const Bytes& dados, const std::string& depois = {});
    // Every line reaches here: the per-terminal limit, then the log handler, then the file.
    void Registrar(const std::string& linha);
    void RegistrarOmitidas(const std::string& ip, std::size_t n);
    void OnOmitidas();
    void EnfileirarEco(TMTerConexao& c, const Bytes& reply, TMTerEchoMode modo);

    std::string fArqLog;
    TBAL* fBAL = nullptr;
    Bytes fCmdEnviado;
    std::unique_ptr<TMTerConexoes> fConexoes;
    int fDisplayColunas = 20;
    int fDisplayLinhas = 4;
    TMTerEchoMode fEchoMode = TMTerEchoMode::mdeNormal;
    std::unique_ptr<TMTerClass> fMTer;
    TMTerModelo fModelo = TMTerModelo::mtrNenhum;
    TOnConecta fOnConecta;
    TOnDesconecta fOnDesconecta;
    TOnGravarLog fOnGravarLog;
    TOnRecebeDados fOnRecebeDados;
    TOnRecebePeso fOnRecebePeso;
    TOnRecebeOnLine fOnRecebeOnLine;
    char fPassWordChar = '*';
    std::unique_ptr<TTCPServer> fTCPServer;
    std::string fTerminador;
    Bytes fTerminadorAsc;
    std::string fTerminadorBalanca = "#3";
    Bytes fTerminadorBalancaAsc = "\x03";
    int fWaitInterval = 100;
    int fKeepAlive = 0;
    bool fEcoRetido = false;
    std::string fIP = "0.0.0.0";
    std::string fPort = "0";
    int fTimeOut = 1000;
    std::unique_ptr<TArquivoLog> fArquivoLog = std::make_unique<TArquivoLog>();
    TLimiteLinhas fLimiteLinhas;
    std::string fTerminalDoLog;  // the terminal whose event is being handled (EscopoLog)
    QTimer fTimerOmitidas;       // after a flood: tells its count once its second is over
};

}  // namespace sc
