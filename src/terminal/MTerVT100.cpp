/*
 * Translates each terminal command into VT100 byte sequences and appends them to the caller's
 * TMTerComandos queue through Novo, always with a zero wait, so no item waits for an
 * acknowledgement. Relative moves repeat a one-step sequence as many times as asked, and clearing
 * a line reuses ComandoPosicionarCursor first. Replies go through the base classification and are
 * then re-labelled by the owner's scale terminator.
 */
#include "terminal/MTerVT100.h"

#include "terminal/MTerDigitos.h"

namespace sc {

namespace {
const Bytes kESC = "\x1b";
constexpr int kSemEspera = 0;

void Novo(TMTerComandos& Comandos, Bytes comando) {
    Comandos.New(std::move(comando), kSemEspera);
}

// A count of zero or less queues nothing; the count is long long so that the negated int from
// ComandoDeslocarLinha always fits.
void Repetir(TMTerComandos& Comandos, long long vezes, const Bytes& comando) {
    for (long long i = 0; i < vezes; ++i) Novo(Comandos, comando);
}
}  // namespace

TMTerVT100::TMTerVT100(MTerOwner* aOwner) : TMTerClass(aOwner) {
    fpModeloStr = "VT100";
}

void TMTerVT100::ComandoBackSpace(TMTerComandos& Comandos) {
    Novo(Comandos, "\b");
}

void TMTerVT100::ComandoBeep(TMTerComandos& Comandos, int) {
    Novo(Comandos, kESC + "[TB");
}

void TMTerVT100::ComandoDeslocarCursor(TMTerComandos& Comandos, int aValue) {
    Repetir(Comandos, aValue, kESC + "[C");
}

// Positive values go down with line feeds; zero or negative values go up, e.g. -3 queues the up
// sequence three times and 0 queues nothing.
void TMTerVT100::ComandoDeslocarLinha(TMTerComandos& Comandos, int aValue) {
    if (aValue > 0)
        Repetir(Comandos, aValue, "\n");
    else
        Repetir(Comandos, -static_cast<long long>(aValue), kESC + "[A");
}

void TMTerVT100::ComandoEnviarParaParalela(TMTerComandos& Comandos, std::string_view aDados) {
    Novo(Comandos, kESC + "[?24l");
    Novo(Comandos, kESC + "[5i");
    Novo(Comandos, Bytes(aDados));
    Novo(Comandos, kESC + "[4i");
}

void TMTerVT100::ComandoEnviarParaSerial(TMTerComandos& Comandos, std::string_view aDados,
                                         std::uint8_t aSerial) {
    // Port 2 selects one mode prefix and every other port value the other; the data then goes out
    // framed as a single item.
    Novo(Comandos, kESC + (aSerial == 2 ? "[?24r" : "[?24h"));
    Novo(Comandos, kESC + "[5i" + Bytes(aDados) + kESC + "[4i");
}

void TMTerVT100::ComandoEnviarTexto(TMTerComandos& Comandos, std::string_view aTexto) {
    Novo(Comandos, Bytes(aTexto));
}

void TMTerVT100::ComandoPosicionarCursor(TMTerComandos& Comandos, int aLinha, int aColuna) {
    Novo(Comandos, kESC + "[" + mter::DoisDigitos(aLinha) + ";" + mter::DoisDigitos(aColuna) + "H");
}

void TMTerVT100::ComandoLimparDisplay(TMTerComandos& Comandos) {
    Novo(Comandos, kESC + "[H" + kESC + "[J");
}

void TMTerVT100::ComandoLimparLinha(TMTerComandos& Comandos, int aLinha) {
    ComandoPosicionarCursor(Comandos, aLinha, 1);
    Novo(Comandos, kESC + "[K");
}

TipoResposta TMTerVT100::ClassificarResposta(std::string_view aRecebido) const {
    const TipoResposta tipo = TMTerClass::ClassificarResposta(aRecebido);
    const Bytes terminador = Owner().TerminadorBalancaAsc();
    // Only plain text is re-labelled, and an empty terminator never matches, so without one the
    // base result stands.
    if (tipo == TipoResposta::Texto && !terminador.empty() && aRecebido.ends_with(terminador))
        return TipoResposta::Serial;
    return tipo;
}

}  // namespace sc
