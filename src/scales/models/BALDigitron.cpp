#include "scales/BALModelos.h"
#include "scales/BALTexto.h"

namespace sc {

using namespace scales;

// ---- TBALDigitron: up to 10 bytes, [STX] weight [ETX], two decimals.

TBALDigitron::TBALDigitron(TBAL* owner) : TBALClass(owner) {
    fpModeloStr = "Digitron";
}

double TBALDigitron::InterpretarRepostaPeso(const std::string& aResposta) {
    if (aResposta.empty()) return -9;
    std::string f = Copy(aResposta, 1, 10);
    if (!f.empty() && f.front() == STX) f.erase(0, 1);
    if (const auto e = f.find(ETX); e != std::string::npos) f.erase(e);
    if (f.empty()) return -9;
    return StandardConversion(f, 100, -9);
}

// ---- TBALDigitron_UL: 8 bytes, with the prefixes "D", "F" and "@" dropped.

TBALDigitron_UL::TBALDigitron_UL(TBAL* owner) : TBALClass(owner) {
    fpModeloStr = "Digitron_UL";
}

double TBALDigitron_UL::InterpretarRepostaPeso(const std::string& aResposta) {
    if (aResposta.empty()) return -9;
    std::string f = Copy(aResposta, 1, 8);
    for (const char prefixo : {'D', 'F', '@'})
        if (!f.empty() && f.front() == prefixo) f.erase(0, 1);
    if (f.empty()) return -9;
    return StandardConversion(f, 100, -9);
}

}  // namespace sc
