#include "scales/BALModelos.h"
#include "scales/BALTexto.h"

namespace sc {

using namespace scales;

// ---- Urano: "...PESO: 1.234kg..." with a blank before "PESO" meaning unstable.

double scales::InterpretarUrano(const std::string& aResposta) {
    if (aResposta.empty()) return 0;
    const Texto r(aResposta);
    int a = r.Pos(":");
    // Without a colon, the cut is placed from "N0" instead; a zero position means not found.
    if (a == 0) a = r.Pos("N0");
    std::string f;
    if (r.Is(r.Pos("PESO") - 2, ' '))
        f = "I";
    else if (r.Is(a + 1, '-'))
        f = "N";
    else
        f = aResposta;
    // Single-letter markers pass through untouched. For "PESO: 1.234kg", with the colon at 5 and
    // the g at 13, this takes 13-5-3 = 5 characters from 7, which is "1.234".
    if (f.size() > 1) f = Copy(f, a + 2, Pos("g", f) - a - 3);
    return StandardConversion(f, 1000, 0, kLetterI | kLetterN);
}

// ---- UranoPOP: "PESO L: 1.234kg", or the 6 characters ending a blank before "kg".

TBALUranoPOP::TBALUranoPOP(TBAL* owner) : TBALClass(owner) {
    fpModeloStr = "Urano";
}

double TBALUranoPOP::InterpretarRepostaPeso(const std::string& aResposta) {
    if (aResposta.empty()) return 0;
    const Texto r(aResposta);
    const int p = r.Pos("PESO L:");
    std::string f;
    if (p == 0) {
        const int k = r.Pos("kg");
        // The six characters end one byte before "kg", which skips the blank between the number
        // and the unit.
        if (k > 0) f = r.Copy(k - 7, 6);
    } else {
        f = r.Copy(p, 16);
        const int q = Pos(":", f);
        if (f.size() > 1) f = Copy(f, q + 2, Pos("g", f) - q - 3);
    }
    return StandardConversion(f, 1000, 0, kLetterI | kLetterN);
}

double TBALUranoPOP::LePeso(int t) {
    // -1 is what the caller gets unless the read after the request stores a weight.
    fpUltimoPesoLido = -1;
    SolicitarPeso();
    Pausa(600);
    LeSerial(t);
    return fpUltimoPesoLido;
}

}  // namespace sc
