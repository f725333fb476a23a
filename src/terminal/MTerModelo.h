#pragma once

#include <memory>

#include "terminal/MTerClass.h"

namespace sc {

// The terminal protocols, in the order the terminal window lists them.
enum class TMTerModelo { mtrNenhum = 0, mtrVT100 = 1, mtrStxEtx = 2, mtrPMTG = 3, mtrSB100 = 4 };

// The model object for a protocol, owned by the caller (the terminal server). Creating the PMTG
// model gives an owner without keep-alive one of 15 s.
std::unique_ptr<TMTerClass> CriarModeloMTer(TMTerModelo modelo, MTerOwner* aOwner);

}  // namespace sc
