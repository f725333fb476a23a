#include "scales/BALModelos.h"
#include "scales/BALTexto.h"

namespace sc::scales {

namespace {

// "+" then 7 bytes of weight in kg; a trailing ETX dropped, or (Muller) everything but digits.
double RinnertMuller(const std::string& resposta, bool soDigitos) {
    std::string f = resposta;
    if (const int p = Pos("+", f); p > 0) f = Copy(f, p + 1, 7);
    if (!f.empty() && f.back() == ETX) {
        f.pop_back();
    } else if (soDigitos) {
        std::erase_if(f, [](char c) { return c < '0' || c > '9'; });
    }
    if (f.empty()) return 0;
    if (const auto w = ReadDecimal(ReplacePointComma(f))) return *w;
    return StatusLetter(f, kLettersINS, 0);
}

}  // namespace

double InterpretarRinnert(const std::string& aResposta) {
    return RinnertMuller(aResposta, false);
}

double InterpretarMuller(const std::string& aResposta) {
    return RinnertMuller(aResposta, true);
}

}  // namespace sc::scales
