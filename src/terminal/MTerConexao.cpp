#include "terminal/MTerConexao.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "scales/BAL.h"
#include "terminal/MTer.h"
#include "util/ControlBytesText.h"
#include "util/Trim.h"

namespace sc {

namespace {

// Bytes up to 32 trimmed from both ends.
Bytes Aparar(std::string_view s) {
    return Bytes(Trim(s, IsControlOrSpace));
}

void Ligar(QTimer& t) {
    if (!t.isActive()) t.start();
}

}  // namespace

// ---- TMTerComandoEnviado

void TMTerComandoEnviado::Clear() {
    FComando.clear();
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
    for (QTimer* t : {&fTimerFilaComandos, &fTimerTimeOut, &fTimerWaitBuffer, &fTimerKeepAlive,
                      &fTimerRetencao, &fTimerDescarte})
        t->setSingleShot(true);
    fTimerFilaComandos.setInterval(kIntervaloFila);
    fTimerTimeOut.setInterval(std::abs(MTer().TimeOut()));
    fTimerWaitBuffer.setInterval(std::max(0, MTer().WaitInterval()));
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
    Desativar();
}

TMTer& TMTerConexao::MTer() const {
    return fConexoes->MTer();
}

bool TMTerConexao::EsperandoResposta() const {
    return fTimerTimeOut.isActive();
}

void TMTerConexao::Clear() {
    fUltimoComando.Clear();
    fSerialBalanca = 0;
    fComandos.Clear();
}

void TMTerConexao::Desativar() {
    fDesativado = true;
    fConectado = false;
    fRetendo = false;
    for (QTimer* t : {&fTimerFilaComandos, &fTimerTimeOut, &fTimerWaitBuffer, &fTimerKeepAlive,
                      &fTimerRetencao, &fTimerDescarte})
        t->stop();
}

template <class F>
void TMTerConexao::Proteger(F&& corpo) {
    try {
        corpo();
    } catch (const MTerSocketNaoEncontrado& e) {
        // Nothing can reach this terminal any more: drop its connection rather than keep a queue
        // that no reply or time-out would ever move again.
        MTer().GravaLog("Terminal: " + fIP + " - " + e.what() + " - conexão removida", false);
        fConexoes->Remove(fIP);
    } catch (const std::exception& e) {
        MTer().GravaLog("Terminal: " + fIP + " - Erro: " + e.what(), false);
        if (!fDesativado) LigarFilaDeComandos();
    }
}

void TMTerConexao::LigarFilaDeComandos() {
    if (fComandos.Count() > kMaxComandos) {
        const std::size_t excesso = fComandos.Count() - kMaxComandos;
        while (fComandos.Count() > kMaxComandos) fComandos.Delete(fComandos.Count() - 1);
        MTer().GravaLog("Terminal: " + fIP + " - Fila de comandos cheia: " + std::to_string(excesso) +
                            " comandos descartados",
                        false);
    }
    if (!fDesativado && !fRetendo && !fTimerTimeOut.isActive() && !fComandos.Empty())
        Ligar(fTimerFilaComandos);
    else
        fTimerFilaComandos.stop();
    if (!fTimerFilaComandos.isActive()) LigarKeepAlive();
}

void TMTerConexao::LigarKeepAlive() {
    fTimerKeepAlive.stop();
    if (!fDesativado && fKeepAliveMs > 0 && MTer().KeepAlive() > 0) fTimerKeepAlive.start();
}

void TMTerConexao::LigarEsperaDeResposta(int timeOut) {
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
    Proteger([&] {
        do {
            TMTerComando cmd = fComandos.Extract(0);
            fUltimoComando.Clear();
            fUltimoComando.SetComando(cmd.Comando());
            fUltimoComando.SetTimeOut(cmd.TimeOut());
            fUltimoComando.SetTag(cmd.Tag());
            fUltimoComando.SetEnviadoEm(QDateTime::currentDateTime());
            MTer().DoEnviarComando(fIP, cmd.Comando());
            LigarEsperaDeResposta(cmd.TimeOut());
        } while (!fDesativado && !fComandos.Empty() && fConectado && !fTimerTimeOut.isActive());
    });
    // Off-line, a run sends one command; the next producer or reply moves the queue again.
}

void TMTerConexao::AdicionarBufferResposta(const Bytes& ABuffer) {
    if (fDesativado) return;
    if (fBuffer.size() + ABuffer.size() > kMaxBuffer) {
        MTer().GravaLog("Terminal: " + fIP + " - Buffer de recepção acima de " + std::to_string(kMaxBuffer) +
                            " bytes: " + std::to_string(fBuffer.size()) + " bytes descartados",
                        false);
        fBuffer.clear();
    }
    fBuffer.append(ABuffer.size() > kMaxBuffer ? ABuffer.substr(ABuffer.size() - kMaxBuffer) : ABuffer);
    const int espera = MTer().WaitInterval();
    if (espera <= 0) {
        OnBufferWaitDone();
        return;
    }
    if (!fTimerWaitBuffer.isActive()) {
        fTimerWaitBuffer.setInterval(espera);
        fTimerWaitBuffer.start();
    }
}

void TMTerConexao::OnBufferWaitDone() {
    fTimerWaitBuffer.stop();
    if (fDesativado) return;
    Proteger([&] {
        int tratadas = 0;
        Bytes resposta = MTer().MTer().ExtrairResposta(fBuffer, false);
        while (!resposta.empty()) {
            TratarResposta(resposta);
            if (fDesativado) return;
            if (++tratadas >= kRespostasPorVez) {
                // A burst of replies is handled a slice at a time so other terminals are not held.
                fTimerWaitBuffer.setInterval(0);
                fTimerWaitBuffer.start();
                break;
            }
            resposta = MTer().MTer().ExtrairResposta(fBuffer, false);
        }
        if (fBuffer.empty()) {
            fTimerDescarte.stop();
        } else if (!fTimerDescarte.isActive()) {
            fTimerDescarte.setInterval(std::max(1, MTer().TimeOut()));
            fTimerDescarte.start();
        }
        LigarFilaDeComandos();
    });
}

void TMTerConexao::TratarResposta(const Bytes& resposta) {
    fUltimoComando.SetResposta(resposta);
    fUltimoComando.SetRespostaEm(QDateTime::currentDateTime());
    const Bytes tratada = MTer().MTer().InterpretarResposta(resposta);
    fUltimoComando.SetRespostaTratada(tratada);
    if (!tratada.empty()) {
        fTimerTimeOut.stop();
        const Bytes terminador = MTer().TerminadorBalancaAsc();
        if (fUltimoComando.Tag() == TMTerComando::kTagComando && !terminador.empty() &&
            tratada.ends_with(terminador))
            fUltimoComando.SetTag(TMTerComando::kTagPeso);
        if (fUltimoComando.Tag() == TMTerComando::kTagPeso) {
            fUltimoComando.SetTag(TMTerComando::kTagComando);
            if (MTer().Balanca() == nullptr) {
                MTer().GravaLog(
                    "Terminal: " + fIP +
                        " - Resposta de peso sem Balança associada descartada: " + BytesToLogForm(tratada),
                    false);
            } else {
                const double peso = InterpretarPeso(Aparar(tratada));
                fUltimoComando.SetPesoLido(peso);
                MTer().DoRecebePeso(fIP, peso);
            }
        } else if (fUltimoComando.Tag() == TMTerComando::kTagOnLine) {
            fUltimoComando.SetTag(TMTerComando::kTagComando);
            fConectado = true;
            MTer().DoRecebeOnLine(fIP, true, Aparar(tratada));
        } else {
            MTer().DoRecebeDados(fIP, tratada);
        }
    } else if (fUltimoComando.Tag() > TMTerComando::kTagComando) {
        Ligar(fTimerTimeOut);  // a weight or on-line answer is still awaited
    } else {
        fTimerTimeOut.stop();  // acknowledged
    }
    if (fDesativado) return;
    // A hold time-out (the PMTG beep): nothing more goes out before |time-out| ms after it was sent.
    // The queue waits on a timer instead of the thread sleeping.
    if (fUltimoComando.TimeOut() < 0 && !fRetendo && fUltimoComando.EnviadoEm().isValid()) {
        const qint64 fim = fUltimoComando.EnviadoEm().toMSecsSinceEpoch() +
                           std::abs(static_cast<qint64>(fUltimoComando.TimeOut()));
        const qint64 falta = fim - QDateTime::currentMSecsSinceEpoch();
        if (falta > 0) {
            fRetendo = true;
            fTimerFilaComandos.stop();
            fTimerRetencao.setInterval(static_cast<int>(std::min<qint64>(falta, INT32_MAX)));
            fTimerRetencao.start();
        }
    }
}

void TMTerConexao::OnDescarteBuffer() {
    fTimerDescarte.stop();
    if (fDesativado || fBuffer.empty()) return;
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
    fRetendo = false;
    if (fDesativado) return;
    LigarFilaDeComandos();
}

double TMTerConexao::InterpretarPeso(const Bytes& texto) {
    TBAL& bal = GetBALConexao();
    if (MTer().Balanca() != nullptr && bal.Modelo() != MTer().Balanca()->Modelo())
        bal.SetModelo(MTer().Balanca()->Modelo());
    return bal.InterpretarRepostaPeso(texto);
}

void TMTerConexao::OnTimeOutResposta() {
    fTimerTimeOut.stop();
    if (fDesativado) return;
    Proteger([&] {
        fUltimoComando.SetResposta(fBuffer);
        fUltimoComando.SetRespostaEm(QDateTime::currentDateTime());
        const Bytes bruto = Aparar(fBuffer);
        if (fUltimoComando.Tag() == TMTerComando::kTagPeso) {
            const double peso = bruto.empty() || MTer().Balanca() == nullptr ? -9 : InterpretarPeso(bruto);
            fUltimoComando.SetPesoLido(peso);
            fBuffer.clear();
            MTer().DoRecebePeso(fIP, peso);
        } else if (fUltimoComando.Tag() == TMTerComando::kTagOnLine) {
            fConectado = false;
            fBuffer.clear();
            MTer().DoRecebeOnLine(fIP, false, bruto);
        }
        if (fDesativado) return;
        fBuffer.clear();  // bytes that never made a reply are dropped
        LigarFilaDeComandos();
    });
}

void TMTerConexao::OnKeepAlive() {
    fTimerKeepAlive.stop();
    if (fDesativado) return;
    Proteger([&] {
        const QDateTime& enviado = fUltimoComando.EnviadoEm();
        if (enviado.isValid() && enviado.secsTo(QDateTime::currentDateTime()) < MTer().KeepAlive())
            LigarKeepAlive();
        else
            VerificarOnLine();
    });
}

void TMTerConexao::VerificarOnLine() {
    fConectado = false;
    if (fDesativado) return;
    const std::size_t antes = fComandos.Count();
    MTer().MTer().ComandoOnline(fComandos);
    if (fComandos.Count() > antes) {
        fComandos.Last().SetTag(TMTerComando::kTagOnLine);
        fComandos.Last().SetTimeOut(MTer().TimeOut());
        LigarFilaDeComandos();
    } else {
        fConectado = true;
        MTer().DoRecebeOnLine(fIP, true,
                              "Modelo: " + MTer().ModeloStr() + " não suporta verificação Status OnLine");
    }
}

TBAL& TMTerConexao::GetBALConexao() {
    if (!fBAL) {
        fBAL = std::make_unique<TBAL>();
        if (MTer().Balanca() != nullptr) fBAL->SetModelo(MTer().Balanca()->Modelo());
        fBAL->Device().SetName("DLL");
        fBAL->Device().SetSendHook([this](const std::string& bytes) { DoHookEnviaStringSerial(bytes); });
    }
    return *fBAL;
}

void TMTerConexao::SolicitarPeso(int aSerial) {
    fSerialBalanca = aSerial;
    TBAL& bal = GetBALConexao();
    if (MTer().Balanca() != nullptr && bal.Modelo() != MTer().Balanca()->Modelo())
        bal.SetModelo(MTer().Balanca()->Modelo());
    bal.SolicitarPeso();
    LigarFilaDeComandos();
}

void TMTerConexao::DoHookEnviaStringSerial(const std::string& bytes) {
    const std::size_t antes = fComandos.Count();
    MTer().MTer().ComandoEnviarParaSerial(fComandos, bytes, static_cast<std::uint8_t>(fSerialBalanca & 0xFF));
    if (fComandos.Count() > antes) {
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
    fRemovidas.push_back(std::move(*it));
    fItens.erase(it);
    QTimer::singleShot(0, &fContexto, [this] { Recolher(); });
}

void TMTerConexoes::Clear() {
    for (auto& c : fItens) c->Desativar();
    fItens.clear();
    fRemovidas.clear();
}

TMTerConexao& TMTerConexoes::Objects(std::size_t index) const {
    return *fItens.at(index);
}

}  // namespace sc
