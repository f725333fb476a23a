/*
 * Simulates a micro-terminal over a QTcpSocket, whose readyRead signal drives all input through
 * Ler. Ler appends the new bytes to fEntrada and fBruto, then parses either PMTG frames (a 4-byte
 * header: code and data length, each little-endian, then the data) or a VT100 byte stream into the
 * 4x20 display model. Each parsed unit is logged through Registrar, which also wakes a pending
 * EsperarTexto and the test's callback. PMTG commands are acknowledged only after the display has
 * changed, and writes to serial port 1 can schedule a scale reply on timers. Nothing moves unless
 * the event loop runs, which Esperar does in a nested QEventLoop that every wait helper builds on.
 */
#include "support/TerminalSimulator.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

namespace sc::testing {

namespace {

// The byte that starts every VT100 escape sequence.
constexpr char kESC = 27;

// Builds a PMTG frame from the code's low then high byte, the data length's low then high byte,
// then the data; for example, code 29 with "12" gives 29,0,2,0,'1','2'.
std::string QuadroPMTG(std::uint16_t codigo, const std::string& dados) {
    std::string out;
    out.push_back(static_cast<char>(codigo & 0xFF));
    out.push_back(static_cast<char>(codigo >> 8));
    out.push_back(static_cast<char>(dados.size() & 0xFF));
    out.push_back(static_cast<char>((dados.size() >> 8) & 0xFF));
    return out + dados;
}

// Reads byte i as 0..255, or 0 past the end, so the parsers can read short data without bounds
// checks.
int Byte(const std::string& s, std::size_t i) {
    return i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
}

}  // namespace

// setenv with overwrite 0 keeps a platform already chosen in the environment; argc and argv are
// static because QApplication keeps referring to them while it lives, and the application object
// is never deleted.
QCoreApplication& GarantirAplicacao() {
    if (QCoreApplication::instance() == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    return *QCoreApplication::instance();
}

TerminalSimulator::TerminalSimulator(Modelo modelo, QObject* parent)
    : QObject(parent), fModelo(modelo), fSocket(new QTcpSocket(this)) {
    LimparDisplay();
    // Every byte from the server enters through this connection.
    QObject::connect(fSocket, &QTcpSocket::readyRead, this, [this] { Ler(); });
}

TerminalSimulator::~TerminalSimulator() {
    fSocket->abort();
}

bool TerminalSimulator::Conectar(const std::string& host, std::uint16_t port, int timeoutMs) {
    // Binding to port 0 fixes the local IP and takes any free port; a failed bind returns false
    // before any connection attempt.
    if (!fIPLocal.empty() && !fSocket->bind(QHostAddress(QString::fromStdString(fIPLocal)), 0)) return false;
    bool falhou = false;
    // Refused, unreachable and similar errors end the wait early instead of running out the
    // time-out.
    const auto fim = QObject::connect(fSocket, &QAbstractSocket::errorOccurred, this, [&] { falhou = true; });
    fSocket->connectToHost(QString::fromStdString(host), port);
    // Turns off Nagle's delay so each small frame leaves at once.
    fSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A server that refuses the connection closes it at once: that ends the wait too.
    Esperar([&] { return falhou || fSocket->state() == QAbstractSocket::ConnectedState; }, timeoutMs);
    // Required before returning, because the lambda holds a reference to the local falhou.
    QObject::disconnect(fim);
    return !falhou && fSocket->state() == QAbstractSocket::ConnectedState;
}

void TerminalSimulator::Desconectar() {
    fSocket->disconnectFromHost();
}

void TerminalSimulator::Abortar() {
    fSocket->abort();
}

bool TerminalSimulator::Conectado() const {
    return fSocket->state() == QAbstractSocket::ConnectedState;
}

void TerminalSimulator::EnviarTeclas(const std::string& teclas) {
    EnviarBruto(fModelo == Modelo::PMTG ? QuadroPMTG(29, teclas) : teclas);
}

void TerminalSimulator::EnviarBruto(const std::string& bytes) {
    if (bytes.empty()) return;
    fSocket->write(bytes.data(), static_cast<qint64>(bytes.size()));
    // Hands the bytes to the operating system now instead of at the next turn of the event loop.
    fSocket->flush();
}

void TerminalSimulator::Responder(std::uint16_t codigo, const std::string& dados) {
    EnviarBruto(QuadroPMTG(codigo, dados));
}

// ---- display model

void TerminalSimulator::LimparDisplay() {
    fDisplay.assign(kLinhas, std::string(kColunas, ' '));
    fLinha = 0;
    fColuna = 0;
}

// Looks for a lead byte in C2..DF, E0..EF or F0..F4 followed by enough 10xxxxxx continuation
// bytes; "\xC3\xA9" is true, while a Windows-1252 "caf\xE9" is false because nothing follows 0xE9.
bool TerminalSimulator::TemSequenciaUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b >= 0xC2 && b <= 0xDF   ? 2
                              : b >= 0xE0 && b <= 0xEF ? 3
                              : b >= 0xF0 && b <= 0xF4 ? 4
                                                       : 0;
        // A sequence cut off by the end of s does not count.
        if (n == 0 || i + n > s.size()) continue;
        bool continuacao = true;
        for (std::size_t k = 1; k < n; ++k)
            continuacao = continuacao && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (continuacao) return true;
    }
    return false;
}

