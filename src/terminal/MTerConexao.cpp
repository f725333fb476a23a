/*
 * Drives each terminal connection from main-loop timers. Producers append commands and call
 * LigarFilaDeComandos, and the queue timer sends them in order. Received bytes go through
 * AdicionarBufferResposta and CortarRespostas into TratarResposta, which ends or keeps the reply
 * wait according to the last command's tag. The handlers share the last-sent record, the buffer
 * and the flags fDesativado, fRetendo and fEsperaExpirada, and they re-test fDesativado after
 * callbacks that could switch the connection off. Time-outs are rechecked against a steady clock,
 * so an early timer never cuts a wait short, and TMTerConexoes defers freeing a removed connection
 * to the event loop.
 */
#include "terminal/MTerConexao.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "scales/BAL.h"
#include "terminal/MTer.h"
#include "terminal/TextoAnsi.h"
#include "util/ControlBytesText.h"
#include "util/Trim.h"

namespace sc {

namespace {

// Starts the timer only when it is idle, so repeated calls do not push back a countdown that is
// already running.
void Ligar(QTimer& t) {
    if (!t.isActive()) t.start();
}

}  // namespace

// ---- TMTerComandoEnviado

void TMTerComandoEnviado::Clear() {
    FComando.clear();
    // Leaves EnviadoEm invalid, which TratarResposta and OnKeepAlive read as nothing sent yet.
    FEnviadoEm = QDateTime();
    FRespostaTratada.clear();
    FTimeOut = 0;
    FTag = 0;
    FPesoLido = 0;
    FResposta.clear();
    FRespostaEm = QDateTime();
}

// ---- TMTerConexao

TMTerConexao::TMTerConexao(TMTerConexoes* aOwner, std::string AIP) : fIP(std::move(AIP)), fConexoes(aOwner) {
    // All six timers are single-shot: each handler stops its own timer first and then decides
    // itself whether to start it again.
    for (QTimer* t : {&fTimerFilaComandos, &fTimerTimeOut, &fTimerWaitBuffer, &fTimerKeepAlive,
                      &fTimerRetencao, &fTimerDescarte}) {
        t->setSingleShot(true);
        // Qt's default timers may fire up to 5% early; these intervals are the terminals' promises.
        t->setTimerType(Qt::PreciseTimer);
    }
    fTimerFilaComandos.setInterval(kIntervaloFila);
    // Only the magnitude is used, because a negative setting marks a hold; LigarEsperaDeResposta
    // sets the interval again for each command.
    fTimerTimeOut.setInterval(std::abs(MTer().TimeOut()));
    fTimerWaitBuffer.setInterval(std::max(0, MTer().WaitInterval()));
    // Keep-alive is configured in seconds and fixed here: 15 gives 15000 ms, and zero or a
    // negative value gives 0, which keeps the timer off in LigarKeepAlive.
    fKeepAliveMs = std::max(0, MTer().KeepAlive()) * 1000;
    fTimerKeepAlive.setInterval(fKeepAliveMs);
    QObject::connect(&fTimerFilaComandos, &QTimer::timeout, [this] { OnProcessarComandoDaFila(); });
    QObject::connect(&fTimerTimeOut, &QTimer::timeout, [this] { OnTimeOutResposta(); });
    QObject::connect(&fTimerWaitBuffer, &QTimer::timeout, [this] { OnBufferWaitDone(); });
    QObject::connect(&fTimerKeepAlive, &QTimer::timeout, [this] { OnKeepAlive(); });
    QObject::connect(&fTimerRetencao, &QTimer::timeout, [this] { FimDaRetencao(); });
    QObject::connect(&fTimerDescarte, &QTimer::timeout, [this] { OnDescarteBuffer(); });
    Clear();
}

TMTerConexao::~TMTerConexao() {
    // Stops every timer so none fires into a connection that is being destroyed.
    Desativar();
}

TMTer& TMTerConexao::MTer() const {
    return fConexoes->MTer();
}

bool TMTerConexao::EsperandoResposta() const {
    // A reply is awaited exactly while the reply timer runs, and the queue sends nothing during
    // that time.
    return fTimerTimeOut.isActive();
}

void TMTerConexao::Clear() {
    fUltimoComando.Clear();
    fSerialBalanca = 0;
    fComandos.Clear();
}

void TMTerConexao::Desativar() {
    // This flag is never reset; every handler and the send loop test it after calling out, since a
    // callback may end up here.
    fDesativado = true;
    fConectado = false;
    fRetendo = false;
    for (QTimer* t : {&fTimerFilaComandos, &fTimerTimeOut, &fTimerWaitBuffer, &fTimerKeepAlive,
                      &fTimerRetencao, &fTimerDescarte})
        t->stop();
}

template <class F>
void TMTerConexao::Proteger(F&& corpo) {
    TMTer::EscopoLog escopo(MTer(), fIP);
    try {
        corpo();
    } catch (const MTerSocketNaoEncontrado& e) {
        // Nothing can reach this terminal any more: drop its connection rather than keep a queue
        // that no reply or time-out would ever move again.
        MTer().GravaLog("Terminal: " + fIP + " - " + e.what() + " - conexão removida", false);
        // Remove only defers freeing the object, so it still exists while this handler unwinds.
        fConexoes->Remove(fIP);
    } catch (const std::exception& e) {
        MTer().GravaLog("Terminal: " + fIP + " - Erro: " + e.what(), false);
        // Restarts the queue after any other error, so a command that threw does not stall the
        // commands behind it.
        if (!fDesativado) LigarFilaDeComandos();
    }
}

void TMTerConexao::LigarFilaDeComandos() {
    // The newest commands beyond the cap are dropped: with 4100 queued, 4096 remain and the log
    // reports 4 discarded.
    if (fComandos.Count() > kMaxComandos) {
        const std::size_t excesso = fComandos.Count() - kMaxComandos;
        while (fComandos.Count() > kMaxComandos) fComandos.Delete(fComandos.Count() - 1);
        MTer().GravaLog("Terminal: " + fIP + " - Fila de comandos cheia: " + std::to_string(excesso) +
                            " comandos descartados",
                        false);
    }
    // The queue runs only when it is switched on, no hold is running, no reply is awaited and
    // commands are waiting.
    if (!fDesativado && !fRetendo && !fTimerTimeOut.isActive() && !fComandos.Empty())
        Ligar(fTimerFilaComandos);
    else
        fTimerFilaComandos.stop();
    // Whenever the queue is idle, the keep-alive count starts again from now.
    if (!fTimerFilaComandos.isActive()) LigarKeepAlive();
}

// Called after every command and reply: the interval counts from now, but a timer already running is
// left to fire and wait out the rest (restarting one per call cost the loop more than the queue).
void TMTerConexao::LigarKeepAlive() {
    // The keep-alive is off when either the value fixed at creation or the current setting is zero
    // or less.
    if (fDesativado || fKeepAliveMs <= 0 || MTer().KeepAlive() <= 0) {
        fTimerKeepAlive.stop();
        return;
    }
    fKeepAliveDesde = Relogio::now();
    // The interval is passed explicitly because Religar may have left the timer with a shorter
    // one.
    if (!fTimerKeepAlive.isActive()) fTimerKeepAlive.start(fKeepAliveMs);
}

void TMTerConexao::LigarEsperaDeResposta(int timeOut) {
    // A time-out of zero means no wait; a negative hold waits its magnitude, so -500 waits 500 ms.
    if (timeOut != 0) {
        fTimerTimeOut.setInterval(std::abs(timeOut));
        fTimerTimeOut.start();
    } else {
        fTimerTimeOut.stop();
    }
}

void TMTerConexao::OnProcessarComandoDaFila() {
    fTimerFilaComandos.stop();
    if (fDesativado) return;
    if (fComandos.Empty()) {
        LigarKeepAlive();
        return;
    }
    // Sends a burst while the terminal is on-line; a command with a non-zero time-out starts the
    // reply timer and ends the burst.
    Proteger([&] {
        do {
            // The command is removed before it is sent, so one that throws during sending is not
            // retried.
            TMTerComando cmd = fComandos.Extract(0);
            fUltimoComando.Clear();
            fUltimoComando.SetComando(cmd.Comando());
            fUltimoComando.SetTimeOut(cmd.TimeOut());
            fUltimoComando.SetTag(cmd.Tag());
            fUltimoComando.SetEnviadoEm(QDateTime::currentDateTimeUtc());
            // The steady-clock time drives the time-out, hold and keep-alive checks; the UTC time
            // is only recorded.
            fEnviadoEm = Relogio::now();
            // A new send ends any expired wait, so later text is judged again by this command's
            // tag.
            fEsperaExpirada = false;
            MTer().DoEnviarComando(fIP, cmd.Comando());
            LigarEsperaDeResposta(cmd.TimeOut());
        } while (!fDesativado && !fComandos.Empty() && fConectado && !fTimerTimeOut.isActive());
    });
    // Off-line, a run sends one command; the next producer or reply moves the queue again.
}

void TMTerConexao::AdicionarBufferResposta(const Bytes& ABuffer) {
    if (fDesativado) return;
    // When the cap would be exceeded, the pending bytes are dropped whole instead of being
    // trimmed.
    if (fBuffer.size() + ABuffer.size() > kMaxBuffer) {
        MTer().GravaLog("Terminal: " + fIP + " - Buffer de recepção acima de " + std::to_string(kMaxBuffer) +
                            " bytes: " + std::to_string(fBuffer.size()) + " bytes descartados",
                        false);
        fBuffer.clear();
    }
    // A single packet larger than the cap keeps only its last kMaxBuffer bytes, so the buffer
    // never grows past the cap.
    fBuffer.append(ABuffer.size() > kMaxBuffer ? ABuffer.substr(ABuffer.size() - kMaxBuffer) : ABuffer);
    const int espera = MTer().WaitInterval();
    // Without a wait interval, every packet is cut at once.
    if (espera <= 0) {
        OnBufferWaitDone();
        return;
    }
    if (MTer().MTer().CorteDelimitado()) {
        // A reply already whole is handled now; the wait is only for bytes that do not form one yet
        // (the first packet of such a burst starts it).
        Proteger([&] { CortarRespostas(); });
        // Handling a reply may have removed or switched off this connection.
        if (fDesativado) return;
        if (fBuffer.empty()) {
            fTimerWaitBuffer.stop();
            return;
        }
    }
    // The wait starts with the first leftover packet and is not extended by later packets.
    if (!fTimerWaitBuffer.isActive()) {
        fTimerWaitBuffer.setInterval(espera);
        fTimerWaitBuffer.start();
    }
}

void TMTerConexao::OnBufferWaitDone() {
    fTimerWaitBuffer.stop();
    if (fDesativado) return;
    Proteger([&] { CortarRespostas(); });
}

void TMTerConexao::CortarRespostas() {
    int tratadas = 0;
    Bytes resposta = MTer().MTer().ExtrairResposta(fBuffer, false);
    while (!resposta.empty()) {
        TratarResposta(resposta);
        if (fDesativado) return;
        // With 100 replies waiting, 64 are handled now and the zero-interval buffer timer takes
        // the other 36 on a later loop turn.
        if (++tratadas >= kRespostasPorVez) {
            // A burst of replies is handled a slice at a time so other terminals are not held.
            fTimerWaitBuffer.setInterval(0);
            fTimerWaitBuffer.start();
            break;
        }
        resposta = MTer().MTer().ExtrairResposta(fBuffer, false);
    }
    // Leftover bytes start the discard timer once, with the reply time-out as its interval (at
    // least 1 ms); an emptied buffer stops it.
    if (fBuffer.empty()) {
        fTimerDescarte.stop();
    } else if (!fTimerDescarte.isActive()) {
        fTimerDescarte.setInterval(std::max(1, MTer().TimeOut()));
        fTimerDescarte.start();
    }
    // A handled reply may have ended a wait, so the queue gets a chance to move.
    LigarFilaDeComandos();
}

void TMTerConexao::TratarResposta(const Bytes& resposta) {
    fUltimoComando.SetResposta(resposta);
    fUltimoComando.SetRespostaEm(QDateTime::currentDateTimeUtc());
    const TMTerClass& modelo = MTer().MTer();
    const Bytes tratada = modelo.InterpretarResposta(resposta);
    fUltimoComando.SetRespostaTratada(tratada);
    // An empty interpreted reply counts as an acknowledgement; only non-empty replies are
    // classified by the model.
    TipoResposta tipo = tratada.empty() ? TipoResposta::Confirmacao : modelo.ClassificarResposta(resposta);
    const int tag = fUltimoComando.Tag();
    if (tipo == TipoResposta::Texto) {
        // Text of a terminator-cut protocol means what the connection awaits; text that ends with the
        // scale's terminator is a scale's reply whatever was awaited.
        const Bytes terminador = MTer().TerminadorBalancaAsc();
        // A terminator match takes precedence over the tag, so a scale reply that arrives during a
        // plain command still goes to TratarPeso, which discards it as unawaited.
        if (!terminador.empty() && tratada.ends_with(terminador))
            tipo = TipoResposta::Serial;
        else if (tag == TMTerComando::kTagPeso)
            tipo = TipoResposta::Serial;
        else if (tag == TMTerComando::kTagOnLine)
            tipo = TipoResposta::OnLine;
        else
            tipo = TipoResposta::Teclas;
    }
    switch (tipo) {
        case TipoResposta::Confirmacao:
            // After an acknowledgement of a weight or on-line request, the wait goes on unless it
            // already expired; Ligar keeps a countdown that is already running.
            if (tag > TMTerComando::kTagComando && !fEsperaExpirada)
                Ligar(fTimerTimeOut);  // a weight or on-line answer is still awaited
            else
                fTimerTimeOut.stop();  // acknowledged
            break;
        case TipoResposta::Teclas:
            // Keys end a plain command's wait; a weight or on-line answer is still awaited.
            if (tag == TMTerComando::kTagComando || fEsperaExpirada) fTimerTimeOut.stop();
            MTer().DoRecebeDados(fIP, tratada);
            break;
        case TipoResposta::Serial:
            TratarPeso(tratada);
            break;
        case TipoResposta::OnLine:
            TratarOnLine(tratada);
            break;
        case TipoResposta::Texto:
            break;
    }
    // A callback may have switched the connection off.
    if (fDesativado) return;
    // A hold time-out (the PMTG beep): nothing more goes out before |time-out| ms after it was sent.
    // The queue waits on a timer instead of the thread sleeping.
    if (fUltimoComando.TimeOut() < 0 && !fRetendo && fUltimoComando.EnviadoEm().isValid()) {
        const qint64 falta = FaltaDoTimeOut();
        if (falta > 0) {
            fRetendo = true;
            fTimerFilaComandos.stop();
            Religar(fTimerRetencao, falta);
        }
    }
}

// A scale's reply is a weight only while one is awaited; a late or unasked one is never keys.
void TMTerConexao::TratarPeso(const Bytes& tratada) {
    // A weight counts only when the last command asked for one and its wait has not run out.
    const bool esperada = fUltimoComando.Tag() == TMTerComando::kTagPeso && !fEsperaExpirada;
    if (esperada) {
        fTimerTimeOut.stop();
        // Resetting the tag makes a second weight reply to the same command count as unawaited.
        fUltimoComando.SetTag(TMTerComando::kTagComando);
    }
    if (MTer().Balanca() == nullptr || !esperada) {
        MTer().GravaLog(
            "Terminal: " + fIP +
                (MTer().Balanca() == nullptr ? " - Resposta de peso sem Balança associada descartada: "
                                             : " - Resposta de peso fora da espera descartada: ") +
                BytesToLogForm(tratada),
            false);
        return;
    }
    // Control characters and spaces are trimmed before the private scale parses the text.
    const double peso = InterpretarPeso(TrimControlAndSpace(tratada));
    fUltimoComando.SetPesoLido(peso);
    MTer().DoRecebePeso(fIP, peso);
}

// An on-line answer, awaited or late, says the terminal is there; it is never keys.
void TMTerConexao::TratarOnLine(const Bytes& tratada) {
    if (fUltimoComando.Tag() == TMTerComando::kTagOnLine) {
        fTimerTimeOut.stop();
        fUltimoComando.SetTag(TMTerComando::kTagComando);
    }
    // Any on-line answer clears the expired flag and the failure count, so the terminal counts as
    // connected again.
    fEsperaExpirada = false;
    fConectado = true;
    fFalhasOnLine = 0;
    MTer().DoRecebeOnLine(fIP, true, TrimControlAndSpace(tratada));
}

qint64 TMTerConexao::DesdeOEnvio() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Relogio::now() - fEnviadoEm).count();
}

