#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QTcpSocket;
class QCoreApplication;

namespace sc::testing {

// The suite's application object: a QApplication under the offscreen platform, created on first use
// (an existing one is kept), so terminal tests and window tests can share one executable.
QCoreApplication& GarantirAplicacao();

// A micro-terminal for tests: connects to the terminal server over real TCP, keeps a 4x20 display
// model, acknowledges commands and answers on-line queries as the terminal would, sends keys, and can
// play a scale hung on its serial port 1. It lives on the thread that creates it and is driven by that
// thread's event loop: call the wait helpers (or run the loop) for anything to happen.
class TerminalSimulator : public QObject {
public:
    enum class Modelo { PMTG, VT100 };
    using Clock = std::chrono::steady_clock;

    // One unit received from the server: a whole PMTG frame, or for VT100 one command the display
    // model recognised (an escape sequence, a control byte, or a run of text).
    struct Recebido {
        Clock::time_point em;
        std::uint16_t codigo = 0;  // PMTG code; 0 for VT100
        std::string dados;         // PMTG data, or the VT100 bytes
    };

    // How the scale behind serial port 1 answers a request written to it.
    struct Balanca {
        bool responde = true;
        std::string resposta;  // the bytes the scale sends back
        int pacotes = 1;       // the reply reaches the server in this many TCP writes
        int intervaloMs = 20;  // between those writes
        int atrasoMs = 0;      // before the first write
    };

    static constexpr int kLinhas = 4;
    static constexpr int kColunas = 20;

    explicit TerminalSimulator(Modelo modelo, QObject* parent = nullptr);
    ~TerminalSimulator() override;

    Modelo ModeloTerminal() const { return fModelo; }

    // The local address to connect from ("127.0.0.7"): every 127.x.y.z is loopback, so simulated
    // terminals get IPs of their own. Empty: the system's choice.
    void SetIPLocal(const std::string& ip) { fIPLocal = ip; }
    const std::string& IPLocal() const { return fIPLocal; }

    // Connects and waits for the connection (running this thread's event loop); false when it failed
    // or the server closed it at once.
    bool Conectar(const std::string& host, std::uint16_t port, int timeoutMs = 5000);
    // Closes gracefully; Abortar resets the connection at once.
    void Desconectar();
    void Abortar();
    bool Conectado() const;

    // ---- behaviour
    // PMTG: acknowledge each command frame (default on).
    void SetConfirmarComandos(bool on) { fConfirmar = on; }
    // PMTG: answer the on-line query (default on).
    void SetResponderOnLine(bool on) { fResponderOnLine = on; }
    // Stops taking bytes off the connection (a terminal that hangs); false reads again.
    void SetPausarLeitura(bool on);
    void SetBalanca(const Balanca& b) {
        fBalanca = b;
        fTemBalanca = true;
    }
    void RemoverBalanca() { fTemBalanca = false; }
    // Called for every unit received (on this simulator's thread).
    void SetOnRecebido(std::function<void(const Recebido&)> h) { fOnRecebido = std::move(h); }

    // ---- input
    // Keys: PMTG sends them as one key frame (code 29); VT100 as the raw bytes.
    void EnviarTeclas(const std::string& teclas);
    // Raw bytes on the wire.
    void EnviarBruto(const std::string& bytes);

    // ---- what the terminal shows and received
    // Line 1..4 of the display, 20 characters each.
    std::string Linha(int linha) const;
    std::vector<std::string> Display() const;
    // The whole display as one text, lines joined by '|'.
    std::string DisplayTexto() const;
    int CursorLinha() const { return fLinha + 1; }
    int CursorColuna() const { return fColuna + 1; }
    // Beeps started so far (PMTG beep-on frames, VT100 beep sequences).
    int Beeps() const { return fBeeps; }
    bool BeepLigado() const { return fBeepLigado; }
    const std::vector<Recebido>& Recebidos() const { return fRecebidos; }
    // Every byte received, in order.
    const std::string& Bruto() const { return fBruto; }
    // Requests written to serial port 1 (and 2) as the scale saw them.
    const std::vector<std::string>& PedidosBalanca() const { return fPedidosBalanca; }
    void LimparRecebidos();

    // A UTF-8 multibyte sequence in s (a text the display would show as wrong letters). Every text
    // a simulated display receives is checked, and a test that lets one through fails.
    static bool TemSequenciaUtf8(std::string_view s);

    // ---- wait helpers (run this thread's event loop until true or the time-out; return the result)
    static bool Esperar(const std::function<bool()>& condicao, int timeoutMs = 5000);
    bool EsperarRecebidos(std::size_t n, int timeoutMs = 5000);
    bool EsperarCodigo(std::uint16_t codigo, int timeoutMs = 5000);
    // The text shown at any moment since the call, even if the display changed again before the wait
    // could look (a busy machine must not make a short message go unseen).
    bool EsperarTexto(const std::string& trecho, int timeoutMs = 5000);
    bool EsperarDesconexao(int timeoutMs = 5000);
    // Keeps the loop running for ms (to see that nothing more arrives).
    static void Processar(int ms);

private:
    void Ler();
    void TratarPMTG(std::uint16_t codigo, const std::string& dados);
    void TratarVT100(const std::string& bytes);
    void Escrever(const std::string& texto);
    void Responder(std::uint16_t codigo, const std::string& dados = {});
    void TocarBalanca(const std::string& pedido);
    void LimparDisplay();
    void Registrar(std::uint16_t codigo, std::string dados);

    Modelo fModelo;
    QTcpSocket* fSocket;
    std::string fIPLocal;
    bool fConfirmar = true;
    bool fPausado = false;
    bool fResponderOnLine = true;
    bool fTemBalanca = false;
    Balanca fBalanca;
    std::function<void(const Recebido&)> fOnRecebido;
    std::function<void()> fObservador;  // a wait that looks at every state of the display
    std::string fEntrada;  // bytes not yet parsed
    std::string fBruto;
    std::vector<Recebido> fRecebidos;
    std::vector<std::string> fPedidosBalanca;
    std::vector<std::string> fDisplay;
    int fLinha = 0;
    int fColuna = 0;
    int fBeeps = 0;
    bool fBeepLigado = false;
    int fPortaVT100 = 1;       // VT100: where print blocks go: serial 1 or 2, 0 the parallel port
    bool fBlocoVT100 = false;  // VT100: inside a print block (ESC [ 5 i ... ESC [ 4 i)
};

}  // namespace sc::testing
