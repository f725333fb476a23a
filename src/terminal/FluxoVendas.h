#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/Bytes.h"
#include "terminal/MTer.h"

namespace sc {

namespace orders {
class EscritorPedidos;
}

// What the sales flow asks of the terminal server. Each display operation only queues commands for
// the terminal and throws when no connection has that IP.
class TerminaisDoFluxo {
public:
    virtual ~TerminaisDoFluxo() = default;
    virtual void LimparDisplay(const std::string& ip) = 0;
    virtual void EnviarTexto(const std::string& ip, const Bytes& texto) = 0;
    virtual void PosicionarCursor(const std::string& ip, int linha, int coluna) = 0;
    // The remote IP of every active connection, in the server's order.
    virtual std::vector<std::string> Conectados() = 0;
    // The terminal has a connection now (a newer socket may have taken over an older one's).
    virtual bool Conectado(const std::string& ip) = 0;
    // Commands queued for the terminal have not all gone out (and been answered) yet.
    virtual bool Enviando(const std::string& ip) = 0;
    // Inside the key event: the server leaves this key's echo to the flow (see Ecoar).
    virtual void ReterEco(const std::string& ip) = 0;
    // The echo of a key the flow held back, exactly as the server would have echoed it.
    virtual void Ecoar(const std::string& ip, const Bytes& tecla, TMTerEchoMode modo) = 0;
};

// The step a terminal is at (memTerminais' STATUS), and the prompt it shows there.
enum class Passo : int {
    PromptFalhou = -1,  // the prompt could not be queued; the escape key brings the terminal back
    Carregado = 0,      // loaded, the flow not started: the greeting stays
    Comanda = 1,        // "Comanda: "
    Item = 2,           // "Item: "
    Quantidade = 3,     // the product's description, "Quantidade: "
    Operador = 4,       // "Confirma Inclusão?", "Operador: "
};

// A memTerminais row: one terminal, known by its IP.
struct TerminalFluxo {
    std::string IP_TERMINAL;
    std::string COMANDA;   // the comanda code typed at step 1, until the item is confirmed
    std::string RESPOSTA;  // the answer being typed (single-byte text, at most 20 characters)
    Passo STATUS = Passo::Carregado;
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
// operator, and hands the confirmed item to the order routines (open order, insert item).
// Its events run on the main thread, which never waits on the database: the item's lookup runs on a
// thread of lookups, the hand-over on the one order writer, and the answer comes back to the main
// thread. A terminal that waits (for the database, or in the pause after a message) holds its keys and
// handles them after the wait, in order, with their echo; every other terminal goes on meanwhile.
// Once started, the flow takes in every terminal that connects or connects again.
class FluxoVendas : public QObject {
public:
    static constexpr std::chrono::milliseconds kPausa{2000};
    static constexpr std::size_t kTamanhoCampo = 20;
    // How often, and how many times at most, a pause looks whether its message has gone out.
    static constexpr std::chrono::milliseconds kEsperaEnvio{5};
    static constexpr int kEsperasEnvio = 1000;
    // A database answer slower than this is worth telling the operator about.
    static constexpr std::chrono::milliseconds kAvisoEspera{1000};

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
    // and waits under way are dropped.
    void CarregarTerminais();
    // Every loaded terminal to step 1; from now on a terminal that connects joins the flow. False
    // when none is loaded (the flow is started all the same).
    bool IniciarFluxoVendas();
    bool Iniciado() const { return iniciado_; }

    // The terminal server's events.
    void Conecta(const std::string& ip);
    void Desconecta(const std::string& ip, int erro, const std::string& erroDesc);
    void RecebeDados(const std::string& ip, const Bytes& recebido, TMTerEchoMode& eco);
    void RecebePeso(const std::string& ip, double peso);
    void RecebeOnLine(const std::string& ip, bool conectado, const Bytes& resposta);