qint64 TMTerConexao::FaltaDoTimeOut() const {
    // For a time-out of -1500 sent 200 ms ago this gives 1300; it turns negative once the time has
    // passed.
    return std::abs(static_cast<qint64>(fUltimoComando.TimeOut())) - DesdeOEnvio();
}

void TMTerConexao::Religar(QTimer& timer, qint64 faltaMs) {
    // QTimer takes an int interval, so a longer remainder is clamped to INT32_MAX.
    timer.start(static_cast<int>(std::min<qint64>(faltaMs, INT32_MAX)));
}

void TMTerConexao::OnDescarteBuffer() {
    fTimerDescarte.stop();
    if (fDesativado || fBuffer.empty()) return;
    // The discard is postponed while a reply time-out or a pending cut can still use the bytes.
    if (fTimerTimeOut.isActive() || fTimerWaitBuffer.isActive()) {
        fTimerDescarte.start();  // the reply time-out or the next cut decides first
        return;
    }
    MTer().GravaLog("Terminal: " + fIP + " - " + std::to_string(fBuffer.size()) +
                        " bytes recebidos sem formar resposta descartados",
                    false);
    fBuffer.clear();
}

void TMTerConexao::FimDaRetencao() {
    fTimerRetencao.stop();
    if (fDesativado) return;
    const qint64 falta = FaltaDoTimeOut();
    // If the hold timer fires early, it is restarted for the remainder until the full magnitude
    // has passed.
    if (fUltimoComando.TimeOut() < 0 && falta > 0) {
        Religar(fTimerRetencao, falta);
        return;
    }
    fRetendo = false;
    LigarFilaDeComandos();
}

