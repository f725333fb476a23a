#pragma once

#include "terminal/MTerClass.h"

namespace sc {

// STX/ETX letter commands: STX, a command letter, the data, ETX. This terminal acknowledges nothing,
// so its commands go out without waiting; only the on-line query "T" waits for its answer.
class TMTerStxEtx : public TMTerClass {
public:
    explicit TMTerStxEtx(MTerOwner* aOwner);

    static Bytes Quadro(char letra, std::string_view dados = {});

    void ComandoBeep(TMTerComandos& Comandos, int aTempo) override;
    void ComandoDeslocarCursor(TMTerComandos& Comandos, int aValue) override;
    void ComandoDeslocarLinha(TMTerComandos& Comandos, int aValue) override;
    void ComandoEnviarParaParalela(TMTerComandos& Comandos, std::string_view aDados) override;
    void ComandoEnviarParaSerial(TMTerComandos& Comandos, std::string_view aDados,
                                 std::uint8_t aSerial) override;
    void ComandoEnviarTexto(TMTerComandos& Comandos, std::string_view aTexto) override;
    void ComandoOnline(TMTerComandos& Comandos) override;
    void ComandoPosicionarCursor(TMTerComandos& Comandos, int aLinha, int aColuna) override;
    void ComandoLimparDisplay(TMTerComandos& Comandos) override;

protected:
    // The time-out of the model's own commands: wait for the acknowledgement only from a terminal
    // that sends one.
    int TimeOutDef() const { return fpRetornaACK ? TimeOut() : 0; }

    bool fpRetornaACK = false;
};

}  // namespace sc
