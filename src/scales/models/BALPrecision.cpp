#include "scales/BALModelos.h"
#include "scales/BALTexto.h"

namespace sc {

using namespace scales;

TBALPrecision::TBALPrecision(TBAL* owner) : TBALClass(owner) {
    fpModeloStr = "Precision";
}

// [STX] status, weight ... CR. The status letter decides between weight, unstable and negative.
double TBALPrecision::InterpretarRepostaPeso(const std::string& aResposta) {
    const Texto r(aResposta);
    const int s = r.Pos(sSTX);
    int fim = r.Pos(sCR, s + 1);
    if (fim == 0) fim = r.Len() + 1;
    const std::string quadro = r.Copy(s, fim - s);
    if (r.Empty()) return 0;
    const std::string f = Trim(Copy(quadro, s + 2, 6));
    if (f.empty()) return 0;
    const auto w = ReadField(f, 1000);
    if (!w) return 0;
    switch (quadro.empty() ? ' ' : quadro.front()) {
        case 'G':
        case 'g':
        case 'F':
        case 'f':
            return 0;
        case 'A':
        case 'a':
        case '@':
            return -1;
        case 'H':
        case 'h':
        case 'T':
        case 't':
        case 'M':
        case 'm':
        case 'L':
        case 'l':
        case 'I':
        case 'i':
            return -2;
        default:
            return *w;
    }
}

}  // namespace sc