double TMTerConexao::InterpretarPeso(const Bytes& texto) {
    TBAL& bal = GetBALConexao();
    // The private scale follows the terminal's current scale model, which may have changed since
    // the scale was created.
    if (MTer().Balanca() != nullptr && bal.Modelo() != MTer().Balanca()->Modelo())
        bal.SetModelo(MTer().Balanca()->Modelo());
    return bal.InterpretarRepostaPeso(texto);
}

void TMTerConexao::OnTimeOutResposta() {
    fTimerTimeOut.stop();
    if (fDesativado) return;
    // Never before the command's own time-out, whatever the timer did.
    const qint64 falta = FaltaDoTimeOut();
    // If the timer fires early, it is restarted for the remaining milliseconds.
    if (fUltimoComando.TimeOut() != 0 && falta > 0) {
        Religar(fTimerTimeOut, falta);
        return;
    }
    Proteger([&] {
        fUltimoComando.SetResposta(fBuffer);
        fUltimoComando.SetRespostaEm(QDateTime::currentDateTimeUtc());
        const Bytes bruto = TrimControlAndSpace(fBuffer);
        if (fUltimoComando.Tag() == TMTerComando::kTagPeso) {
            // When nothing was received or no scale is attached, -9 is reported instead of an
            // interpreted weight.
            const double peso = bruto.empty() || MTer().Balanca() == nullptr ? -9 : InterpretarPeso(bruto);
            fUltimoComando.SetPesoLido(peso);
            // The wait is marked expired, so a late weight or on-line answer is not taken as keys.
            fEsperaExpirada = true;
            fBuffer.clear();
            MTer().DoRecebePeso(fIP, peso);
        } else if (fUltimoComando.Tag() == TMTerComando::kTagOnLine) {
            fEsperaExpirada = true;
            fBuffer.clear();
            FalhaOnLine(bruto);
        }
        if (fDesativado) return;
        fBuffer.clear();  // bytes that never made a reply are dropped
        LigarFilaDeComandos();
    });
}

