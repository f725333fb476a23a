// Inserting items and order totals: TDM.InseriItem and TDM.AtualizarTotal.
#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "orders/Conversoes.h"
#include "orders/Pedidos.h"
#include "orders/Rotinas.h"
#include "orders/TDM.h"
#include "orders/Transacao.h"
#include "orders/tabelas/Itens.h"
#include "orders/tabelas/Pedidos.h"
#include "orders/tabelas/Produtos.h"
#include "util/Trim.h"

namespace sc {

namespace orders {

void RecalcularTotais(db::Connection& con, IdPedido pedido) {
    tabelas::Pedidos pedidos(con);
    pedidos.Travar(pedido);
    pedidos.GravarTotais(pedido, tabelas::Itens(con).Somar(pedido));
}

}  // namespace orders

namespace {

using orders::ErroConversao;
using orders::TextoDe;
using tabelas::Espalhar;
using tabelas::FormaDaEscrita;
using tabelas::kColunasDaConferencia;
using tabelas::kPassos;
using tabelas::Parcelas;
using tabelas::Passagem;

// The head of every failure line of an insertion, after its step marker.
constexpr const char* kInserindo = "Inserindo item:";

std::string PedidoNaoEncontrado(std::int64_t pedido, std::int64_t produto) {
    return "Pedido " + std::to_string(pedido) + " não encontrado; item do produto " +
           std::to_string(produto) + " não gravado";
}

// An item that cannot be written as given; the message says why.
class ItemRecusado : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Item {
    std::int64_t empresa = 0;
    std::int64_t pedido = 0;
    std::int64_t produto = 0;
    std::string obs;
    std::string complementos;
    db::Value modo;
    db::Value vendedor;
    double quantidade = 0;
    double total = 0;
    double vlAdd = 0;  // for the whole quantity
    double vlRet = 0;
    std::string print;
    std::string unidade;
    bool unidadePrincipal = false;  // switch UNIDADEPRINCIPAL "S"
    std::int64_t linhaFila = 0;     // the queue row marked "S" with the item
};

// Multiplication by a database value that may be empty: an empty operand gives an empty result.
db::Value Vezes(double fator, const db::Value& valor) {
    if (valor.IsNull()) return db::Value();
    return db::Value(fator * valor.AsDouble());
}

// The item row's columns that depend on the product and the sale unit.
struct ColunasProduto {
    db::Value descricao;
    std::string aplicaDesconto;
    db::Value unVenda, fatorConversao, qtdeConversao, qtdeEstoque, volume, pesoLiquido, pesoBruto;
    double quantidade = 0;
    double valorUnitario = 0;
};

ColunasProduto LerProduto(db::Connection& con, const Item& item, const db::Row& lida) {
    const double q = item.quantidade;
    ColunasProduto c;
    c.quantidade = q;
    c.valorUnitario = orders::Dividir(item.total, q);

    if (lida["SC_PRODUTO"].IsNull())
        throw ItemRecusado("Produto " + std::to_string(item.produto) + " não encontrado; item não gravado");
    const db::Row* produto = &lida;
    const db::Value& pesoLiquido = (*produto)["PRD_PESO_LIQUIDO"];
    const db::Value& pesoBruto = (*produto)["PRD_PESO_BRUTO"];
    c.descricao = (*produto)["PRD_DESCRICAO"];
    c.aplicaDesconto = TextoDe((*produto)["PRD_APLICA_DESCONTO"]) == "S" ? "S" : "N";

    const std::string u = TextoDe((*produto)["PRD_UN_VENDA"]);
    if (item.unidade.empty() || item.unidade == u) {
        c.unVenda = (*produto)["PRD_UN_VENDA"];
        c.fatorConversao = "M";
        c.qtdeConversao = 1.0;
        c.qtdeEstoque = q;
        c.volume = q;
        c.pesoLiquido = Vezes(q, pesoLiquido);
        c.pesoBruto = Vezes(q, pesoBruto);
        return c;
    }

    const auto extra = tabelas::Produtos(con).UnidadeDeVenda(orders::IdProduto(item.produto), item.unidade);
    const db::Value f = extra ? (*extra)["PRDU_QUANTIDADE"] : db::Value();
    if (item.unidadePrincipal) {
        // Sold in the extra unit, written in the main one.
        const double qf = q * orders::NumeroDe(f);
        c.unVenda = (*produto)["PRD_UN_VENDA"];
        c.fatorConversao = "M";
        c.qtdeConversao = 1.0;
        c.qtdeEstoque = qf;
        c.volume = qf;
        c.quantidade = qf;
        c.pesoLiquido = Vezes(qf, pesoLiquido);
        c.pesoBruto = Vezes(qf, pesoBruto);
        c.valorUnitario = orders::Dividir(item.total, qf);
        return c;
    }
    c.unVenda = item.unidade;
    c.fatorConversao = extra ? (*extra)["PRDU_FATOR_CONVERSAO"] : db::Value();
    c.qtdeConversao = f;
    c.qtdeEstoque = Vezes(q, f);
    c.volume = q;
    c.pesoLiquido = Vezes(q, pesoLiquido);
    c.pesoBruto = Vezes(q, pesoBruto);
    return c;
}

// What the last insertion into an order learnt of its items, so that the next one need not pass over
// them all: the next number, the sums and the items the spread at that rate would change. It serves
// only while the order row holds what that insertion wrote (a change by the back office, a totals
// update, a transfer or an undone transaction all show there) and for a bounded number of insertions,
// after which a full pass reads the items again. The database rows stay the truth.
struct Memoria {
    std::vector<db::Value> conferencia;
    std::int64_t empresa = 0;
    std::optional<Currency> taxa;
    Passagem passagem;
    int usos = 0;
};

class MemoriaPedidos {
public:
    // Insertions served by one full pass: an edit of items that leaves the order row alone is taken
    // up within this many.
    static constexpr int kUsos = 64;

