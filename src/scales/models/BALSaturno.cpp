#include "scales/BALModelos.h"
#include "scales/BALTexto.h"

namespace sc::scales {

// The scale may send its digits with bit 7 set (B0h..B9h); the weight ends before an "E" or "O" mark.
double InterpretarSaturno(const std::string& aResposta) {
    if (aResposta.empty()) return 0;
    const Texto r(aResposta);
    int fim = r.PosCI("E");
    if (fim == 0) fim = r.PosCI("O");
    std::string f = fim == 0 ? r.Copy(1, 9) : r.Copy(1, fim - 1);
    for (char& c : f) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0xB0 && b <= 0xB9) c = static_cast<char>('0' + (b - 0xB0));
    }
    if (fim == 0) std::erase_if(f, [](char c) { return c == CR || c == LF; });
    if (f.empty()) return 0;
    if (const auto w = ReadDecimal(f)) return *w;
    return StatusLetter(f, kLettersINS, 0);
}

}  // namespace sc::scales