void TMTerConexao::FalhaOnLine(const Bytes& bruto) {
    fConectado = false;
    // After kMaxFalhasOnLine failures in a row the terminal is disconnected; any answer in between
    // resets the count in TratarOnLine.
    ++fFalhasOnLine;
    MTer().DoRecebeOnLine(fIP, false, bruto);
    if (fDesativado || fFalhasOnLine < kMaxFalhasOnLine) return;
    MTer().GravaLog("Terminal: " + fIP + " - " + std::to_string(fFalhasOnLine) +
                        " verificações OnLine sem resposta: conexão encerrada",
                    false);
    MTer().Desconectar(fIP);
}

void TMTerConexao::OnKeepAlive() {
    fTimerKeepAlive.stop();
    if (fDesativado) return;
    Proteger([&] {
        // The check waits for KeepAlive seconds of silence since the last command, not a whole
        // interval more when the timer started after that command went out.
        const qint64 alvo = static_cast<qint64>(MTer().KeepAlive()) * 1000;
        // With KeepAlive at 15 s and a command sent 10 s ago, 5000 ms remain; with nothing sent
        // yet, this part gives 0.
        qint64 falta = fUltimoComando.EnviadoEm().isValid() ? alvo - DesdeOEnvio() : 0;
        // Nor before a whole interval since the keep-alive was last switched on.
        const auto ligado =
            std::chrono::duration_cast<std::chrono::milliseconds>(Relogio::now() - fKeepAliveDesde).count();
        // The larger remainder wins, so the check waits out both conditions.
        falta = std::max<qint64>(falta, fKeepAliveMs - ligado);
        if (falta > 0)
            Religar(fTimerKeepAlive, falta);
        else
            VerificarOnLine();
    });
}

