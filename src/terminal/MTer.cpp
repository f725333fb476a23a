/*
 * Implements the micro-terminal server: settings, switching on and off, transport events, display
 * and device operations, and the log. Most settings refuse a change while the TCP server is
 * active; Ativar needs a model to be chosen first. The server's events arrive at the MTErOn*
 * methods, which keep one TMTerConexao per peer IP. Each operation has the chosen model write its
 * command into that connection's command list and then starts the connection's queue. The
 * connections call back through the Do* methods, which raise the user's handlers, and every log
 * line passes a per-terminal line limit, the user's log hook and then the file writer.
 */
#include "terminal/MTer.h"

#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <utility>

#include "scales/BAL.h"
#include "terminal/TextoAnsi.h"
#include "util/ControlBytesText.h"
#include "util/NumberText.h"
#include "util/Trim.h"

namespace sc {

namespace {

// Thrown by VerificarAtivo when a setting the server depends on is changed while it is active.
const char* kErroAtivo = "Não é possível modificar as propriedades com MTer Ativo";

// The Windows-1252 byte of a code point, or 0 when the code page has none.
unsigned char Byte1252(char32_t c) {
    // Code points below 0x80 and from 0xA0 to 0xFF keep their value as the byte; U+0080 to U+009F
    // fall through to the table, which does not list them, so they give 0.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
    static constexpr struct {
        char32_t cp;
        unsigned char b;
    } kTabela[] = {{0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85},
                   {0x2020, 0x86}, {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A},
                   {0x2039, 0x8B}, {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92},
                   {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97},
                   {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B}, {0x0153, 0x9C},
                   {0x017E, 0x9E}, {0x0178, 0x9F}};
    // A linear search over the 27 entries; any code point not listed gives 0.
    for (const auto& e : kTabela)
        if (e.cp == c) return e.b;
    // 0 means no byte; AcrescentarAnsi writes '?' in its place.
    return 0;
}

// Appends "dd/MM hh:mm:ss:zzz" of the local time, as QDateTime writes it. The calendar part is worked
// out once a second: the time zone lookup behind it cost more than the rest of a log line.
void AcrescentarCarimbo(std::string& out) {
    using namespace std::chrono;
    const auto agora = system_clock::now();
    const auto segundo = floor<seconds>(agora);
    const auto ms = static_cast<int>(duration_cast<milliseconds>(agora - segundo).count());
    // Per-thread cache of the last whole second and its formatted text; -1 makes the first call on
    // each thread format.
    thread_local std::int64_t ultimo = -1;
    thread_local char base[32] = {};
    const std::int64_t s = segundo.time_since_epoch().count();
    if (s != ultimo) {
        ::tzset();
        const std::time_t t = static_cast<std::time_t>(s);
        std::tm local{};
        ::localtime_r(&t, &local);
        // tm_mon counts from 0, hence the +1; "dd/MM hh:mm:ss" is 14 characters and fits in base.
        std::snprintf(base, sizeof base, "%02d/%02d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                      local.tm_hour, local.tm_min, local.tm_sec);
        ultimo = s;
    }
    out.append(base).push_back(':');
    // Milliseconds always take three digits: 47 gives '0', '4', '7'.
    out.push_back(static_cast<char>('0' + ms / 100));
    out.push_back(static_cast<char>('0' + ms / 10 % 10));
    out.push_back(static_cast<char>('0' + ms % 10));
}

// TextoParaAnsi (below), appended to out.
void AcrescentarAnsi(std::string& out, std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // Sequence length from the lead byte: F0 to F4 four, E0 and up three, C2 to DF two,
        // anything else one.
        int n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 1;
        // ASCII, stray continuation bytes, C0, C1 and F5 to FF are copied unchanged.
        if (b < 0x80 || n == 1 || b > 0xF4) {
            out.push_back(s[i++]);
            continue;
        }
        // Keeps the lead byte's payload bits: five for two-byte, four for three-byte, three for
        // four-byte sequences. Example: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9, which
        // Byte1252 returns as 0xE9.
        char32_t cp = b & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
        // A sequence cut off by the end of the input is not decoded.
        bool ok = i + static_cast<std::size_t>(n) <= s.size();
        for (int k = 1; ok && k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            ok = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Only the lead byte is copied and scanning resumes at the next byte, so raw wire data
        // passes through byte for byte.
        if (!ok) {
            out.push_back(s[i++]);
            continue;
        }
        const unsigned char r = Byte1252(cp);
        // A decoded character with no Windows-1252 byte becomes '?'.
        out.push_back(static_cast<char>(r != 0 ? r : '?'));
        i += static_cast<std::size_t>(n);
    }
}

}  // namespace

// The log file is single-byte text (Windows-1252, as the people who read it expect): UTF-8 sequences
// become their byte; a byte that is not part of a valid sequence (raw wire data) stays as it is.
std::string TextoParaAnsi(std::string_view s) {
    std::string out;
    // Each sequence yields one byte, so the output never exceeds the input length.
    out.reserve(s.size());
    AcrescentarAnsi(out, s);
    return out;
}

// 1234.5 -> "1.234,5000"; -9 -> "-9,0000".
std::string FormatarPeso(double v) {
    // NaN and infinities are written as zero.
    if (!std::isfinite(v)) v = 0;
    // The digits come without the locale's marks; the separators are placed here.
    std::string digitos;
    // Only digits are kept, so whatever separator FormatFixed writes is dropped; with four
    // decimals, the last four digits are the fraction.
    for (const char c : FormatFixed(std::fabs(v), 4))
        if (c >= '0' && c <= '9') digitos.push_back(c);
    const std::string inteiro = digitos.substr(0, digitos.size() - 4);
    const std::string frac = digitos.substr(digitos.size() - 4);
    std::string comPontos;
    for (std::size_t i = 0; i < inteiro.size(); ++i) {
        // A dot goes before each group of three counted from the right: "1234" gets one at i = 1,
        // giving "1.234".
        if (i > 0 && (inteiro.size() - i) % 3 == 0) comPontos.push_back('.');
        comPontos.push_back(inteiro[i]);
    }
    // The minus sign is written only when some digit is non-zero, so a tiny negative value that
    // rounds to "0,0000" has no sign.
    const bool negativo = v < 0 && (digitos.find_first_not_of('0') != std::string::npos);
    return (negativo ? "-" : "") + comPontos + "," + frac;
}

// The name written in the log after a handler sets the echo mode; a value outside the enum gives
// an empty view.
std::string_view TMTerEchoModeNome(TMTerEchoMode m) {
    switch (m) {
        case TMTerEchoMode::mdeNormal:
            return "mdeNormal";
        case TMTerEchoMode::mdeNone:
            return "mdeNone";
        case TMTerEchoMode::mdePassword:
            return "mdePassword";
    }
    return {};
}

// The model starts as mtrNenhum, so Ativar throws until SetModelo picks one; each server log line
// is written under the log scope of its peer IP.
TMTer::TMTer()
    : fConexoes(std::make_unique<TMTerConexoes>(this)),
      fMTer(CriarModeloMTer(TMTerModelo::mtrNenhum, this)),
      fTCPServer(std::make_unique<TTCPServer>()) {
    fTCPServer->SetTimeOut(1000);
    fTCPServer->SetOnConecta([this](TTCPSocket& s) { MTErOnConecta(s); });
    fTCPServer->SetOnRecebe([this](TTCPSocket& s, const Bytes& d) { MTErOnRecebeDados(s, d); });
    fTCPServer->SetOnDesconecta(
        [this](TTCPSocket* s, int erro, const std::string& desc) { MTErOnDesconecta(s, erro, desc); });
    fTCPServer->SetOnLog([this](const std::string& ip, const std::string& linha) {
        EscopoLog escopo(*this, ip);
        GravaLog(linha, false);
    });
    // Single-shot timer that reports lines the limit dropped; Registrar and OnOmitidas restart it.
    fTimerOmitidas.setSingleShot(true);
    QObject::connect(&fTimerOmitidas, &QTimer::timeout, [this] { OnOmitidas(); });
}

TMTer::~TMTer() {
    // Desativar may throw, and a destructor must not let it escape.
    try {
        Desativar();
    } catch (...) {
    }
    // Connections are released before the server and the model, and the log writer goes last,
    // after everything that may still log.
    fConexoes.reset();
    fTCPServer.reset();
    fMTer.reset();
    fArquivoLog.reset();  // writes what is still waiting
}

// ---- properties

bool TMTer::Ativo() const {
    return fTCPServer->Ativo();
}

// Called by the setters after their unchanged-value check.
void TMTer::VerificarAtivo() const {
    if (Ativo()) throw MTerErro(kErroAtivo);
}

// Not guarded by VerificarAtivo; an attached scale always gets port "USB", and nullptr detaches
// it.
void TMTer::SetBalanca(TBAL* v) {
    fBAL = v;
    if (fBAL != nullptr) fBAL->SetPorta("USB");
}

void TMTer::SetIP(const std::string& v) {
    // An unchanged value returns before the guard, so setting the same IP while active does not
    // throw.
    if (v == fIP) return;
    VerificarAtivo();
    fIP = v;
}

void TMTer::SetPort(const std::string& v) {
    if (v == fPort) return;
    VerificarAtivo();
    fPort = v;
}

void TMTer::SetTimeOut(int v) {
    if (v == fTimeOut) return;
    VerificarAtivo();
    fTimeOut = v;
    // Also given to the server at once; Ativar applies it again before starting.
    fTCPServer->SetTimeOut(v);
}

void TMTer::SetWaitInterval(int v) {
    // Clamped, not rejected, and allowed while active: -10 gives 0, 9000 gives 5000.
    fWaitInterval = std::clamp(v, 0, 5000);
}

void TMTer::SetModelo(TMTerModelo v) {
    if (v == fModelo) return;
    VerificarAtivo();
    // fModelo changes only after the new model object is built, so a throw from CriarModeloMTer
    // leaves both untouched.
    fMTer = CriarModeloMTer(v, this);
    fModelo = v;
}

namespace {
// A terminator text that gives no bytes stands for its own characters, rewritten in the settings form.
void AplicarTerminador(const std::string& v, std::string& texto, Bytes& bruto) {
    // Example: a non-empty text that parses to no bytes keeps its own characters as the bytes, and
    // texto becomes their settings form, so it no longer equals v.
    if (v == texto) return;
    texto = v;
    bruto = SettingsFormToBytes(v);
    if (bruto.empty() && !v.empty()) {
        bruto = v;
        texto = BytesToSettingsForm(bruto);
    }
}
}  // namespace

void TMTer::SetTerminador(const std::string& v) {
    AplicarTerminador(v, fTerminador, fTerminadorAsc);
}

void TMTer::SetTerminadorBalanca(const std::string& v) {
    AplicarTerminador(v, fTerminadorBalanca, fTerminadorBalancaAsc);
}

// ---- switching on and off

void TMTer::Ativar() {
    // An active server returns before the model check and the banner.
    if (Ativo()) return;
    const std::string balanca = fBAL != nullptr ? fBAL->ModeloStr() : "Nenhuma";
    // Thrown before anything is logged.
    if (fModelo == TMTerModelo::mtrNenhum) throw MTerErro("Modelo ainda não foi definido");
    const std::string hifens(80, '-');
    GravaLog("\r\n" + hifens + "\r\nATIVAR - " +
                 QDateTime::currentDateTime().toString("dd/MM/yy hh:mm:ss:zzz").toStdString() +
                 " - Modelo: " + ModeloStr() + " - Porta: " + fPort + " - Terminador: " + fTerminador +
                 " - Timeout: " + std::to_string(fTimeOut) + " - Balança: " + balanca + "\r\n" + hifens +
                 "\r\n",
             false);
    // The timeout is applied again in case the server's value was changed elsewhere.
    fTCPServer->SetTimeOut(fTimeOut);
    fTCPServer->Ativar(fIP, fPort);
}

void TMTer::Desativar() {
    if (Ativo()) fTCPServer->Desativar();
}

// ---- transport events

void TMTer::MTErOnConecta(TTCPSocket& socket) {
    const std::string IP = socket.PeerIP();
    EscopoLog escopo(*this, IP);
    TMTerConexao* conexao = fConexoes->GetConexao(IP);
    // An existing connection for this IP is kept with its state rather than replaced.
    const bool assumida = conexao != nullptr;
    if (conexao == nullptr) conexao = &fConexoes->New(IP);
    GravaLog("Terminal: " + IP + " - Conectou", false);
    if (assumida) {
        // The terminal came back before its old socket's end was seen: the new socket takes over the
        // connection, and the old one is closed so the two never share it.
        fTCPServer->FecharAnteriores(socket);
    }
    try {
        // The welcome is queued before the user's handler; an exception from either is logged and
        // does not reach the server.
        fMTer->ComandoBoasVindas(conexao->Comandos());
        if (fOnConecta) fOnConecta(IP);
    } catch (const std::exception& e) {
        GravaLog("Terminal: " + IP + " - Erro: " + e.what(), false);
    }
    // Looked up again because the handler may have removed the connection; only then does its
    // queue start.
    if (TMTerConexao* c = fConexoes->GetConexao(IP)) c->LigarFilaDeComandos();
}

void TMTer::MTErOnDesconecta(TTCPSocket* socket, int erro, const std::string& erroDesc) {
    std::string IP;
    std::optional<EscopoLog> escopo;
    // Without a socket there is no IP: no connection is removed and the handler gets an empty IP.
    if (socket != nullptr) {
        IP = socket->PeerIP();
        escopo.emplace(*this, IP);
        GravaLog("Terminal: " + IP + " - Desconectou - " + std::to_string(erro) + "-" + erroDesc, false);
        // A newer socket from the same terminal keeps the connection it took over.
        if (fTCPServer->ContarPorIP(IP) == 0) fConexoes->Remove(IP);
    } else {
        GravaLog(std::to_string(erro) + "-" + erroDesc, false);
    }
    try {
        if (fOnDesconecta) fOnDesconecta(IP, erro, erroDesc);
    } catch (const std::exception& e) {
        GravaLog("Terminal: " + IP + " - Erro: " + e.what(), false);
    }
}

void TMTer::MTErOnRecebeDados(TTCPSocket& socket, const Bytes& dados) {
    const std::string& IP = socket.PeerIP();
    TMTerConexao* conexao = fConexoes->GetConexao(IP);
    // Bytes from a peer without a connection are dropped before logging.
    if (dados.empty() || conexao == nullptr) return;
    EscopoLog escopo(*this, IP);
    GravaLogDados("Terminal: " + IP + " - RX <- " + std::to_string(dados.size()) + " bytes -> ", dados);
    // The connection receives the raw bytes; replies reach the program later through
    // DoRecebeDados, DoRecebePeso and DoRecebeOnLine.
    conexao->AdicionarBufferResposta(dados);
}

// ---- lookups

TTCPSocket* TMTer::BuscarSocketPorIP(const std::string& IP) {
    return fTCPServer->BuscarSocketPorIP(IP);
}

TTCPSocket* TMTer::EncontrarSocket(const std::string& IP) {
    // A blank IP only logs and returns nullptr; an unknown IP throws MTerSocketNaoEncontrado.
    const std::string ip = TrimControlAndSpace(IP);
    if (ip.empty()) {
        GravaLog("Terminal: " + IP + " - EnviarComando: Conexão não encontrada", false);
        return nullptr;
    }
    TTCPSocket* s = BuscarSocketPorIP(ip);
    if (s == nullptr) throw MTerSocketNaoEncontrado("Socket ['" + ip + "'] não encontrado");
    return s;
}

TMTerConexao& TMTer::EncontrarConexao(const std::string& IP) {
    const std::string ip = TrimControlAndSpace(IP);
    TMTerConexao* c = fConexoes->GetConexao(ip);
    if (c == nullptr) throw MTerErro("Conexão ['" + ip + "'] não encontrado");
    return *c;
}

// A blank IP gives nullptr, so the operation is only logged; an unknown IP throws from
// EncontrarConexao.
TMTerConexao* TMTer::ConexaoDaOperacao(const std::string& aIP) {
    if (TrimControlAndSpace(aIP).empty()) return nullptr;
    return &EncontrarConexao(aIP);
}

// ---- operations

namespace {
// Example: Linha("Beep", "x", {"500"}) gives "Beep( x, 500 )".
std::string Linha(std::string_view nome, const std::string& ip,
                  std::initializer_list<std::string> args = {}) {
    std::string s = std::string(nome) + "( " + ip;
    for (const auto& a : args) s += ", " + a;
    return s + " )";
}
}  // namespace

// Every operation below follows this order: log the call (even for a blank IP), find the
// connection, let the model write the command into its list, then start the queue.
void TMTer::BackSpace(const std::string& aIP) {
    GravaLog(Linha("BackSpace", aIP), false);
    if (TMTerConexao* c = ConexaoDaOperacao(aIP)) {
        fMTer->ComandoBackSpace(c->Comandos());
        c->LigarFilaDeComandos();
    }
}

void TMTer::Beep(const std::string& aIP, int aTempo) {
    // 0 stands for the default of 500.
    if (aTempo == 0) aTempo = 500;
    GravaLog(Linha("Beep", aIP, {std::to_string(aTempo)}), false);
    if (TMTerConexao* c = ConexaoDaOperacao(aIP)) {
        fMTer->ComandoBeep(c->Comandos(), aTempo);
        c->LigarFilaDeComandos();
    }
}

void TMTer::DeslocarCursor(const std::string& aIP, int aValue) {
    GravaLog(Linha("DeslocarCursor", aIP, {std::to_string(aValue)}), false);
    if (TMTerConexao* c = ConexaoDaOperacao(aIP)) {
        fMTer->ComandoDeslocarCursor(c->Comandos(), aValue);
        c->LigarFilaDeComandos();
    }
}

void TMTer::DeslocarLinha(const std::string& aIP, int aValue) {
    GravaLog(Linha("DeslocarLinha", aIP, {std::to_string(aValue)}), false);
    if (TMTerConexao* c = ConexaoDaOperacao(aIP)) {
        fMTer->ComandoDeslocarLinha(c->Comandos(), aValue);
        c->LigarFilaDeComandos();
    }
}

void TMTer::EnviarParaParalela(const std::string& aIp, const Bytes& aDados) {
    GravaLogDados("EnviarParaParalela( " + aIp + ", \"", aDados, "\" )");
    if (TMTerConexao* c = ConexaoDaOperacao(aIp)) {
        fMTer->ComandoEnviarParaParalela(c->Comandos(), aDados);
        c->LigarFilaDeComandos();
    }
}

void TMTer::EnviarParaSerial(const std::string& aIP, const Bytes& aDados, int aSerial) {
    GravaLogDados("EnviarParaSerial( " + aIP + ", \"", aDados, "\" )");
    if (TMTerConexao* c = ConexaoDaOperacao(aIP)) {
        // Only the low byte of the serial number is sent: 257 gives 1.
        fMTer->ComandoEnviarParaSerial(c->Comandos(), aDados, static_cast<std::uint8_t>(aSerial & 0xFF));
        c->LigarFilaDeComandos();
    }
}

void TMTer::EnviarTexto(const std::string& aIP, const Bytes& aTexto) {
    GravaLogDados("EnviarTexto( " + aIP + ", \"", aTexto, "\" )");
    if (TMTerConexao* c = ConexaoDaOperacao(aIP)) {
        fMTer->ComandoEnviarTexto(c->Comandos(), aTexto);
        c->LigarFilaDeComandos();
    }
}

void TMTer::LimparDisplay(const std::string& aIP) {
    GravaLog(Linha("LimparDisplay", aIP), false);
    if (TMTerConexao* c = ConexaoDaOperacao(aIP)) {
        fMTer->ComandoLimparDisplay(c->Comandos());
        c->LigarFilaDeComandos();
    }
}

void TMTer::LimparLinha(const std::string& aIP, int aLinha) {
    GravaLog(Linha("LimparLinha", aIP, {std::to_string(aLinha)}), false);
    if (TMTerConexao* c = ConexaoDaOperacao(aIP)) {
        fMTer->ComandoLimparLinha(c->Comandos(), aLinha);
        c->LigarFilaDeComandos();
    }
}

void TMTer::PosicionarCursor(const std::string& aIP, int aLinha, int aColuna) {
    GravaLog(Linha("PosicionarCursor", aIP, {std::to_string(aLinha), std::to_string(aColuna)}), false);
    if (TMTerConexao* c = ConexaoDaOperacao(aIP)) {
        fMTer->ComandoPosicionarCursor(c->Comandos(), aLinha, aColuna);
        c->LigarFilaDeComandos();
    }
}

void TMTer::SolicitarPeso(const std::string& aIP, int aSerial) {
    GravaLog(Linha("SolicitarPeso", aIP, {std::to_string(aSerial)}), false);
    // The scale and serial number are checked before the connection is looked up; the request goes
    // through the connection, not the model.
    if (fBAL == nullptr) throw MTerErro("Componente MTer, não foi associado a um Componente BAL");
    if (aSerial <= 0) throw MTerErro("Porta Serial [" + std::to_string(aSerial) + "] inválida.");
    if (TMTerConexao* c = ConexaoDaOperacao(aIP)) c->SolicitarPeso(aSerial);
}

void TMTer::VerificarOnline(const std::string& aIP) {
    GravaLog(Linha("VerificarOnline", aIP), false);
    const std::string ip = TrimControlAndSpace(aIP);
    // A blank IP does nothing; an unknown IP is answered at once as offline, with empty text,
    // through DoRecebeOnLine.
    if (ip.empty()) return;
    if (TMTerConexao* c = fConexoes->GetConexao(ip)) {
        // The last command is cleared before the check starts.
        c->UltimoComando().Clear();
        c->VerificarOnLine();
    } else {
        DoRecebeOnLine(aIP, false, {});
    }
}

void TMTer::EnviarComando(const std::string& aIP, const Bytes& ACmd) {
    GravaLogDados("EnviarComando( " + aIP + ", \"", ACmd, "\" )");
    // Unlike the other operations, this one requires the server to be active; empty bytes are
    // ignored after that check.
    if (!Ativo()) throw MTerErro("Componente MTer não está ATIVO");
    if (ACmd.empty()) return;
    if (TMTerConexao* c = ConexaoDaOperacao(aIP)) {
        c->Comandos().New(ACmd, 0);
        c->LigarFilaDeComandos();
    }
}

void TMTer::Desconectar(const std::string& aIP) {
    const std::string ip = TrimControlAndSpace(aIP);
    if (ip.empty()) return;
    if (TTCPSocket* s = BuscarSocketPorIP(ip)) s->Close();
}

// ---- called by the connections

void TMTer::DoEnviarComando(const std::string& IP, const Bytes& bytes) {
    // Recorded even when the IP is blank and nothing is sent.
    fCmdEnviado = bytes;
    // Throws for an IP that has no socket.
    TTCPSocket* s = EncontrarSocket(IP);
    if (s == nullptr) return;
    GravaLogDados("Terminal: " + IP + " - TX -> " + std::to_string(bytes.size()) + " bytes -> ", bytes);
    s->Send(bytes);
}

void TMTer::DoRecebeDados(const std::string& IP, const Bytes& reply) {
    if (reply.empty() || fConexoes->GetConexao(IP) == nullptr) return;
    GravaLogDados("Terminal: " + IP + " - RecebeResposta: " + std::to_string(reply.size()) + " bytes -> ",
                  reply);
    // The handler starts from the component's echo mode and may change it for this key only.
    TMTerEchoMode modo = fEchoMode;
    // Cleared before the handler and read-and-cleared after it, so only a hold made during this
    // key counts; a held key's echo is left to Ecoar.
    fEcoRetido = false;
    if (fOnRecebeDados) {
        GravaLog("  OnRecebeDados", false);
        fOnRecebeDados(IP, reply, modo);
        GravaLog("    EchoMode: " + std::string(TMTerEchoModeNome(modo)), false);
    }
    if (std::exchange(fEcoRetido, false)) return;
    // The handler may have dropped the terminal (or switched the server off).
    TMTerConexao* c = fConexoes->GetConexao(IP);
    if (c == nullptr || c->Desativado()) return;
    // The echo is queued here, but the queue is not started.
    EnfileirarEco(*c, reply, modo);
}

void TMTer::EnfileirarEco(TMTerConexao& c, const Bytes& reply, TMTerEchoMode modo) {
    const Bytes limpo = TMTerClass::LimparConteudoParaEnviarEcho(reply);
    // mdeNone queues nothing; mdePassword sends one fPassWordChar per cleaned byte, so "123" shows
    // three copies.
    if (modo == TMTerEchoMode::mdeNormal)
        fMTer->ComandoEco(c.Comandos(), limpo);
    else if (modo == TMTerEchoMode::mdePassword)
        fMTer->ComandoEco(c.Comandos(), Bytes(limpo.size(), fPassWordChar));
}

// Echo of a key that DoRecebeDados held back; unlike DoRecebeDados, it starts the queue itself.
void TMTer::Ecoar(const std::string& IP, const Bytes& reply, TMTerEchoMode modo) {
    TMTerConexao* c = fConexoes->GetConexao(IP);
    if (c == nullptr || c->Desativado()) return;
    EnfileirarEco(*c, reply, modo);
    c->LigarFilaDeComandos();
}

void TMTer::DoRecebePeso(const std::string& IP, double weight) {
    GravaLog("Terminal: " + IP + " - RecebePeso: " + FormatarPeso(weight) +
                 (fBAL != nullptr ? ", Balança: " + fBAL->ModeloStr() : std::string()),
             false);
    if (fOnRecebePeso) fOnRecebePeso(IP, weight);
}

void TMTer::DoRecebeOnLine(const std::string& IP, bool connected, const Bytes& text) {
    GravaLogDados("Terminal: " + IP + " - RecebeOnLine: " + (connected ? "SIM" : "NÃO") + " - ", text);
    if (fOnRecebeOnLine) fOnRecebeOnLine(IP, connected, text);
}

// ---- log

void TMTer::GravaLog(const std::string& aString, bool Traduz) {
    // With Traduz the text is converted to Windows-1252 and log form now; otherwise GravaLinha
    // converts it when writing.
    Registrar(Traduz ? BytesToLogForm(TextoParaAnsi(aString)) : aString);
}

void TMTer::GravaLogDados(const std::string& antes, const Bytes& dados, const std::string& depois) {
    // Only the text around the data is converted; the data bytes keep their values.
    Registrar(BytesToLogForm(TextoAnsi(antes) + dados + TextoAnsi(depois)));
}

void TMTer::Registrar(const std::string& linha) {
    // The line limit applies only while a terminal is set for the log; lines not tied to a
    // terminal are never dropped.
    if (!fTerminalDoLog.empty()) {
        const auto d = fLimiteLinhas.Avaliar(fTerminalDoLog, TLimiteLinhas::Relogio::now());
        // Lines dropped earlier are reported before this one.
        if (d.omitidas > 0) RegistrarOmitidas(fTerminalDoLog, d.omitidas);
        if (!d.gravar) {
            // A dropped line arms the timer, so the count is still reported if the terminal logs
            // nothing more.
            if (!fTimerOmitidas.isActive()) fTimerOmitidas.start(1000);
            return;
        }
    }
    bool tratado = false;
    // The hook can mark the line handled, which keeps it out of the file; without a file name it
    // is not written either.
    if (fOnGravarLog) fOnGravarLog(linha, tratado);
    if (tratado || fArqLog.empty()) return;
    GravaLinha(linha);
}

void TMTer::RegistrarOmitidas(const std::string& ip, std::size_t n) {
    // The terminal is cleared while the notice is written, so the notice itself is never limited;
    // it is restored afterwards.
    const std::string terminal = std::exchange(fTerminalDoLog, std::string());
    Registrar("Terminal: " + ip + " - " + std::to_string(n) + " linhas do log omitidas: mais de " +
              std::to_string(TLimiteLinhas::kLinhasPorSegundo) + " linhas em 1 s");
    fTerminalDoLog = terminal;
}

void TMTer::OnOmitidas() {
    for (const auto& [ip, n] : fLimiteLinhas.Omitidas(TLimiteLinhas::Relogio::now()))
        RegistrarOmitidas(ip, n);
    // The timer is restarted while the limiter still tracks any terminal.
    if (!fLimiteLinhas.Vazio()) fTimerOmitidas.start(1000);
}

void TMTer::GravaLinha(const std::string& linhaUtf8) {
    // Built in place: a line costs one allocation, and every key writes several.
    std::string texto;
    texto.reserve(linhaUtf8.size() + 32);
    texto.append(" -- ");
    AcrescentarCarimbo(texto);
    texto.append(" -- ");
    AcrescentarAnsi(texto, linhaUtf8);
    texto.append("\r\n");
    // A name starting with '/' is used as it is.
    if (!fArqLog.empty() && fArqLog.front() == '/') {
        fArquivoLog->Gravar(fArqLog, std::move(texto));
        return;
    }
    // A relative name is taken from the current folder now, not when the line is written.
    std::error_code ec;
    const auto caminho = std::filesystem::absolute(fArqLog, ec);
    // If the name cannot be made absolute, it is used as given.
    fArquivoLog->Gravar(ec ? fArqLog : caminho.string(), std::move(texto));
}

void TMTer::DescarregarLog() {
    fArquivoLog->Descarregar();
}

}  // namespace sc
