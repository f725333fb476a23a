#include "scales/BALModelos.h"
#include "scales/BALTexto.h"

namespace sc::scales {

// The weight follows the last "E" and ends two bytes before the CR (the byte before CR is a check).
double InterpretarCapital(const std::string& aResposta) {
    const Texto r(aResposta);
    const int a = r.LastPos("E");
    const int c = r.Pos(sCR, a + 1);
    const std::string f = TrimControlAndSpace(c > 0 ? r.Copy(a + 1, c - a - 2) : r.From(a + 1));
    if (f.empty()) return 0;
    return ReadDecimal(ReplacePointComma(f)).value_or(0);
}

}  // namespace sc::scales
