#pragma once

#include <cstdint>

#include "terminal/MTerClass.h"

namespace sc {

// PMTG: every message in both directions is one frame
//   offset 0  u16 LE  command code
//   offset 2  u16 LE  data length n
//   offset 4  n bytes data
// Each command waits up to the owner's TimeOut for the terminal's acknowledgement frame.
class TMTerPMTG : public TMTerClass {
public:
    // Codes the server sends.
    static constexpr std::uint16_t kVerificarOnLine = 1;
    static constexpr std::uint16_t kBoasVindas = 3;
    static constexpr std::uint16_t kBackSpace = 33;
    static constexpr std::uint16_t kLimparDisplay = 39;
    static constexpr std::uint16_t kPosicionarCursor = 41;
    static constexpr std::uint16_t kDeslocar = 43;
    static constexpr std::uint16_t kEnviarTexto = 51;
    static constexpr std::uint16_t kLimparLinha = 55;
    static constexpr std::uint16_t kConfigurarSerial = 57;
    static constexpr std::uint16_t kEnviarSerial = 63;
    static constexpr std::uint16_t kEnviarParalela = 73;
    static constexpr std::uint16_t kBeep = 93;
    // Codes the terminal sends that carry something; any other code is an acknowledgement.
    static constexpr std::uint16_t kOnLine = 2;
    static constexpr std::uint16_t kTeclas = 29;
    static constexpr std::uint16_t kDadosSerial = 61;

    // Serial and parallel data travel in chunks of this size, padded with zeros, plus a count byte.
    static constexpr std::size_t kTamanhoBloco = 256;
    // The longest data a terminal's frame may announce. The longest frame it sends is serial data
    // (port byte, 256 bytes, count byte: 258); a length far beyond that is a corrupt header, and
    // waiting for its bytes would stall the terminal until a time-out.
    static constexpr std::size_t kMaxDadosRecebidos = 1024;
    static constexpr int kKeepAlivePadrao = 15;  // s, when the owner has none

    explicit TMTerPMTG(MTerOwner* aOwner);

    // One frame; data longer than its 16-bit length field can carry raise MTerErro.
    static Bytes Quadro(std::uint16_t codigo, std::string_view dados = {});

    void ComandoBackSpace(TMTerComandos& Comandos) override;
    void ComandoBeep(TMTerComandos& Comandos, int aTempo) override;
    void ComandoBoasVindas(TMTerComandos& Comandos) override;
    void ComandoDeslocarCursor(TMTerComandos& Comandos, int aValue) override;
    void ComandoDeslocarLinha(TMTerComandos& Comandos, int aValue) override;
    void ComandoEco(TMTerComandos& Comandos, std::string_view aValue) override;
    void ComandoEnviarParaParalela(TMTerComandos& Comandos, std::string_view aDados) override;
    void ComandoEnviarParaSerial(TMTerComandos& Comandos, std::string_view aDados,
                                 std::uint8_t aSerial) override;
    void ComandoEnviarTexto(TMTerComandos& Comandos, std::string_view aTexto) override;
    void ComandoOnline(TMTerComandos& Comandos) override;
    void ComandoPosicionarCursor(TMTerComandos& Comandos, int aLinha, int aColuna) override;
    void ComandoLimparDisplay(TMTerComandos& Comandos) override;
    void ComandoLimparLinha(TMTerComandos& Comandos, int aLinha) override;

    // Cuts one whole frame; the weight flag plays no part in PMTG.
    CorteResposta CortarResposta(std::string_view aBuffer, bool LendoPeso) const override;
    Bytes InterpretarResposta(std::string_view aRecebido) const override;
    // By the code of the reply's frame: keys, serial data, the on-line answer; the rest acknowledge.
    TipoResposta ClassificarResposta(std::string_view aRecebido) const override;
    bool CorteDelimitado() const override { return true; }

private:
    void Novo(TMTerComandos& Comandos, std::uint16_t codigo, std::string_view dados = {}) const;
    static Bytes Bloco(std::string_view pedaco);
};

}  // namespace sc
