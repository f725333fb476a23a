#include "scales/BALModelos.h"
#include "scales/BALTexto.h"

namespace sc {

using namespace scales;

TBALMarelCG62XL::TBALMarelCG62XL(TBAL* owner) : TBALClass(owner) {
    fpModeloStr = "Marel";
}

// The frame starts at the last STX; its weight is 9 bytes from STX+14, in kg.
std::string TBALMarelCG62XL::InterpretarProtocoloEth(const std::string& resposta) {
    const Texto r(resposta);
    const int a = r.LastPos(sSTX);
    fpUltimaResposta = r.From(a);
    return TrimControlAndSpace(r.Copy(a + 14, 9));
}

double TBALMarelCG62XL::InterpretarRepostaPeso(const std::string& aResposta) {
    if (aResposta.empty()) return -9;
    return StandardConversion(InterpretarProtocoloEth(aResposta), 1, -9);
}

}  // namespace sc
