// Inserting items and order totals: TDM.InseriItem and TDM.AtualizarTotal.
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
    con.Execute(kGravarTotais, ParametrosTotais(pedido, somas));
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

// An item that cannot be written as given; the message says why.
class ItemRecusado : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Item {
    std::int64_t empresa = 0;
    std::int64_t pedido = 0;
    std::int64_t produto = 0;
    std::string produtoTexto;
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

ColunasProduto LerProduto(db::Connection& con, const Item& item) {
    const double q = item.quantidade;
    ColunasProduto c;
    c.quantidade = q;
    c.valorUnitario = orders::Dividir(item.total, q);

    const auto produto = con.QueryOne(
        "SELECT PRD_DESCRICAO, PRD_UN_VENDA, PRD_APLICA_DESCONTO, PRD_PESO_LIQUIDO, PRD_PESO_BRUTO "
        "FROM TB_PRODUTO WHERE PRD_ID = :produto",
        {{"produto", item.produto}});
    if (!produto) throw ItemRecusado("Produto " + item.produtoTexto + " não encontrado; item não gravado");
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

    Parcelas& operator+=(const Parcelas& o) {
        subtotal += o.subtotal, total += o.total, shares += o.shares, comShare += o.comShare;
        pesoBruto += o.pesoBruto, pesoLiquido += o.pesoLiquido, retidos += o.retidos;
        return *this;
    }
    Parcelas& operator-=(const Parcelas& o) {
        subtotal -= o.subtotal, total -= o.total, shares -= o.shares, comShare -= o.comShare;
        pesoBruto -= o.pesoBruto, pesoLiquido -= o.pesoLiquido, retidos -= o.retidos;
        return *this;
    }

    // As the sums read from the database give them: the data layer divides the scaled integer by the
    // power of ten, and so does this.
    orders::SomasItens Somas() const {
        orders::SomasItens s;
        s.subtotal = static_cast<double>(subtotal) / 100.0;
        s.total = static_cast<double>(total) / 100.0;
        s.pesoBruto = static_cast<double>(pesoBruto) / 1000.0;
        s.pesoLiquido = static_cast<double>(pesoLiquido) / 1000.0;
        if (comShare > 0) s.shares = static_cast<double>(shares) / 100.0;
        s.retidos = retidos;
        return s;
    }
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

// The sums over the items of those numbers.
Parcelas ParcelasDosItens(db::Connection& con, std::int64_t pedido,
                          const std::vector<std::int64_t>& sequencias) {
    if (sequencias.empty()) return {};
    db::Params params;
    const std::string itens = orders::ItensDeNumeros(pedido, sequencias, params);
    const auto row = con.QueryOne(
        std::string("select ") + kColunasParcelas + " from TB_PEDIDO_VENDA_ITEM where " + itens, params);
    return row ? LerParcelas(*row) : Parcelas{};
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
constexpr const char* kConferencia =
    "PEV_VALOR_TOTAL, PEV_SUB_TOTAL, PEV_VALOR_TOTAL_RECEBER, PEV_TOTAL_TX_SERV, PEV_VALOR_TX_SERV, "
    "PEV_TIPO_VALOR_SERV, PEV_PESO_BRUTO, PEV_PESO_LIQUIDO, PEV_AGUARDANDO, PEV_DT_HR_ATEDIMENTO, "
    "PEV_STATUS, PEV_OBSERVACAO, PEV_VALOR_TOTAL_RECEBIDO, PEV_VALOR_TOTAL_PARCELADO";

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

void GravarLinhaItem(db::Connection& con, const Item& item, std::int64_t sequencia, const ColunasProduto& c) {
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

    std::string colunas, valores;
    for (const auto& [nome, valor] : params) {
        colunas += (colunas.empty() ? "" : ", ") + nome;
        valores += (valores.empty() ? ":" : ", :") + nome;
    }
    con.Execute("insert into TB_PEDIDO_VENDA_ITEM (" + colunas + ") values (" + valores + ")", params);
}

void GravarComplementos(db::Connection& con, const Item& item, std::int64_t sequencia) {
    if (orders::Aparado(item.complementos).empty() || orders::Aparado(item.produtoTexto).empty()) return;
    const std::vector<std::int64_t> ids = orders::ListaDeIds(item.complementos);

    std::string lista;
    db::Params params{{"produto", item.produto}};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::string nome = "com" + std::to_string(i);
        lista += (i ? ", :" : ":") + nome;
        params.emplace_back(nome, ids[i]);
    }
    const db::ResultSet complementos = con.Query(
        "select distinct tb_complemento.com_id, tb_complemento.com_empresa, tb_complemento.com_descricao, "
        "tb_complemento.com_status, coalesce(tb_complemento.com_valor, 0) as com_valor, "
        "tb_complemento.com_tipo "
        "  from TB_PROD_COMPLEMENTO inner join tb_complemento on tb_complemento.com_id "
        "   = TB_PROD_COMPLEMENTO.pco_complemento inner join tb_produto on             "
        "    tb_produto.prd_id = TB_PROD_COMPLEMENTO.pco_produto                      "
        "    where tb_produto.PRD_ID = :produto and tb_complemento.COM_STATUS = 'A' and "
        "tb_complemento.COM_id in (" +
            lista + ")",
        params);
    for (const db::Row& c : complementos)
        con.Execute(
            "insert into TB_PEDIDO_VENDA_ITEM_COMP (PEVC_EMPRESA, PEVC_PEDIDO_VENDA, PEVC_ITEM, "
            "PEVC_COMPLEMENTO, "
            "PEVC_TIPO, PEVC_VALOR) values (:empresa, :pedido, :item, :complemento, :tipo, :valor)",
            {{"empresa", item.empresa},
             {"pedido", item.pedido},
             {"item", sequencia},
             {"complemento", c["COM_ID"]},
             {"tipo", c["COM_TIPO"]},
             {"valor", c["COM_VALOR"]}});
}

// One attempt at the whole insertion, inside the unit's transaction. `passo` follows the step markers of
// the operator's log; `avisos` gathers the lines that do not stop the insertion.
void Inserir(db::Connection& con, const Item& item, std::string& passo, std::vector<std::string>& avisos) {
    passo.clear();
    avisos.clear();
    // The order's lock, what its row holds and whether the last item remembered is still there, in one
    // statement.
    std::optional<Memoria> lembrada = Memorias().Ler(item.pedido);
    const std::int64_t ultimo = lembrada ? lembrada->passagem.sequencia - 1 : 0;
    const auto ordem = con.QueryOne(
        std::string("select ") + kConferencia +
            ", (select PEVI_SEQUENCIA from TB_PEDIDO_VENDA_ITEM where PEVI_PEDIDO_VENDA = :id and "
            "PEVI_SEQUENCIA = :ultimo) as ULTIMO from TB_PEDIDO_VENDA where PEV_ID = :id with lock",
        {{"id", item.pedido}, {"ultimo", ultimo}});
    if (!ordem)
        throw ItemRecusado("Pedido " + std::to_string(item.pedido) + " não encontrado; item do produto " +
                           item.produtoTexto + " não gravado");
    const std::vector<db::Value> conferencia(ordem->Values().begin(), ordem->Values().end() - 1);
    const bool ultimoEsta = ultimo == 0 || !(*ordem)["ULTIMO"].IsNull();

    const ColunasProduto colunas = LerProduto(con, item);

    const auto conf = con.QueryOne(
        "SELECT FIRST 1 MSC_TX_FINALIZAR, MSC_TIPO_ATENDIMENTO, MSC_VALOR_ATENDIMENTO FROM TB_MESA_CONF");
    const std::string finalizar = conf ? TextoDe((*conf)["MSC_TX_FINALIZAR"]) : std::string();
    const std::string tipo = conf ? TextoDe((*conf)["MSC_TIPO_ATENDIMENTO"]) : std::string();
    const db::Value valorConf = conf ? (*conf)["MSC_VALOR_ATENDIMENTO"] : db::Value();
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
    passo = "Passo 1";
    try {
        GravarLinhaItem(con, item, sequencia, colunas);
    } catch (const db::DbError& e) {
        // Another program wrote an item of this order without our lock: take the next number.
        if (e.Kind() == db::ErrorKind::UniqueKeyViolated) {
            Memorias().Esquecer(item.pedido);
            throw orders::RepetirUnidade(e.what());
        }
        throw;
    }
    passo = "Passo 2";
    GravarComplementos(con, item, sequencia);

    orders::SomasItens somas;
    std::optional<Parcelas> depois;
    // The spread by item numbers is for the few items an insertion normally changes (the new one and
    // the one the last correction moved); a rate that changed takes one statement over the whole order.
    if (taxa && passagem.mudam.size() >= orders::kItensPorNumero) {
        passo = "Passo 9";
        orders::RatearTxServico(con, item.pedido, *taxa, item.empresa);
        passo = "Passo 2";
        somas = orders::SomarItens(con, item.pedido);
    } else {
        std::vector<std::int64_t> tocados = taxa ? passagem.mudam : std::vector<std::int64_t>{};
        Parcelas parcelas = passagem.parcelas;
        parcelas -= ParcelasDosItens(con, item.pedido, tocados);
        tocados.push_back(sequencia);
        if (taxa) {
            passo = "Passo 9";
            orders::RatearTxServico(con, item.pedido, *taxa, item.empresa, tocados);
            passo = "Passo 2";
        }
        parcelas += ParcelasDosItens(con, item.pedido, tocados);
        somas = parcelas.Somas();
        depois = parcelas;
    }

    std::vector<std::int64_t> corrigidos;
    if (taxa) {
        db::Value totalTxServ = (*ordem)["PEV_TOTAL_TX_SERV"];
        if (tipo == "P") {
            totalTxServ = (*con.QueryOne(
                "update tb_pedido_venda set PEV_VALOR_TX_SERV = :valor, "
                "PEV_TIPO_VALOR_SERV = 'P', PEV_TOTAL_TX_SERV = :total where PEV_ID = "
                ":id returning PEV_TOTAL_TX_SERV",
                {{"valor", valor}, {"total", somas.subtotal * valor / 100}, {"id", item.pedido}}))[0];
            passo = "Passo 7";
        } else if (tipo == "V") {
            totalTxServ = (*con.QueryOne(
                "update tb_pedido_venda set PEV_VALOR_TX_SERV = :valor, PEV_TIPO_VALOR_SERV = 'V', "
                "PEV_TOTAL_TX_SERV = :valor, PEV_VALOR_TOTAL = coalesce(PEV_VALOR_TOTAL, 0) + :valor where "
                "PEV_ID = :id returning PEV_TOTAL_TX_SERV",
                {{"valor", valor}, {"id", item.pedido}}))[0];
            passo = "Passo 8";
        }
        // The correction changes one share and no item total: the totals below stand.
        passo = "Passo 10";
        const orders::Correcao correcao = orders::CorrigirRateio(con, item.pedido, somas.shares, totalTxServ);
        if (correcao.aviso) avisos.push_back(*correcao.aviso);
        if (correcao.item && depois) {
            // Its share is no longer the spread's: the next spread at this rate writes it again.
            corrigidos.push_back(correcao.item);
            depois->shares -= correcao.retirado / 100;
            if (correcao.eraNulo) ++depois->comShare;
        }
        passo = "Passo 11";
    }

    passo = "Passo 12";
    const db::Row gravado = orders::GravarTotais(con, item.pedido, somas, kConferencia);
    passo = "Passo 13";
    // Items are held back by the back office without a word on the order row: only a pass over the
    // items just now tells that none is.
    if (item.print == "S" && (lembrada || somas.retidos > 0)) {
        con.Execute(
            "update tb_pedido_venda_item set pevi_impresso = 'N' where pevi_impresso = 'A' and "
            "pevi_pedido_venda = :id",
            {{"id", item.pedido}});
        if (depois) depois->retidos = 0;
    }

    if (!depois) return Memorias().Esquecer(item.pedido);
    Memorias().Guardar(
        item.pedido,
        {.conferencia = gravado.Values(),
         .empresa = item.empresa,
         .taxa = taxa,
         .passagem = {.sequencia = sequencia + 1, .parcelas = *depois, .mudam = std::move(corrigidos)},
         .usos = lembrada ? lembrada->usos + 1 : 1});
}

Item LerItem(const Settings& settings, const orders::NovoItem& novo) {
    Item item;
    item.empresa = orders::InteiroDe(settings.edt_empresa);
    item.pedido = orders::InteiroDe(novo.pedido);
    item.produto = orders::InteiroDe(novo.produto);
    item.produtoTexto = novo.produto;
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
    return item;
}

}  // namespace

namespace orders {

ItemInserido InserirItem(const NovoItem& novo, db::Connection* con) {
    ItemInserido inserido;
    std::string passo;
    auto falhou = [&](ResultadoItem resultado, const std::string& mensagem) {
        inserido.resultado = resultado;
        inserido.falha = passo + "Inserindo item:" + mensagem;
        return inserido;
    };
    std::optional<db::Pool::Lease> lease;
    try {
        const Settings settings = SettingsStore::Instance().Snapshot();
        const Item item = LerItem(settings, novo);
        if (!con) {
            lease.emplace(sc::ConexaoPrivada(settings));
            con = &**lease;
        }
        EmUnidade(*con, [&] { Inserir(*con, item, passo, inserido.avisos); });
        inserido.resultado = ResultadoItem::Gravado;
        return inserido;
    } catch (const ItemRecusado& e) {
        return falhou(ResultadoItem::Recusado, e.what());
    } catch (const ErroConversao& e) {
        return falhou(ResultadoItem::Recusado, e.what());
    } catch (const db::DbError& e) {
        const bool transitorio = EhConflito(e) || !con || con->IsBroken();
        inserido.falhaDoBanco = true;
        return falhou(transitorio ? ResultadoItem::Falhou : ResultadoItem::Recusado, e.what());
    } catch (const std::exception& e) {  // RepetirUnidade after every attempt, or out of memory
        inserido.falhaDoBanco = true;
        return falhou(ResultadoItem::Falhou, e.what());
    }
}

void Registrar(const ItemInserido& inserido) {
    for (const auto& aviso : inserido.avisos) LogMemo(aviso);
    if (!inserido.falha.empty()) LogMemo(inserido.falha);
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
