#include "scales/BALModelos.h"
#include "scales/BALTexto.h"

namespace sc {

using namespace scales;

TBALLucasTec::TBALLucasTec(TBAL* owner) : TBALClass(owner) {
    fpModeloStr = "LucasTec";
}

// The number just before `key` ("... 1.234 kg L"): from the last blank before the key.
double TBALLucasTec::StrToPeso(const std::string& key, const std::string& text) {
    const int p = Texto(text).PosCI(key);
    if (p == 0) return 0;
    const std::string u = TrimControlAndSpace(Copy(text, 1, p - 1));
    if (u.empty()) return 0;
    const int blank = Texto(u).LastPos(" ");
    if (blank == 0) return 0;
    const std::string v = ReplacePointComma(Texto(u).From(blank));
    return ReadField(v, 1000).value_or(0);
}

// Liquid, tare and gross weights ("kg L", "kg T", "kg B "); gross below tare is a negative weight.
double TBALLucasTec::InterpretarRepostaPeso(const std::string& aResposta) {
    if (aResposta.empty()) return 0;
    const Texto r(aResposta);
    const std::string s = r.From(r.Pos(sSTX) + 1);
    if (!Texto(s).Contains("kg B ")) return 0;
    const double l = StrToPeso("kg L", s), t = StrToPeso("kg T", s), b = StrToPeso("kg B", s);
    if (b >= t) return l > 0 ? l : b;
    return -2;
}

// The scale streams readings: the fourth counts when the last three agree.
void TBALLucasTec::LeSerial(int MillisecTimeOut) {
    LeiturasConcordantes(MillisecTimeOut, 4, 3);
    LogResultado(" , Resposta: " + fpUltimaResposta);
}

}  // namespace sc
