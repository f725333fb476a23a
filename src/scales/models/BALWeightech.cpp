#include <algorithm>

#include "scales/BALModelos.h"
#include "scales/BALTexto.h"

namespace sc::scales {

namespace {

// A fixed-length frame after LF; "1" first means moving; 7 bytes of weight in kg at `pos`.
double QuadroWeightech(const std::string& resposta, int tamanho, int pos) {
    std::string s = resposta;
    if (const int lf = Pos(sLF, s); lf > 0) s = Copy(resposta, lf + 1, tamanho);
    if (static_cast<int>(s.size()) != tamanho) return 0;
    if (s.front() == '1') return -1;
    return ReadDecimal(ReplacePointComma(Copy(s, pos, 7))).value_or(0);
}

}  // namespace

double InterpretarWeightechWT1000(const std::string& aResposta) {
    return QuadroWeightech(aResposta, 25, 19);
}

double InterpretarWeightechWT3000_ABS(const std::string& aResposta) {
    return QuadroWeightech(aResposta, 16, 8);
}

// ---- WeightechWT27R_ETH: status, unit at 4-5, sign at 9, six-byte field at 10.

double InterpretarWeightechWT27R_ETH(const std::string& aResposta) {
    if (aResposta.empty()) return 0;
    const std::string s = TrimControlAndSpace(aResposta);
    const Texto r(s);
    if (r.Is(1, 'I')) return -1;
    // The sign sits at position 9 of the frame padded on the left to 9 bytes.
    if (r.Is(std::min(r.Len(), 9), '-')) return -2;
    const std::string f = TrimControlAndSpace(r.Copy(10, 6));
    if (f.size() != 6) return 0;
    if (f == "999999") return -10;
    double divisor = 1;
    if (!HasSeparator(f) && ToUpperAscii(TrimControlAndSpace(r.Copy(4, 2))) != "KG") divisor = 1000;
    const auto w = ReadDecimal(ReplacePointComma(f));
    return w ? *w / divisor : 0;
}

}  // namespace sc::scales
