#pragma once

#include "terminal/MTerClass.h"

namespace sc {

// VT100 escape sequences. The terminal acknowledges nothing, so every item goes out without waiting
// (time-out 0), and there is no on-line query. Replies are cut by the owner's terminator.
class TMTerVT100 : public TMTerClass {
public:
    explicit TMTerVT100(MTerOwner* aOwner);

    void ComandoBackSpace(TMTerComandos& Comandos) override;
    void ComandoBeep(TMTerComandos& Comandos, int aTempo) override;
    void ComandoDeslocarCursor(TMTerComandos& Comandos, int aValue) override;
    void ComandoDeslocarLinha(TMTerComandos& Comandos, int aValue) override;
    void ComandoEnviarParaParalela(TMTerComandos& Comandos, std::string_view aDados) override;
    void ComandoEnviarParaSerial(TMTerComandos& Comandos, std::string_view aDados,
                                 std::uint8_t aSerial) override;
    void ComandoEnviarTexto(TMTerComandos& Comandos, std::string_view aTexto) override;
    void ComandoPosicionarCursor(TMTerComandos& Comandos, int aLinha, int aColuna) override;
    void ComandoLimparDisplay(TMTerComandos& Comandos) override;
    void ComandoLimparLinha(TMTerComandos& Comandos, int aLinha) override;

    // Keys come as plain bytes: a reply that ends with the scale's terminator is the scale's.
    TipoResposta ClassificarResposta(std::string_view aRecebido) const override;
};

}  // namespace sc