void TerminalSimulator::Escrever(const std::string& texto) {
    // A terminal's display is single-byte (Windows-1252): UTF-8 shows as two or three wrong letters.
    if (TemSequenciaUtf8(texto)) ADD_FAILURE() << "UTF-8 on a terminal's display: " << texto;
    for (const char c : texto) {
        // The cursor can rest at column 20, one past the last cell, and then each further
        // character is dropped until the cursor moves.
        if (fColuna >= kColunas) break;  // the display does not wrap
        fDisplay[static_cast<std::size_t>(fLinha)][static_cast<std::size_t>(fColuna)] = c;
        ++fColuna;
    }
}

std::string TerminalSimulator::Linha(int linha) const {
    if (linha < 1 || linha > kLinhas) return {};
    return fDisplay[static_cast<std::size_t>(linha - 1)];
}

std::vector<std::string> TerminalSimulator::Display() const {
    return fDisplay;
}

std::string TerminalSimulator::DisplayTexto() const {
    std::string out;
    for (int i = 0; i < kLinhas; ++i) {
        // A text only matches across two lines if it includes the '|'.
        if (i > 0) out += '|';
        out += fDisplay[static_cast<std::size_t>(i)];
    }
    return out;
}

void TerminalSimulator::LimparRecebidos() {
    // fEntrada is kept, so a partly received frame still completes.
    fRecebidos.clear();
    fBruto.clear();
    fPedidosBalanca.clear();
}

void TerminalSimulator::Registrar(std::uint16_t codigo, std::string dados) {
    fRecebidos.push_back({Clock::now(), codigo, std::move(dados)});
    // The display has already changed when the observer runs, so EsperarTexto sees every
    // intermediate state.
    if (fObservador) fObservador();
    if (fOnRecebido) fOnRecebido(fRecebidos.back());
}

// ---- input from the server

void TerminalSimulator::SetPausarLeitura(bool on) {
    fPausado = on;
    // A 1-byte read buffer stops QTcpSocket from draining the kernel, so TCP flow control holds
    // the server back; 0 means unlimited. Bytes buffered during the pause never fire readyRead
    // again, which is why a Ler is queued on resume.
    fSocket->setReadBufferSize(on ? 1 : 0);
    if (!on)
        QMetaObject::invokeMethod(
            this, [this] { Ler(); }, Qt::QueuedConnection);
}

void TerminalSimulator::Ler() {
    if (fPausado) return;
    const QByteArray dados = fSocket->readAll();
    const std::string novos(dados.constData(), static_cast<std::size_t>(dados.size()));
    fBruto += novos;
    fEntrada += novos;
    if (fModelo == Modelo::PMTG) {
        // Parses every complete frame held and leaves a partial one for the next read; a header
        // 51,0,3,0 needs 7 bytes before anything happens.
        while (fEntrada.size() >= 4) {
            const auto codigo = static_cast<std::uint16_t>(Byte(fEntrada, 0) | (Byte(fEntrada, 1) << 8));
            const std::size_t n = static_cast<std::size_t>(Byte(fEntrada, 2) | (Byte(fEntrada, 3) << 8));
            if (fEntrada.size() < 4 + n) break;
            const std::string corpo = fEntrada.substr(4, n);
            fEntrada.erase(0, 4 + n);
            TratarPMTG(codigo, corpo);
        }
    } else {
        // VT100 parsing works on fEntrada itself, so the argument is not used.
        TratarVT100(std::string());
    }
}

