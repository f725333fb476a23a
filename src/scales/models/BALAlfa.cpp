#include "scales/BALModelos.h"
#include "scales/BALTexto.h"

namespace sc::scales {

// Weight at bytes 5 to 10, two decimals; the status letter opens the reply.
double InterpretarAlfa(const std::string& aResposta) {
    if (aResposta.empty()) return 0;
    const std::string f = Copy(aResposta, 5, 6);
    if (f.empty()) return 0;
    if (const auto w = ReadField(ReplacePointComma(f), 100)) return *w;
    return StatusLetter(aResposta, kLettersINS, 0);
}

}  // namespace sc::scales
