#include "scales/BALModelos.h"
#include "scales/BALTexto.h"

namespace sc {

using namespace scales;

namespace {
// Position of the last occurrence of sub in text, regardless of case; 0 when none.
int RightPos(std::string_view sub, std::string_view text) {
    return Texto(text).LastPosCI(sub);
}
}  // namespace

TBALLider::TBALLider(TBAL* owner) : TBALClass(owner) {
    fpModeloStr = "Lider";
}

// SOH weight E STX (stable) or SOH ... I STX (unstable); blanks inside the weight stand for zeros.
double TBALLider::InterpretarRepostaPeso(const std::string& aResposta) {
    if (aResposta.empty()) return 0;
    std::string s = aResposta;
    int a = RightPos("E\x02", s);
    if (a == 0) a = RightPos("I\x02", s);
    if (a > 0) {
        s = Copy(s, 1, a + 1);
        if (const int f = RightPos(sSOH, s); f > 0) s = Texto(s).From(f);
    }
    if (!s.empty() && s.front() == SOH) s.erase(0, 1);
    if (!s.empty() && s.back() == STX) s.pop_back();
    for (char& c : s)
        if (c == ' ') c = '0';
    s = ReplacePointComma(s);
    const char c = s.empty() ? ' ' : s.back();
    if (c == 'E' || c == 'I') s.pop_back();
    if (c == 'E') return ReadDecimal(s).value_or(0);
    if (c == 'I') return -1;
    return 0;
}

// Lider's read logs its reply after a comma.
std::string TBALLider::ResultadoSufixo() const {
    return " , Resposta: " + fpUltimaResposta;
}

}  // namespace sc