void TerminalSimulator::TratarPMTG(std::uint16_t codigo, const std::string& dados) {
    // The display and devices change first, then the terminal acknowledges (code + 1, no data).
    bool confirmar = fConfirmar;
    switch (codigo) {
        case 1:  // on-line query: its answer is the on-line frame
            confirmar = false;
            break;
        case 33:
            // Moves one cell left, never before column 1, and blanks that cell.
            if (fColuna > 0) --fColuna;
            fDisplay[static_cast<std::size_t>(fLinha)][static_cast<std::size_t>(fColuna)] = ' ';
            break;
        case 39:
            LimparDisplay();
            break;
        case 41:
            // Sets the cursor to 1-based line and column, clamped; data {2,5} gives fLinha 1 and
            // fColuna 4, and missing bytes clamp to the first cell.
            fLinha = std::clamp(Byte(dados, 0) - 1, 0, kLinhas - 1);
            fColuna = std::clamp(Byte(dados, 1) - 1, 0, kColunas - 1);
            break;
        case 43:
            // Moves relative to the cursor by signed bytes: 0xFF is -1, clamped at the display's
            // edges.
            fLinha = std::clamp(fLinha + static_cast<signed char>(Byte(dados, 0)), 0, kLinhas - 1);
            fColuna = std::clamp(fColuna + static_cast<signed char>(Byte(dados, 1)), 0, kColunas - 1);
            break;
        case 51:
            // Shows text only up to the first NUL.
            Escrever(dados.substr(0, dados.find('\0')));
            break;
        case 55:
            // Blanks one 1-based line and leaves the cursor where it was.
            fDisplay[static_cast<std::size_t>(std::clamp(Byte(dados, 0) - 1, 0, kLinhas - 1))] =
                std::string(kColunas, ' ');
            break;
        case 93:
            // Only a non-zero first byte counts as a beep; zero just turns it off.
            if (Byte(dados, 0) != 0) {
                ++fBeeps;
                fBeepLigado = true;
            } else {
                fBeepLigado = false;
            }
            break;
        default:
            break;
    }
    Registrar(codigo, dados);
    if (confirmar) Responder(static_cast<std::uint16_t>(codigo + 1));
    // Sent even when acknowledgements are off.
    if (codigo == 1 && fResponderOnLine) Responder(2);
    if (codigo == 63 && dados.size() >= 2) {
        // port index, a 256-byte block, the count of bytes used (0 for a full block)
        const int porta = Byte(dados, 0) + 1;
        // For data {0,'W','\r',...,2}, the port is 1, k is 2 and the request is "W\r". Every port
        // is recorded, but only port 1 makes the scale answer.
        const int k = Byte(dados, dados.size() - 1);
        const std::string bloco = dados.substr(1, dados.size() - 2);
        const std::string pedido = bloco.substr(0, k == 0 ? bloco.size() : static_cast<std::size_t>(k));
        fPedidosBalanca.push_back(pedido);
        if (porta == 1) TocarBalanca(pedido);
    }
}

