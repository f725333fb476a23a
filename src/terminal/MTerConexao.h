#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "terminal/Bytes.h"
#include "terminal/MTerComandos.h"

namespace sc {

class TMTer;
class TBAL;
class TMTerConexoes;

// The command last sent on a connection, with what came back for it. Kept whole: the terminal
// component's own record of an exchange; the server reads only Tag, TimeOut and EnviadoEm.
class TMTerComandoEnviado {
public:
    const Bytes& Comando() const { return FComando; }
    void SetComando(Bytes v) { FComando = std::move(v); }
    const QDateTime& EnviadoEm() const { return FEnviadoEm; }
    void SetEnviadoEm(QDateTime v) { FEnviadoEm = std::move(v); }
    const Bytes& RespostaTratada() const { return FRespostaTratada; }
    void SetRespostaTratada(Bytes v) { FRespostaTratada = std::move(v); }
    int TimeOut() const { return FTimeOut; }
    void SetTimeOut(int v) { FTimeOut = v; }
    int Tag() const { return FTag; }
    void SetTag(int v) { FTag = v; }
    double PesoLido() const { return FPesoLido; }
    void SetPesoLido(double v) { FPesoLido = v; }
    const Bytes& Resposta() const { return FResposta; }
    void SetResposta(Bytes v) { FResposta = std::move(v); }
    const QDateTime& RespostaEm() const { return FRespostaEm; }
    void SetRespostaEm(QDateTime v) { FRespostaEm = std::move(v); }

    // Empty texts, zero numbers and times.
    void Clear();

private:
    Bytes FComando;
    QDateTime FEnviadoEm;
    Bytes FRespostaTratada;
    int FTimeOut = 0;
    int FTag = 0;
    double FPesoLido = 0;
    Bytes FResposta;
    QDateTime FRespostaEm;
};

// One connected terminal: its command queue, paced by four main-loop timers (queue, reply, buffer
// wait, keep-alive), the bytes received and not yet cut into replies, and a private scale that turns a
// weight request into bytes for the terminal's serial port and the reply into a weight.
// Every handler runs on the main thread; nothing here blocks or sleeps.
class TMTerConexao {
public:
    // Caps that keep a misbehaving peer from growing the server without bound.
    static constexpr std::size_t kMaxBuffer = 64 * 1024;  // received bytes not yet cut into replies
    static constexpr std::size_t kMaxComandos = 4096;     // queued commands
    static constexpr int kRespostasPorVez = 64;           // replies handled before yielding to the loop
    static constexpr int kIntervaloFila = 10;             // ms, the queue timer
    // A terminal that fails this many on-line checks in a row is closed, freeing its place (with the
    // PMTG keep-alive of 15 s, about a minute after it fell silent).
    static constexpr int kMaxFalhasOnLine = 4;

    TMTerConexao(TMTerConexoes* aOwner, std::string AIP);
    ~TMTerConexao();
    TMTerConexao(const TMTerConexao&) = delete;
    TMTerConexao& operator=(const TMTerConexao&) = delete;

    bool Conectado() const { return fConectado; }
    bool Desativado() const { return fDesativado; }
    const std::string& IP() const { return fIP; }
    TMTerComandos& Comandos() { return fComandos; }
    const TMTerComandos& Comandos() const { return fComandos; }
    bool EsperandoResposta() const;
    const Bytes& Buffer() const { return fBuffer; }
    TMTerComandoEnviado& UltimoComando() { return fUltimoComando; }
    const TMTerComandoEnviado& UltimoComando() const { return fUltimoComando; }
    int SerialBalanca() const { return fSerialBalanca; }

    // Clears the last-command record, the scale's serial port and the queue.
    void Clear();
    // Stops every timer for good: nothing is sent or reported afterwards.
    void Desativar();
    // Starts the queue when commands wait and no reply is awaited; otherwise lets the keep-alive run.
    // Every producer of commands calls it after appending.
    void LigarFilaDeComandos();
    void LigarKeepAlive();
    // Every packet received from this terminal. Replies the model can tell are whole are handled at
    // once; only bytes that do not form one yet wait for the buffer wait (WaitInterval).
    void AdicionarBufferResposta(const Bytes& ABuffer);
    // Queues a weight request for the scale on the terminal's serial port aSerial.
    void SolicitarPeso(int aSerial);
    // Starts an on-line check.
    void VerificarOnLine();

