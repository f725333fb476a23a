/*
 * Implements the base scale model: an optional log file of requests and replies, activation of the
 * owner's device port, and the read cycle that turns one reply into a weight. LePeso sends the
 * request, waits 200 ms and calls LeSerial. LeSerial reads one reply, parses it through the
 * virtual InterpretarRepostaPeso and stores the reply and the result in fpUltimaResposta and
 * fpUltimoPesoLido. AguardarRespostaPeso repeats that cycle while the result is -1. Derived models
 * override the request, parse or read steps and keep this flow.
 */
#include "scales/BALClass.h"

#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "scales/BAL.h"
#include "scales/BALTexto.h"
#include "scales/TDevice.h"

namespace sc {

using namespace scales;

// The device settings are reset here, so settings applied to the port before the model is created
// are replaced.
TBALClass::TBALClass(TBAL* owner) {
    if (owner == nullptr) throw std::runtime_error("Essa Classe deve ser instanciada por TBAL");
    fpDevice = &owner->Device();
    fpDevice->ResetSettings();
}

TBALClass::~TBALClass() {
    fpDevice = nullptr;
}

std::string TBALClass::Hora() {
    return QTime::currentTime().toString("hh:mm:ss:zzz").toStdString();
}

void TBALClass::Pausa(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void TBALClass::GravaLog(const std::string& line, bool traduz) const {
    // With no log file set nothing is written, and a file that cannot be opened is skipped
    // silently, so logging never stops a reading.
    if (fpArqLOG.empty()) return;
    // Binary append mode writes each line with the explicit CR LF below, without newline
    // translation.
    std::ofstream out(fpArqLOG, std::ios::binary | std::ios::app);
    if (!out) return;
    out << (traduz ? LogForm(line) : line) << "\r\n";
}

void TBALClass::EnviarPedido(const std::string& pedido, bool descartarEntrada) {
    GravaLog(" - " + Hora() + " TX -> " + pedido, true);
    // Dropping pending input first keeps an earlier, stale reply from being read as the answer to
    // this request.
    if (descartarEntrada) fpDevice->DiscardInput();
    fpDevice->Write(pedido);
}

void TBALClass::LogRX(const std::string& resposta) const {
    GravaLog(" - " + Hora() + " RX <- " + resposta, true);
}

void TBALClass::LogResultado(const std::string& resto) const {
    GravaLog("              UltimoPesoLido: " + WeightText(fpUltimoPesoLido) + resto, true);
}

std::string TBALClass::ResultadoSufixo() const {
    return " - Resposta: " + fpUltimaResposta;
}

std::string TBALClass::LerResposta(int MillisecTimeOut, const std::string& terminator) {
    fpUltimaResposta = fpDevice->Read(MillisecTimeOut, terminator);
    LogRX(fpUltimaResposta);
    return fpUltimaResposta;
}

void TBALClass::Ativar() {
    // A second activation does nothing: it writes no log header and does not open the port again.
    if (fpAtivo) return;
    const std::string linha(80, '-');
    GravaLog("\r\n" + linha + "\r\nATIVAR - " +
                 QDateTime::currentDateTime().toString("dd/MM/yy hh:mm:ss:zzz").toStdString() +
                 " - Modelo: " + fpModeloStr + " - Porta: " + fpDevice->Name() +
                 "         Device: " + fpDevice->SettingsText() + "\r\n" + linha + "\r\n",
             false);
    // A device with an empty name is not opened, but the model still counts as active.
    if (!fpDevice->Name().empty()) fpDevice->Open();
    fpAtivo = true;
    fpUltimaResposta.clear();
    fpUltimoPesoLido = 0;
}

void TBALClass::Desativar() {
    if (!fpDevice->Name().empty()) fpDevice->Close();
    fpAtivo = false;
}

void TBALClass::SolicitarPeso() {
    EnviarPedido(std::string(1, ENQ));
}

void TBALClass::LeSerial(int MillisecTimeOut) {
    // Both results are cleared first, so a failed read leaves 0 or -9 and never the previous
    // weight.
    fpUltimoPesoLido = 0;
    fpUltimaResposta.clear();
    try {
        LerResposta(MillisecTimeOut);
        fpUltimoPesoLido = InterpretarRepostaPeso(fpUltimaResposta);
    } catch (...) {
        // Any exception from the read or the parse becomes the code -9, and the result line is
        // still logged.
        fpUltimoPesoLido = -9;
    }
    LogResultado(ResultadoSufixo());
}

void TBALClass::LeiturasConcordantes(int MillisecTimeOut, int leituras, int iguais) {
    fpUltimoPesoLido = 0;
    fpUltimaResposta.clear();
    std::vector<double> pesos;
    try {
        for (int i = 0; i < leituras; ++i)
            pesos.push_back(InterpretarRepostaPeso(LerResposta(MillisecTimeOut, "\r")));
        // The last iguais readings must all equal the final one. Example: leituras 5 and iguais 3
        // with 1.2, 1.3, 1.5, 1.5, 1.5 give 1.5; ending in 1.5, 1.4, 1.5 gives -1.
        const auto ultimas = pesos.end() - iguais;
        fpUltimoPesoLido = std::all_of(ultimas, pesos.end(), [&](double p) { return p == pesos.back(); })
                               ? pesos.back()
                               : -1;
    } catch (const std::exception& e) {
        // Unlike LeSerial, this path keeps the exception text as the last reply and logs no result
        // line.
        fpUltimoPesoLido = -9;
        fpUltimaResposta = e.what();
    }
}

double TBALClass::LePeso(int MillisecTimeOut) {
    // The generic model reads through the retry loop, repeating the request until the result is no
    // longer -1.
    if (fpModeloStr == "Generica") return AguardarRespostaPeso(MillisecTimeOut, true);
    SolicitarPeso();
    // The pause gives the scale time to answer before the read starts.
    Pausa(200);
    LeSerial(MillisecTimeOut);
    return fpUltimoPesoLido;
}

double TBALClass::AguardarRespostaPeso(int MillisecTimeOut, bool ReenviarSolicitarPeso) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(MillisecTimeOut);
    double peso = -1;
    // Only -1 retries; 0 and every other code end the loop at once.
    while (peso == -1 && Clock::now() < deadline) {
        if (ReenviarSolicitarPeso) {
            SolicitarPeso();
            Pausa(200);
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Each read gets at least 1000 ms, so the last attempt can overrun the deadline: with 300
        // ms left the read may still wait 1000 ms.
        if (left <= 1000) left = 1000;
        LeSerial(static_cast<int>(left));
        peso = fpUltimoPesoLido;
    }
    return peso;
}

double TBALClass::InterpretarRepostaPeso(const std::string& aResposta) {
    if (aResposta.empty()) return 0;
    // Both positions at 0 mean that no field window is set, and the weight is 0.
    if (fpPosIni == 0 && fpPosFim == 0) return 0;
    // PosIni is a 1-based start and PosFim a character count: 7 and 9 take nine characters from
    // the seventh. With divisor 1000, "001234" gives 1.234 and I, N or S give -1, -2 or -10;
    // anything else unreadable gives 0.
    const std::string f = TrimControlAndSpace(Copy(aResposta, fpPosIni, fpPosFim));
    return StandardConversion(f, 1000, 0);
}

}  // namespace sc
