/*
 * Implements the protocol behaviour every model shares. Operations the base cannot express raise
 * MTerNaoImplementado, while BackSpace, Eco and LimparLinha are built on the virtual
 * ComandoEnviarTexto and ComandoPosicionarCursor, so a model that overrides those gets these as
 * well. CortarResposta frames replies on the owner's terminator, ExtrairResposta loops over it to
 * cut one reply off the buffer, and InterpretarResposta strips STX and ETX and turns
 * acknowledgements into empty data.
 */
#include "terminal/MTerClass.h"

#include <algorithm>

namespace sc {

namespace {
constexpr char kSTX = 2, kETX = 3, kACK = 6, kBS = 8, kNAK = 21;

bool EConfirmacao(char c) {
    return c == kACK || c == kNAK;
}

// An acknowledgement that arrived together with the next reply (a key pressed right after a command)
// is cut alone, so the reply behind it is not swallowed as part of the acknowledgement.
CorteResposta CorteAposConfirmacao(std::string_view buffer, std::size_t n, std::string_view terminador) {
    // With terminator CR and buffer ACK '1' '2' CR, the first cut is ACK alone and the next is '1'
    // '2' CR. A terminator that starts with ACK or NAK turns this off, since the leading byte may
    // be that terminator.
    if (n > 1 && EConfirmacao(buffer.front()) && (terminador.empty() || !EConfirmacao(terminador.front())))
        return CorteResposta::Resposta(1);
    return CorteResposta::Resposta(n);
}
}  // namespace

MTerNaoImplementado::MTerNaoImplementado(std::string_view operacao, std::string_view modelo)
    : MTerErro("Metodo: " + std::string(operacao) + ", não implementada em: " + std::string(modelo)) {}

TMTerClass::TMTerClass(MTerOwner* aOwner) : fpModeloStr("Não Definido"), fpOwner(aOwner) {
    // Owner() dereferences fpOwner without a check, so a null owner is refused before any use.
    if (aOwner == nullptr) throw MTerErro("Essa Classe deve ser instanciada por TMTer");
}

void TMTerClass::DisparaErroNaoImplementado(std::string_view nome) const {
    throw MTerNaoImplementado(nome, fpModeloStr);
}

void TMTerClass::ComandoBackSpace(TMTerComandos& Comandos) {
    ComandoEnviarTexto(Comandos, Bytes(1, kBS));
}

void TMTerClass::ComandoBeep(TMTerComandos&, int) {
    DisparaErroNaoImplementado("ComandoBeep");
}

void TMTerClass::ComandoBoasVindas(TMTerComandos&) {}

void TMTerClass::ComandoDeslocarCursor(TMTerComandos&, int) {
    DisparaErroNaoImplementado("ComandoDeslocarCursor");
}

void TMTerClass::ComandoDeslocarLinha(TMTerComandos&, int) {
    DisparaErroNaoImplementado("ComandoDeslocarLinha");
}

void TMTerClass::ComandoEco(TMTerComandos& Comandos, std::string_view aValue) {
    ComandoEnviarTexto(Comandos, LimparConteudoParaEnviarEcho(aValue));
}

void TMTerClass::ComandoEnviarParaParalela(TMTerComandos&, std::string_view) {
    DisparaErroNaoImplementado("ComandoEnviarParaParalela");
}

void TMTerClass::ComandoEnviarParaSerial(TMTerComandos&, std::string_view, std::uint8_t) {
    DisparaErroNaoImplementado("ComandoEnviarParaSerial");
}

void TMTerClass::ComandoEnviarTexto(TMTerComandos&, std::string_view) {
    DisparaErroNaoImplementado("ComandoEnviarTexto");
}

void TMTerClass::ComandoOnline(TMTerComandos&) {}

void TMTerClass::ComandoPosicionarCursor(TMTerComandos&, int, int) {
    DisparaErroNaoImplementado("ComandoPosicionarCursor");
}

void TMTerClass::ComandoLimparDisplay(TMTerComandos&) {
    DisparaErroNaoImplementado("ComandoLimparDisplay");
}

void TMTerClass::ComandoLimparLinha(TMTerComandos& Comandos, int aLinha) {
    ComandoPosicionarCursor(Comandos, aLinha, 1);
    // A negative column count sends no blanks; the cursor returns to column 1 so the next text
    // starts the line.
    ComandoEnviarTexto(Comandos, Bytes(static_cast<std::size_t>(std::max(0, Owner().DisplayColunas())), ' '));
    ComandoPosicionarCursor(Comandos, aLinha, 1);
}

CorteResposta TMTerClass::CortarResposta(std::string_view aBuffer, bool LendoPeso) const {
    if (aBuffer.empty()) return CorteResposta::MaisBytes();
    const Bytes terminador = LendoPeso ? Owner().TerminadorBalancaAsc() : Owner().TerminadorAsc();
    // Without a terminator the whole buffer is one reply, apart from a leading acknowledgement cut
    // off alone.
    if (terminador.empty()) return CorteAposConfirmacao(aBuffer, aBuffer.size(), terminador);
    if (const auto pos = aBuffer.find(terminador); pos != std::string_view::npos)
        return CorteAposConfirmacao(aBuffer, pos + terminador.size(), terminador);
    // Only a buffer still waiting for its terminator is bounded: past 4096 bytes all of it is
    // dropped as garbage, at 4096 or fewer it waits.
    if (aBuffer.size() > kMaxResposta) return CorteResposta::Lixo(aBuffer.size());
    return CorteResposta::MaisBytes();
}

Bytes TMTerClass::InterpretarResposta(std::string_view aRecebido) const {
    // STX 'A' 'B' ETX gives "AB"; ACK or NAK at the front gives empty data, as does empty input.
    if (aRecebido.empty() || EConfirmacao(aRecebido.front())) return {};
    if (aRecebido.front() == kSTX) aRecebido.remove_prefix(1);
    if (!aRecebido.empty() && aRecebido.back() == kETX) aRecebido.remove_suffix(1);
    return Bytes(aRecebido);
}

TipoResposta TMTerClass::ClassificarResposta(std::string_view aRecebido) const {
    // Anything that interprets to no data counts as an acknowledgement.
    return InterpretarResposta(aRecebido).empty() ? TipoResposta::Confirmacao : TipoResposta::Texto;
}

bool TMTerClass::CorteDelimitado() const {
    return !Owner().TerminadorAsc().empty();
}

Bytes TMTerClass::ExtrairResposta(Bytes& ABuffer, bool LendoPeso) const {
    for (;;) {
        const auto corte = CortarResposta(ABuffer, LendoPeso);
        // The clamp keeps a cut that claims more bytes than the buffer holds from copying or
        // erasing past its end.
        const auto n = std::min(corte.n, ABuffer.size());
        switch (corte.tipo) {
            case CorteResposta::Tipo::MaisBytes:
                return {};
            case CorteResposta::Tipo::Lixo:
                // A zero-byte Lixo would loop forever without shrinking the buffer, so it ends the
                // call with nothing.
                if (n == 0) return {};
                ABuffer.erase(0, n);
                break;
            case CorteResposta::Tipo::Resposta: {
                Bytes resposta = ABuffer.substr(0, n);
                ABuffer.erase(0, n);
                return resposta;
            }
        }
    }
}

Bytes TMTerClass::LimparConteudoParaEnviarEcho(std::string_view aString) {
    Bytes out;
    for (const char c : aString) {
        const auto b = static_cast<unsigned char>(c);
        // 'A', BS, CR, 0xE9 gives 'A', BS.
        if (b == kBS || (b >= 32 && b <= 126)) out.push_back(c);
    }
    return out;
}

}  // namespace sc
