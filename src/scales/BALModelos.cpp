#include "scales/BALModelos.h"

#include <array>

namespace sc {

namespace {

using Fabrica = std::unique_ptr<TBALClass> (*)(TBAL*);

template <class T>
std::unique_ptr<TBALClass> Novo(TBAL* owner) {
    return std::make_unique<T>(owner);
}

struct Linha {
    TBALModelo modelo;
    std::string_view nome;
    Fabrica criar;
};

// One row per TBALModelo value, in enumeration order.
constexpr std::array<Linha, kTBALModeloCount> kModelos{{
    {TBALModelo::balNenhum, "balNenhum", Novo<TBALClass>},
    {TBALModelo::balFilizola, "balFilizola", Novo<TBALFilizola>},
    {TBALModelo::balToledo, "balToledo", Novo<TBALToledo>},
    {TBALModelo::balToledo2090, "balToledo2090", Novo<TBALToledo2090>},
    {TBALModelo::balToledo2180, "balToledo2180", Novo<TBALToledo2180>},
    {TBALModelo::balUrano, "balUrano", Novo<TBALUrano>},
    {TBALModelo::balLucasTec, "balLucasTec", Novo<TBALLucasTec>},
    {TBALModelo::balMagna, "balMagna", Novo<TBALMagna>},
    {TBALModelo::balDigitron, "balDigitron", Novo<TBALDigitron>},
    {TBALModelo::balMagellan, "balMagellan", Novo<TBALMagellan>},
    {TBALModelo::balUranoPOP, "balUranoPOP", Novo<TBALUranoPOP>},
    {TBALModelo::balLider, "balLider", Novo<TBALLider>},
    {TBALModelo::balRinnert, "balRinnert", Novo<TBALRinnert>},
    {TBALModelo::balMuller, "balMuller", Novo<TBALMuller>},
    {TBALModelo::balSaturno, "balSaturno", Novo<TBALSaturno>},
    {TBALModelo::balAFTS, "balAFTS", Novo<TBALAFTS>},
    {TBALModelo::balGenerica, "balGenerica", Novo<TBALClass>},
    {TBALModelo::balLibratek, "balLibratek", Novo<TBALLibratek>},
    {TBALModelo::balMicheletti, "balMicheletti", Novo<TBALMicheletti>},
    {TBALModelo::balAlfa, "balAlfa", Novo<TBALAlfa>},
    {TBALModelo::balToledo9091_8530_8540, "balToledo9091_8530_8540", Novo<TBALToledo9091_8530_8540>},
    {TBALModelo::balWeightechWT1000, "balWeightechWT1000", Novo<TBALWeightechWT1000>},
    {TBALModelo::balMarelCG62XL, "balMarelCG62XL", Novo<TBALMarelCG62XL>},
    {TBALModelo::balWeightechWT3000_ABS, "balWeightechWT3000_ABS", Novo<TBALWeightechWT3000_ABS>},
    {TBALModelo::balToledo2090N, "balToledo2090N", Novo<TBALToledo2090N>},
    {TBALModelo::balToledoBCS21, "balToledoBCS21", Novo<TBALToledoBCS21>},
    {TBALModelo::balPrecision, "balPrecision", Novo<TBALPrecision>},
    {TBALModelo::balDigitron_UL, "balDigitron_UL", Novo<TBALDigitron_UL>},
    {TBALModelo::balLibratekWT3000IR, "balLibratekWT3000IR", Novo<TBALLibratekWT3000IR>},
    {TBALModelo::balToledoTi420, "balToledoTi420", Novo<TBALToledoTi420>},
    {TBALModelo::balWeightechWT27R_ETH, "balWeightechWT27R_ETH", Novo<TBALWeightechWT27R_ETH>},
    {TBALModelo::balCapital, "balCapital", Novo<TBALCapital>},
    {TBALModelo::balMarte, "balMarte", Novo<TBALMarte>},
}};

constexpr bool TabelaEmOrdem() {
    for (size_t i = 0; i < kModelos.size(); ++i)
        if (static_cast<size_t>(kModelos[i].modelo) != i) return false;
    return true;
}
static_assert(TabelaEmOrdem(), "the model table follows TBALModelo's order");

const Linha* LinhaDe(TBALModelo m) {
    const int i = static_cast<int>(m);
    return (i >= 0 && i < kTBALModeloCount) ? &kModelos[static_cast<size_t>(i)] : nullptr;
}

}  // namespace

std::string_view TBALModeloNome(TBALModelo m) {
    const Linha* l = LinhaDe(m);
    return l ? l->nome : std::string_view{};
}

std::optional<TBALModelo> TBALModeloDeNome(std::string_view nome) {
    for (const auto& l : kModelos)
        if (l.nome == nome) return l.modelo;
    return std::nullopt;
}

std::unique_ptr<TBALClass> scales::CriarModelo(TBALModelo v, TBAL* owner) {
    const Linha* l = LinhaDe(v);
    return l ? l->criar(owner) : std::make_unique<TBALClass>(owner);
}

}  // namespace sc