    std::optional<Memoria> Ler(std::int64_t pedido) {
        std::lock_guard lock(mutex_);
        const auto it = pedidos_.find(pedido);
        if (it == pedidos_.end()) return std::nullopt;
        return it->second;
    }
    void Guardar(std::int64_t pedido, Memoria memoria) {
        std::lock_guard lock(mutex_);
        if (pedidos_.size() >= kPedidos && !pedidos_.count(pedido)) pedidos_.clear();
        pedidos_[pedido] = std::move(memoria);
    }
    void Esquecer(std::int64_t pedido) {
        std::lock_guard lock(mutex_);
        pedidos_.erase(pedido);
    }

private:
    static constexpr std::size_t kPedidos = 4096;
    std::mutex mutex_;
    std::unordered_map<std::int64_t, Memoria> pedidos_;
};

MemoriaPedidos& Memorias() {
    static MemoriaPedidos memorias;
    return memorias;
}

db::Params ParametrosDoItem(const Item& item, std::int64_t sequencia, const ColunasProduto& c) {
    db::Params params{
        {"PEVI_EMPRESA", item.empresa},
        {"PEVI_PEDIDO_VENDA", item.pedido},
        {"PEVI_SEQUENCIA", sequencia},
        {"PEVI_PRODUTO", item.produto},
        {"PEVI_QUANTIDADE", c.quantidade},
        {"PEVI_QUANTIDADE_NF", c.quantidade},
        {"PEVI_SELECIONADO", "S"},
        {"PEVI_STATUS_PREPARO", "A"},
        {"PEVI_IMPRESSO", item.print == "N" ? "S" : "N"},
        {"PEVI_VALOR_UNITARIO", c.valorUnitario},
        {"PEVI_DESCRICAO", c.descricao},
        {"PEVI_APLICA_DESCONTO", c.aplicaDesconto},
        {"PEVI_UN_VENDA", c.unVenda},
        {"PEVI_FATOR_CONVERSAO", c.fatorConversao},
        {"PEVI_QTDE_CONVERSAO", c.qtdeConversao},
        {"PEVI_QTDE_ESTOQUE", c.qtdeEstoque},
        {"PEVI_VOLUME_ITEM", c.volume},
        {"PEVI_PESO_LIQUIDO", c.pesoLiquido},
        {"PEVI_PESO_BRUTO", c.pesoBruto},
        {"PEVI_VALOR_DESCONTO", 0.0},
        {"PEVI_VALOR_ACRESCIMO", 0.0},
        {"PEVI_DESCONTO", 0.0},
        {"PEVI_ACRESCIMO", 0.0},
        {"PEVI_SUB_TOTAL", item.total},
        {"PEVI_VALOR_TOTAL", item.total + item.vlAdd - item.vlRet},
        {"PEVI_VALOR_COMPL_ADD", item.vlAdd},
        {"PEVI_VALOR_COMPL_RET", item.vlRet},
        {"PEVI_VENDEDOR", item.vendedor},
        {"PEVI_OBSERVACAO", item.obs},
        {"PEVI_DT_LANCAMENTO", orders::Agora()},
        {"PEVI_STATUS_VALOR", "N"},
    };
    if (!item.modo.IsNull()) params.emplace_back("PEVI_MODO_PREPARO", item.modo);

    return params;
}

// The complement ids the item asks for; none when it asks for none.
std::vector<std::int64_t> IdsDosComplementos(const Item& item) {
    if (TrimSpaceTabNewline(item.complementos).empty()) return {};
    return orders::ListaDeIds(item.complementos);
}

// One attempt at the whole insertion, inside the unit's transaction. `passo` follows the step markers of
// the operator's log; `avisos` gathers the lines that do not stop the insertion.
void Inserir(db::Connection& con, const Item& item, const db::Row* lida, std::string& passo,
             std::vector<std::string>& avisos, bool& escreveu) {
    passo.clear();
    avisos.clear();
    // The order's lock, what its row holds and whether the last item remembered is still there, in one
    // statement.
    std::optional<Memoria> lembrada = Memorias().Ler(item.pedido);
    const std::int64_t ultimo = lembrada ? lembrada->passagem.sequencia - 1 : 0;
    // The product and the table settings come along: over a network each statement is a round trip.
    // A caller that locked the order may have read it so already (the same columns, for this `ultimo`).
    const bool serve = lida && (*lida)["SC_ORDEM_LIDA"].AsInt() == item.pedido &&
                       (*lida)["SC_ULTIMO_LIDO"].AsInt() == ultimo;
    tabelas::Itens itens(con);
    const auto ordem = serve ? std::optional<db::Row>(*lida)
                             : itens.LerPedidoParaInserir(orders::IdPedido(item.pedido), ultimo,
                                                          orders::IdProduto(item.produto));
    if (!ordem) throw ItemRecusado(PedidoNaoEncontrado(item.pedido, item.produto));
    std::vector<db::Value> conferencia;
    for (const char* coluna : kColunasDaConferencia) conferencia.push_back((*ordem)[coluna]);
    const bool ultimoEsta = ultimo == 0 || !(*ordem)["ULTIMO"].IsNull();

    const ColunasProduto colunas = LerProduto(con, item, *ordem);

    const bool conf = !(*ordem)["SC_CONF"].IsNull();
    const std::string finalizar = conf ? TextoDe((*ordem)["MSC_TX_FINALIZAR"]) : std::string();
    const std::string tipo = conf ? TextoDe((*ordem)["MSC_TIPO_ATENDIMENTO"]) : std::string();
    const db::Value valorConf = conf ? (*ordem)["MSC_VALOR_ATENDIMENTO"] : db::Value();
    const bool cobrar = (finalizar.empty() || finalizar == "N") && !tipo.empty() && !valorConf.IsNull() &&
                        valorConf.AsDouble() > 0;
    const double valor = cobrar ? valorConf.AsDouble() : 0.0;
    std::optional<Currency> taxa;
    if (cobrar) {
        // The rate the spread takes: the settings' value, unless their type letter writes nothing on
        // the order and the order keeps a percentage of its own.
        double rate = valor;
        if (tipo != "P" && tipo != "V" && TextoDe((*ordem)["PEV_TIPO_VALOR_SERV"]) == "P")
            rate = (*ordem)["PEV_VALOR_TX_SERV"].AsDouble();
        taxa = Currency::FromDouble(rate);
    }

    // Under the order's lock nothing else of ours changes its items: what the last insertion learnt of
    // them, or one pass over them before the new one, gives its number, the sums and the items the
    // spread will change. The sums after the spread are those plus what the touched items hold
    // afterwards less what they held before.
    if (lembrada &&
        (lembrada->conferencia != conferencia || lembrada->empresa != item.empresa ||
         (taxa && lembrada->taxa != taxa) || lembrada->usos >= MemoriaPedidos::kUsos || !ultimoEsta))
        lembrada.reset();
    const Passagem passagem =
        lembrada ? lembrada->passagem : itens.Percorrer(orders::IdPedido(item.pedido), taxa, item.empresa);
    const std::int64_t sequencia = passagem.sequencia;
    passo = kPassos[1];
    std::vector<std::int64_t> complementos;
    try {
        complementos = IdsDosComplementos(item);
    } catch (const ErroConversao&) {
        // The list is read after the item row is written, and the row is undone with the refusal.
        orders::EmUnidade(con, [&] {
            itens.Gravar(ParametrosDoItem(item, sequencia, colunas));
            passo = kPassos[2];
            throw;
        });
    }

    // The spread by item numbers is for the few items an insertion normally changes (the new one and
    // the one the last correction moved); a rate that changed takes one statement over the whole order.
    FormaDaEscrita forma;
    db::Params params = ParametrosDoItem(item, sequencia, colunas);
    for (const auto& parametro : params) forma.colunas.push_back(parametro.first);
    forma.complementos = complementos.size();
    forma.liberar = item.print == "S";
    if (forma.liberar) params.emplace_back("SC_LEMBRADA", lembrada ? 1 : 0);
    forma.fila = item.linhaFila != 0;
    if (forma.fila) params.emplace_back("SC_FILA", item.linhaFila);
    if (!complementos.empty()) params.emplace_back("produto", item.produto);
    for (std::size_t i = 0; i < complementos.size(); ++i)
        params.emplace_back("com" + std::to_string(i), complementos[i]);
    forma.espalhar = !taxa                                               ? Espalhar::Nao
                     : passagem.mudam.size() >= tabelas::kItensPorNumero ? Espalhar::Pedido
                                                                         : Espalhar::Itens;
    if (taxa) {
        forma.tipo = tipo == "P" || tipo == "V" ? tipo : std::string();
        params.emplace_back("Acresc", taxa->ToDouble());
        if (forma.tipo.empty())
            params.emplace_back("SC_TX_ORDEM", (*ordem)["PEV_TOTAL_TX_SERV"]);
        else
            params.emplace_back("valor", valor);
    }
    if (forma.espalhar != Espalhar::Pedido) {
        const Parcelas& p = passagem.parcelas;
        params.insert(params.end(), {{"SC_SUBTOTAL", p.subtotal},
                                     {"SC_TOTAL", p.total},
                                     {"SC_SHARES", p.shares},
                                     {"SC_COM_SHARE", p.comShare},
                                     {"SC_PESO_BRUTO", p.pesoBruto},
                                     {"SC_PESO_LIQUIDO", p.pesoLiquido},
                                     {"SC_RETIDOS", p.retidos}});
        std::vector<std::int64_t> tocados = taxa ? passagem.mudam : std::vector<std::int64_t>{};
        forma.antes = !tocados.empty();
        const auto numeros = [&](const char* prefixo, const std::vector<std::int64_t>& seqs) {
            for (std::size_t i = 0; i < tabelas::kItensPorNumero; ++i)
                params.emplace_back(prefixo + std::to_string(i),
                                    static_cast<long long>(seqs[std::min(i, seqs.size() - 1)]));
        };
        if (forma.antes) numeros("SC_ANTES", tocados);
        tocados.push_back(sequencia);
        numeros("SC_DEPOIS", tocados);
    }

    std::optional<tabelas::Escrita> escrita;
    try {
        escrita = itens.Escrever(forma, params);
        escreveu = true;
    } catch (const db::DbError& e) {
        passo = itens.PassoDaFalha();
        // Another program wrote an item of this order without our lock: take the next number.
        if (passo == kPassos[1] && e.Kind() == db::ErrorKind::UniqueKeyViolated) {
            Memorias().Esquecer(item.pedido);
            throw orders::RepetirUnidade(e.what());
        }
        throw;
    }
    if (!escrita) throw db::DbError("the insertion's statement gave no row");
    const tabelas::Escrita& r = *escrita;
    std::optional<Parcelas> depois;
    if (forma.espalhar != Espalhar::Pedido) depois = r.parcelas;

    std::vector<std::int64_t> corrigidos;
    if (r.semNumero) {
        try {
            orders::NumeroDe(db::Value());
        } catch (const ErroConversao& e) {
            avisos.push_back(e.what());
        }
    }
    if (r.corrigido && depois) {
        // Its share is no longer the spread's: the next spread at this rate writes it again.
        corrigidos.push_back(*r.corrigido);
        depois->shares -= r.retirado / 100;
        if (r.eraNulo) ++depois->comShare;
    }
    passo = kPassos[12];
    if (r.sumiu) throw db::DbError("TB_PEDIDO_VENDA " + std::to_string(item.pedido) + " sumiu");
    // The release left none held back (there were none when it did not run).
    if (forma.liberar && depois) depois->retidos = 0;

    if (!depois) return Memorias().Esquecer(item.pedido);
    Memorias().Guardar(
        item.pedido,
        {.conferencia = r.gravado,
         .empresa = item.empresa,
         .taxa = taxa,
         .passagem = {.sequencia = sequencia + 1, .parcelas = *depois, .mudam = std::move(corrigidos)},
         .usos = lembrada ? lembrada->usos + 1 : 1});
}

// A failure after the insertion's writes, inside a caller's transaction: the caller undoes it whole.
class EscritaPelaMetade : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The insertion inside a caller's transaction (the drain's batch). Its writes are one statement, all or
// nothing by itself, so it takes no savepoint (a round trip to the database): while it has written nothing
// a number taken meanwhile runs it again, as EmUnidade does; a lock conflict is not waited out here, since
// the caller's other locks would wait with it: it goes back to the caller (Ocupado). A failure after that
// statement (the order row gone) is one the caller undoes with its whole transaction.
template <typename Work>
void NaTransacaoDoChamador(db::Connection& con, const bool& escreveu, Work&& work) {
    const auto inicio = std::chrono::steady_clock::now();
    for (int tentativa = 1;; ++tentativa) {
        try {
            work();
            return;
        } catch (const db::DbError& e) {
            if (escreveu) throw EscritaPelaMetade(e.what());
            throw;
        } catch (const orders::RepetirUnidade&) {
            if (con.IsBroken() || !orders::PodeRepetir(tentativa, inicio)) throw;
        }
        orders::EsperarAntesDeRepetir(tentativa);
    }
}

Item LerItem(const Settings& settings, const orders::NovoItem& novo) {
    Item item;
    item.empresa = orders::InteiroDe(settings.edt_empresa);
    item.pedido = novo.pedido.valor;
    item.produto = novo.produto.valor;
    item.obs = novo.obs;
    item.complementos = novo.complementos;
    item.modo = orders::IdOuNulo(novo.modo);
    item.vendedor = novo.vendedor ? db::Value(novo.vendedor->valor) : db::Value();
    item.quantidade = novo.quantidade;
    item.total = novo.total;
    item.vlAdd = novo.vlAdd * novo.quantidade;
    item.vlRet = novo.vlRet * novo.quantidade;
    item.print = novo.print;
    item.unidade = novo.unidade;
    item.unidadePrincipal = settings.UNIDADEPRINCIPAL == "S";
    item.linhaFila = novo.linhaFila;
    return item;
}

}  // namespace

