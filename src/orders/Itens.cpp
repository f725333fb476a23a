// Inserting items and order totals: TDM.InseriItem and TDM.AtualizarTotal.
#include <chrono>
#include <cmath>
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
#include "util/Trim.h"

namespace sc {

namespace orders {

SomasItens SomarItens(db::Connection& con, std::int64_t pedido) {
    const auto somas = con.QueryOne(
        "select sum(coalesce(PEVI_SUB_TOTAL, 0)) as subtotal, sum(coalesce(PEVI_VALOR_TOTAL, 0)) as total, "
        "SUM(PEVI_PESO_BRUTO) as PESO_BRUTO, SUM(PEVI_PESO_LIQUIDO) as PESO_LIQUIDO, "
        "sum(PEVI_VALOR_TX_SERVICO) as shares, sum(case when PEVI_IMPRESSO = 'A' then 1 else 0 end) as "
        "retidos from TB_PEDIDO_VENDA_ITEM "
        "where PEVI_PEDIDO_VENDA = :pedido ",
        {{"pedido", pedido}});
    SomasItens s;
    if (!somas) return s;
    s.subtotal = (*somas)["SUBTOTAL"].AsDouble();
    s.total = (*somas)["TOTAL"].AsDouble();
    s.pesoBruto = (*somas)["PESO_BRUTO"].AsDouble();
    s.pesoLiquido = (*somas)["PESO_LIQUIDO"].AsDouble();
    s.shares = (*somas)["SHARES"];
    s.retidos = (*somas)["RETIDOS"].IsNull() ? 0 : (*somas)["RETIDOS"].AsInt();
    return s;
}

namespace {

const std::string kGravarTotais =
    "UPDATE TB_PEDIDO_VENDA SET PEV_AGUARDANDO = 'N', PEV_VALOR_TOTAL =  :total , "
    " PEV_SUB_TOTAL = :subtotal , "
    " PEV_PESO_BRUTO = :peso_bruto ,  "
    " PEV_PESO_LIQUIDO = :peso_liquido, "
    " PEV_VALOR_TOTAL_RECEBER = :total, "
    " PEV_DT_HR_ATEDIMENTO  = current_timestamp "
    " where PEV_ID = :pedido ";

db::Params ParametrosTotais(std::int64_t pedido, const SomasItens& somas) {
    return {{"total", somas.total},
            {"subtotal", somas.subtotal},
            {"peso_bruto", somas.pesoBruto},
            {"peso_liquido", somas.pesoLiquido},
            {"pedido", pedido}};
}

}  // namespace

void GravarTotais(db::Connection& con, std::int64_t pedido, const SomasItens& somas) {
    con.Run(kGravarTotais, ParametrosTotais(pedido, somas));
}

db::Row GravarTotais(db::Connection& con, std::int64_t pedido, const SomasItens& somas,
                     const std::string& colunas) {
    auto row = con.QueryOne(kGravarTotais + " returning " + colunas, ParametrosTotais(pedido, somas));
    if (!row) throw db::DbError("TB_PEDIDO_VENDA " + std::to_string(pedido) + " sumiu");
    return std::move(*row);
}

void RecalcularTotais(db::Connection& con, std::int64_t pedido) {
    TravarPedido(con, pedido);
    GravarTotais(con, pedido, SomarItens(con, pedido));
}

}  // namespace orders

namespace {

using orders::ErroConversao;
using orders::TextoDe;

// The step markers that begin an insertion's failure line, by step: none before the item row is written.
constexpr const char* kPassos[] = {"",         "Passo 1",  "Passo 2",  "Passo 3", "Passo 4",
                                   "Passo 5",  "Passo 6",  "Passo 7",  "Passo 8", "Passo 9",
                                   "Passo 10", "Passo 11", "Passo 12", "Passo 13"};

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

// The product's columns as the order's statement reads them along (SC_PRODUTO empty: no such product).
constexpr const char* kColunasDoProduto =
    "(select PRD_ID from TB_PRODUTO where PRD_ID = :SC_PRODUTO_ID) as SC_PRODUTO, "
    "(select PRD_DESCRICAO from TB_PRODUTO where PRD_ID = :SC_PRODUTO_ID) as PRD_DESCRICAO, "
    "(select PRD_UN_VENDA from TB_PRODUTO where PRD_ID = :SC_PRODUTO_ID) as PRD_UN_VENDA, "
    "(select PRD_APLICA_DESCONTO from TB_PRODUTO where PRD_ID = :SC_PRODUTO_ID) as PRD_APLICA_DESCONTO, "
    "(select PRD_PESO_LIQUIDO from TB_PRODUTO where PRD_ID = :SC_PRODUTO_ID) as PRD_PESO_LIQUIDO, "
    "(select PRD_PESO_BRUTO from TB_PRODUTO where PRD_ID = :SC_PRODUTO_ID) as PRD_PESO_BRUTO";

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