void TMTerConexao::VerificarOnLine() {
    // The terminal is marked off-line until the check is answered, so each run of
    // OnProcessarComandoDaFila sends only one command meanwhile.
    fConectado = false;
    if (fDesativado) return;
    const std::size_t antes = fComandos.Count();
    // The model appends its own check command; if it appends nothing, the model has no check.
    MTer().MTer().ComandoOnline(fComandos);
    if (fComandos.Count() > antes) {
        fComandos.Last().SetTag(TMTerComando::kTagOnLine);
        // The check command waits for the configured reply time-out, which OnTimeOutResposta turns
        // into a failure.
        fComandos.Last().SetTimeOut(MTer().TimeOut());
        LigarFilaDeComandos();
    } else {
        // A model without a check is reported as on-line.
        fConectado = true;
        MTer().DoRecebeOnLine(
            fIP, true, TextoAnsi("Modelo: " + MTer().ModeloStr() + " não suporta verificação Status OnLine"));
    }
}

TBAL& TMTerConexao::GetBALConexao() {
    // Created on first use; its send hook routes the scale's bytes into this connection's queue as
    // serial-port commands.
    if (!fBAL) {
        fBAL = std::make_unique<TBAL>();
        if (MTer().Balanca() != nullptr) fBAL->SetModelo(MTer().Balanca()->Modelo());
        fBAL->Device().SetName("DLL");
        fBAL->Device().SetSendHook([this](const std::string& bytes) { DoHookEnviaStringSerial(bytes); });
    }
    return *fBAL;
}

