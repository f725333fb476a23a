#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/Bytes.h"

namespace sc {

// What the sales flow asks of the terminal server. Each display operation only queues commands for
// the terminal and throws when no connection has that IP.
class TerminaisDoFluxo {
public:
    virtual ~TerminaisDoFluxo() = default;
    virtual void LimparDisplay(const std::string& ip) = 0;
    virtual void EnviarTexto(const std::string& ip, const Bytes& texto) = 0;
    virtual void PosicionarCursor(const std::string& ip, int linha, int coluna) = 0;
    virtual void BackSpace(const std::string& ip) = 0;
    // The remote IP of every active connection, in the server's order.
    virtual std::vector<std::string> Conectados() = 0;
    // The echo character of the password echo mode.
    virtual char PasswordChar() const { return '*'; }
    // Commands queued for the terminal have not all gone out (and been answered) yet.
    virtual bool Enviando(const std::string& ip) = 0;
};

// How the terminal server echoes a key (the order of the server's echo modes).
enum class EcoFluxo { Normal = 0, Nenhum = 1, Senha = 2 };

// A memTerminais row: one terminal, known by its IP.
struct TerminalFluxo {
    std::string IP_TERMINAL;
    std::string COMANDA;   // the comanda code typed at step 1, until the item is confirmed
    std::string RESPOSTA;  // the answer being typed (single-byte text, at most 20 characters)
    int STATUS = 0;        // 0 loaded, 1 comanda, 2 item, 3 quantity, 4 operator, -1 prompt failed
};

// A memComandas line: the item a terminal has in progress for a comanda code. Each terminal has its
// own line, so two terminals on one comanda never share a product, a quantity or a seller.
struct ComandaFluxo {
    std::string IP_TERMINAL;
    std::string COMANDA;
    double QUANTIDADE = 0;
    std::string PRODUTO = "0";   // PRD_CODIGO typed at step 2
    std::string VENDEDOR = "0";  // login typed at step 4
};

// The sales flow: leads each micro-terminal through comanda, item, quantity (typed or weighed) and
// operator, and hands the confirmed item to the order routines (DM.AbreComanda, DM.InseriItem).
// Main thread only. A pause after a message holds only its own terminal: it goes on from a timer,
// and that terminal's keys that arrive meanwhile are handled after it, in order, with their echo.
class FluxoVendas : public QObject {
public:
    static constexpr std::chrono::milliseconds kPausa{2000};
    static constexpr std::size_t kTamanhoCampo = 20;
    // How often, and how many times at most, a pause looks whether its message has gone out.
    static constexpr std::chrono::milliseconds kEsperaEnvio{5};
    static constexpr int kEsperasEnvio = 1000;

    explicit FluxoVendas(TerminaisDoFluxo& terminais, QObject* parent = nullptr);
    ~FluxoVendas() override;

    // The output memo's lines.
    void SetSaida(std::function<void(const std::string&)> saida) { saida_ = std::move(saida); }
    // Sends the weight request to one terminal's scale; returns why it could not, or empty.
    void SetSolicitarPeso(std::function<std::string(const std::string& ip)> solicitar) {
        solicitarPeso_ = std::move(solicitar);
    }
    // Told after the tables changed (the grids follow them).
    void SetAoMudar(std::function<void()> aoMudar) { aoMudar_ = std::move(aoMudar); }
    // The length of every pause (tests shorten it).
    void SetPausa(std::chrono::milliseconds pausa) { pausa_ = pausa; }

    // Rebuilds the terminal table from the server's active connections; comanda lines in progress
    // and pauses under way are dropped.
    void CarregarTerminais();
    // Every loaded terminal to step 1; false (nothing done) when none is loaded.
    bool IniciarFluxoVendas();

    // The terminal server's events.
    void Conecta(const std::string& ip);
    void Desconecta(const std::string& ip, int erro, const std::string& erroDesc);
    void RecebeDados(const std::string& ip, const Bytes& recebido, EcoFluxo& eco);
    void RecebePeso(const std::string& ip, double peso);
    void RecebeOnLine(const std::string& ip, bool conectado, const Bytes& resposta);

