#include "terminal/MTerModelo.h"

#include "terminal/MTerPMTG.h"
#include "terminal/MTerSB100.h"
#include "terminal/MTerStxEtx.h"
#include "terminal/MTerVT100.h"

namespace sc {

std::unique_ptr<TMTerClass> CriarModeloMTer(TMTerModelo modelo, MTerOwner* aOwner) {
    switch (modelo) {
        case TMTerModelo::mtrVT100:
            return std::make_unique<TMTerVT100>(aOwner);
        case TMTerModelo::mtrStxEtx:
            return std::make_unique<TMTerStxEtx>(aOwner);
        case TMTerModelo::mtrPMTG:
            return std::make_unique<TMTerPMTG>(aOwner);
        case TMTerModelo::mtrSB100:
            return std::make_unique<TMTerSB100>(aOwner);
        case TMTerModelo::mtrNenhum:
            break;
    }
    return std::make_unique<TMTerClass>(aOwner);
}

}  // namespace sc
