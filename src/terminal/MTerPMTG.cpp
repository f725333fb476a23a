#include "terminal/MTerPMTG.h"

#include <climits>
#include <limits>

namespace sc {

namespace {

constexpr char kBS = 8;

Bytes Flag32(bool v) {
    Bytes out;
    wire::PutU32LE(out, v ? 1 : 0);
    return out;
}

// What one received frame contributes to the interpreted reply.
Bytes InterpretarQuadro(std::uint16_t codigo, std::size_t n, std::string_view dados) {
    switch (codigo) {
        case TMTerPMTG::kTeclas:
            return Bytes(dados);
        case TMTerPMTG::kDadosSerial: {
            // port byte, the bytes read from the terminal's serial port, their count k. The count is
            // never taken as data, even when it claims more bytes than the frame holds.
            if (dados.size() < 2) return {};
            const auto k = static_cast<unsigned char>(dados.back());
            return Bytes(dados.substr(1, dados.size() - 2).substr(0, k));
        }
        case TMTerPMTG::kOnLine:
            return n == 0 ? Bytes("OnLine") : Bytes();
        default:
            return {};
    }
}

}  // namespace

TMTerPMTG::TMTerPMTG(MTerOwner* aOwner) : TMTerClass(aOwner) {
    fpModeloStr = "PMTG";
    if (Owner().KeepAlive() == 0) Owner().SetKeepAlive(kKeepAlivePadrao);
}

Bytes TMTerPMTG::Quadro(std::uint16_t codigo, std::string_view dados) {
    if (dados.size() > std::numeric_limits<std::uint16_t>::max())
        throw MTerErro("Dados grandes demais para um quadro PMTG: " + std::to_string(dados.size()) +
                       " bytes");
    Bytes out;
    out.reserve(4 + dados.size());
    wire::PutU16LE(out, codigo);
    wire::PutU16LE(out, static_cast<std::uint16_t>(dados.size()));
    out.append(dados);
    return out;
}

void TMTerPMTG::Novo(TMTerComandos& Comandos, std::uint16_t codigo, std::string_view dados) const {
    Comandos.New(Quadro(codigo, dados), TimeOut());
}

void TMTerPMTG::ComandoBoasVindas(TMTerComandos& Comandos) {
    Novo(Comandos, kBoasVindas);
}

void TMTerPMTG::ComandoOnline(TMTerComandos& Comandos) {
    Novo(Comandos, kVerificarOnLine);
}

void TMTerPMTG::ComandoBackSpace(TMTerComandos& Comandos) {
    Novo(Comandos, kBackSpace);
}

void TMTerPMTG::ComandoLimparDisplay(TMTerComandos& Comandos) {
    Novo(Comandos, kLimparDisplay);
}

void TMTerPMTG::ComandoPosicionarCursor(TMTerComandos& Comandos, int aLinha, int aColuna) {
    Novo(Comandos, kPosicionarCursor, Bytes{wire::LowByte(aLinha), wire::LowByte(aColuna)});
}

void TMTerPMTG::ComandoDeslocarCursor(TMTerComandos& Comandos, int aValue) {
    Novo(Comandos, kDeslocar, Bytes{'\0', wire::LowByte(aValue)});
}

void TMTerPMTG::ComandoDeslocarLinha(TMTerComandos& Comandos, int aValue) {
    Novo(Comandos, kDeslocar, Bytes{wire::LowByte(aValue), '\0'});
}

void TMTerPMTG::ComandoEnviarTexto(TMTerComandos& Comandos, std::string_view aTexto) {
    Bytes dados(aTexto);
    dados.push_back('\0');
    Novo(Comandos, kEnviarTexto, dados);
}

void TMTerPMTG::ComandoLimparLinha(TMTerComandos& Comandos, int aLinha) {
    Novo(Comandos, kLimparLinha, Bytes(1, wire::LowByte(aLinha)));
}

void TMTerPMTG::ComandoBeep(TMTerComandos& Comandos, int aTempo) {
    // The first item holds the queue for the beep's length, then the second switches it off.
    const int espera = aTempo == INT_MIN ? INT_MAX : -aTempo;
    Comandos.New(Quadro(kBeep, Flag32(true)), espera);
    Novo(Comandos, kBeep, Flag32(false));
}

void TMTerPMTG::ComandoEco(TMTerComandos& Comandos, std::string_view aValue) {
    // The display takes text and backspaces as different commands: split the echo at each BS.
    const Bytes limpo = LimparConteudoParaEnviarEcho(aValue);
    std::string_view resto = limpo;
    while (!resto.empty()) {
        const auto p = resto.find(kBS);
        ComandoEnviarTexto(Comandos, resto.substr(0, p));
        if (p == std::string_view::npos) break;
        ComandoBackSpace(Comandos);
        resto.remove_prefix(p + 1);
    }
}

// A chunk of 1..256 bytes, zero-padded to 256, then its count. The count's low 8 bits are sent, so a
// full chunk carries 0: the terminal reads the whole block either way.
Bytes TMTerPMTG::Bloco(std::string_view pedaco) {
    Bytes out(pedaco);
    out.resize(kTamanhoBloco, '\0');
    out.push_back(wire::LowByte(static_cast<long long>(pedaco.size())));
    return out;
}

void TMTerPMTG::ComandoEnviarParaParalela(TMTerComandos& Comandos, std::string_view aDados) {
    for (std::size_t i = 0; i < aDados.size(); i += kTamanhoBloco)
        Novo(Comandos, kEnviarParalela, Bloco(aDados.substr(i, kTamanhoBloco)));
}

void TMTerPMTG::ComandoEnviarParaSerial(TMTerComandos& Comandos, std::string_view aDados,
                                        std::uint8_t aSerial) {
    const char porta = wire::LowByte(aSerial - 1);  // serial port 1 is index 0
    Novo(Comandos, kConfigurarSerial, Bytes(1, porta) + Flag32(true));
    for (std::size_t i = 0; i < aDados.size(); i += kTamanhoBloco)
        Novo(Comandos, kEnviarSerial, Bytes(1, porta) + Bloco(aDados.substr(i, kTamanhoBloco)));
}

CorteResposta TMTerPMTG::CortarResposta(std::string_view aBuffer, bool) const {
    wire::ByteReader r(aBuffer);
    if (r.Remaining() < 4) return CorteResposta::MaisBytes();
    r.U16LE();  // code
    const std::size_t n = r.U16LE();
    if (n > kMaxDadosRecebidos) return CorteResposta::Lixo(aBuffer.size());
    if (r.Remaining() < n) return CorteResposta::MaisBytes();
    return CorteResposta::Resposta(4 + n);
}

TipoResposta TMTerPMTG::ClassificarResposta(std::string_view aRecebido) const {
    if (InterpretarResposta(aRecebido).empty()) return TipoResposta::Confirmacao;
    wire::ByteReader r(aRecebido);
    switch (r.U16LE()) {
        case kTeclas:
            return TipoResposta::Teclas;
        case kDadosSerial:
            return TipoResposta::Serial;
        case kOnLine:
            return TipoResposta::OnLine;
        default:
            return TipoResposta::Confirmacao;
    }
}

Bytes TMTerPMTG::InterpretarResposta(std::string_view aRecebido) const {
    // Frame by frame; a frame cut short gives the data it has, a tail shorter than a header nothing.
    Bytes out;
    wire::ByteReader r(aRecebido);
    while (r.Remaining() >= 4) {
        const auto codigo = r.U16LE();
        const std::size_t n = r.U16LE();
        out += InterpretarQuadro(codigo, n, r.TakeUpTo(n));
    }
    return out;
}

}  // namespace sc