    const auto extra = con.QueryOne(
        "SELECT PRDU_QUANTIDADE, PRDU_FATOR_CONVERSAO FROM TB_PRODUTO_UNIDADE WHERE PRDU_UTILIZAR_VENDA = "
        "'S' and "
        "prdu_produto = :produto and prdu_unidade = :unidade",
        {{"produto", item.produto}, {"unidade", item.unidade}});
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

// Sums of item columns in the columns' own decimals, so that rows are added and taken away exactly.
struct Parcelas {
    std::int64_t subtotal = 0, total = 0, shares = 0;  // cents
    std::int64_t comShare = 0;                         // items with a share
    std::int64_t pesoBruto = 0, pesoLiquido = 0;       // thousandths
    std::int64_t retidos = 0;
};

constexpr const char* kColunasParcelas =
    "sum(coalesce(PEVI_SUB_TOTAL, 0)) as subtotal, sum(coalesce(PEVI_VALOR_TOTAL, 0)) as total, "
    "sum(PEVI_VALOR_TX_SERVICO) as shares, count(PEVI_VALOR_TX_SERVICO) as com_share, "
    "sum(PEVI_PESO_BRUTO) as peso_bruto, sum(PEVI_PESO_LIQUIDO) as peso_liquido, "
    "sum(case when PEVI_IMPRESSO = 'A' then 1 else 0 end) as retidos";

Parcelas LerParcelas(const db::Row& row) {
    const auto escala = [&](const char* coluna, double fator) {
        return std::llround(row[coluna].AsDouble() * fator);
    };
    Parcelas p;
    p.subtotal = escala("SUBTOTAL", 100);
    p.total = escala("TOTAL", 100);
    p.shares = escala("SHARES", 100);
    p.comShare = row["COM_SHARE"].IsNull() ? 0 : row["COM_SHARE"].AsInt();
    p.pesoBruto = escala("PESO_BRUTO", 1000);
    p.pesoLiquido = escala("PESO_LIQUIDO", 1000);
    p.retidos = row["RETIDOS"].IsNull() ? 0 : row["RETIDOS"].AsInt();
    return p;
}

// One pass over the order's items before the new one is written: its item number, the sums the
// totals start from and, with a service charge, the items whose share or total the spread changes.
struct Passagem {
    std::int64_t sequencia = 1;
    Parcelas parcelas;
    std::vector<std::int64_t> mudam;
};

Passagem PercorrerItens(db::Connection& con, std::int64_t pedido, const std::optional<Currency>& taxa,
                        std::int64_t empresa) {
    std::string sql =
        std::string("select coalesce(max(PEVI_SEQUENCIA), 0) + 1 as sequencia, ") + kColunasParcelas;
    db::Params params{{"PEVI_PEDIDO_VENDA", pedido}};
    if (taxa) {
        sql += ", list(case when " + orders::ItemMudaNoRateio() + " then PEVI_SEQUENCIA end) as mudam";
        params = orders::ParametrosRateio(pedido, *taxa, empresa);
    }
    sql += " from TB_PEDIDO_VENDA_ITEM where PEVI_PEDIDO_VENDA = :PEVI_PEDIDO_VENDA";
    const auto row = con.QueryOne(sql, params);
    Passagem p;
    if (!row) return p;
    p.sequencia = (*row)["SEQUENCIA"].AsInt();
    p.parcelas = LerParcelas(*row);
    if (taxa && !(*row)["MUDAM"].IsNull()) p.mudam = orders::ListaDeIds((*row)["MUDAM"].AsString());
    return p;
}

// The order row's columns that every insertion reads under the order's lock and that the totals' write
// leaves as it wrote them: the same values later mean that nobody wrote the order in between.
constexpr const char* kColunasDaConferencia[] = {"PEV_VALOR_TOTAL",
                                                 "PEV_SUB_TOTAL",
                                                 "PEV_VALOR_TOTAL_RECEBER",
                                                 "PEV_TOTAL_TX_SERV",
                                                 "PEV_VALOR_TX_SERV",
                                                 "PEV_TIPO_VALOR_SERV",
                                                 "PEV_PESO_BRUTO",
                                                 "PEV_PESO_LIQUIDO",
                                                 "PEV_AGUARDANDO",
                                                 "PEV_DT_HR_ATEDIMENTO",
                                                 "PEV_STATUS",
                                                 "PEV_OBSERVACAO",
                                                 "PEV_VALOR_TOTAL_RECEBIDO",
                                                 "PEV_VALOR_TOTAL_PARCELADO"};
constexpr std::size_t kColunasConferencia = std::size(kColunasDaConferencia);

// The same as a select list.
const std::string& Conferencia() {
    static const std::string lista = [] {
        std::string l;
        for (const char* coluna : kColunasDaConferencia) l += (l.empty() ? "" : ", ") + std::string(coluna);
        return l;
    }();
    return lista;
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

// The item row's insert, alone: where the complement list cannot be read, the row is still written first.
void GravarLinhaItem(db::Connection& con, const Item& item, std::int64_t sequencia, const ColunasProduto& c) {
    const db::Params params = ParametrosDoItem(item, sequencia, c);
    std::string colunas, valores;
    for (const auto& [nome, valor] : params) {
        colunas += (colunas.empty() ? "" : ", ") + nome;
        valores += (valores.empty() ? ":" : ", :") + nome;
    }
    con.Run("insert into TB_PEDIDO_VENDA_ITEM (" + colunas + ") values (" + valores + ")", params);
}

// The complements of the item among the ids :com0, :com1...: the active ones of its product.
std::string ComplementosDoProduto(std::size_t quantos) {
    std::string lista;
    for (std::size_t i = 0; i < quantos; ++i) lista += (i ? ", :com" : ":com") + std::to_string(i);
    return "select distinct tb_complemento.com_id, tb_complemento.com_empresa, tb_complemento.com_descricao, "
           "tb_complemento.com_status, coalesce(tb_complemento.com_valor, 0) as com_valor, "
           "tb_complemento.com_tipo "
           "  from TB_PROD_COMPLEMENTO inner join tb_complemento on tb_complemento.com_id "
           "   = TB_PROD_COMPLEMENTO.pco_complemento inner join tb_produto on             "
           "    tb_produto.prd_id = TB_PROD_COMPLEMENTO.pco_produto                      "
           "    where tb_produto.PRD_ID = :produto and tb_complemento.COM_STATUS = 'A' and "
           "tb_complemento.COM_id in (" +
           lista + ")";
}

// The complement ids the item asks for; none when it asks for none.
std::vector<std::int64_t> IdsDosComplementos(const Item& item) {
    if (TrimSpaceTabNewline(item.complementos).empty()) return {};
    return orders::ListaDeIds(item.complementos);
}

// The release of the order's held-back items when an item to print arrives.
constexpr const char* kLiberarRetidos =
    "update tb_pedido_venda_item set pevi_impresso = 'N' where pevi_impresso = 'A' and "
    "pevi_pedido_venda = :id";

// How the insertion spreads the service charge: not at all, over the items that change (by their
// numbers), or over the whole order (a rate that changed).
enum class Espalhar { Nao, Itens, Pedido };

// What decides the text of an insertion's writes.
struct FormaDaEscrita {
    std::vector<std::string> colunas;  // the item row's, in the order of its parameters
    std::size_t complementos = 0;
    Espalhar espalhar = Espalhar::Nao;
    bool antes = false;    // items the spread changes besides the new one, whose sums go first
    std::string tipo;      // the settings' type letter, with a spread
    bool liberar = false;  // an item to print: the order's held-back items are released with it
    bool fila = false;     // the queue row the item comes from is marked with it
};

// Sums of the items in whole cents and thousandths, as LerParcelas takes them.
constexpr const char* kParcelasInteiras =
    "cast(coalesce(sum(coalesce(PEVI_SUB_TOTAL, 0)), 0) * 100 as bigint), "
    "cast(coalesce(sum(coalesce(PEVI_VALOR_TOTAL, 0)), 0) * 100 as bigint), "
    "cast(coalesce(sum(PEVI_VALOR_TX_SERVICO), 0) * 100 as bigint), count(PEVI_VALOR_TX_SERVICO), "
    "cast(coalesce(sum(PEVI_PESO_BRUTO), 0) * 1000 as bigint), "
    "cast(coalesce(sum(PEVI_PESO_LIQUIDO), 0) * 1000 as bigint), "
    "coalesce(sum(case when PEVI_IMPRESSO = 'A' then 1 else 0 end), 0)";
constexpr const char* kParcelasEm = " into :X_SUB, :X_TOT, :X_SH, :X_COM, :X_PB, :X_PL, :X_RET;";

std::string ItensPorVariaveis(const char* prefixo) {
    std::string ou;
    for (std::size_t i = 0; i < orders::kItensPorNumero; ++i)
        ou += std::string(i ? " or " : "") +
              "(PEVI_PEDIDO_VENDA = :PEVI_PEDIDO_VENDA and PEVI_SEQUENCIA = :" + prefixo + std::to_string(i) +
              ")";
    return "(" + ou + ")";
}

// Leaves step `n`'s marker where a failure of the statement can still read it (0: none).
std::string MarcarPasso(int n) {
    return std::string("rdb$set_context('USER_TRANSACTION', 'SC_PASSO', ") +
           (n ? std::string("'") + kPassos[n] + "'" : "null") + ");\n";
}

// The writes of one insertion, from the item row to the order's totals, as one statement: over a network
// every statement is a round trip, and one statement is all or nothing by itself. Its steps are the
// statements they stand for, in their order and with their texts, and the arithmetic between them is the
// one those steps did on this side (whole cents, then doubles), so that every column gets the same value.
// Each step leaves its marker for the operator's log where a failure can still read it.
std::string TextoDaEscrita(const FormaDaEscrita& f) {
    std::string cab, corpo;
    const auto parametro = [&](const std::string& nome, const std::string& tipo) {
        cab += (cab.empty() ? "" : ",\n") + nome + " " + tipo + " = :" + nome;
    };
    std::string colunas, valores;
    for (const std::string& c : f.colunas) {
        parametro(c, "type of column TB_PEDIDO_VENDA_ITEM." + c);
        colunas += (colunas.empty() ? "" : ", ") + c;
        valores += (valores.empty() ? ":" : ", :") + c;
    }
    corpo += MarcarPasso(1);
    corpo += "insert into TB_PEDIDO_VENDA_ITEM (" + colunas + ") values (" + valores + ");\n";
    corpo += MarcarPasso(2);
    if (f.complementos > 0) {
        parametro("produto", "type of column TB_PRODUTO.PRD_ID");
        for (std::size_t i = 0; i < f.complementos; ++i)
            parametro("com" + std::to_string(i), "type of column TB_COMPLEMENTO.COM_ID");
        corpo += "for " + ComplementosDoProduto(f.complementos) +
                 " into :C_ID, :C_EMPRESA, :C_DESCRICAO, :C_STATUS, :C_VALOR, :C_TIPO do\n"
                 "insert into TB_PEDIDO_VENDA_ITEM_COMP (PEVC_EMPRESA, PEVC_PEDIDO_VENDA, PEVC_ITEM, "
                 "PEVC_COMPLEMENTO, PEVC_TIPO, PEVC_VALOR) values (:PEVI_EMPRESA, :PEVI_PEDIDO_VENDA, "
                 ":PEVI_SEQUENCIA, :C_ID, :C_TIPO, :C_VALOR);\n";
    }
    const bool taxa = f.espalhar != Espalhar::Nao;
    if (taxa) parametro("Acresc", "numeric(15, 4)");
    if (f.espalhar == Espalhar::Pedido) {
        corpo += MarcarPasso(9) + orders::RateioDoPedido() + ";\n" + MarcarPasso(2);
        corpo += std::string("select ") + kParcelasInteiras +
                 " from TB_PEDIDO_VENDA_ITEM where PEVI_PEDIDO_VENDA = :PEVI_PEDIDO_VENDA" + kParcelasEm +
                 "\nSUB = X_SUB; TOT = X_TOT; SH = X_SH; COM = X_COM; PB = X_PB; PL = X_PL; RET = X_RET;\n";
    } else {
        for (const char* p : {"SC_SUBTOTAL", "SC_TOTAL", "SC_SHARES", "SC_COM_SHARE", "SC_PESO_BRUTO",
                              "SC_PESO_LIQUIDO", "SC_RETIDOS"})
            parametro(p, "bigint");
        corpo +=
            "SUB = SC_SUBTOTAL; TOT = SC_TOTAL; SH = SC_SHARES; COM = SC_COM_SHARE; PB = SC_PESO_BRUTO; "
            "PL = SC_PESO_LIQUIDO; RET = SC_RETIDOS;\n";
        if (f.antes) {
            for (std::size_t i = 0; i < orders::kItensPorNumero; ++i)
                parametro("SC_ANTES" + std::to_string(i),
                          "type of column TB_PEDIDO_VENDA_ITEM.PEVI_SEQUENCIA");
            corpo += std::string("select ") + kParcelasInteiras + " from TB_PEDIDO_VENDA_ITEM where " +
                     ItensPorVariaveis("SC_ANTES") + kParcelasEm +
                     "\nSUB = SUB - X_SUB; TOT = TOT - X_TOT; SH = SH - X_SH; COM = COM - X_COM; PB = PB - "
                     "X_PB; PL = PL - X_PL; RET = RET - X_RET;\n";
        }
        for (std::size_t i = 0; i < orders::kItensPorNumero; ++i)
            parametro("SC_DEPOIS" + std::to_string(i), "type of column TB_PEDIDO_VENDA_ITEM.PEVI_SEQUENCIA");
        if (taxa)
            corpo += MarcarPasso(9) + orders::RateioDosItens() + " where " + ItensPorVariaveis("SC_DEPOIS") +
                     " and " + orders::ItemMudaNoRateio() + ";\n" + MarcarPasso(2);
        corpo += std::string("select ") + kParcelasInteiras + " from TB_PEDIDO_VENDA_ITEM where " +
                 ItensPorVariaveis("SC_DEPOIS") + kParcelasEm +
                 "\nSUB = SUB + X_SUB; TOT = TOT + X_TOT; SH = SH + X_SH; COM = COM + X_COM; PB = PB + X_PB; "
                 "PL = PL + X_PL; RET = RET + X_RET;\n";
    }
    corpo +=
        "subtotal = cast(SUB as double precision) / 100; total = cast(TOT as double precision) / 100;\n"
        "peso_bruto = cast(PB as double precision) / 1000; peso_liquido = cast(PL as double precision) / "
        "1000;\n"
        "pedido = PEVI_PEDIDO_VENDA;\n";
    if (taxa) {
        if (f.tipo == "P") {
            parametro("valor", "double precision");
            corpo +=
                "TOTAL_TX = subtotal * valor / 100;\n"
                "update tb_pedido_venda set PEV_VALOR_TX_SERV = :valor, PEV_TIPO_VALOR_SERV = 'P', "
                "PEV_TOTAL_TX_SERV = :TOTAL_TX where PEV_ID = :pedido returning PEV_TOTAL_TX_SERV into "
                ":TXSERV;\n" +
                MarcarPasso(7);
        } else if (f.tipo == "V") {
            parametro("valor", "double precision");
            corpo +=
                "update tb_pedido_venda set PEV_VALOR_TX_SERV = :valor, PEV_TIPO_VALOR_SERV = 'V', "
                "PEV_TOTAL_TX_SERV = :valor, PEV_VALOR_TOTAL = coalesce(PEV_VALOR_TOTAL, 0) + :valor where "
                "PEV_ID = :pedido returning PEV_TOTAL_TX_SERV into :TXSERV;\n" +
                MarcarPasso(8);
        } else {
            parametro("SC_TX_ORDEM", "type of column TB_PEDIDO_VENDA.PEV_TOTAL_TX_SERV");
            corpo += "TXSERV = SC_TX_ORDEM;\n";
        }
        // The correction (CorrigirRateio): the shares' sum against the order's charge in ten-thousandths,
        // the difference taken off the first item's share.
        corpo += MarcarPasso(10) +
                 "if (COM = 0 or TXSERV is null) then SC_SEM_NUMERO = 1;\n"
                 "else begin\n"
                 "DIF = cast(round((cast(SH as double precision) / 100) * 10000) as bigint) - "
                 "cast(round(cast(TXSERV as double precision) * 10000) as bigint);\n"
                 "if (DIF <> 0) then begin\n"
                 "select first 1 PEVI_SEQUENCIA, PEVI_VALOR_TX_SERVICO from tb_pedido_venda_item where "
                 "PEVI_PEDIDO_VENDA = :pedido order by PEVI_SEQUENCIA into :SEQ1, :SH1;\n"
                 "if (SEQ1 is not null) then begin\n"
                 "NOVA = cast(cast(coalesce(SH1, 0) * 10000 as bigint) - DIF as double precision) / 10000;\n"
                 "update tb_pedido_venda_item set PEVI_VALOR_TX_SERVICO = :NOVA where PEVI_PEDIDO_VENDA = "
                 ":pedido and PEVI_SEQUENCIA = :SEQ1;\n"
                 "SC_CORRIGIDO = SEQ1; SC_RETIRADO = DIF; SC_ERA_NULO = iif(SH1 is null, 1, 0);\n"
                 "end\nend\nend\n" +
                 MarcarPasso(11);
    }
    std::string em;
    for (int i = 0; i < static_cast<int>(kColunasConferencia); ++i)
        em += (i ? ", :SC_C" : ":SC_C") + std::to_string(i);
    corpo += MarcarPasso(12) + orders::kGravarTotais + " returning " + Conferencia() + " into " + em +
             ";\nif (row_count = 0) then SC_SUMIU = 1;\n"
             "SC_SUB = SUB; SC_TOT = TOT; SC_SH = SH; SC_COM = COM; SC_PB = PB; SC_PL = PL; SC_RET = RET;\n";
    if (f.liberar) {
        // Items are held back by the back office without a word on the order row: with the sums taken from
        // memory only the release itself tells that none is.
        parametro("SC_LEMBRADA", "smallint");
        corpo += MarcarPasso(13) + "if (SC_LEMBRADA = 1 or RET > 0) then begin\nid = pedido;\n" +
                 kLiberarRetidos + ";\nend\n";
    }
    if (f.fila) {
        parametro("SC_FILA", "type of column TB_FILA_SERVIDOR_KZ.ID");
        corpo += "update TB_FILA_SERVIDOR_KZ set IMPRESSO = 'S' where ID = :SC_FILA;\n";
    }
    corpo += MarcarPasso(0);

    std::string saida =
        "SC_SUB bigint, SC_TOT bigint, SC_SH bigint, SC_COM bigint, SC_PB bigint, SC_PL bigint, SC_RET "
        "bigint, "
        "SC_SEM_NUMERO smallint, SC_CORRIGIDO type of column TB_PEDIDO_VENDA_ITEM.PEVI_SEQUENCIA, "
        "SC_RETIRADO bigint, SC_ERA_NULO smallint, SC_SUMIU smallint";
    for (std::size_t i = 0; i < kColunasConferencia; ++i)
        saida += ", SC_C" + std::to_string(i) + " type of column TB_PEDIDO_VENDA." + kColunasDaConferencia[i];
    return "execute block (\n" + cab + ")\nreturns (" + saida +
           ")\nas\n"
           "declare SUB bigint; declare TOT bigint; declare SH bigint; declare COM bigint; declare PB "
           "bigint;\n"
           "declare PL bigint; declare RET bigint; declare X_SUB bigint; declare X_TOT bigint; declare X_SH "
           "bigint;\n"
           "declare X_COM bigint; declare X_PB bigint; declare X_PL bigint; declare X_RET bigint;\n"
           "declare subtotal double precision; declare total double precision; declare peso_bruto double "
           "precision;\n"
           "declare peso_liquido double precision; declare pedido type of column TB_PEDIDO_VENDA.PEV_ID;\n"
           "declare TOTAL_TX double precision; declare TXSERV type of column "
           "TB_PEDIDO_VENDA.PEV_TOTAL_TX_SERV;\n"
           "declare DIF bigint; declare NOVA double precision; declare id type of column "
           "TB_PEDIDO_VENDA.PEV_ID;\n"
           "declare SEQ1 type of column TB_PEDIDO_VENDA_ITEM.PEVI_SEQUENCIA;\n"
           "declare SH1 type of column TB_PEDIDO_VENDA_ITEM.PEVI_VALOR_TX_SERVICO;\n"
           "declare C_ID type of column TB_COMPLEMENTO.COM_ID; declare C_EMPRESA type of column "
           "TB_COMPLEMENTO.COM_EMPRESA;\n"
           "declare C_DESCRICAO type of column TB_COMPLEMENTO.COM_DESCRICAO; declare C_STATUS type of column "
           "TB_COMPLEMENTO.COM_STATUS;\n"
           "declare C_VALOR type of column TB_COMPLEMENTO.COM_VALOR; declare C_TIPO type of column "
           "TB_COMPLEMENTO.COM_TIPO;\n"
           "begin\nSC_SEM_NUMERO = 0; SC_ERA_NULO = 0; SC_SUMIU = 0; SC_RETIRADO = 0;\n" +
           corpo + "suspend;\nend";
}

// The step at which the insertion's statement failed, as it left it ("Passo 1" when it failed before its
// first step: a value that does not fit its column).
std::string PassoDaFalha(db::Connection& con) {
    try {
        const auto row = con.QueryOne(
            "execute block returns (passo varchar(20)) as begin passo = rdb$get_context('USER_TRANSACTION', "
            "'SC_PASSO'); rdb$set_context('USER_TRANSACTION', 'SC_PASSO', null); suspend; end");
        if (row && !(*row)[0].IsNull()) return (*row)[0].AsString();
    } catch (const db::DbError&) {
        // The connection is gone: the failure itself says enough.
    }
    return kPassos[1];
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
    const auto ordem =
        serve ? std::optional<db::Row>(*lida)
              : con.QueryOne(
                    std::string("select ") + orders::LeituraDoPedidoParaItem() +
                        " from TB_PEDIDO_VENDA where PEV_ID = :SC_ORDEM_ID with lock",
                    {{"SC_ORDEM_ID", item.pedido}, {"SC_ULTIMO", ultimo}, {"SC_PRODUTO_ID", item.produto}});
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
        lembrada ? lembrada->passagem : PercorrerItens(con, item.pedido, taxa, item.empresa);
    const std::int64_t sequencia = passagem.sequencia;
    passo = kPassos[1];
    std::vector<std::int64_t> complementos;
    try {
        complementos = IdsDosComplementos(item);
    } catch (const ErroConversao&) {
        // The list is read after the item row is written, and the row is undone with the refusal.
        orders::EmUnidade(con, [&] {
            GravarLinhaItem(con, item, sequencia, colunas);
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
    forma.espalhar = !taxa                                              ? Espalhar::Nao
                     : passagem.mudam.size() >= orders::kItensPorNumero ? Espalhar::Pedido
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
            for (std::size_t i = 0; i < orders::kItensPorNumero; ++i)
                params.emplace_back(prefixo + std::to_string(i),
                                    static_cast<long long>(seqs[std::min(i, seqs.size() - 1)]));
        };
        if (forma.antes) numeros("SC_ANTES", tocados);
        tocados.push_back(sequencia);
        numeros("SC_DEPOIS", tocados);
    }

    std::optional<db::Row> escrita;
    try {
        escrita = con.QueryOne(TextoDaEscrita(forma), params);
        escreveu = true;
    } catch (const db::DbError& e) {
        passo = PassoDaFalha(con);
        // Another program wrote an item of this order without our lock: take the next number.
        if (passo == kPassos[1] && e.Kind() == db::ErrorKind::UniqueKeyViolated) {
            Memorias().Esquecer(item.pedido);
            throw orders::RepetirUnidade(e.what());
        }
        throw;
    }
    if (!escrita) throw db::DbError("the insertion's statement gave no row");
    const db::Row& r = *escrita;
    Parcelas parcelas;
    parcelas.subtotal = r["SC_SUB"].AsInt();
    parcelas.total = r["SC_TOT"].AsInt();
    parcelas.shares = r["SC_SH"].AsInt();
    parcelas.comShare = r["SC_COM"].AsInt();
    parcelas.pesoBruto = r["SC_PB"].AsInt();
    parcelas.pesoLiquido = r["SC_PL"].AsInt();
    parcelas.retidos = r["SC_RET"].AsInt();
    std::optional<Parcelas> depois;
    if (forma.espalhar != Espalhar::Pedido) depois = parcelas;

    std::vector<std::int64_t> corrigidos;
    if (r["SC_SEM_NUMERO"].AsInt() != 0) {
        try {
            orders::NumeroDe(db::Value());
        } catch (const ErroConversao& e) {
            avisos.push_back(e.what());
        }
    }
    if (!r["SC_CORRIGIDO"].IsNull() && depois) {
        // Its share is no longer the spread's: the next spread at this rate writes it again.
        corrigidos.push_back(r["SC_CORRIGIDO"].AsInt());
        depois->shares -= r["SC_RETIRADO"].AsInt() / 100;
        if (r["SC_ERA_NULO"].AsInt() != 0) ++depois->comShare;
    }
    passo = kPassos[12];
    if (r["SC_SUMIU"].AsInt() != 0)
        throw db::DbError("TB_PEDIDO_VENDA " + std::to_string(item.pedido) + " sumiu");
    const std::vector<db::Value> gravado(r.Values().end() - kColunasConferencia, r.Values().end());
    // The release left none held back (there were none when it did not run).
    if (forma.liberar && depois) depois->retidos = 0;

    if (!depois) return Memorias().Esquecer(item.pedido);
    Memorias().Guardar(
        item.pedido,
        {.conferencia = gravado,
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
    item.vendedor = orders::IdOuNulo(novo.usuario);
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

const std::string& LeituraDoPedidoParaItem() {
    static const std::string lista =
        Conferencia() +
        ", (select PEVI_SEQUENCIA from TB_PEDIDO_VENDA_ITEM where PEVI_PEDIDO_VENDA = :SC_ORDEM_ID and "
        "PEVI_SEQUENCIA = :SC_ULTIMO) as ULTIMO, " +
        kColunasDoProduto +
        ", (select first 1 1 from TB_MESA_CONF) as SC_CONF, (select first 1 MSC_TX_FINALIZAR from "
        "TB_MESA_CONF) as MSC_TX_FINALIZAR, (select first 1 MSC_TIPO_ATENDIMENTO from TB_MESA_CONF) as "
        "MSC_TIPO_ATENDIMENTO, (select first 1 MSC_VALOR_ATENDIMENTO from TB_MESA_CONF) as "
        "MSC_VALOR_ATENDIMENTO, cast(:SC_ORDEM_ID as bigint) as SC_ORDEM_LIDA, cast(:SC_ULTIMO as bigint) as "
        "SC_ULTIMO_LIDO";
    return lista;
}

const std::vector<std::pair<std::string, std::string>>& ColunasDaLeituraDoPedido() {
    static const auto colunas = [] {
        std::vector<std::pair<std::string, std::string>> c;
        for (const char* coluna : kColunasDaConferencia)
            c.emplace_back(coluna, std::string("type of column TB_PEDIDO_VENDA.") + coluna);
        const std::pair<const char*, const char*> resto[] = {
            {"ULTIMO", "TB_PEDIDO_VENDA_ITEM.PEVI_SEQUENCIA"},
            {"SC_PRODUTO", "TB_PRODUTO.PRD_ID"},
            {"PRD_DESCRICAO", "TB_PRODUTO.PRD_DESCRICAO"},
            {"PRD_UN_VENDA", "TB_PRODUTO.PRD_UN_VENDA"},
            {"PRD_APLICA_DESCONTO", "TB_PRODUTO.PRD_APLICA_DESCONTO"},
            {"PRD_PESO_LIQUIDO", "TB_PRODUTO.PRD_PESO_LIQUIDO"},
            {"PRD_PESO_BRUTO", "TB_PRODUTO.PRD_PESO_BRUTO"},
            {"SC_CONF", nullptr},
            {"MSC_TX_FINALIZAR", "TB_MESA_CONF.MSC_TX_FINALIZAR"},
            {"MSC_TIPO_ATENDIMENTO", "TB_MESA_CONF.MSC_TIPO_ATENDIMENTO"},
            {"MSC_VALOR_ATENDIMENTO", "TB_MESA_CONF.MSC_VALOR_ATENDIMENTO"},
            {"SC_ORDEM_LIDA", nullptr},
            {"SC_ULTIMO_LIDO", nullptr},
        };
        for (const auto& [nome, origem] : resto)
            c.emplace_back(nome, origem ? std::string("type of column ") + origem : std::string("bigint"));
        return c;
    }();
    return colunas;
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

void Atualizar(db::Connection* con, const std::string& idpedido) {
    try {
        const std::int64_t pedido = orders::InteiroDe(idpedido);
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

void TDM::AtualizarTotal(const std::string& idpedido) {
    Atualizar(nullptr, idpedido);
}

void TDM::AtualizarTotal(db::Connection& con, const std::string& idpedido) {
    Atualizar(&con, idpedido);
}

}  // namespace sc
