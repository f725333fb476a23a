#include "scales/BALModelos.h"
#include "scales/BALTexto.h"

namespace sc::scales {

// STX field ETX (or CR, or the end). A long field carries more than the weight: its first 6 count.
double InterpretarFilizola(const std::string& aResposta) {
    if (aResposta.empty()) return 0;
    const Texto r(aResposta);
    const int s = r.Pos(sSTX);
    int e = r.Pos(sETX, s + 1);
    if (e == 0) e = r.Pos(sCR, s + 1);
    if (e == 0) e = r.Len() + 1;
    const std::string f = TrimControlAndSpace(r.Copy(s + 1, e - s - 1));
    if (f.size() > 10) {
        if (const auto w = ReadDecimal(ReplacePointComma(Copy(f, 1, 6)))) return *w / 1000;
        return StatusLetter(f, kLettersINS, 0);
    }
    return StandardConversion(f, 1000, 0);
}

}  // namespace sc::scales