namespace orders {

ItemInserido InserirItem(const NovoItem& novo, db::Connection* con) {
    ItemInserido inserido;
    std::string passo;
    auto falhou = [&](ResultadoItem resultado, const std::string& mensagem) {
        inserido.resultado = resultado;
        inserido.falha = passo + kInserindo + mensagem;
        return inserido;
    };
    std::optional<db::Pool::Lease> lease;
    bool noChamador = false;
    try {
        const Settings settings = SettingsStore::Instance().Snapshot();
        const Item item = LerItem(settings, novo);
        if (!con) {
            lease.emplace(sc::ConexaoPrivada(settings));
            con = &**lease;
        }
        bool escreveu = false;
        noChamador = con->InTransaction();
        if (noChamador)
            NaTransacaoDoChamador(*con, escreveu, [&] {
                Inserir(*con, item, novo.pedidoLido, passo, inserido.avisos, escreveu);
            });
        else
            EmUnidade(*con, [&] { Inserir(*con, item, novo.pedidoLido, passo, inserido.avisos, escreveu); });
        inserido.resultado = ResultadoItem::Gravado;
        return inserido;
    } catch (const ItemRecusado& e) {
        return falhou(ResultadoItem::Recusado, e.what());
    } catch (const ErroConversao& e) {
        return falhou(ResultadoItem::Recusado, e.what());
    } catch (const db::DbError& e) {
        const bool transitorio = EhConflito(e) || !con || con->IsBroken();
        inserido.falhaDoBanco = true;
        if (noChamador && EhConflito(e) && !con->IsBroken()) return falhou(ResultadoItem::Ocupado, e.what());
        return falhou(transitorio ? ResultadoItem::Falhou : ResultadoItem::Recusado, e.what());
    } catch (const std::exception& e) {  // RepetirUnidade after every attempt, or out of memory
        inserido.falhaDoBanco = true;
        return falhou(ResultadoItem::Falhou, e.what());
    }
}

std::int64_t UltimoItemLembrado(std::int64_t pedido) {
    const auto lembrada = Memorias().Ler(pedido);
    return lembrada ? lembrada->passagem.sequencia - 1 : 0;
}

ItemInserido ItemSemPedido(const std::string& pedido, IdProduto produto) {
    std::string motivo;
    try {
        motivo = PedidoNaoEncontrado(InteiroDe(pedido), produto.valor);
    } catch (const ErroConversao& e) {
        motivo = e.what();
    }
    return {.resultado = ResultadoItem::Recusado, .avisos = {}, .falha = kInserindo + motivo};
}

ItemInserido ItemSemPedido(IdProduto produto) {
    return {.resultado = ResultadoItem::Recusado,
            .avisos = {},
            .falha = kInserindo + PedidoNaoEncontrado(-1, produto.valor)};
}

void Registrar(const ItemInserido& inserido) {
    for (const auto& aviso : inserido.avisos) LogMemo(aviso);
    // A busy order is the caller's to tell, once for all the tries it waits through.
    if (!inserido.falha.empty() && inserido.resultado != ResultadoItem::Ocupado) LogMemo(inserido.falha);
}

}  // namespace orders

TDM::ResultadoItem TDM::InseriItem(const orders::NovoItem& item) {
    const auto inserido = orders::InserirItem(item);
    orders::Registrar(inserido);
    return inserido.resultado;
}

TDM::ResultadoItem TDM::InseriItem(db::Connection& con, const orders::NovoItem& item) {
    const auto inserido = orders::InserirItem(item, &con);
    orders::Registrar(inserido);
    return inserido.resultado;
}

namespace {

void Atualizar(db::Connection* con, orders::IdPedido pedido) {
    try {
        std::optional<db::Pool::Lease> lease;
        if (!con) {
            lease.emplace(sc::ConexaoPrivada());
            con = &**lease;
        }
        orders::EmUnidade(*con, [&] { orders::RecalcularTotais(*con, pedido); });
    } catch (const std::exception& e) {
        LogMemo(e.what());
    }
}

}  // namespace

void TDM::AtualizarTotal(orders::IdPedido pedido) {
    Atualizar(nullptr, pedido);
}

void TDM::AtualizarTotal(db::Connection& con, orders::IdPedido pedido) {
    Atualizar(&con, pedido);
}

}  // namespace sc
