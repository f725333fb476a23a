/*
 * Maps each terminal model enumerator to its name and to a factory for its protocol object, using
 * one table indexed by the enumerator's value. A compile-time check keeps the rows in enum order,
 * so every lookup is a plain array index.
 */
#include "terminal/MTerModelo.h"

#include "terminal/MTerPMTG.h"
#include "terminal/MTerSB100.h"
#include "terminal/MTerStxEtx.h"
#include "terminal/MTerVT100.h"

namespace sc {

namespace {

using M = TMTerModelo;

template <class T>
std::unique_ptr<TMTerClass> Novo(MTerOwner* aOwner) {
    return std::make_unique<T>(aOwner);
}

// Each row pairs an enumerator with its name and the factory for the matching protocol class.
constexpr std::array<TMTerModeloLinha, kTMTerModeloCount> kModelos{{
    {M::mtrNenhum, "mtrNenhum", Novo<TMTerClass>},
    {M::mtrVT100, "mtrVT100", Novo<TMTerVT100>},
    {M::mtrStxEtx, "mtrStxEtx", Novo<TMTerStxEtx>},
    {M::mtrPMTG, "mtrPMTG", Novo<TMTerPMTG>},
    {M::mtrSB100, "mtrSB100", Novo<TMTerSB100>},
}};

constexpr bool TabelaEmOrdem() {
    for (std::size_t i = 0; i < kModelos.size(); ++i)
        if (static_cast<std::size_t>(kModelos[i].modelo) != i) return false;
    return true;
}
// Reordering the enum or the table without the other fails the build here instead of making
// lookups return the wrong protocol.
static_assert(TabelaEmOrdem(), "the protocol table follows TMTerModelo's order");

const TMTerModeloLinha* LinhaDe(TMTerModelo m) {
    const auto i = static_cast<std::size_t>(m);
    // A value outside the table gives null instead of reading past the array.
    return i < kModelos.size() ? &kModelos[i] : nullptr;
}

}  // namespace

const std::array<TMTerModeloLinha, kTMTerModeloCount>& TMTerModelos() {
    return kModelos;
}

std::array<const char*, kTMTerModeloCount> TMTerModeloNomes() {
    std::array<const char*, kTMTerModeloCount> out{};
    for (std::size_t i = 0; i < kModelos.size(); ++i) out[i] = kModelos[i].nome;
    return out;
}

std::string_view TMTerModeloNome(TMTerModelo m) {
    const TMTerModeloLinha* l = LinhaDe(m);
    // An unknown model gives an empty name.
    return l ? std::string_view(l->nome) : std::string_view{};
}

std::unique_ptr<TMTerClass> CriarModeloMTer(TMTerModelo modelo, MTerOwner* aOwner) {
    const TMTerModeloLinha* l = LinhaDe(modelo);
    // An unknown model falls back to the base protocol class, the same as mtrNenhum.
    return l ? l->criar(aOwner) : std::make_unique<TMTerClass>(aOwner);
}

}  // namespace sc
