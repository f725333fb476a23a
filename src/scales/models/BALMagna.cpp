#include "scales/BALModelos.h"
#include "scales/BALTexto.h"

namespace sc::scales {

// "...TAB <blank>1.234 kg CR": the field runs from the blank after the last TAB up to the "k".
double InterpretarMagna(const std::string& aResposta) {
    if (aResposta.empty()) return 0;
    const Texto r(aResposta);
    const std::string s = r.Copy(r.LastPos(sTAB), r.LastPos(sCR) - 1);
    const int b = Pos(" ", s);
    int k = Pos("k", s);
    if (k == 0) k = static_cast<int>(s.size());
    const std::string f = Copy(s, b, k - b);
    if (f.size() > 10) {
        if (const auto w = ReadDecimal(Copy(f, 1, 6))) return *w / 1000;
        return StatusLetter(f, kLetterN, 0);
    }
    return StandardConversion(f, 1000, 0, kLetterN);
}

}  // namespace sc::scales
