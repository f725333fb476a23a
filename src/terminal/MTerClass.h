#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "terminal/Bytes.h"
#include "terminal/MTerComandos.h"

namespace sc {

// Errors the terminal server and its models raise to their callers (Portuguese texts for the operator).
class MTerErro : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Metodo: <operation>, não implementada em: <model>".
class MTerNaoImplementado : public MTerErro {
public:
    MTerNaoImplementado(std::string_view operacao, std::string_view modelo);
};

// What a protocol model reads from the terminal server that owns it, and nothing more. The terminal
// server implements it; tests use a plain struct.
class MTerOwner {
public:
    virtual int TimeOut() const = 0;                 // ms: the reply time-out of every command
    virtual int DisplayColunas() const = 0;          // the blanks that clear one display line
    virtual Bytes TerminadorAsc() const = 0;         // ends one reply of a non-PMTG terminal (raw bytes)
    virtual Bytes TerminadorBalancaAsc() const = 0;  // ends a weight reply (raw bytes)
    virtual int KeepAlive() const = 0;               // s; only the PMTG model reads and writes it
    virtual void SetKeepAlive(int seconds) = 0;

protected:
    ~MTerOwner() = default;
};

// How much of a receive buffer makes the next reply.
struct CorteResposta {
    enum class Tipo {
        MaisBytes,  // no whole reply yet: leave the buffer as it is
        Lixo,       // the first n bytes can never become a reply: drop them
        Resposta,   // the first n bytes are one reply
    };
    Tipo tipo = Tipo::MaisBytes;
    std::size_t n = 0;

    static CorteResposta MaisBytes() { return {}; }
    static CorteResposta Lixo(std::size_t n) { return {Tipo::Lixo, n}; }
    static CorteResposta Resposta(std::size_t n) { return {Tipo::Resposta, n}; }
    bool operator==(const CorteResposta&) const = default;
};

// What a reply is, as far as its protocol can tell.
enum class TipoResposta {
    Confirmacao,  // an acknowledgement (or nothing usable)
    Texto,        // text that means keys, a weight or an on-line answer by what the connection awaits
    Teclas,       // keys typed on the terminal
    Serial,       // bytes read from the terminal's serial port: a scale's reply
    OnLine,       // the answer to the on-line query
};

// The terminal protocol model: turns the terminal server's display and device operations into command
// items appended to a connection's queue, and cuts and interprets what the terminal sends back. It
// holds no state besides its name and owner and never touches a socket.
//
// This base class is also the "no model" choice: it implements only what every protocol shares, and
// the other operations raise MTerNaoImplementado with nothing appended.
class TMTerClass {
public:
    // A null owner is refused: a model lives inside a terminal server.
    explicit TMTerClass(MTerOwner* aOwner);
    virtual ~TMTerClass() = default;
    TMTerClass(const TMTerClass&) = delete;
    TMTerClass& operator=(const TMTerClass&) = delete;

    const std::string& ModeloStr() const { return fpModeloStr; }

    virtual void ComandoBackSpace(TMTerComandos& Comandos);
    virtual void ComandoBeep(TMTerComandos& Comandos, int aTempo);
    virtual void ComandoBoasVindas(TMTerComandos& Comandos);
    virtual void ComandoDeslocarCursor(TMTerComandos& Comandos, int aValue);
    virtual void ComandoDeslocarLinha(TMTerComandos& Comandos, int aValue);
    virtual void ComandoEco(TMTerComandos& Comandos, std::string_view aValue);
    virtual void ComandoEnviarParaParalela(TMTerComandos& Comandos, std::string_view aDados);
    virtual void ComandoEnviarParaSerial(TMTerComandos& Comandos, std::string_view aDados,
                                         std::uint8_t aSerial);
    virtual void ComandoEnviarTexto(TMTerComandos& Comandos, std::string_view aTexto);
    // Appends the model's on-line query, or nothing when the protocol has none.
    virtual void ComandoOnline(TMTerComandos& Comandos);
    virtual void ComandoPosicionarCursor(TMTerComandos& Comandos, int aLinha, int aColuna);
    virtual void ComandoLimparDisplay(TMTerComandos& Comandos);
    virtual void ComandoLimparLinha(TMTerComandos& Comandos, int aLinha);

    // Framing: where the next reply in the buffer ends. Pure; LendoPeso picks the weight terminator.
    virtual CorteResposta CortarResposta(std::string_view aBuffer, bool LendoPeso) const;

    // Interpretation of one reply: key or serial data, "OnLine", or empty for an acknowledgement.
    virtual Bytes InterpretarResposta(std::string_view aRecebido) const;

    // What one cut reply is. The base model cannot tell keys from a weight or an on-line answer.
    virtual TipoResposta ClassificarResposta(std::string_view aRecebido) const;

    // The cut alone tells that a reply is whole (a frame's length, a terminator), so it need not wait
    // for more bytes. Without a terminator every byte is a reply, and only a pause can end one.
    virtual bool CorteDelimitado() const;

    // Cuts the next reply off the front of ABuffer (dropping bytes that can never form one) and returns
    // it; empty when no whole reply has arrived, the rest staying in ABuffer.
    Bytes ExtrairResposta(Bytes& ABuffer, bool LendoPeso) const;

    // Keeps byte 8 (BS) and the printable bytes 32..126: what a terminal display can echo.
    static Bytes LimparConteudoParaEnviarEcho(std::string_view aString);

    // The longest reply the terminator-cut protocols accept; a longer run of bytes without the
    // terminator is dropped so that a silent or wrongly configured terminal cannot grow the buffer.
    static constexpr std::size_t kMaxResposta = 4096;

protected:
    [[noreturn]] void DisparaErroNaoImplementado(std::string_view nome) const;

    int TimeOut() const { return fpOwner->TimeOut(); }
    MTerOwner& Owner() const { return *fpOwner; }

    std::string fpModeloStr;

private:
    MTerOwner* fpOwner;
};

}  // namespace sc
