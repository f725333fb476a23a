/*
 * Handles Magellan scales, which answer the "W" request. The reply format is chosen by length: 21
 * bytes or more is protocol A, otherwise an ETX selects B, otherwise C. The field is read with
 * fpDecimais, and a non-numeric field is tried as a status letter. Protocol A may raise fpDecimais
 * to 100, and this file never lowers it again.
 */
#include "scales/BALModelos.h"
#include "scales/BALTexto.h"

namespace sc {

using namespace scales;

TBALMagellan::TBALMagellan(TBAL* owner) : TBALClass(owner) {
    fpModeloStr = "Magellan";
}

void TBALMagellan::SolicitarPeso() {
    EnviarPedido("W");
}

// Long status frame: weight 6 bytes from 3; bit 3 of byte 9 says "two decimals" from now on.
std::string TBALMagellan::InterpretarProtocoloA(const std::string& resposta) {
    const Texto r(resposta);
    // At(9) is checked for >= 0 before the bit test; the value 8 is bit 3.
    if (r.At(9) >= 0 && (r.At(9) & 8)) fpDecimais = 100;
    return TrimControlAndSpace(r.Copy(3, 6));
}

// STX field ETX.
std::string TBALMagellan::InterpretarProtocoloB(const std::string& resposta) {
    const Texto r(resposta);
    const int s = r.Pos(sSTX);
    // ETX is searched from the reply's start, not from after the STX.
    return TrimControlAndSpace(r.Copy(s + 1, r.Pos(sETX) - s - 1));
}

// STX field CR (or up to the end).
std::string TBALMagellan::InterpretarProtocoloC(const std::string& resposta) {
    const Texto r(resposta);
    const int s = r.Pos(sSTX);
    int c = r.Pos(sCR);
    // Without a CR the field runs to the end of the reply.
    if (c == 0) c = r.Len() + 1;
    return TrimControlAndSpace(r.Copy(s + 1, c - s - 1));
}

double TBALMagellan::InterpretarRepostaPeso(const std::string& aResposta) {
    const Texto r(aResposta);
    const std::string f = r.Len() >= 21      ? InterpretarProtocoloA(aResposta)
                          : r.Contains(sETX) ? InterpretarProtocoloB(aResposta)
                                             : InterpretarProtocoloC(aResposta);
    if (f.empty()) return 0;
    if (const auto w = ReadField(ReplacePoint(f), fpDecimais)) return *w;
    return StatusLetter(f, kLettersINS, 0);
}

}  // namespace sc
