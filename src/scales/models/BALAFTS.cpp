#include <algorithm>

#include "scales/BALModelos.h"
#include "scales/BALTexto.h"

namespace sc::scales {

// The scale sends its weight backwards, least significant digit first.
double InterpretarAFTS(const std::string& aResposta) {
    if (aResposta.empty()) return 0;
    std::string f = TrimControlAndSpace(Copy(Copy(aResposta, 1, 10), 2, 7));
    std::reverse(f.begin(), f.end());
    if (const auto w = ReadDecimal(ReplacePointComma(f))) return *w;
    return StatusLetter(f, kLettersINS, 0);
}

}  // namespace sc::scales
