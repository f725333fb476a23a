#include "scales/BALModelos.h"
#include "scales/BALTexto.h"

namespace sc {

using namespace scales;

namespace {
char Lower(int c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
}
}  // namespace

// ---- Toledo: four reply formats, told apart by where the last STX sits.

TBALToledo::TBALToledo(TBAL* owner) : TBALClass(owner) {
    fpModeloStr = "Toledo";
}

double TBALToledo::InterpretarRepostaPeso(const std::string& aResposta) {
    if (aResposta.empty()) return 0;
    const Texto r(aResposta);
    const int a = r.LastPos(sSTX);
    std::string f;
    if (r.Copy(a + 1, 2) == "02" && r.Is(a + 60, ETX))
        f = InterpretarProtocoloEth(aResposta, a);
    else if (r.Is(a + 21, CR))
        f = InterpretarProtocoloA(aResposta, a);
    else if (r.Pos(sETX, a + 1) > 0)
        f = InterpretarProtocoloB(aResposta, a);
    else
        f = InterpretarProtocoloC(aResposta, a);
    return StandardConversion(f, fpDecimais, 0);
}

// Ethernet frame: "02" after STX, ETX 60 bytes on; the weight 6 bytes from STX+6.
std::string TBALToledo::InterpretarProtocoloEth(const std::string& resposta, int a) {
    const Texto r(resposta);
    int e = r.Pos(sETX, a + 1);
    if (e > 0)
        fpProtocolo = "Protocolo Eth";
    else
        e = r.Len() + 1;
    fpUltimaResposta = r.Copy(a, e - a);
    return TrimControlAndSpace(r.Copy(a + 6, 6));
}

// STX, status, 6 digits, ..., CR at STX+21. Bit 3 of the reply's ninth byte says "two decimals", and
// once seen it holds for every later whole-number reply.
std::string TBALToledo::InterpretarProtocoloA(const std::string& resposta, int a) {
    const Texto r(resposta);
    fpProtocolo = "Protocolo A";
    if (r.At(9) >= 0 && (r.At(9) & 8)) fpDecimais = 100;
    return TrimControlAndSpace(r.Copy(a + 2, 6));
}

// STX field ETX.
std::string TBALToledo::InterpretarProtocoloB(const std::string& resposta, int a) {
    const Texto r(resposta);
    fpProtocolo = "Protocolo B";
    const int e = r.Pos(sETX, a + 1);
    return TrimControlAndSpace(r.Copy(a + 1, e - a - 1));
}

// STX field CR (or up to the end), the unit "kg" inside the field dropped.
std::string TBALToledo::InterpretarProtocoloC(const std::string& resposta, int a) {
    const Texto r(resposta);
    int c = r.Pos(sCR, a + 1);
    if (c > 0)
        fpProtocolo = "Protocolo C";
    else
        c = r.Len() + 1;
    return TrimControlAndSpace(RemoveAll(r.Copy(a + 1, c - a - 1), "kg"));
}

std::string TBALToledo::ResultadoSufixo() const {
    return TBALClass::ResultadoSufixo() + " - Protocolo: " + fpProtocolo;
}

// ---- Toledo2090: the weight is on the reply's second line.

double scales::InterpretarToledo2090(const std::string& aResposta) {
    if (aResposta.empty()) return -9;
    const auto linhas = Lines(aResposta);
    if (linhas.size() < 2) return -9;
    // [STX] at 1 or 2, status at 3, 7 weight digits from 5; 16 bytes: 3 decimals, 17 bytes: 2.
    const Texto l(linhas[1]);
    if (!(l.Is(1, STX) || l.Is(2, STX)) || (l.Len() != 16 && l.Len() != 17)) return -9;
    const auto w = ReadField(ReplacePointComma(l.Copy(5, 7)), l.Len() == 16 ? 1000 : 100);
    if (!w) return -9;
    switch (Lower(l.At(3))) {
        case 'r':
            return *w == 0 ? 0 : -*w;
        case 's':
            return -10;
        default:
            return *w;
    }
}

// ---- TBALToledo2180 and TBALToledoTi420: six characters after a backtick, whole kilograms.

TBALToledo2180::TBALToledo2180(TBAL* owner) : TBALClass(owner) {
    fpModeloStr = "Toledo 2180";
}

TBALToledoTi420::TBALToledoTi420(TBAL* owner) : TBALToledo2180(owner) {
    fpModeloStr = "Toledo Ti420";
}

double TBALToledo2180::InterpretarRepostaPeso(const std::string& aResposta) {
    if (aResposta.empty()) return 0;
    const Texto r(aResposta);
    const int b = r.Pos("`");
    const std::string f = b > 0 ? r.Copy(b + 1, 6) : "I";
    return ReadDecimal(ReplacePointComma(f)).value_or(0);
}

// The scale streams readings: the fifth counts when the last three agree.
void TBALToledo2180::LeSerial(int MillisecTimeOut) {
    LeiturasConcordantes(MillisecTimeOut, 5, 3);
    LogResultado(ResultadoSufixo());
}

// ---- Toledo9091_8530_8540: a whole number at position 4 or 5, not divided.

double scales::InterpretarToledo9091_8530_8540(const std::string& aResposta) {
    const Texto r(aResposta);
    if (r.Empty() || !r.Contains(sSTX)) return -9;
    const std::string f = r.Is(4, ' ') ? r.Copy(5, 6) : r.Copy(4, 6);
    const auto n = ReadWhole(f);
    return n ? static_cast<double>(*n) : 0;
}

// ---- Toledo2090N: weight, tare and a status letter whose meaning depends on the tare.

TBALToledo2090N::TBALToledo2090N(TBAL* owner) : TBALClass(owner) {
    fpModeloStr = "Toledo 2090N";
}

double TBALToledo2090N::InterpretarRepostaPeso(const std::string& aResposta) {
    const Texto r(aResposta);
    const int s = r.Pos(sSTX);
    int e = r.Pos(sETX, s + 1);
    if (e == 0) e = r.Len() + 1;
    fpUltimaResposta = r.Copy(s, e - s);
    // STX, 3 status bytes, weight 6 bytes from STX+4, tare 6 bytes from STX+10.
    const std::string peso = TrimControlAndSpace(r.Copy(s + 4, 6));
    const std::string tara = TrimControlAndSpace(r.Copy(s + 10, 6));
    if (peso.empty()) return 0;
    const auto w = ReadField(ReplacePointComma(peso), 1000);
    const auto t = ReadDecimal(tara);
    if (!w || !t) return 0;
    const char status = Lower(r.At(3));
    if (*t <= 0) {
        if (status == 'x') return -1;
        if (status == 'r') return -2;
        if (status == 's') return -10;
    } else {
        if (status == 'y') return -1;
        if (status == 's') return 0;
    }
    return *w;
}

// ---- ToledoBCS21: "S+" stable weight, "S-" negative, "D+"/"D-" moving.

namespace {
// STX field CR (or up to the end), from the last STX.
std::string ProtocoloCBCS21(const std::string& resposta) {
    const Texto r(resposta);
    const int a = r.LastPos(sSTX);
    int c = r.Pos(sCR, a + 1);
    if (c == 0) c = r.Len() + 1;
    return TrimControlAndSpace(r.Copy(a + 1, c - a - 1));
}
}  // namespace

double scales::InterpretarToledoBCS21(const std::string& aResposta) {
    if (aResposta.empty()) return 0;
    const std::string f = ReplacePointComma(ProtocoloCBCS21(aResposta));
    const std::string status = ToUpperAscii(Copy(f, 1, 2));
    if (status == "S+") return ReadDecimal(Copy(f, 3, 8)).value_or(-9);
    if (status == "S-") return -2;
    if (status == "D+" || status == "D-") return -1;
    return 0;
}

}  // namespace sc
