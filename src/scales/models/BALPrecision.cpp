#include "scales/BALModelos.h"
#include "scales/BALTexto.h"

namespace sc::scales {

// The frame runs from the STX to the CR. Its first byte (the status letter, once a terminal has trimmed
// the STX away) tells weight, unstable or negative apart.
double InterpretarPrecision(const std::string& aResposta) {
    const Texto r(aResposta);
    const int s = r.Pos(sSTX);
    int fim = r.Pos(sCR, s + 1);
    if (fim == 0) fim = r.Len() + 1;
    const std::string quadro = r.Copy(s, fim - s);
    if (r.Empty()) return 0;
    const std::string f = TrimControlAndSpace(Copy(quadro, s + 2, 6));
    if (f.empty()) return 0;
    const auto w = ReadField(f, 1000);
    if (!w) return 0;
    const char status = ToUpperAscii(quadro.substr(0, 1)).c_str()[0];
    if (status == 'G' || status == 'F') return 0;
    if (status == 'A' || status == '@') return -1;
    if (std::string_view("HTMLI").find(status) != std::string_view::npos) return -2;
    return *w;
}

}  // namespace sc::scales
