/*
 * Takes each connected terminal through a sale: comanda code, product code, quantity typed or
 * weighed by its scale, and seller login, then writes the item to an order. Keys build up in the
 * row's RESPOSTA, and Enter runs the step named by STATUS. Per-terminal state in andamento_ holds
 * a timed message pause and a database wait. Keys that arrive while either is on are queued and
 * replayed by Retomar. Each wait takes a fresh number from proximaEspera_, so timers and results
 * of a superseded wait find a different number and do nothing. Database work runs on worker
 * queues, and only its returned continuation touches the flow, back on the main thread.
 */
#include "terminal/FluxoVendas.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <limits>

#include "core/Dados.h"
#include "core/Log.h"
#include "orders/EscritorPedidos.h"
#include "orders/FilaItens.h"
#include "orders/Rotinas.h"
#include "orders/tabelas/Pedidos.h"
#include "orders/tabelas/Produtos.h"
#include "orders/tabelas/Vendedores.h"
#include "terminal/TextoAnsi.h"
#include "util/ControlBytesText.h"
#include "util/NumberText.h"
#include "util/Trim.h"

namespace sc {
namespace {

// The text of a key as the terminal sent it, readable in a log line.
std::string TextoDoCodigo(const Bytes& codigo) {
    return TextoDeAnsi(codigo);
}

// The item step's lookups run here, so a read never waits behind the order writer's queue.
orders::EscritorPedidos& Consultas() {
    // Never destroyed, as the order writer: its thread may be inside the database client at exit.
    static auto* consultas = new orders::EscritorPedidos;
    return *consultas;
}

// A confirmed item as the order writer takes it over: every value copied, nothing of the flow's.
struct Entrega {
    std::string ip;
    std::string comanda;   // UTF-8
    std::string produto;   // PRD_CODIGO, UTF-8
    std::string vendedor;  // the typed login, UTF-8
    double quantidade = 0;
    Settings settings;  // the database as the settings named it when the item was confirmed
};

// The hand-over, on the order writer's thread: the order the item went to, or the message to show.
// Every failure is logged here, where its reason is known.
orders::Resultado<orders::IdPedido> Entregar(const Entrega& e) {
    // recusa shows its message without logging. naoGravado logs the reason with the item, then
    // shows the generic message.
    auto recusa = [](const char* mensagem) { return orders::Falha{.texto = mensagem}; };
    auto naoGravado = [&](const std::string& motivo) {
        LogMemo("Terminal " + e.ip + ": item não gravado (comanda " + e.comanda + ", produto " + e.produto +
                "): " + motivo);
        return recusa(FluxoVendas::kItemNaoGravado);
    };
    try {
        auto lease = ConexaoPrivada(e.settings);
        db::Connection& con = *lease;
        const auto produto = tabelas::Produtos(con).DoCodigo(e.produto);
        if (!produto) return recusa(FluxoVendas::kProdutoInvalido);
        // For example, a price of 12.50 with a quantity of 0.350 gives a total of 4.375.
        const double total = produto->preco * e.quantidade;

        // Only the login is looked up: the terminals have no password step.
        const auto vendedor = tabelas::Vendedores(con).PessoaDoLoginDigitado(e.vendedor);
        if (!vendedor) return recusa(FluxoVendas::kVendedorInvalido);
        // Written as a negation so that NaN is refused along with zero and negatives.
        if (!(e.quantidade > 0)) return naoGravado("quantidade zero");

        // An open order found by comanda or table code takes the item. Only when none is found is
        // a new comanda order opened with this item's totals.
        const auto aberto = tabelas::Pedidos(con).Aberto(e.comanda, tabelas::Procura::ComandaOuMesa);
        auto pedido = aberto ? orders::PedidoAberto(*aberto)
                             : orders::AbrirComanda({.comanda = e.comanda,
                                                     .vendedor = *vendedor,
                                                     .total = total,
                                                     .quantidade = e.quantidade},
                                                    &con);
        orders::Registrar(pedido);
        if (!pedido) return naoGravado("o pedido da comanda não pôde ser aberto");
        const auto inserido = orders::InserirItem({.pedido = *pedido,
                                                   .produto = produto->id,
                                                   .vendedor = *vendedor,
                                                   .comanda = e.comanda,
                                                   .quantidade = e.quantidade,
                                                   .total = total,
                                                   .print = "S"},
                                                  &con);
        orders::Registrar(inserido);
        if (inserido.resultado != orders::ResultadoItem::Gravado)
            return naoGravado(inserido.resultado == orders::ResultadoItem::Recusado
                                  ? "a inclusão recusou o item"
                                  : "a inclusão falhou no banco de dados");
        // Its sector tickets go out as an app item's do.
        if (pedido->valor <= std::numeric_limits<int>::max())
            FilaItens::ImprimirPedido(static_cast<int>(pedido->valor));
        return *pedido;
    } catch (const std::exception& ex) {
        return naoGravado(ex.what());
    }
}

}  // namespace

std::optional<double> LerQuantidade(std::string_view texto) {
    // Accepts digits with at most one comma or point, which is read as the decimal mark. A sign, a
    // second mark or an inner blank gives nullopt.
    texto = Trim(texto, IsSpace);
    std::string numero;
    bool marca = false;
    bool digito = false;
    for (char c : texto) {
        if (c >= '0' && c <= '9') {
            digito = true;
            numero += c;
        } else if ((c == ',' || c == '.') && !marca) {
            marca = true;
            numero += '.';
        } else {
            return std::nullopt;
        }
    }
    if (!digito) return std::nullopt;
    // A bare leading or trailing mark is completed. ",5" becomes "0.5" and "3," becomes "3".
    if (numero.front() == '.') numero.insert(numero.begin(), '0');
    if (numero.back() == '.') numero.pop_back();
    const auto valor = ParseDouble(numero);
    // Zero is refused, since an item needs a positive quantity.
    if (!valor || !(*valor > 0)) return std::nullopt;
    return valor;
}

std::string PesoNaSaida(double peso) {
    // Three decimals with a comma; 1.5 prints as "1,500".
    std::string texto = FormatFixed(peso, 3);
    std::replace(texto.begin(), texto.end(), '.', ',');
    return texto;
}

FluxoVendas::FluxoVendas(TerminaisDoFluxo& terminais, QObject* parent)
    : QObject(parent), terminais_(terminais) {}

FluxoVendas::~FluxoVendas() {
    *vivo_ = false;
}

// ---- tables

TerminalFluxo* FluxoVendas::Terminal(const std::string& ip) {
    for (auto& t : memTerminais_)
        if (t.IP_TERMINAL == ip) return &t;
    return nullptr;
}

TerminalFluxo& FluxoVendas::GarantirTerminal(const std::string& ip) {
    if (TerminalFluxo* t = Terminal(ip)) return *t;
    memTerminais_.push_back(
        TerminalFluxo{.IP_TERMINAL = ip, .COMANDA = {}, .RESPOSTA = {}, .STATUS = Passo::Carregado});
    // A new row starts at Carregado, a step Enter ignores until a prompt is set.
    return memTerminais_.back();
}

ComandaFluxo* FluxoVendas::Linha(const std::string& ip, const std::string& comanda) {
    for (auto& l : memComandas_)
        if (l.IP_TERMINAL == ip && l.COMANDA == comanda) return &l;
    return nullptr;
}

void FluxoVendas::ApagarLinha(const std::string& ip, const std::string& comanda) {
    std::erase_if(memComandas_,
                  [&](const ComandaFluxo& l) { return l.IP_TERMINAL == ip && l.COMANDA == comanda; });
}

void FluxoVendas::IncluirComanda(const std::string& ip, const std::string& comanda) {
    // One row per terminal and comanda: a repeated code reuses the row.
    if (Linha(ip, comanda)) return;
    memComandas_.push_back(ComandaFluxo{.IP_TERMINAL = ip, .COMANDA = comanda});
}

void FluxoVendas::DescartarItem(const std::string& ip, const char* motivo) {
    TerminalFluxo* t = Terminal(ip);
    if (!t) return;
    // The log line is written only when an item row existed. The row, the comanda and the typed
    // text are cleared, but STATUS is left as it is.
    if (const ComandaFluxo* linha = Linha(ip, t->COMANDA))
        LogMemo("Terminal " + ip + ": item em andamento descartado, " + motivo + " (comanda " +
                TextoDoCodigo(t->COMANDA) + ", produto " + TextoDoCodigo(linha->PRODUTO) + ")");
    ApagarLinha(ip, t->COMANDA);
    t->COMANDA.clear();
    t->RESPOSTA.clear();
}

bool FluxoVendas::Pausado(const std::string& ip) const {
    const auto it = andamento_.find(ip);
    return it != andamento_.end() && it->second.pausado;
}

bool FluxoVendas::AguardandoBanco(const std::string& ip) const {
    const auto it = andamento_.find(ip);
    return it != andamento_.end() && it->second.banco != Banco::Nada;
}

bool FluxoVendas::Retido(const std::string& ip) const {
    const auto it = andamento_.find(ip);
    // Held terminals get their keys queued in RecebeDados instead of handled.
    return it != andamento_.end() && (it->second.pausado || it->second.banco != Banco::Nada);
}

void FluxoVendas::CarregarTerminais() {
    memTerminais_.clear();
    memComandas_.clear();
    andamento_.clear();
    // Only terminals connected right now get rows; iniciado_ is left as it was.
    for (const auto& ip : terminais_.Conectados()) GarantirTerminal(ip);
    Mudou();
}

bool FluxoVendas::IniciarFluxoVendas() {
    // Started even with no terminal: those that connect later join it.
    iniciado_ = true;
    if (memTerminais_.empty()) return false;
    // A wait under way would show its prompt over the new one.
    andamento_.clear();
    for (auto& t : memTerminais_)
        t.STATUS =
            AlterarEstadoTerminal(t.IP_TERMINAL, {}, Passo::Comanda) ? Passo::Comanda : Passo::PromptFalhou;
    Mudou();
    return true;
}

// ---- events

void FluxoVendas::Conecta(const std::string& ip) {
    Saida("Conectou IP: " + ip);
    // Before the flow starts, a connection only gets the welcome text and no row.
    if (!iniciado_) {
        try {
            terminais_.LimparDisplay(ip);
            terminais_.EnviarTexto(ip, TextoAnsi(kBemVindo));
        } catch (const std::exception& e) {
            Saida("IP: " + ip + " - " + e.what());
        }
        return;
    }
    // A terminal that joins or comes back starts a fresh item: its display shows nothing of the old one.
    GarantirTerminal(ip);
    auto& a = andamento_[ip];
    a.pausado = false;
    a.pendentes.clear();
    // The delivery keeps its wait, so FimDoBanco still applies the outcome and shows its message.
    if (a.banco == Banco::Entrega) {
        // Its confirmed item is on its way to the order: the outcome is shown when it is known.
        MostrarAguarde(ip);
        Mudou();
        return;
    }
    // Dropping a product lookup here makes FimDoBanco ignore its late result. Clearing pausado
    // above does the same for a message pause.
    a.banco = Banco::Nada;
    DescartarItem(ip, "o terminal conectou de novo");
    // The welcome stays for one pause, then the comanda prompt follows.
    Mensagem(ip, kBemVindo, [this, ip] { SetStatus(ip, Passo::Comanda); });
    Mudou();
}

void FluxoVendas::Desconecta(const std::string& ip, int erro, const std::string& erroDesc) {
    Saida("Desconectou IP: " + ip);
    Saida("  - Erro: " + std::to_string(erro) + " - " + erroDesc);
    // A newer socket of the same terminal took its connection over: the flow goes on there.
    if (ip.empty() || terminais_.Conectado(ip) || !Terminal(ip)) return;
    auto& a = andamento_[ip];
    a.pausado = false;
    a.avisado = false;
    a.pendentes.clear();
    // The delivery goes on; its outcome reaches the display once the terminal is back.
    if (a.banco == Banco::Entrega) return;
    a.banco = Banco::Nada;
    DescartarItem(ip, "o terminal desconectou");
    Mudou();
}

void FluxoVendas::RecebeOnLine(const std::string& ip, bool conectado, const Bytes& resposta) {
    Saida("Terminal: " + ip + " - " + (conectado ? "On Line" : "Off Line"));
    Saida("Resposta: " + TextoDeAnsi(resposta));
}

void FluxoVendas::RecebeDados(const std::string& ip, const Bytes& recebido, TMTerEchoMode& eco) {
    Saida("IP: " + ip + " - Recebido: " + BytesToLogForm(recebido));
    if (!Terminal(ip)) return;
    if (Retido(ip)) {
        // Handled, and echoed as the server would have, once the wait is over: the display shows the
        // keys after the prompt.
        andamento_[ip].pendentes.push_back({recebido, eco});
        terminais_.ReterEco(ip);
        return;
    }
    Tratar(ip, recebido);
    Mudou();
}

void FluxoVendas::RecebePeso(const std::string& ip, double peso) {
    // Zero, negative and NaN weights are ignored.
    if (!(peso > 0)) return;
    Saida("IP: " + ip + " - Peso: " + PesoNaSaida(peso));
    // The weight belongs to the item of the terminal whose scale sent it.
    const TerminalFluxo* t = Terminal(ip);
    if (!t) return;
    // The weight only counts when the terminal has an item row. It overwrites that row's quantity
    // at whatever step it arrives.
    if (ComandaFluxo* linha = Linha(ip, t->COMANDA)) {
        linha->QUANTIDADE = peso;
        andamento_[ip].pesoRecebido = true;
        Mudou();
    }
}

// ---- keys

void FluxoVendas::Tratar(const std::string& ip, const Bytes& dados) {
    // ESC cancels at any step not held: the message is shown, then the comanda prompt, and the
    // typed text is cleared after the pause.
    if (BytesToLogForm(dados) == "[ESC]") {
        Mensagem(ip, kCancelada, [this, ip] {
            SetStatus(ip, Passo::Comanda);
            if (TerminalFluxo* t = Terminal(ip)) {
                t->STATUS = Passo::Comanda;
                t->RESPOSTA.clear();
            }
        });
        return;
    }
    AvaliarRespostaTerminal(ip, dados);
}

void FluxoVendas::AvaliarRespostaTerminal(const std::string& ip, const Bytes& dados) {
    TerminalFluxo* t = Terminal(ip);
    if (!t || dados.empty()) return;
    // A packet starting with CR is Enter, and the rest of that packet is ignored. Any other packet
    // is typed text: "." becomes a comma, BS removes the last byte, and input is cut to
    // kTamanhoCampo bytes.
    if (dados.front() != '\r') {
        if (dados == ".")
            t->RESPOSTA += ',';
        else if (BytesToLogForm(dados) == "[BS]") {
            if (!t->RESPOSTA.empty()) t->RESPOSTA.pop_back();
        } else
            t->RESPOSTA += dados;
        if (t->RESPOSTA.size() > kTamanhoCampo) t->RESPOSTA.resize(kTamanhoCampo);
        return;
    }
    Enter(ip);
}

void FluxoVendas::Enter(const std::string& ip) {
    TerminalFluxo* t = Terminal(ip);
    if (!t) return;
    switch (t->STATUS) {
        case Passo::Comanda:
            PassoComanda(*t);
            break;
        case Passo::Item:
            PassoItem(*t);
            break;
        case Passo::Quantidade:
            // An empty or blank entry means "weigh it".
            if (Trim(t->RESPOSTA, IsSpace).empty()) {
                // Nothing typed: the quantity comes from this terminal's own scale.
                auto& andamento = andamento_[ip];
                // Cleared first, so only a weight arriving after this request makes the entry
                // valid.
                andamento.pesoRecebido = false;
                const std::string falha =
                    solicitarPeso_ ? solicitarPeso_(ip) : std::string("Balança não disponível");
                if (!falha.empty()) {
                    LogMemo("Terminal " + ip + ": peso não solicitado: " + falha);
                    // With no weight received, this shows the invalid-quantity message and asks
                    // again.
                    PassoQuantidade(ip);
                    break;
                }
                // The pause gives the scale time to answer through RecebePeso before the quantity
                // is checked.
                Pausar(ip, [this, ip] { PassoQuantidade(ip); });
            } else {
                PassoQuantidade(ip);
            }
            break;
        case Passo::Operador:
            PassoConfirmacao(*t);
            break;
        case Passo::Carregado:
        // Enter does nothing here; such rows wait for a new connection or for IniciarFluxoVendas.
        case Passo::PromptFalhou:
            break;
    }
}

void FluxoVendas::PassoComanda(TerminalFluxo& t) {
    const std::string ip = t.IP_TERMINAL;
    if (Trim(t.RESPOSTA, IsSpace).empty()) {
        // No code, no item: an empty code would reach any order without a comanda code.
        t.RESPOSTA.clear();
        SetStatus(ip, Passo::Comanda);
        return;
    }
    // The comanda is stored as typed, untrimmed, and its row is added unless it already exists.
    t.COMANDA = t.RESPOSTA;
    t.RESPOSTA.clear();
    SetStatus(ip, Passo::Item);
    IncluirComanda(ip, Terminal(ip)->COMANDA);
}

void FluxoVendas::PassoItem(TerminalFluxo& t) {
    const std::string ip = t.IP_TERMINAL;
    // Copied before the lookup, since the job runs on another thread while the row may change.
    const Bytes codigo = t.RESPOSTA;
    const std::string comanda = t.COMANDA;
    t.RESPOSTA.clear();
    // The connection parameters are read on the main thread, at the moment Enter was pressed.
    const db::ConnectionParams banco = Dados().Parametros();
    // The lookup runs on the query queue. Its continuation is run on the main thread by
    // FimDoBanco.
    NoBanco(ip, Banco::Consulta, Consultas(), [this, ip, comanda, codigo, banco]() -> Continuacao {
        try {
            auto con = db::Pool::Instance().Acquire(banco);
            // The product is looked up by the code's readable text.
            const auto produto = tabelas::Produtos(*con).DoCodigoComDescricao(TextoDoCodigo(codigo));
            std::optional<std::string> descricao;
            if (produto) descricao = produto->descricao;
            return [this, ip, comanda, codigo, descricao] { ProdutoDoItem(ip, comanda, codigo, descricao); };
        } catch (const std::exception& e) {
            const std::string motivo = e.what();
            // A failed lookup drops the item row and the comanda, then returns to the comanda
            // prompt after the message.
            return [this, ip, comanda, codigo, motivo] {
                LogMemo("Terminal " + ip + ": item não gravado (comanda " + TextoDoCodigo(comanda) +
                        ", produto " + TextoDoCodigo(codigo) + "): " + motivo);
                ApagarLinha(ip, comanda);
                if (TerminalFluxo* t = Terminal(ip)) t->COMANDA.clear();
                Mensagem(ip, kItemNaoGravado, [this, ip] { SetStatus(ip, Passo::Comanda); });
            };
        }
    });
}

void FluxoVendas::ProdutoDoItem(const std::string& ip, const std::string& comanda, const Bytes& codigo,
                                const std::optional<std::string>& descricao) {
    // The line keeps the typed code, found or not; a code that was not found is asked for again.
    if (ComandaFluxo* linha = Linha(ip, comanda)) linha->PRODUTO = codigo;
    if (descricao) {
        auto& andamento = andamento_[ip];
        // Kept so a repeated quantity prompt shows the product again.
        andamento.descricao = TextoAnsi(*descricao);
        SetStatus(ip, Passo::Quantidade, andamento.descricao);
        return;
    }
    Mensagem(ip, kProdutoInvalido, [this, ip] { SetStatus(ip, Passo::Item); });
}

void FluxoVendas::PassoQuantidade(const std::string& ip) {
    TerminalFluxo* t = Terminal(ip);
    if (!t) return;
    const std::string digitado(Trim(t->RESPOSTA, IsSpace));
    t->RESPOSTA.clear();
    ComandaFluxo* linha = Linha(ip, t->COMANDA);
    const auto& andamento = andamento_[ip];
    bool valida = false;
    if (!digitado.empty()) {
        // A valid typed number replaces any weight that came from the scale.
        if (const auto q = LerQuantidade(digitado); q && linha) {
            linha->QUANTIDADE = *q;
            valida = true;
        }
    } else {
        // An empty entry is valid only if a weight arrived since the request and the row holds a
        // positive quantity.
        valida = linha && andamento.pesoRecebido && linha->QUANTIDADE > 0;
    }
    if (valida) {
        SetStatus(ip, Passo::Operador);
        return;
    }
    // Asked again, with the product kept: an item without a quantity cannot be written.
    Mensagem(ip, kQuantidadeInvalida,
             [this, ip] { SetStatus(ip, Passo::Quantidade, andamento_[ip].descricao); });
}

void FluxoVendas::PassoConfirmacao(TerminalFluxo& t) {
    const std::string ip = t.IP_TERMINAL;
    const std::string comanda = t.COMANDA;
    // At this step the typed text is the seller's login.
    const Bytes vendedor = t.RESPOSTA;
    t.RESPOSTA.clear();
    ComandaFluxo* linha = Linha(ip, comanda);
    // Whatever the outcome, the terminal then starts its next item at "Comanda: ".
    auto fim = [this, ip, comanda](const char* recusa) {
        ApagarLinha(ip, comanda);
        if (TerminalFluxo* terminal = Terminal(ip)) {
            terminal->COMANDA.clear();
            terminal->RESPOSTA.clear();
        }
        if (!recusa)
            SetStatus(ip, Passo::Comanda);
        else
            Mensagem(ip, recusa, [this, ip] { SetStatus(ip, Passo::Comanda); });
    };
    // The row can be gone, for example after a reconnect discarded the item.
    if (!linha) {
        LogMemo("Terminal " + ip + ": item não gravado (comanda " + TextoDoCodigo(comanda) +
                ", produto ): nenhum item em andamento");
        fim(kItemNaoGravado);
        return;
    }
    linha->VENDEDOR = vendedor;
    // Everything is copied into plain text and a settings snapshot, so the worker reads nothing
    // that belongs to the flow.
    Entrega entrega{.ip = ip,
                    .comanda = TextoDoCodigo(comanda),
                    .produto = TextoDoCodigo(linha->PRODUTO),
                    .vendedor = TextoDoCodigo(vendedor),
                    .quantidade = linha->QUANTIDADE,
                    .settings = SettingsStore::Instance().Snapshot()};
    // Written one at a time with every other order write, in the order they were confirmed.
    NoBanco(ip, Banco::Entrega, orders::EscritorPedidos::Processo(),
            [entrega = std::move(entrega), fim]() -> Continuacao {
                const auto entregue = Entregar(entrega);
                // entregue is captured by value, so its error text stays alive while fim hands it
                // to Mensagem.
                return [fim, entregue] { fim(entregue ? nullptr : entregue.Erro().texto.c_str()); };
            });
}

// ---- display, pauses and database waits

bool FluxoVendas::AlterarEstadoTerminal(const std::string& ip, const Bytes& texto, Passo estado) {
    // Any exception from the display commands gives false, which SetStatus records as
    // PromptFalhou.
    try {
        terminais_.LimparDisplay(ip);
        switch (estado) {
            case Passo::Comanda:
                terminais_.EnviarTexto(ip, TextoAnsi(kComanda));
                break;
            case Passo::Item:
                terminais_.EnviarTexto(ip, TextoAnsi(kItem));
                break;
            case Passo::Quantidade:
                // The product description goes first, then the cursor moves to 2,1 for the
                // quantity prompt.
                terminais_.EnviarTexto(ip, texto);
                terminais_.PosicionarCursor(ip, 2, 1);
                terminais_.EnviarTexto(ip, TextoAnsi(kQuantidade));
                break;
            case Passo::Operador:
                terminais_.EnviarTexto(ip, TextoAnsi(kConfirma));
                terminais_.PosicionarCursor(ip, 2, 1);
                terminais_.EnviarTexto(ip, TextoAnsi(kOperador));
                break;
            case Passo::Carregado:
            case Passo::PromptFalhou:
                break;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void FluxoVendas::SetStatus(const std::string& ip, Passo estado, const Bytes& texto) {
    const bool ok = AlterarEstadoTerminal(ip, texto, estado);
    // The row's STATUS says what the display really shows.
    if (TerminalFluxo* t = Terminal(ip)) t->STATUS = ok ? estado : Passo::PromptFalhou;
}

void FluxoVendas::Mensagem(const std::string& ip, const char* mensagem, std::function<void()> depois) {
    try {
        terminais_.LimparDisplay(ip);
        terminais_.EnviarTexto(ip, TextoAnsi(mensagem));
    } catch (const std::exception&) {
        // The connection is gone: the prompt after the pause finds that out and marks the row.
    }
    // The pause runs even when sending failed, so depois still runs and the flow moves on.
    Pausar(ip, std::move(depois));
}

void FluxoVendas::Pausar(const std::string& ip, std::function<void()> depois) {
    auto& andamento = andamento_[ip];
    andamento.pausado = true;
    // Numbers come from the same counter as database waits, so a pause and a database wait never
    // share a number.
    andamento.espera = proximaEspera_++;
    IniciarPausa(ip, andamento.espera, std::move(depois), 0);
}

// The pause starts once what was queued before it has reached the terminal, so a message stays on
// the display for the whole pause.
void FluxoVendas::IniciarPausa(const std::string& ip, std::uint64_t pausa, std::function<void()> depois,
                               int esperas) {
    const auto it = andamento_.find(ip);
    if (it == andamento_.end() || !it->second.pausado || it->second.espera != pausa) return;
    // The pause waits up to kEsperasEnvio rounds of kEsperaEnvio while the terminal is still
    // sending, then starts regardless.
    if (esperas < kEsperasEnvio && terminais_.Enviando(ip)) {
        QTimer::singleShot(kEsperaEnvio, this,
                           [this, ip, pausa, depois = std::move(depois), esperas]() mutable {
                               IniciarPausa(ip, pausa, std::move(depois), esperas + 1);
                           });
        return;
    }
    // Never shorter than asked: a coarse timer may fire a few per cent early.
    QTimer::singleShot(pausa_, Qt::PreciseTimer, this,
                       [this, ip, pausa, depois = std::move(depois)] { FimDaPausa(ip, pausa, depois); });
}

void FluxoVendas::FimDaPausa(const std::string& ip, std::uint64_t pausa,
                             const std::function<void()>& depois) {
    const auto it = andamento_.find(ip);
    // A pause replaced by a newer one, or cleared by a new connection, ends here silently.
    if (it == andamento_.end() || !it->second.pausado || it->second.espera != pausa) return;
    it->second.pausado = false;
    // depois runs before Retomar, so queued keys are handled against the new prompt.
    depois();
    Retomar(ip);
    Mudou();
}

void FluxoVendas::NoBanco(const std::string& ip, Banco tipo, orders::EscritorPedidos& onde,
                          std::function<Continuacao()> trabalho) {
    auto& a = andamento_[ip];
    // Set before posting, so keys that arrive during the work are queued.
    a.banco = tipo;
    a.avisado = false;
    const std::uint64_t espera = a.espera = proximaEspera_++;
    // If this same wait is still open after kAvisoEspera, "Aguarde" is shown.
    QTimer::singleShot(kAvisoEspera, Qt::PreciseTimer, this,
                       [this, ip, espera] { AvisarEspera(ip, espera); });
    onde.Postar([this, vivo = vivo_, ip, espera, trabalho = std::move(trabalho)] {
        // This runs on the worker thread. Only the continuation it returns touches the flow.
        Continuacao depois = trabalho();
        // Back on the main thread; the flow may be gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, vivo, ip, espera, depois = std::move(depois)] {
                // The call targets the application object, so this check is what keeps a destroyed
                // flow from being used.
                if (*vivo) FimDoBanco(ip, espera, depois);
            },
            Qt::QueuedConnection);
    });
}

void FluxoVendas::AvisarEspera(const std::string& ip, std::uint64_t espera) {
    const auto it = andamento_.find(ip);
    if (it == andamento_.end() || it->second.banco == Banco::Nada || it->second.espera != espera) return;
    MostrarAguarde(ip);
}

void FluxoVendas::MostrarAguarde(const std::string& ip) {
    // Marked even when sending fails.
    andamento_[ip].avisado = true;
    try {
        terminais_.LimparDisplay(ip);
        terminais_.EnviarTexto(ip, TextoAnsi(kAguarde));
    } catch (const std::exception&) {
        // Gone: it is told the outcome when it connects again.
    }
}

void FluxoVendas::FimDoBanco(const std::string& ip, std::uint64_t espera, const Continuacao& depois) {
    const auto it = andamento_.find(ip);
    // The result of a superseded or dropped wait is discarded.
    if (it == andamento_.end() || it->second.banco == Banco::Nada || it->second.espera != espera) return;
    it->second.banco = Banco::Nada;
    it->second.avisado = false;
    depois();
    Retomar(ip);
    Mudou();
}

void FluxoVendas::Retomar(const std::string& ip) {
    while (true) {
        const auto it = andamento_.find(ip);
        // Stops as soon as a handled key starts a new pause or database wait. The remaining keys
        // wait for the next Retomar.
        if (it == andamento_.end() || Retido(ip) || it->second.pendentes.empty()) break;
        const Pendente tecla = std::move(it->second.pendentes.front());
        it->second.pendentes.pop_front();
        Tratar(ip, tecla.dados);
        // The echo follows the handling, so it lands after the prompt that the key produced.
        terminais_.Ecoar(ip, tecla.dados, tecla.eco);
    }
}

void FluxoVendas::Saida(const std::string& linha) {
    // Both callbacks are optional; with none set, output and change notices are dropped.
    if (saida_) saida_(linha);
}

void FluxoVendas::Mudou() {
    if (aoMudar_) aoMudar_();
}

}  // namespace sc