    const std::vector<TerminalFluxo>& memTerminais() const { return memTerminais_; }
    const std::vector<ComandaFluxo>& memComandas() const { return memComandas_; }
    bool Pausado(const std::string& ip) const;

    // The display texts (UTF-8 here; sent as single-byte text).
    static constexpr const char* kBemVindo = "Seja bem vindo";
    static constexpr const char* kComanda = "Comanda: ";
    static constexpr const char* kItem = "Item: ";
    static constexpr const char* kQuantidade = "Quantidade: ";
    static constexpr const char* kConfirma = "Confirma Inclusão?";
    static constexpr const char* kOperador = "Operador: ";
    static constexpr const char* kCancelada = "Operação cancelada!";
    static constexpr const char* kProdutoInvalido = "Produto Inválido!";
    static constexpr const char* kVendedorInvalido = "Vendedor Inválido!";
    static constexpr const char* kQuantidadeInvalida = "Quantidade Inválida!";
    static constexpr const char* kItemNaoGravado = "Item não gravado!";

private:
    struct Pendente {
        Bytes dados;
        EcoFluxo eco;
    };
    // What belongs to one terminal besides its row: its pause, its deferred keys, its weight.
    struct Andamento {
        bool pausado = false;
        std::uint64_t pausa = 0;  // the pause in effect; a timer of an older one does nothing
        std::deque<Pendente> pendentes;
        bool pesoRecebido = false;  // a weight arrived since the last request
        std::string descricao;      // PRD_DESCRICAO of the item at step 3 (single-byte)
    };

    TerminalFluxo* Terminal(const std::string& ip);
    ComandaFluxo* Linha(const std::string& ip, const std::string& comanda);
    void ApagarLinha(const std::string& ip, const std::string& comanda);
    void IncluirComanda(const std::string& ip, const std::string& comanda);

    void Tratar(const std::string& ip, const Bytes& dados);
    void AvaliarRespostaTerminal(const std::string& ip, const Bytes& dados);
    void Enter(const std::string& ip);
    void PassoComanda(TerminalFluxo& t);
    void PassoItem(TerminalFluxo& t);
    void PassoQuantidade(const std::string& ip);
    void PassoConfirmacao(TerminalFluxo& t);

    // Hand-over of the confirmed item: null when it was written, else the message to show.
    const char* AdicionaVendedor(const std::string& comanda, const std::string& vendedor,
                                 const std::string& ip);

    bool AlterarEstadoTerminal(const std::string& ip, const Bytes& texto, int estado);
    void SetStatus(const std::string& ip, int estado, const Bytes& texto = {});
    // Clears the display and shows the message; the terminal then pauses and `depois` continues it.
    void Mensagem(const std::string& ip, const char* mensagem, std::function<void()> depois);
    void Pausar(const std::string& ip, std::function<void()> depois);
    void IniciarPausa(const std::string& ip, std::uint64_t pausa, std::function<void()> depois, int esperas);
    void FimDaPausa(const std::string& ip, std::uint64_t pausa, const std::function<void()>& depois);
    void Ecoar(const std::string& ip, const Bytes& dados, EcoFluxo eco);

    void Saida(const std::string& linha);
    void Mudou();

    TerminaisDoFluxo& terminais_;
    std::function<void(const std::string&)> saida_;
    std::function<std::string(const std::string&)> solicitarPeso_;
    std::function<void()> aoMudar_;
    std::chrono::milliseconds pausa_ = kPausa;

    std::vector<TerminalFluxo> memTerminais_;
    std::vector<ComandaFluxo> memComandas_;
    std::map<std::string, Andamento> andamento_;
    std::uint64_t proximaPausa_ = 1;
};

// A typed quantity: digits with at most one decimal mark ("," or "."), greater than zero.
std::optional<double> LerQuantidade(std::string_view texto);

// "##0.000" with a decimal comma: 2.345 -> "2,345".
std::string PesoNaSaida(double peso);

}  // namespace sc