void TMTerConexao::SolicitarPeso(int aSerial) {
    // Stored before the request, because the hook reads it while the scale sends.
    fSerialBalanca = aSerial;
    TBAL& bal = GetBALConexao();
    if (MTer().Balanca() != nullptr && bal.Modelo() != MTer().Balanca()->Modelo())
        bal.SetModelo(MTer().Balanca()->Modelo());
    // The scale sends through the hook, which queues the tagged command; the queue is started
    // afterwards.
    bal.SolicitarPeso();
    LigarFilaDeComandos();
}

void TMTerConexao::DoHookEnviaStringSerial(const std::string& bytes) {
    const std::size_t antes = fComandos.Count();
    // Only the low byte of the port number reaches the model: 257 becomes 1.
    MTer().MTer().ComandoEnviarParaSerial(fComandos, bytes, static_cast<std::uint8_t>(fSerialBalanca & 0xFF));
    if (fComandos.Count() > antes) {
        // The command the model appended last is tagged as the weight request and given the
        // configured reply time-out.
        fComandos.Last().SetTag(TMTerComando::kTagPeso);
        fComandos.Last().SetTimeOut(MTer().TimeOut());
    }
}

// ---- TMTerConexoes

TMTerConexoes::TMTerConexoes(TMTer* aOwner) : fMTer(aOwner) {}

TMTerConexoes::~TMTerConexoes() {
    Clear();
}

TMTerConexao& TMTerConexoes::New(const std::string& AIP) {
    // IPs are kept unique within the list.
    if (GetConexao(AIP) != nullptr) throw MTerErro("Conexão com: " + AIP + " já existe");
    fItens.push_back(std::make_unique<TMTerConexao>(this, AIP));
    return *fItens.back();
}

TMTerConexao* TMTerConexoes::GetConexao(const std::string& aIP) const {
    if (aIP.empty()) return nullptr;
    for (const auto& c : fItens)
        if (c->IP() == aIP) return c.get();
    return nullptr;
}

void TMTerConexoes::Remove(const std::string& AIP) {
    const auto it = std::find_if(fItens.begin(), fItens.end(), [&](const auto& c) { return c->IP() == AIP; });
    if (it == fItens.end()) return;
    (*it)->Desativar();
    // The connection is moved aside instead of freed, because the call may run inside one of its
    // own handlers.
    fRemovidas.push_back(std::move(*it));
    fItens.erase(it);
    // Because fContexto is the context object, Qt drops the deferred call if this list is
    // destroyed first.
    QTimer::singleShot(0, &fContexto, [this] { Recolher(); });
}

void TMTerConexoes::Clear() {
    for (auto& c : fItens) c->Desativar();
    fItens.clear();
    // The removed connections are freed here too, without waiting for Recolher.
    fRemovidas.clear();
}

TMTerConexao& TMTerConexoes::Objects(std::size_t index) const {
    // at throws std::out_of_range for an index outside the list.
    return *fItens.at(index);
}

}  // namespace sc
