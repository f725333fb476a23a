/*
 * Drives the SB100 terminal through the STX/ETX framing it inherits, with its own command letters
 * and cursor positions clamped before encoding. The constructor sets fpRetornaACK, so the base's
 * TimeOutDef makes inherited commands such as serial sends and cursor steps wait for TimeOut too.
 */
#include "terminal/MTerSB100.h"

#include "terminal/MTerDigitos.h"

namespace sc {

namespace {
// Lines 0..3 and columns 0..39 on the wire.
std::string Linha(long long aLinha) {
    return mter::Simples(mter::Limitar(aLinha - 1, 0, 3));
}
std::string Coluna(long long aColuna) {
    return mter::DoisDigitos(mter::Limitar(aColuna - 1, 0, 39));
}
}  // namespace

TMTerSB100::TMTerSB100(MTerOwner* aOwner) : TMTerStxEtx(aOwner) {
    fpModeloStr = "SB100";
    fpRetornaACK = true;
}

int TMTerSB100::SegundosBeep(int aTempoMs) {
    const long long t = aTempoMs;
    // Widened so INT_MAX plus 999 cannot overflow. For example, 1500 ms gives 2, while zero or a
    // negative time gives 0, which the clamp raises to 1.
    const long long segundos = t > 0 ? (t + 999) / 1000 : 0;
    return static_cast<int>(mter::Limitar(segundos, 1, 9));
}

void TMTerSB100::ComandoBeep(TMTerComandos& Comandos, int aTempo) {
    Comandos.New(Quadro('Z', Bytes(1, static_cast<char>('0' + SegundosBeep(aTempo)))), TimeOut());
}

void TMTerSB100::ComandoDeslocarLinha(TMTerComandos& Comandos, int aValue) {
    Comandos.New(Quadro('P', Linha(aValue) + "00"), TimeOut());
}

void TMTerSB100::ComandoEnviarParaParalela(TMTerComandos&, std::string_view) {
    DisparaErroNaoImplementado("ComandoEnviarParaParalela");
}

void TMTerSB100::ComandoEnviarTexto(TMTerComandos& Comandos, std::string_view aTexto) {
    Comandos.New(Quadro('Y', "n" + Bytes(aTexto)), TimeOut());
}

void TMTerSB100::ComandoOnline(TMTerComandos& Comandos) {
    Comandos.New(Quadro('V'), TimeOut());
}

void TMTerSB100::ComandoPosicionarCursor(TMTerComandos& Comandos, int aLinha, int aColuna) {
    Comandos.New(Quadro('P', Linha(aLinha) + Coluna(aColuna)), TimeOut());
}

void TMTerSB100::ComandoLimparDisplay(TMTerComandos& Comandos) {
    Comandos.New(Quadro('C'), TimeOut());
}

}  // namespace sc