void TerminalSimulator::TratarVT100(const std::string&) {
    std::size_t i = 0;
    std::string texto;
    // Flushes a run of plain text as one display write and one logged unit.
    const auto fecharTexto = [&] {
        if (texto.empty()) return;
        Escrever(texto);
        Registrar(0, texto);
        texto.clear();
    };
    while (i < fEntrada.size()) {
        const char c = fEntrada[i];
        if (fBlocoVT100) {
            // Inside a print block: everything up to ESC [ 4 i goes to the serial port.
            const auto fim = fEntrada.find(std::string{kESC, '[', '4', 'i'}, i);
            // Without the terminator yet, parsing stops and the block waits in fEntrada for the
            // next read.
            if (fim == std::string::npos) break;
            const std::string pedido = fEntrada.substr(i, fim - i);
            Registrar(0, pedido);
            fPedidosBalanca.push_back(pedido);
            if (fPortaVT100 == 1) TocarBalanca(pedido);
            fBlocoVT100 = false;
            i = fim + 4;
            continue;
        }
        if (c == kESC) {
            fecharTexto();
            // A lone ESC at the end waits for its next byte.
            if (i + 1 >= fEntrada.size()) break;
            if (fEntrada[i + 1] != '[') {
                // A non-CSI escape skips two bytes and is not logged.
                i += 2;
                continue;
            }
            std::size_t j = i + 2;
            while (j < fEntrada.size() && (std::isdigit(static_cast<unsigned char>(fEntrada[j])) ||
                                           fEntrada[j] == ';' || fEntrada[j] == '?'))
                ++j;
            // An unfinished sequence waits for more bytes.
            if (j >= fEntrada.size()) break;
            const char fim = fEntrada[j];
            // After 'T', one more byte is needed to tell the beep sequence ESC [ T B from others.
            if (fim == 'T' && j + 1 >= fEntrada.size()) break;
            const std::string params = fEntrada.substr(i + 2, j - i - 2);
            std::size_t proximo = j + 1;
            switch (fim) {
                // "3;5" gives fLinha 2 and fColuna 4; with no ';' the column becomes the first
                // one, and empty parameters mean the top-left cell.
                case 'H':
                    if (params.empty()) {
                        fLinha = fColuna = 0;
                    } else {
                        const auto p = params.find(';');
                        fLinha = std::clamp(std::atoi(params.substr(0, p).c_str()) - 1, 0, kLinhas - 1);
                        fColuna =
                            p == std::string::npos
                                ? 0
                                : std::clamp(std::atoi(params.substr(p + 1).c_str()) - 1, 0, kColunas - 1);
                    }
                    break;
                case 'J':
                    // Clears from the cursor to the end of the display; 'K' clears to the end of
                    // the line. Neither moves the cursor.
                    for (int l = fLinha; l < kLinhas; ++l)
                        for (int k = (l == fLinha ? fColuna : 0); k < kColunas; ++k)
                            fDisplay[static_cast<std::size_t>(l)][static_cast<std::size_t>(k)] = ' ';
                    break;
                case 'K':
                    for (int k = fColuna; k < kColunas; ++k)
                        fDisplay[static_cast<std::size_t>(fLinha)][static_cast<std::size_t>(k)] = ' ';
                    break;
                // 'C' and 'A' move exactly one cell and ignore any parameter.
                case 'C':
                    fColuna = std::min(fColuna + 1, kColunas - 1);
                    break;
                case 'A':
                    fLinha = std::max(fLinha - 1, 0);
                    break;
                case 'T':
                    // Only 'B' is consumed; any other byte after 'T' is parsed later as text.
                    if (fEntrada[j + 1] == 'B') {
                        ++fBeeps;
                        proximo = j + 2;
                    }
                    break;
                case 'h':
                    // ?24 with 'h', 'r' or 'l' routes print blocks to serial 1, serial 2 or port
                    // 0.
                    if (params == "?24") fPortaVT100 = 1;
                    break;
                case 'r':
                    if (params == "?24") fPortaVT100 = 2;
                    break;
                case 'l':
                    if (params == "?24") fPortaVT100 = 0;
                    break;
                case 'i':
                    if (params == "5") fBlocoVT100 = true;
                    break;
                default:
                    break;
            }
            // Every CSI sequence is logged with its parameters, including ones the model ignores.
            Registrar(0, fEntrada.substr(i, proximo - i));
            i = proximo;
            continue;
        }
        // Control bytes end the text run, and the cursor stays clamped inside the display.
        if (c == '\b' || c == '\n' || c == '\r') {
            fecharTexto();
            if (c == '\b') fColuna = std::max(fColuna - 1, 0);
            if (c == '\n') fLinha = std::min(fLinha + 1, kLinhas - 1);
            if (c == '\r') fColuna = 0;
            Registrar(0, std::string(1, c));
            ++i;
            continue;
        }
        texto.push_back(c);
        ++i;
    }
    fecharTexto();
    // Drops only the parsed bytes; an incomplete tail stays for the next Ler.
    fEntrada.erase(0, i);
}

