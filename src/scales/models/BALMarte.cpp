#include "scales/BALModelos.h"
#include "scales/BALTexto.h"
#include "scales/TDevice.h"

namespace sc {

using namespace scales;

TBALMarte::TBALMarte(TBAL* owner) : TBALClass(owner) {
    fpModeloStr = "Marte";
}

// ENQ, then the "D05" command that makes the scale answer.
void TBALMarte::SolicitarPeso() {
    TBALClass::SolicitarPeso();
    fpDevice->DiscardInput();
    fpDevice->Write("D05");
}

}  // namespace sc
