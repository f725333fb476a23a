#include "scales/BALModelos.h"
#include "scales/BALTexto.h"

namespace sc::scales {

// Weight in kg at bytes 4 to 10; no status letters.
double InterpretarMicheletti(const std::string& aResposta) {
    if (aResposta.empty()) return 0;
    return ReadDecimal(ReplacePointComma(TrimControlAndSpace(Copy(aResposta, 4, 7)))).value_or(0);
}

}  // namespace sc::scales