// ---- the scale on serial port 1

void TerminalSimulator::TocarBalanca(const std::string&) {
    // The request's content is ignored: the scale always sends the same configured reply.
    if (!fTemBalanca || !fBalanca.responde) return;
    const std::string resposta = fBalanca.resposta;
    // For PMTG, the reply travels in a code 61 frame as a NUL, the reply, then its length byte;
    // for VT100, it is sent raw.
    const std::string onda =
        fModelo == Modelo::PMTG
            ? QuadroPMTG(61, std::string(1, '\0') + resposta +
                                 std::string(1, static_cast<char>(resposta.size() & 0xFF)))
            : resposta;
    const int pacotes = std::max(1, std::min<int>(fBalanca.pacotes, static_cast<int>(onda.size())));
    // Rounds the chunk size up, so 10 bytes in 4 packets go as 3, 3, 3 and 1.
    const std::size_t tamanho =
        (onda.size() + static_cast<std::size_t>(pacotes) - 1) / static_cast<std::size_t>(pacotes);
    // The pointer lets each timer check that the simulator still exists when it fires.
    QPointer<TerminalSimulator> eu(this);
    for (int p = 0; p < pacotes; ++p) {
        const std::string pedaco = onda.substr(static_cast<std::size_t>(p) * tamanho, tamanho);
        // With a delay of 0, an interval of 20 and 3 packets, the chunks leave at 0, 20 and 40 ms.
        const int quando = fBalanca.atrasoMs + p * fBalanca.intervaloMs;
        QTimer::singleShot(quando, this, [eu, pedaco] {
            if (eu) eu->EnviarBruto(pedaco);
        });
    }
}

// ---- waiting

bool TerminalSimulator::Esperar(const std::function<bool()>& condicao, int timeoutMs) {
    // A condition that already holds returns at once, without running the loop.
    if (condicao()) return true;
    const auto limite = Clock::now() + std::chrono::milliseconds(timeoutMs);
    QEventLoop loop;
    // Polls the condition every millisecond while the nested loop delivers socket events and
    // timers.
    QTimer tique;
    QObject::connect(&tique, &QTimer::timeout, &loop, [&] {
        if (condicao() || Clock::now() >= limite) loop.quit();
    });
    tique.start(1);
    loop.exec();
    // Checks the condition again, so one that is met exactly at the time-out still counts.
    return condicao();
}

bool TerminalSimulator::EsperarRecebidos(std::size_t n, int timeoutMs) {
    // Counts every unit since the last LimparRecebidos, not only those after the call.
    return Esperar([&] { return fRecebidos.size() >= n; }, timeoutMs);
}

bool TerminalSimulator::EsperarCodigo(std::uint16_t codigo, int timeoutMs) {
    return Esperar(
        [&] {
            // Also matches units received before the call; VT100 units all have code 0.
            return std::any_of(fRecebidos.begin(), fRecebidos.end(),
                               [&](const Recebido& r) { return r.codigo == codigo; });
        },
        timeoutMs);
}

bool TerminalSimulator::EsperarTexto(const std::string& trecho, int timeoutMs) {
    bool visto = false;
    // visto stays true once the text has appeared.
    auto olhar = [&] { visto = visto || DisplayTexto().find(trecho) != std::string::npos; };
    olhar();
    // Hooked into Registrar, so text overwritten within one read is still seen. It must be cleared
    // before returning, because it captures local variables.
    fObservador = olhar;
    Esperar([&] { return visto; }, timeoutMs);
    fObservador = nullptr;
    return visto;
}

bool TerminalSimulator::EsperarDesconexao(int timeoutMs) {
    return Esperar([&] { return fSocket->state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

void TerminalSimulator::Processar(int ms) {
    const auto limite = Clock::now() + std::chrono::milliseconds(ms);
    // The extra second makes the wait end on the clock condition rather than the time-out.
    Esperar([&] { return Clock::now() >= limite; }, ms + 1000);
}

}  // namespace sc::testing
