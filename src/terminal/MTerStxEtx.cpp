/*
 * Builds STX/ETX letter frames and queues one command per call, or one per step for cursor moves.
 * Most waits come from TimeOutDef, which is zero here because the constructor clears fpRetornaACK.
 * A subclass that sets the flag makes these inherited commands wait for TimeOut; the on-line query
 * always waits.
 */
#include "terminal/MTerStxEtx.h"

#include "terminal/MTerDigitos.h"

namespace sc {

namespace {
constexpr char kSTX = 2, kETX = 3, kDC4 = 20;
}

TMTerStxEtx::TMTerStxEtx(MTerOwner* aOwner) : TMTerClass(aOwner) {
    fpModeloStr = "STX-ETX";
    fpRetornaACK = false;
}

Bytes TMTerStxEtx::Quadro(char letra, std::string_view dados) {
    Bytes out;
    out.reserve(dados.size() + 3);
    out.push_back(kSTX);
    out.push_back(letra);
    out.append(dados);
    out.push_back(kETX);
    return out;
}

// This terminal has no beeper command: the beep is silently skipped.
void TMTerStxEtx::ComandoBeep(TMTerComandos&, int) {}

void TMTerStxEtx::ComandoDeslocarCursor(TMTerComandos& Comandos, int aValue) {
    // One frame per step: 3 sends three frames, and zero or a negative value sends none.
    for (int i = 0; i < aValue; ++i) Comandos.New(Quadro('O', Bytes(1, kDC4)), TimeOutDef());
}

// The terminal moves to the next line whatever the distance asked.
void TMTerStxEtx::ComandoDeslocarLinha(TMTerComandos& Comandos, int) {
    Comandos.New(Quadro('C', "100"), TimeOutDef());
}

void TMTerStxEtx::ComandoEnviarParaParalela(TMTerComandos& Comandos, std::string_view aDados) {
    Comandos.New(Quadro('P', aDados), TimeOutDef());
}

void TMTerStxEtx::ComandoEnviarParaSerial(TMTerComandos& Comandos, std::string_view aDados,
                                          std::uint8_t aSerial) {
    // Port 2 gets the letter R; every other port number, including 1 and 0, gets S.
    Comandos.New(Quadro(aSerial == 2 ? 'R' : 'S', aDados), TimeOutDef());
}

void TMTerStxEtx::ComandoEnviarTexto(TMTerComandos& Comandos, std::string_view aTexto) {
    Comandos.New(Quadro('D', aTexto), TimeOutDef());
}

void TMTerStxEtx::ComandoOnline(TMTerComandos& Comandos) {
    Comandos.New(Quadro('T'), TimeOut());
}

void TMTerStxEtx::ComandoPosicionarCursor(TMTerComandos& Comandos, int aLinha, int aColuna) {
    const long long linha = aLinha, coluna = aColuna;
    Comandos.New(Quadro('C', mter::Simples(linha - 1) + mter::DoisDigitos(coluna - 1)), TimeOutDef());
}

void TMTerStxEtx::ComandoLimparDisplay(TMTerComandos& Comandos) {
    Comandos.New(Quadro('L'), TimeOutDef());
}

}  // namespace sc
