#include "terminal/FluxoVendas.h"

#include <QTimer>
#include <algorithm>
#include <charconv>
#include <exception>

#include "core/Dados.h"
#include "core/Log.h"
#include "orders/FilaItens.h"
#include "orders/PedidoAberto.h"
#include "orders/TDM.h"
#include "terminal/TextoAnsi.h"
#include "util/ControlBytesText.h"
#include "util/NumberText.h"
#include "util/Trim.h"

namespace sc {
namespace {

constexpr const char* kSqlProdutoItem =
    "select coalesce(PRD_PRECO_VENDA,0) as PRD_PRECO_VENDA, PRD_ID, PRD_DESCRICAO from TB_PRODUTO where "
    "PRD_CODIGO = :produto ";
constexpr const char* kSqlProdutoConfirmacao =
    "select coalesce(PRD_PRECO_VENDA,0) as PRD_PRECO_VENDA, PRD_ID from TB_PRODUTO where PRD_CODIGO = "
    ":produto ";
constexpr const char* kSqlVendedor = "select * from tb_vendedor where VDR_LOGIN =  :usuario";
const std::string kSqlPedidoAberto =
    std::string(
        "select * from tb_pedido_venda where (PEV_COMANDA = :id_comanda or PEV_MESA = (select first 1 "
        "MSA_ID from TB_MESA where MSA_CODIGO = :id_comanda)) and ") +
    orders::kPedidoAberto + " ";

std::string_view Aparado(std::string_view s) {
    return Trim(s, IsSpace);
}

// The text of a key as the terminal sent it, readable in a log line.
std::string TextoDoCodigo(const Bytes& codigo) {
    return TextoDeAnsi(codigo);
}

}  // namespace

std::optional<double> LerQuantidade(std::string_view texto) {
    texto = Aparado(texto);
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
    if (numero.front() == '.') numero.insert(numero.begin(), '0');
    if (numero.back() == '.') numero.pop_back();
    const auto valor = ParseDouble(numero);
    if (!valor || !(*valor > 0)) return std::nullopt;
    return valor;
}

std::string PesoNaSaida(double peso) {
    std::string texto = FormatFixed(peso, 3);
    std::replace(texto.begin(), texto.end(), '.', ',');
    return texto;
}

FluxoVendas::FluxoVendas(TerminaisDoFluxo& terminais, QObject* parent)
    : QObject(parent), terminais_(terminais) {}

FluxoVendas::~FluxoVendas() = default;

// ---- tables

TerminalFluxo* FluxoVendas::Terminal(const std::string& ip) {
    for (auto& t : memTerminais_)
        if (t.IP_TERMINAL == ip) return &t;
    return nullptr;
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
    if (Linha(ip, comanda)) return;
    memComandas_.push_back(ComandaFluxo{.IP_TERMINAL = ip, .COMANDA = comanda});
}

bool FluxoVendas::Pausado(const std::string& ip) const {
    const auto it = andamento_.find(ip);
    return it != andamento_.end() && it->second.pausado;
}

void FluxoVendas::CarregarTerminais() {
    memTerminais_.clear();
    memComandas_.clear();
    andamento_.clear();
    for (const auto& ip : terminais_.Conectados())
        if (!Terminal(ip))
            memTerminais_.push_back(
                TerminalFluxo{.IP_TERMINAL = ip, .COMANDA = {}, .RESPOSTA = {}, .STATUS = 0});
    Mudou();
}

bool FluxoVendas::IniciarFluxoVendas() {
    if (memTerminais_.empty()) return false;
    // A pause under way would show its prompt over the new one.
    andamento_.clear();
    for (auto& t : memTerminais_) t.STATUS = AlterarEstadoTerminal(t.IP_TERMINAL, {}, 1) ? 1 : -1;
    Mudou();
    return true;
}

// ---- events

void FluxoVendas::Conecta(const std::string& ip) {
    Saida("Conectou IP: " + ip);
    try {
        terminais_.LimparDisplay(ip);
        terminais_.EnviarTexto(ip, TextoAnsi(kBemVindo));
    } catch (const std::exception& e) {
        Saida("IP: " + ip + " - " + e.what());
    }
}

void FluxoVendas::Desconecta(const std::string& ip, int erro, const std::string& erroDesc) {
    Saida("Desconectou IP: " + ip);
    Saida("  - Erro: " + std::to_string(erro) + " - " + erroDesc);
}

void FluxoVendas::RecebeOnLine(const std::string& ip, bool conectado, const Bytes& resposta) {
    Saida("Terminal: " + ip + " - " + (conectado ? "On Line" : "Off Line"));
    Saida("Resposta: " + TextoDeAnsi(resposta));
}

void FluxoVendas::RecebeDados(const std::string& ip, const Bytes& recebido, EcoFluxo& eco) {
    Saida("IP: " + ip + " - Recebido: " + BytesToLogForm(recebido));
    if (!Terminal(ip)) return;
    auto& andamento = andamento_[ip];
    if (andamento.pausado) {
        // Handled, and echoed, once the pause is over: the display shows the keys after the prompt.
        andamento.pendentes.push_back({recebido, eco});
        eco = EcoFluxo::Nenhum;
        return;
    }
    Tratar(ip, recebido);
    Mudou();
}

void FluxoVendas::RecebePeso(const std::string& ip, double peso) {
    if (!(peso > 0)) return;
    Saida("IP: " + ip + " - Peso: " + PesoNaSaida(peso));
    // The weight belongs to the item of the terminal whose scale sent it.
    const TerminalFluxo* t = Terminal(ip);
    if (!t) return;
    if (ComandaFluxo* linha = Linha(ip, t->COMANDA)) {
        linha->QUANTIDADE = peso;
        andamento_[ip].pesoRecebido = true;
        Mudou();
    }
}

// ---- keys

void FluxoVendas::Tratar(const std::string& ip, const Bytes& dados) {
    if (BytesToLogForm(dados) == "[ESC]") {
        Mensagem(ip, kCancelada, [this, ip] {
            SetStatus(ip, 1);
            if (TerminalFluxo* t = Terminal(ip)) {
                t->STATUS = 1;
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
        case 1:
            PassoComanda(*t);
            break;
        case 2:
            PassoItem(*t);
            break;
        case 3:
            if (Aparado(t->RESPOSTA).empty()) {
                // Nothing typed: the quantity comes from this terminal's own scale.
                auto& andamento = andamento_[ip];
                andamento.pesoRecebido = false;
                const std::string falha =
                    solicitarPeso_ ? solicitarPeso_(ip) : std::string("Balança não disponível");
                if (!falha.empty()) {
                    LogMemo("Terminal " + ip + ": peso não solicitado: " + falha);
                    PassoQuantidade(ip);
                    break;
                }
                Pausar(ip, [this, ip] { PassoQuantidade(ip); });
            } else {
                PassoQuantidade(ip);
            }
            break;
        case 4:
            PassoConfirmacao(*t);
            break;
        default:
            break;
    }
}

void FluxoVendas::PassoComanda(TerminalFluxo& t) {
    const std::string ip = t.IP_TERMINAL;
    if (Aparado(t.RESPOSTA).empty()) {
        // No code, no item: an empty code would reach any order without a comanda code.
        t.RESPOSTA.clear();
        SetStatus(ip, 1);
        return;
    }
    t.COMANDA = t.RESPOSTA;
    t.RESPOSTA.clear();
    SetStatus(ip, 2);
    IncluirComanda(ip, Terminal(ip)->COMANDA);
}

void FluxoVendas::PassoItem(TerminalFluxo& t) {
    const std::string ip = t.IP_TERMINAL;
    const Bytes codigo = t.RESPOSTA;
    const std::string comanda = t.COMANDA;
    t.RESPOSTA.clear();
    std::optional<db::Row> produto;
    try {
        produto = Dados().Con().QueryOne(kSqlProdutoItem, {{"produto", TextoDoCodigo(codigo)}});
    } catch (const std::exception& e) {
        LogMemo("Terminal " + ip + ": item não gravado (comanda " + TextoDoCodigo(comanda) + ", produto " +
                TextoDoCodigo(codigo) + "): " + e.what());
        ApagarLinha(ip, comanda);
        t.COMANDA.clear();
        Mensagem(ip, kItemNaoGravado, [this, ip] { SetStatus(ip, 1); });
        return;
    }
    ComandaFluxo* linha = Linha(ip, comanda);
    if (produto && !(*produto)["PRD_ID"].IsNull()) {
        if (linha) linha->PRODUTO = codigo;
        auto& andamento = andamento_[ip];
        andamento.descricao = TextoAnsi(
            (*produto)["PRD_DESCRICAO"].IsNull() ? std::string() : (*produto)["PRD_DESCRICAO"].AsString());
        SetStatus(ip, 3, andamento.descricao);
        return;
    }
    if (linha) linha->PRODUTO.clear();
    Mensagem(ip, kProdutoInvalido, [this, ip] { SetStatus(ip, 2); });
}

void FluxoVendas::PassoQuantidade(const std::string& ip) {
    TerminalFluxo* t = Terminal(ip);
    if (!t) return;
    const std::string digitado(Aparado(t->RESPOSTA));
    t->RESPOSTA.clear();
    ComandaFluxo* linha = Linha(ip, t->COMANDA);
    const auto& andamento = andamento_[ip];
    bool valida = false;
    if (!digitado.empty()) {
        if (const auto q = LerQuantidade(digitado); q && linha) {
            linha->QUANTIDADE = *q;
            valida = true;
        }
    } else {
        valida = linha && andamento.pesoRecebido && linha->QUANTIDADE > 0;
    }
    if (valida) {
        SetStatus(ip, 4);
        return;
    }
    // Asked again, with the product kept: an item without a quantity cannot be written.
    Mensagem(ip, kQuantidadeInvalida, [this, ip] { SetStatus(ip, 3, andamento_[ip].descricao); });
}

void FluxoVendas::PassoConfirmacao(TerminalFluxo& t) {
    const std::string ip = t.IP_TERMINAL;
    const std::string comanda = t.COMANDA;
    const std::string vendedor = t.RESPOSTA;
    const char* recusa = AdicionaVendedor(comanda, vendedor, ip);
    TerminalFluxo* terminal = Terminal(ip);
    if (!terminal) return;
    terminal->COMANDA.clear();
    terminal->RESPOSTA.clear();
    if (!recusa)
        SetStatus(ip, 1);
    else
        Mensagem(ip, recusa, [this, ip] { SetStatus(ip, 1); });
}

const char* FluxoVendas::AdicionaVendedor(const std::string& comanda, const std::string& vendedor,
                                          const std::string& ip) {
    ComandaFluxo* linha = Linha(ip, comanda);
    const std::string comandaTexto = TextoDoCodigo(comanda);
    auto naoGravado = [&](const std::string& produto, const std::string& motivo) {
        LogMemo("Terminal " + ip + ": item não gravado (comanda " + comandaTexto + ", produto " + produto +
                "): " + motivo);
        ApagarLinha(ip, comanda);
        return kItemNaoGravado;
    };
    if (!linha) return naoGravado("", "nenhum item em andamento");
    linha->VENDEDOR = vendedor;
    const std::string produtoCodigo = TextoDoCodigo(linha->PRODUTO);
    const double quantidade = linha->QUANTIDADE;
    try {
        db::Connection& con = Dados().Con();
        const auto produto = con.QueryOne(kSqlProdutoConfirmacao, {{"produto", produtoCodigo}});
        if (!produto || (*produto)["PRD_ID"].IsNull()) {
            ApagarLinha(ip, comanda);
            return kProdutoInvalido;
        }
        const double total = (*produto)["PRD_PRECO_VENDA"].AsDouble() * quantidade;
        const std::string prdId = (*produto)["PRD_ID"].AsString();

        // Only the login is looked up: the terminals have no password step.
        const auto vendedorRow = con.QueryOne(kSqlVendedor, {{"usuario", TextoDoCodigo(vendedor)}});
        if (!vendedorRow || (*vendedorRow)["VDR_PESSOA"].IsNull()) {
            ApagarLinha(ip, comanda);
            return kVendedorInvalido;
        }
        const std::string pessoa = (*vendedorRow)["VDR_PESSOA"].AsString();
        if (!(quantidade > 0)) return naoGravado(produtoCodigo, "quantidade zero");

        const auto aberto = con.QueryOne(kSqlPedidoAberto, {{"id_comanda", comandaTexto}});
        auto lease = ConexaoPrivada();
        std::string pedido = aberto ? (*aberto)["PEV_ID"].AsString() : std::string();
        if (pedido.empty()) {
            pedido = DM().AbreComanda(*lease, comandaTexto, "", pessoa, total, quantidade, "");
            if (pedido.empty() || pedido == "-1")
                return naoGravado(produtoCodigo, "o pedido da comanda não pôde ser aberto");
        }
        const auto resultado = DM().InseriItem(*lease, {.pedido = pedido,
                                                        .produto = prdId,
                                                        .usuario = pessoa,
                                                        .comanda = comandaTexto,
                                                        .quantidade = quantidade,
                                                        .total = total,
                                                        .print = "S"});
        if (resultado != TDM::ResultadoItem::Gravado)
            return naoGravado(produtoCodigo, resultado == TDM::ResultadoItem::Recusado
                                                 ? "a inclusão recusou o item"
                                                 : "a inclusão falhou no banco de dados");
        // Its sector tickets go out as an app item's do.
        int numero = 0;
        if (std::from_chars(pedido.data(), pedido.data() + pedido.size(), numero).ec == std::errc())
            FilaItens::ImprimirPedido(numero);
    } catch (const std::exception& e) {
        return naoGravado(produtoCodigo, e.what());
    }
    ApagarLinha(ip, comanda);
    return nullptr;
}

// ---- display and pauses

bool FluxoVendas::AlterarEstadoTerminal(const std::string& ip, const Bytes& texto, int estado) {
    try {
        terminais_.LimparDisplay(ip);
        switch (estado) {
            case 1:
                terminais_.EnviarTexto(ip, TextoAnsi(kComanda));
                break;
            case 2:
                terminais_.EnviarTexto(ip, TextoAnsi(kItem));
                break;
            case 3:
                terminais_.EnviarTexto(ip, texto);
                terminais_.PosicionarCursor(ip, 2, 1);
                terminais_.EnviarTexto(ip, TextoAnsi(kQuantidade));
                break;
            case 4:
                terminais_.EnviarTexto(ip, TextoAnsi(kConfirma));
                terminais_.PosicionarCursor(ip, 2, 1);
                terminais_.EnviarTexto(ip, TextoAnsi(kOperador));
                break;
            default:
                break;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void FluxoVendas::SetStatus(const std::string& ip, int estado, const Bytes& texto) {
    const bool ok = AlterarEstadoTerminal(ip, texto, estado);
    if (TerminalFluxo* t = Terminal(ip)) t->STATUS = ok ? estado : -1;
}

void FluxoVendas::Mensagem(const std::string& ip, const char* mensagem, std::function<void()> depois) {
    try {
        terminais_.LimparDisplay(ip);
        terminais_.EnviarTexto(ip, TextoAnsi(mensagem));
    } catch (const std::exception&) {
        // The connection is gone: the prompt after the pause finds that out and marks the row.
    }
    Pausar(ip, std::move(depois));
}

void FluxoVendas::Pausar(const std::string& ip, std::function<void()> depois) {
    auto& andamento = andamento_[ip];
    andamento.pausado = true;
    andamento.pausa = proximaPausa_++;
    IniciarPausa(ip, andamento.pausa, std::move(depois), 0);
}

// The pause starts once what was queued before it has reached the terminal, so a message stays on
// the display for the whole pause.
void FluxoVendas::IniciarPausa(const std::string& ip, std::uint64_t pausa, std::function<void()> depois,
                               int esperas) {
    const auto it = andamento_.find(ip);
    if (it == andamento_.end() || it->second.pausa != pausa) return;
    if (esperas < kEsperasEnvio && terminais_.Enviando(ip)) {
        QTimer::singleShot(kEsperaEnvio, this,
                           [this, ip, pausa, depois = std::move(depois), esperas]() mutable {
                               IniciarPausa(ip, pausa, std::move(depois), esperas + 1);
                           });
        return;
    }
    QTimer::singleShot(pausa_, this,
                       [this, ip, pausa, depois = std::move(depois)] { FimDaPausa(ip, pausa, depois); });
}

void FluxoVendas::FimDaPausa(const std::string& ip, std::uint64_t pausa,
                             const std::function<void()>& depois) {
    auto it = andamento_.find(ip);
    if (it == andamento_.end() || !it->second.pausado || it->second.pausa != pausa) return;
    it->second.pausado = false;
    depois();
    // The keys that came during the pause, in order, until one of them pauses the terminal again.
    while (true) {
        it = andamento_.find(ip);
        if (it == andamento_.end() || it->second.pausado || it->second.pendentes.empty()) break;
        const Pendente tecla = std::move(it->second.pendentes.front());
        it->second.pendentes.pop_front();
        Tratar(ip, tecla.dados);
        Ecoar(ip, tecla.dados, tecla.eco);
    }
    Mudou();
}

void FluxoVendas::Ecoar(const std::string& ip, const Bytes& dados, EcoFluxo eco) {
    if (eco == EcoFluxo::Nenhum) return;
    Bytes limpo;
    for (char c : dados) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 8 || (b >= 32 && b <= 126)) limpo += c;
    }
    if (limpo.empty()) return;
    try {
        if (eco == EcoFluxo::Senha) {
            terminais_.EnviarTexto(ip, Bytes(limpo.size(), terminais_.PasswordChar()));
            return;
        }
        std::string_view resto = limpo;
        while (!resto.empty()) {
            const auto p = resto.find('\b');
            const auto texto = resto.substr(0, p);
            if (!texto.empty()) terminais_.EnviarTexto(ip, Bytes(texto));
            if (p == std::string_view::npos) break;
            terminais_.BackSpace(ip);
            resto.remove_prefix(p + 1);
        }
    } catch (const std::exception&) {
        // The terminal is gone; its next prompt marks the row.
    }
}

void FluxoVendas::Saida(const std::string& linha) {
    if (saida_) saida_(linha);
}

void FluxoVendas::Mudou() {
    if (aoMudar_) aoMudar_();
}

}  // namespace sc
