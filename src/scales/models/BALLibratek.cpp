/*
 * Handles Libratek scales, which stream frames. LePeso keeps calling LeSerial until a reading is
 * positive or the deadline passes. LeSerial reads one burst, sorts it by its first two bytes and
 * stores a weight or code in fpUltimoPesoLido. The WT3000IR variant parses a reply it is given by
 * the same status rules.
 */
#include <chrono>

#include "scales/BALModelos.h"
#include "scales/BALTexto.h"
#include "scales/TDevice.h"

namespace sc {

using namespace scales;

// ---- TBALLibratek: streams "ST" (stable), "US" (unstable) or "OL" (overload) frames; the weight
// is read through the field window.

TBALLibratek::TBALLibratek(TBAL* owner) : TBALClass(owner) {
    fpModeloStr = "Libratek";
    // LeSerial takes 9 bytes from byte 7 of the reply as the weight field.
    fpPosIni = 7;
    fpPosFim = 9;
}

// Each pass gets only the remaining time. Zero or a negative code from the last pass is returned
// when time runs out, and t 0 still makes one pass.
double TBALLibratek::LePeso(int t) {
    using Clock = std::chrono::steady_clock;
    fpUltimoPesoLido = 0;
    fpUltimaResposta.clear();
    const auto deadline = Clock::now() + std::chrono::milliseconds(t);
    double peso = 0;
    do {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        LeSerial(static_cast<int>(std::max<long long>(0, left)));
        peso = fpUltimoPesoLido;
    } while (peso <= 0 && Clock::now() < deadline);
    return peso;
}

void TBALLibratek::LeSerial(int MillisecTimeOut) {
    fpUltimaResposta.clear();
    std::string f;
    // A time-out, line failure or any other exception becomes -9; f then stays empty in the log.
    try {
        fpUltimaResposta = fpDevice->Read(MillisecTimeOut);
        GravaLog("- " + Hora() + " RX <- " + fpUltimaResposta, true);
        f = ReplacePointComma(TrimControlAndSpace(Copy(fpUltimaResposta, fpPosIni, fpPosFim)));
        const Texto r(fpUltimaResposta);
        const std::string status = r.Copy(1, 2);
        // An unreadable "ST" weight gives -9, an unknown status gives 0, and on "OL" a '-' at byte
        // 7 gives -2 instead of -10.
        if (status == "ST") {
            const auto w = ReadDecimal(f);
            fpUltimoPesoLido = w ? *w : -9;
        } else if (status == "OL") {
            fpUltimoPesoLido = r.Is(7, '-') ? -2 : -10;
        } else if (status == "US") {
            fpUltimoPesoLido = -1;
        } else {
            fpUltimoPesoLido = 0;
        }
    } catch (...) {
        fpUltimoPesoLido = -9;
    }
    LogResultado(" , Resposta: " + f);
}

// ---- TBALLibratekWT3000IR: "ST,GS,  1.234kg"-style frames; the status decides, the weight at 8.

TBALLibratekWT3000IR::TBALLibratekWT3000IR(TBAL* owner) : TBALClass(owner) {
    fpModeloStr = "Libratek WT3000IR";
}

// The result is both stored in fpUltimoPesoLido and returned; an unknown status, or an "ST" weight
// that cannot be read, leaves -9.
double TBALLibratekWT3000IR::InterpretarRepostaPeso(const std::string& aResposta) {
    const Texto r(aResposta);
    const std::string f = ReplacePointComma(TrimControlAndSpace(r.Copy(1, 19)));
    const std::string status = r.Copy(1, 2);
    double w = -9;
    if (status == "ST")
        w = ReadDecimal(Copy(f, 8, 8)).value_or(-9);
    else if (status == "OL")
        w = r.Is(7, '-') ? -2 : -10;
    else if (status == "US")
        w = -1;
    fpUltimoPesoLido = w;
    return w;
}

}  // namespace sc
