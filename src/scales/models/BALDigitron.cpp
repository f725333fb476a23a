#include "scales/BALModelos.h"
#include "scales/BALTexto.h"

namespace sc::scales {

// ---- Digitron: up to 10 bytes, [STX] weight [ETX], two decimals.

double InterpretarDigitron(const std::string& aResposta) {
    if (aResposta.empty()) return -9;
    std::string f = Copy(aResposta, 1, 10);
    if (!f.empty() && f.front() == STX) f.erase(0, 1);
    if (const auto e = f.find(ETX); e != std::string::npos) f.erase(e);
    if (f.empty()) return -9;
    return StandardConversion(f, 100, -9);
}

// ---- Digitron_UL: 8 bytes, with the prefixes "D", "F" and "@" dropped.

double InterpretarDigitron_UL(const std::string& aResposta) {
    if (aResposta.empty()) return -9;
    std::string f = Copy(aResposta, 1, 8);
    for (const char prefixo : {'D', 'F', '@'})
        if (!f.empty() && f.front() == prefixo) f.erase(0, 1);
    if (f.empty()) return -9;
    return StandardConversion(f, 100, -9);
}

}  // namespace sc::scales