    // The timer handlers (public so a test can drive one directly).
    void OnProcessarComandoDaFila();
    void OnBufferWaitDone();
    void OnTimeOutResposta();
    void OnKeepAlive();

    bool TimerFilaLigado() const { return fTimerFilaComandos.isActive(); }
    bool TimerKeepAliveLigado() const { return fTimerKeepAlive.isActive(); }
    bool TimerWaitBufferLigado() const { return fTimerWaitBuffer.isActive(); }

private:
    using Relogio = std::chrono::steady_clock;

    TMTer& MTer() const;
    // Cuts and handles the replies in the buffer, a slice at a time.
    void CortarRespostas();
    // Ms since the last command went out (monotonic).
    qint64 DesdeOEnvio() const;
    // Milliseconds left of the last command's |time-out| (0 or less once it ran out).
    qint64 FaltaDoTimeOut() const;
    static void Religar(QTimer& timer, qint64 faltaMs);
    TBAL& GetBALConexao();
    void DoHookEnviaStringSerial(const std::string& bytes);
    void LigarEsperaDeResposta(int timeOut);
    void TratarResposta(const Bytes& resposta);
    void TratarPeso(const Bytes& tratada);
    void TratarOnLine(const Bytes& tratada);
    void FalhaOnLine(const Bytes& bruto);
    double InterpretarPeso(const Bytes& texto);
    void FimDaRetencao();
    void OnDescarteBuffer();
    // Runs a handler's body: an error raised in it is logged and never leaves the queue frozen.
    template <class F>
    void Proteger(F&& corpo);

    TMTerComandos fComandos;
    TMTerComandoEnviado fUltimoComando;
    Bytes fBuffer;
    QTimer fTimerFilaComandos;
    QTimer fTimerTimeOut;
    QTimer fTimerWaitBuffer;
    QTimer fTimerKeepAlive;
    // Drops bytes that sat in the buffer for a reply time-out without forming a reply while no reply
    // was awaited (a broken frame would otherwise block every later one).
    QTimer fTimerDescarte;
    // Ends the hold of a negative time-out (the PMTG beep) without sleeping: the queue waits for it.
    QTimer fTimerRetencao;
    std::unique_ptr<TBAL> fBAL;
    bool fConectado = true;
    bool fDesativado = false;
    std::string fIP;
    int fSerialBalanca = 0;
    TMTerConexoes* fConexoes;
    // A hold is running: no command goes out before it ends.
    bool fRetendo = false;
    int fKeepAliveMs = 0;                   // fixed when the connection is created
    Relogio::time_point fEnviadoEm{};       // the last command's send time, for the timers' elapsed checks
    Relogio::time_point fKeepAliveDesde{};  // the keep-alive's interval counts from here
    // The weight or on-line wait of the last command ran out and no command went out since: its late
    // answer is told from keys.
    bool fEsperaExpirada = false;
    int fFalhasOnLine = 0;  // on-line checks failed in a row
};

// The connections of a terminal server, one per terminal IP, owned.
class TMTerConexoes {
public:
    explicit TMTerConexoes(TMTer* aOwner);
    ~TMTerConexoes();
    TMTerConexoes(const TMTerConexoes&) = delete;
    TMTerConexoes& operator=(const TMTerConexoes&) = delete;

    TMTer& MTer() const { return *fMTer; }

    // A new connection for AIP; "Conexão com: <IP> já existe" when there is one.
    TMTerConexao& New(const std::string& AIP);
    // The connection with exactly this IP, or none (also for an empty IP).
    TMTerConexao* GetConexao(const std::string& aIP) const;
    // Switches the connection off and takes it out of the list; an unknown IP does nothing. It is
    // freed from the event loop, since the call may come from inside one of its own handlers.
    void Remove(const std::string& AIP);
    void Clear();
    // Frees the connections removed so far.
    void Recolher() { fRemovidas.clear(); }

    std::size_t Count() const { return fItens.size(); }
    TMTerConexao& Objects(std::size_t index) const;

private:
    TMTer* fMTer;
    std::vector<std::unique_ptr<TMTerConexao>> fItens;
    std::vector<std::unique_ptr<TMTerConexao>> fRemovidas;
    QObject fContexto;
};

}  // namespace sc
