#pragma once

#include "terminal/MTerStxEtx.h"

namespace sc {

// SB100: the STX/ETX framing with letters of its own and cursor positions kept within lines 0..3 and
// columns 0..39. The terminal acknowledges every command (ACK or NAK), so each waits up to TimeOut.
class TMTerSB100 : public TMTerStxEtx {
public:
    explicit TMTerSB100(MTerOwner* aOwner);

    void ComandoBeep(TMTerComandos& Comandos, int aTempo) override;
    void ComandoDeslocarLinha(TMTerComandos& Comandos, int aValue) override;
    void ComandoEnviarParaParalela(TMTerComandos& Comandos, std::string_view aDados) override;
    void ComandoEnviarTexto(TMTerComandos& Comandos, std::string_view aTexto) override;
    void ComandoOnline(TMTerComandos& Comandos) override;
    void ComandoPosicionarCursor(TMTerComandos& Comandos, int aLinha, int aColuna) override;
    void ComandoLimparDisplay(TMTerComandos& Comandos) override;

    // The beep's length in whole seconds, rounded up and kept within 1..9 (one digit on the wire).
    static int SegundosBeep(int aTempoMs);
};

}  // namespace sc