    const std::vector<TerminalFluxo>& memTerminais() const { return memTerminais_; }
    const std::vector<ComandaFluxo>& memComandas() const { return memComandas_; }
    // In the pause after a message.
    bool Pausado(const std::string& ip) const;
    // Waiting for the database's answer.
    bool AguardandoBanco(const std::string& ip) const;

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
    static constexpr const char* kAguarde = "Aguarde...";

private:
    struct Pendente {
        Bytes dados;
        TMTerEchoMode eco;
    };
    // What the terminal waits for on the database: a lookup (dropped with the item when the terminal
    // goes away) or a hand-over (the item is confirmed: it is written, and its outcome shown, whatever
    // the terminal does meanwhile).
    enum class Banco { Nada, Consulta, Entrega };
    // What belongs to one terminal besides its row: its waits, its held keys, its weight.
    struct Andamento {
        bool pausado = false;
        Banco banco = Banco::Nada;
        std::uint64_t espera = 0;  // the wait in effect; a timer or an answer of an older one does nothing
        bool avisado = false;      // "Aguarde..." is on the display
        std::deque<Pendente> pendentes;
        bool pesoRecebido = false;  // a weight arrived since the last request
        std::string descricao;      // PRD_DESCRICAO of the item at step 3 (single-byte)
    };
    // The database's answer, applied on the main thread.
    using Continuacao = std::function<void()>;

    TerminalFluxo* Terminal(const std::string& ip);
    TerminalFluxo& GarantirTerminal(const std::string& ip);
    ComandaFluxo* Linha(const std::string& ip, const std::string& comanda);
    void ApagarLinha(const std::string& ip, const std::string& comanda);
    void IncluirComanda(const std::string& ip, const std::string& comanda);
    // Drops the item the terminal had in progress, with a log line when there was one.
    void DescartarItem(const std::string& ip, const char* motivo);

    bool Retido(const std::string& ip) const;
    void Tratar(const std::string& ip, const Bytes& dados);
    void AvaliarRespostaTerminal(const std::string& ip, const Bytes& dados);
    void Enter(const std::string& ip);
    void PassoComanda(TerminalFluxo& t);
    void PassoItem(TerminalFluxo& t);
    void ProdutoDoItem(const std::string& ip, const std::string& comanda, const Bytes& codigo,
                       const std::optional<std::string>& descricao);
    void PassoQuantidade(const std::string& ip);
    void PassoConfirmacao(TerminalFluxo& t);

    bool AlterarEstadoTerminal(const std::string& ip, const Bytes& texto, Passo estado);
    void SetStatus(const std::string& ip, Passo estado, const Bytes& texto = {});
    // Clears the display and shows the message; the terminal then pauses and `depois` continues it.
    void Mensagem(const std::string& ip, const char* mensagem, std::function<void()> depois);
    void Pausar(const std::string& ip, std::function<void()> depois);
    void IniciarPausa(const std::string& ip, std::uint64_t pausa, std::function<void()> depois, int esperas);
    void FimDaPausa(const std::string& ip, std::uint64_t pausa, const std::function<void()>& depois);
    // Runs `trabalho` on `onde`'s thread; the terminal waits until the continuation it returns has run
    // on the main thread. `trabalho` must not throw.
    void NoBanco(const std::string& ip, Banco tipo, orders::EscritorPedidos& onde,
                 std::function<Continuacao()> trabalho);
    void AvisarEspera(const std::string& ip, std::uint64_t espera);
    void FimDoBanco(const std::string& ip, std::uint64_t espera, const Continuacao& depois);
    // The keys held during a wait, in order, until one of them makes the terminal wait again.
    void Retomar(const std::string& ip);
    void MostrarAguarde(const std::string& ip);

    void Saida(const std::string& linha);
    void Mudou();

    TerminaisDoFluxo& terminais_;
    std::function<void(const std::string&)> saida_;
    std::function<std::string(const std::string&)> solicitarPeso_;
    std::function<void()> aoMudar_;
    std::chrono::milliseconds pausa_ = kPausa;
    bool iniciado_ = false;
    // False once the flow is gone: an answer that comes back later finds nobody to tell.
    std::shared_ptr<bool> vivo_ = std::make_shared<bool>(true);

    std::vector<TerminalFluxo> memTerminais_;
    std::vector<ComandaFluxo> memComandas_;
    std::map<std::string, Andamento> andamento_;
    std::uint64_t proximaEspera_ = 1;
};

// A typed quantity: digits with at most one decimal mark ("," or "."), greater than zero.
std::optional<double> LerQuantidade(std::string_view texto);

// "##0.000" with a decimal comma: 2.345 -> "2,345".
std::string PesoNaSaida(double peso);

}  // namespace sc
