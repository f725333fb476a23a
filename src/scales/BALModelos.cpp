/*
 * Maps each TBALModelo value to its model object through one constexpr table. A row names either a
 * class factory or a DadosModelo; a data row becomes a TBALModeloDados, which turns that data into
 * its request, its parse and its reading rule on top of the base model. Static asserts check at
 * compile time that rows follow the enumeration's order and that each data row has its own display
 * name. CriarModelo, TBALModeloNome and TBALModeloDeNome are lookups over this table.
 */
#include "scales/BALModelos.h"

#include <array>

#include "scales/BALTexto.h"
#include "scales/TDevice.h"

namespace sc {

namespace {

using namespace scales;
using M = TBALModelo;
using Fabrica = std::unique_ptr<TBALClass> (*)(TBAL*);

// Novo<T> gives each class row a plain function pointer to its constructor, which lets the table
// stay constexpr.
template <class T>
std::unique_ptr<TBALClass> Novo(TBAL* owner) {
    return std::make_unique<T>(owner);
}

// A model with state or its own reading is a class; the others are their data.
struct Linha {
    TBALModelo modelo;
    std::string_view nome;
    Fabrica criar;  // nullptr: a TBALModeloDados over `dados`
    DadosModelo dados;
    // Said apart from `criar`: comparing a function's address is no constant under UBSan.
    bool porDados;
};

template <class T>
constexpr Linha Classe(TBALModelo m, std::string_view nome) {
    // Class rows carry empty data and are built through their factory alone.
    return {m, nome, Novo<T>, {}, false};
}
constexpr Linha Dados(TBALModelo m, std::string_view nome, DadosModelo dados) {
    // Data rows have no factory; CriarModelo builds a TBALModeloDados that refers to this row's
    // data.
    return {m, nome, nullptr, dados, true};
}

// kENQ keeps the Pedido defaults: pending input is dropped before the request, and no command
// follows.
constexpr Pedido kENQ{sENQ};
constexpr auto Pedir = Leitura::Pedir;
constexpr auto Aguardar = Leitura::Aguardar;

// One row per TBALModelo value, in enumeration order.
constexpr std::array<Linha, kTBALModeloCount> kModelos{{
    Classe<TBALClass>(M::balNenhum, "balNenhum"),
    Dados(M::balFilizola, "balFilizola", {"Filizola", kENQ, InterpretarFilizola, Aguardar}),
    Classe<TBALToledo>(M::balToledo, "balToledo"),
    // The 2090 request leaves pending input where it is.
    Dados(M::balToledo2090, "balToledo2090", {"Toledo 2090", {sENQ, false}, InterpretarToledo2090, Pedir}),
    Classe<TBALToledo2180>(M::balToledo2180, "balToledo2180"),
    Dados(M::balUrano, "balUrano", {"Urano", kENQ, InterpretarUrano, Aguardar}),
    Classe<TBALLucasTec>(M::balLucasTec, "balLucasTec"),
    Dados(M::balMagna, "balMagna", {"Magna", {"P"}, InterpretarMagna, Pedir}),
    Dados(M::balDigitron, "balDigitron", {"Digitron", kENQ, InterpretarDigitron, Pedir}),
    Classe<TBALMagellan>(M::balMagellan, "balMagellan"),
    Classe<TBALUranoPOP>(M::balUranoPOP, "balUranoPOP"),
    Classe<TBALLider>(M::balLider, "balLider"),
    Dados(M::balRinnert, "balRinnert", {"Rinnert", kENQ, InterpretarRinnert, Aguardar}),
    Dados(M::balMuller, "balMuller", {"Muller", kENQ, InterpretarMuller, Aguardar}),
    Dados(M::balSaturno, "balSaturno", {"Saturno", kENQ, InterpretarSaturno, Pedir}),
    Dados(M::balAFTS, "balAFTS", {"AFTS", kENQ, InterpretarAFTS, Pedir}),
    Classe<TBALClass>(M::balGenerica, "balGenerica"),
    Classe<TBALLibratek>(M::balLibratek, "balLibratek"),
    Dados(M::balMicheletti, "balMicheletti", {"Micheletti", kENQ, InterpretarMicheletti, Pedir}),
    Dados(M::balAlfa, "balAlfa", {"Alfa", kENQ, InterpretarAlfa, Pedir}),
    Dados(M::balToledo9091_8530_8540, "balToledo9091_8530_8540",
          {"Toledo 9091 8530 8540", kENQ, InterpretarToledo9091_8530_8540, Pedir}),
    Dados(M::balWeightechWT1000, "balWeightechWT1000",
          {"Weightech WT1000", kENQ, InterpretarWeightechWT1000, Aguardar}),
    Classe<TBALMarelCG62XL>(M::balMarelCG62XL, "balMarelCG62XL"),
    Dados(M::balWeightechWT3000_ABS, "balWeightechWT3000_ABS",
          {"Weightech WT3000_ABS", kENQ, InterpretarWeightechWT3000_ABS, Aguardar}),
    Classe<TBALToledo2090N>(M::balToledo2090N, "balToledo2090N"),
    Dados(M::balToledoBCS21, "balToledoBCS21", {"Toledo BCS21", kENQ, InterpretarToledoBCS21, Pedir}),
    // The scale sends on its own: there is no request.
    Dados(M::balPrecision, "balPrecision", {"Precision", {}, InterpretarPrecision, Pedir}),
    Dados(M::balDigitron_UL, "balDigitron_UL", {"Digitron_UL", kENQ, InterpretarDigitron_UL, Pedir}),
    Classe<TBALLibratekWT3000IR>(M::balLibratekWT3000IR, "balLibratekWT3000IR"),
    Classe<TBALToledoTi420>(M::balToledoTi420, "balToledoTi420"),
    Dados(M::balWeightechWT27R_ETH, "balWeightechWT27R_ETH",
          {"WeightechWT27R_ETH", kENQ, InterpretarWeightechWT27R_ETH, Pedir}),
    Dados(M::balCapital, "balCapital", {"Capital", kENQ, InterpretarCapital, Pedir}),
    // ENQ, then the "D05" command that makes the scale answer; parsed through the base field window.
    Dados(M::balMarte, "balMarte", {"Marte", {sENQ, true, "D05"}, nullptr, Pedir}),
}};

constexpr bool TabelaEmOrdem() {
    // Each index must equal its enum value, because LinhaDe indexes the array directly with the
    // value.
    for (size_t i = 0; i < kModelos.size(); ++i)
        if (static_cast<size_t>(kModelos[i].modelo) != i) return false;
    return true;
}
static_assert(TabelaEmOrdem(), "the model table follows TBALModelo's order");

// A data row names itself: the base "Generica" belongs to the base model alone.
constexpr bool LinhasCompletas() {
    for (const Linha& l : kModelos)
        if (l.porDados && (l.dados.exibicao.empty() || l.dados.exibicao == "Generica")) return false;
    return true;
}
static_assert(LinhasCompletas(), "every data row has its display name");

const Linha* LinhaDe(TBALModelo m) {
    const int i = static_cast<int>(m);
    // Values outside the enumeration give nullptr instead of indexing past the table.
    return (i >= 0 && i < kTBALModeloCount) ? &kModelos[static_cast<size_t>(i)] : nullptr;
}

}  // namespace

// fpDados is a reference, so the data must outlive the model; rows of the static table do.
TBALModeloDados::TBALModeloDados(TBAL* owner, const DadosModelo& dados) : TBALClass(owner), fpDados(dados) {
    fpModeloStr = std::string(dados.exibicao);
}

void TBALModeloDados::SolicitarPeso() {
    const Pedido& p = fpDados.pedido;
    // An empty request means the scale sends on its own. Nothing is written and no TX line is
    // logged, and any command is skipped too.
    if (p.texto.empty()) return;
    EnviarPedido(std::string(p.texto), p.descartarEntrada);
    if (!p.comando.empty()) {
        // Pending input is dropped again before the command, so replies that came before it are
        // not read.
        fpDevice->DiscardInput();
        fpDevice->Write(std::string(p.comando));
    }
}

double TBALModeloDados::LePeso(int MillisecTimeOut) {
    // Aguardar rows retry through the base loop and send the request again each time. Pedir rows
    // take the base single read: request, 200 ms, one reply.
    if (fpDados.leitura == Leitura::Aguardar) return AguardarRespostaPeso(MillisecTimeOut, true);
    return TBALClass::LePeso(MillisecTimeOut);
}

double TBALModeloDados::InterpretarRepostaPeso(const std::string& aResposta) {
    // A null parse function, as in the Marte row, falls back to the base field window over PosIni
    // and PosFim.
    if (!fpDados.interpretar) return TBALClass::InterpretarRepostaPeso(aResposta);
    return fpDados.interpretar(aResposta);
}

std::string_view TBALModeloNome(TBALModelo m) {
    const Linha* l = LinhaDe(m);
    // An unknown value gives an empty name.
    return l ? l->nome : std::string_view{};
}

std::optional<TBALModelo> TBALModeloDeNome(std::string_view nome) {
    // Matching is exact and case-sensitive, a linear scan in enumeration order.
    for (const auto& l : kModelos)
        if (l.nome == nome) return l.modelo;
    return std::nullopt;
}

std::unique_ptr<TBALClass> scales::CriarModelo(TBALModelo v, TBAL* owner) {
    const Linha* l = LinhaDe(v);
    // An out-of-range value still gets a working base model, never nullptr.
    if (!l) return std::make_unique<TBALClass>(owner);
    if (l->criar) return l->criar(owner);
    return std::make_unique<TBALModeloDados>(owner, l->dados);
}

}  // namespace sc
