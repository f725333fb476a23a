#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

#include "terminal/MTerClass.h"

namespace sc {

// The terminal protocols, in the order the terminal window lists them.
enum class TMTerModelo { mtrNenhum = 0, mtrVT100 = 1, mtrStxEtx = 2, mtrPMTG = 3, mtrSB100 = 4 };
inline constexpr std::size_t kTMTerModeloCount = 5;

// One row per protocol, in TMTerModelo's order (checked where the table is written).
struct TMTerModeloLinha {
    TMTerModelo modelo;
    const char* nome;  // the enumeration's name, as the terminal window lists it
    std::unique_ptr<TMTerClass> (*criar)(MTerOwner* aOwner);
};
const std::array<TMTerModeloLinha, kTMTerModeloCount>& TMTerModelos();

// The names of the table's rows, in order ("mtrNenhum", "mtrVT100"...).
std::array<const char*, kTMTerModeloCount> TMTerModeloNomes();
// The name of m; empty outside the enumeration.
std::string_view TMTerModeloNome(TMTerModelo m);

// The model object for a protocol, owned by the caller (the terminal server). Creating the PMTG
// model gives an owner without keep-alive one of 15 s. A value outside the enumeration is the base.
std::unique_ptr<TMTerClass> CriarModeloMTer(TMTerModelo modelo, MTerOwner* aOwner);

}  // namespace sc
