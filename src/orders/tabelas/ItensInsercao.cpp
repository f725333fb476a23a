// TB_PEDIDO_VENDA_ITEM's statements for the item insertion (orders/Itens.cpp): its reading of the order,
// its pass over the items and its writes as one statement (tabelas/Itens.h).
#include <cmath>
#include <string>

#include "orders/Conversoes.h"
#include "orders/tabelas/Itens.h"
#include "orders/tabelas/ItensRateio.h"
#include "orders/tabelas/Pedidos.h"

namespace sc::tabelas {

namespace {

// The product's columns as the order's statement reads them along (SC_PRODUTO empty: no such product).
constexpr const char* kColunasDoProduto =
    "(select PRD_ID from TB_PRODUTO where PRD_ID = :SC_PRODUTO_ID) as SC_PRODUTO, "
    "(select PRD_DESCRICAO from TB_PRODUTO where PRD_ID = :SC_PRODUTO_ID) as PRD_DESCRICAO, "
    "(select PRD_UN_VENDA from TB_PRODUTO where PRD_ID = :SC_PRODUTO_ID) as PRD_UN_VENDA, "
    "(select PRD_APLICA_DESCONTO from TB_PRODUTO where PRD_ID = :SC_PRODUTO_ID) as PRD_APLICA_DESCONTO, "
    "(select PRD_PESO_LIQUIDO from TB_PRODUTO where PRD_ID = :SC_PRODUTO_ID) as PRD_PESO_LIQUIDO, "
    "(select PRD_PESO_BRUTO from TB_PRODUTO where PRD_ID = :SC_PRODUTO_ID) as PRD_PESO_BRUTO";

// Feeds Percorrer. The share sum is null when no item holds a share, while count() counts only the
// non-null shares, which gives the number of items with a share. retidos counts the items marked
// 'A'.
constexpr const char* kColunasParcelas =
    "sum(coalesce(PEVI_SUB_TOTAL, 0)) as subtotal, sum(coalesce(PEVI_VALOR_TOTAL, 0)) as total, "
    "sum(PEVI_VALOR_TX_SERVICO) as shares, count(PEVI_VALOR_TX_SERVICO) as com_share, "
    "sum(PEVI_PESO_BRUTO) as peso_bruto, sum(PEVI_PESO_LIQUIDO) as peso_liquido, "
    "sum(case when PEVI_IMPRESSO = 'A' then 1 else 0 end) as retidos";

// Turns money into whole cents (×100) and weights into thousandths (×1000), rounding to the
// nearest value. For example, a total of 19.999999 becomes 2000 and a gross weight of 0.25 becomes
// 250.
Parcelas LerParcelas(const db::Row& row) {
    const auto escala = [&](const char* coluna, double fator) {
        return std::llround(row[coluna].AsDouble() * fator);
    };
    Parcelas p;
    p.subtotal = escala("SUBTOTAL", 100);
    p.total = escala("TOTAL", 100);
    p.shares = escala("SHARES", 100);
    // A null count or held-back sum reads 0.
    p.comShare = row["COM_SHARE"].IsNull() ? 0 : row["COM_SHARE"].AsInt();
    p.pesoBruto = escala("PESO_BRUTO", 1000);
    p.pesoLiquido = escala("PESO_LIQUIDO", 1000);
    p.retidos = row["RETIDOS"].IsNull() ? 0 : row["RETIDOS"].AsInt();
    return p;
}

// The same as a select list.
const std::string& Conferencia() {
    // Built once, on first use. The comma-separated order must match kColunasDaConferencia,
    // because the returning list in TextoDaEscrita and Escrever's gravado both take the columns by
    // position.
    static const std::string lista = [] {
        std::string l;
        for (const char* coluna : kColunasDaConferencia) l += (l.empty() ? "" : ", ") + std::string(coluna);
        return l;
    }();
    return lista;
}

// The complements of the item among the ids :com0, :com1...: the active ones of its product.
std::string ComplementosDoProduto(std::size_t quantos) {
    // For quantos = 3 the list is ":com0, :com1, :com2". TextoDaEscrita calls this only with at
    // least one complement. Ids that are not active complements of :produto match no row, so
    // nothing is inserted for them.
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

// The release of the order's held-back items when an item to print arrives.
constexpr const char* kLiberarRetidos =
    "update tb_pedido_venda_item set pevi_impresso = 'N' where pevi_impresso = 'A' and "
    "pevi_pedido_venda = :id";

// Sums of the items in whole cents and thousandths, as LerParcelas takes them.
constexpr const char* kParcelasInteiras =
    "cast(coalesce(sum(coalesce(PEVI_SUB_TOTAL, 0)), 0) * 100 as bigint), "
    "cast(coalesce(sum(coalesce(PEVI_VALOR_TOTAL, 0)), 0) * 100 as bigint), "
    "cast(coalesce(sum(PEVI_VALOR_TX_SERVICO), 0) * 100 as bigint), count(PEVI_VALOR_TX_SERVICO), "
    "cast(coalesce(sum(PEVI_PESO_BRUTO), 0) * 1000 as bigint), "
    "cast(coalesce(sum(PEVI_PESO_LIQUIDO), 0) * 1000 as bigint), "
    "coalesce(sum(case when PEVI_IMPRESSO = 'A' then 1 else 0 end), 0)";
// Targets the seven X_ variables in the same order as kParcelasInteiras's columns.
constexpr const char* kParcelasEm = " into :X_SUB, :X_TOT, :X_SH, :X_COM, :X_PB, :X_PL, :X_RET;";

// Always builds kItensPorNumero (17) terms, from :prefix0 to :prefix16, so the text never changes
// with the number of items. A slot bound to NULL matches no row, since "= null" is never true.
std::string ItensPorVariaveis(const char* prefixo) {
    std::string ou;
    for (std::size_t i = 0; i < kItensPorNumero; ++i)
        ou += std::string(i ? " or " : "") +
              "(PEVI_PEDIDO_VENDA = :PEVI_PEDIDO_VENDA and PEVI_SEQUENCIA = :" + prefixo + std::to_string(i) +
              ")";
    return "(" + ou + ")";
}

// Leaves step `n`'s marker where a failure of the statement can still read it (0: none).
std::string MarcarPasso(int n) {
    // The USER_TRANSACTION context keeps the value after the statement fails, so PassoDaFalha can
    // still read it. n = 9 writes 'Passo 9' and n = 0 clears it. n must index kPassos, from 0 to
    // 13.
    return std::string("rdb$set_context('USER_TRANSACTION', 'SC_PASSO', ") +
           (n ? std::string("'") + kPassos[n] + "'" : "null") + ");\n";
}

// The writes of one insertion, from the item row to the order's totals, as one statement: over a network
// every statement is a round trip, and one statement is all or nothing by itself. Its steps are the
// statements they stand for, in their order and with their texts, and the arithmetic between them is the
// one those steps did on this side (whole cents, then doubles), so that every column gets the same value.
// Each step leaves its marker for the operator's log where a failure can still read it.
std::string TextoDaEscrita(const FormaDaEscrita& f) {
    // cab collects the block's input parameters, each declared as "name type = :name" so it is
    // bound from params by name. corpo collects the PSQL body. The body always uses
    // :PEVI_PEDIDO_VENDA, and with complements also :PEVI_EMPRESA and :PEVI_SEQUENCIA, so these
    // must be among f.colunas.
    std::string cab, corpo;
    const auto parametro = [&](const std::string& nome, const std::string& tipo) {
        cab += (cab.empty() ? "" : ",\n") + nome + " " + tipo + " = :" + nome;
    };
    std::string colunas, valores;
    // Each item column becomes a parameter typed like its column. The insert lists the columns in
    // f.colunas order.
    for (const std::string& c : f.colunas) {
        parametro(c, "type of column TB_PEDIDO_VENDA_ITEM." + c);
        colunas += (colunas.empty() ? "" : ", ") + c;
        valores += (valores.empty() ? ":" : ", :") + c;
    }
    // Step 1 covers the insert of the item row itself; step 2 covers everything up to the spread.
    corpo += MarcarPasso(1);
    corpo += "insert into TB_PEDIDO_VENDA_ITEM (" + colunas + ") values (" + valores + ");\n";
    corpo += MarcarPasso(2);
    // For each active complement of the product among the sent ids, a complement row is inserted,
    // keyed by the new item's company, order and number.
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
    // Acresc is declared whenever the charge is spread, for the spread statements to use.
    const bool taxa = f.espalhar != Espalhar::Nao;
    if (taxa) parametro("Acresc", "numeric(15, 4)");
    // For a whole-order spread, it runs under marker 9 and then goes back to 2. The sums are then
    // recounted over all the order's items, straight into SUB through RET.
    if (f.espalhar == Espalhar::Pedido) {
        corpo += MarcarPasso(9) + RateioDoPedido() + ";\n" + MarcarPasso(2);
        corpo += std::string("select ") + kParcelasInteiras +
                 " from TB_PEDIDO_VENDA_ITEM where PEVI_PEDIDO_VENDA = :PEVI_PEDIDO_VENDA" + kParcelasEm +
                 "\nSUB = X_SUB; TOT = X_TOT; SH = X_SH; COM = X_COM; PB = X_PB; PL = X_PL; RET = X_RET;\n";
    } else {
        // Otherwise the sums start from the caller's own (the SC_ parameters) and are adjusted.
        // The "antes" items' old sums are taken away, the changed items are spread, and the
        // "depois" items are added back. Example: SC_SUBTOTAL is 5000; item 3, at 1000, is in both
        // lists and becomes 1100 after the spread, and the new item 4 costs 700. That gives 5000 −
        // 1000 + 1100 + 700 = 5800.
        for (const char* p : {"SC_SUBTOTAL", "SC_TOTAL", "SC_SHARES", "SC_COM_SHARE", "SC_PESO_BRUTO",
                              "SC_PESO_LIQUIDO", "SC_RETIDOS"})
            parametro(p, "bigint");
        corpo +=
            "SUB = SC_SUBTOTAL; TOT = SC_TOTAL; SH = SC_SHARES; COM = SC_COM_SHARE; PB = SC_PESO_BRUTO; "
            "PL = SC_PESO_LIQUIDO; RET = SC_RETIDOS;\n";
        if (f.antes) {
            for (std::size_t i = 0; i < kItensPorNumero; ++i)
                parametro("SC_ANTES" + std::to_string(i),
                          "type of column TB_PEDIDO_VENDA_ITEM.PEVI_SEQUENCIA");
            corpo += std::string("select ") + kParcelasInteiras + " from TB_PEDIDO_VENDA_ITEM where " +
                     ItensPorVariaveis("SC_ANTES") + kParcelasEm +
                     "\nSUB = SUB - X_SUB; TOT = TOT - X_TOT; SH = SH - X_SH; COM = COM - X_COM; PB = PB - "
                     "X_PB; PL = PL - X_PL; RET = RET - X_RET;\n";
        }
        for (std::size_t i = 0; i < kItensPorNumero; ++i)
            parametro("SC_DEPOIS" + std::to_string(i), "type of column TB_PEDIDO_VENDA_ITEM.PEVI_SEQUENCIA");
        // The spread is limited to the "depois" items that ItemMudaNoRateio selects.
        if (taxa)
            corpo += MarcarPasso(9) + RateioDosItens() + " where " + ItensPorVariaveis("SC_DEPOIS") +
                     " and " + ItemMudaNoRateio() + ";\n" + MarcarPasso(2);
        corpo += std::string("select ") + kParcelasInteiras + " from TB_PEDIDO_VENDA_ITEM where " +
                 ItensPorVariaveis("SC_DEPOIS") + kParcelasEm +
                 "\nSUB = SUB + X_SUB; TOT = TOT + X_TOT; SH = SH + X_SH; COM = COM + X_COM; PB = PB + X_PB; "
                 "PL = PL + X_PL; RET = RET + X_RET;\n";
    }
    // Only after the whole-number arithmetic are the sums turned back into doubles: SUB = 5800
    // becomes a subtotal of 58.0.
    corpo +=
        "subtotal = cast(SUB as double precision) / 100; total = cast(TOT as double precision) / 100;\n"
        "peso_bruto = cast(PB as double precision) / 1000; peso_liquido = cast(PL as double precision) / "
        "1000;\n"
        "pedido = PEVI_PEDIDO_VENDA;\n";
    // The charge is then corrected. SH in cents and TXSERV are both compared in ten-thousandths:
    // SH = 581 gives 58100 and TXSERV 5.80 gives 58000, so DIF = 100 and the lowest-numbered
    // item's share loses 0.01. The correction is skipped, with SC_SEM_NUMERO = 1, when no item
    // holds a share or the charge is null.
    if (taxa) {
        // A percentage: with a subtotal of 58.00 and valor 10, the order's total charge is 5.80.
        // It is read back into TXSERV for the correction.
        if (f.tipo == "P") {
            parametro("valor", "double precision");
            corpo +=
                "TOTAL_TX = subtotal * valor / 100;\n"
                "update tb_pedido_venda set PEV_VALOR_TX_SERV = :valor, PEV_TIPO_VALOR_SERV = 'P', "
                "PEV_TOTAL_TX_SERV = :TOTAL_TX where PEV_ID = :pedido returning PEV_TOTAL_TX_SERV into "
                ":TXSERV;\n" +
                MarcarPasso(7);
        } else if (f.tipo == "V") {
            // A fixed value: the charge is valor itself, and it is also added to the order's total
            // here.
            parametro("valor", "double precision");
            corpo +=
                "update tb_pedido_venda set PEV_VALOR_TX_SERV = :valor, PEV_TIPO_VALOR_SERV = 'V', "
                "PEV_TOTAL_TX_SERV = :valor, PEV_VALOR_TOTAL = coalesce(PEV_VALOR_TOTAL, 0) + :valor where "
                "PEV_ID = :pedido returning PEV_TOTAL_TX_SERV into :TXSERV;\n" +
                MarcarPasso(8);
        } else {
            // For any other type letter, the charge is the one the caller read from the order.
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
    // Builds ":SC_C0, :SC_C1, …", one target per conference column, in Conferencia's order.
    std::string em;
    for (int i = 0; i < static_cast<int>(kColunasConferencia); ++i)
        em += (i ? ", :SC_C" : ":SC_C") + std::to_string(i);
    // Under marker 12 it writes the totals and returns the conference columns. If no order row was
    // updated (row_count = 0), SC_SUMIU is set. The final sums are copied to the outputs either
    // way.
    corpo += MarcarPasso(12) + Pedidos::TextoDosTotais() + " returning " + Conferencia() + " into " + em +
             ";\nif (row_count = 0) then SC_SUMIU = 1;\n"
             "SC_SUB = SUB; SC_TOT = TOT; SC_SH = SH; SC_COM = COM; SC_PB = PB; SC_PL = PL; SC_RET = RET;\n";
    if (f.liberar) {
        // Items are held back by the back office without a word on the order row: with the sums taken from
        // memory only the release itself tells that none is.
        parametro("SC_LEMBRADA", "smallint");
        // The held items are released when the caller remembers them (SC_LEMBRADA = 1) or when the
        // sums count one (RET > 0). id is set because kLiberarRetidos binds :id.
        corpo += MarcarPasso(13) + "if (SC_LEMBRADA = 1 or RET > 0) then begin\nid = pedido;\n" +
                 kLiberarRetidos + ";\nend\n";
    }
    // The queue row the item came from is marked printed in the same statement.
    if (f.fila) {
        parametro("SC_FILA", "type of column TB_FILA_SERVIDOR_KZ.ID");
        corpo += "update TB_FILA_SERVIDOR_KZ set IMPRESSO = 'S' where ID = :SC_FILA;\n";
    }
    // The marker is cleared at the end, so a later failure in the transaction does not report this
    // insertion's step.
    corpo += MarcarPasso(0);

    // The SC_C outputs come last and are typed like the order's columns. Escrever relies on them
    // being the final kColunasConferencia values of the row.
    std::string saida =
        "SC_SUB bigint, SC_TOT bigint, SC_SH bigint, SC_COM bigint, SC_PB bigint, SC_PL bigint, SC_RET "
        "bigint, "
        "SC_SEM_NUMERO smallint, SC_CORRIGIDO type of column TB_PEDIDO_VENDA_ITEM.PEVI_SEQUENCIA, "
        "SC_RETIRADO bigint, SC_ERA_NULO smallint, SC_SUMIU smallint";
    for (std::size_t i = 0; i < kColunasConferencia; ++i)
        saida += ", SC_C" + std::to_string(i) + " type of column TB_PEDIDO_VENDA." + kColunasDaConferencia[i];
    // The outputs get their defaults before the body runs. SC_CORRIGIDO starts null and is set
    // only by a correction. The single suspend yields exactly one row.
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

}  // namespace

// Built once, on first use. Each product and settings value is its own subquery, so a missing
// product or settings row gives null columns rather than no row. The column order must match
// ColunasDaLeituraDoPedido.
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

// Built once, on first use, in the same order as LeituraDoPedidoParaItem's select list. Entries
// with no source column are declared bigint.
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
// "with lock" locks the order row while it is read. If no order has that id, there is no row and
// the result is none.
std::optional<db::Row> Itens::LerPedidoParaInserir(IdPedido pedido, std::int64_t ultimo, IdProduto produto) {
    return con_.QueryOne(
        std::string("select ") + LeituraDoPedidoParaItem() +
            " from TB_PEDIDO_VENDA where PEV_ID = :SC_ORDEM_ID with lock",
        {{"SC_ORDEM_ID", pedido.valor}, {"SC_ULTIMO", ultimo}, {"SC_PRODUTO_ID", produto.valor}});
}

// The next item number is max + 1, or 1 for an order with no items. With a rate, list() returns
// the numbers of the items the spread changes as one comma-separated text. The case has no else
// branch, so unchanged items are null and left out. In that case params is replaced by
// ParametrosRateio, which must also bind PEVI_PEDIDO_VENDA.
Passagem Itens::Percorrer(IdPedido pedido, const std::optional<Currency>& taxa, std::int64_t empresa) {
    std::string sql =
        std::string("select coalesce(max(PEVI_SEQUENCIA), 0) + 1 as sequencia, ") + kColunasParcelas;
    db::Params params{{"PEVI_PEDIDO_VENDA", pedido.valor}};
    if (taxa) {
        sql += ", list(case when " + ItemMudaNoRateio() + " then PEVI_SEQUENCIA end) as mudam";
        params = ParametrosRateio(pedido, *taxa, empresa);
    }
    sql += " from TB_PEDIDO_VENDA_ITEM where PEVI_PEDIDO_VENDA = :PEVI_PEDIDO_VENDA";
    const auto row = con_.QueryOne(sql, params);
    Passagem p;
    // With no row, the item number stays 1 and every sum stays 0.
    if (!row) return p;
    p.sequencia = (*row)["SEQUENCIA"].AsInt();
    p.parcelas = LerParcelas(*row);
    // A null list, meaning no item changes, leaves mudam empty.
    if (taxa && !(*row)["MUDAM"].IsNull()) p.mudam = orders::ListaDeIds((*row)["MUDAM"].AsString());
    return p;
}

// The column names and their placeholders are both taken from the parameter names, in params
// order.
void Itens::Gravar(const db::Params& params) {
    std::string colunas, valores;
    for (const auto& [nome, valor] : params) {
        colunas += (colunas.empty() ? "" : ", ") + nome;
        valores += (valores.empty() ? ":" : ", :") + nome;
    }
    con_.Run("insert into TB_PEDIDO_VENDA_ITEM (" + colunas + ") values (" + valores + ")", params);
}

// The block returns exactly one row. Its named outputs become the sums and the correction details.
// gravado takes the last kColunasConferencia values of the row, in Conferencia's order.
std::optional<Escrita> Itens::Escrever(const FormaDaEscrita& forma, const db::Params& params) {
    const auto escrita = con_.QueryOne(TextoDaEscrita(forma), params);
    if (!escrita) return std::nullopt;
    const db::Row& r = *escrita;
    Escrita e;
    e.parcelas.subtotal = r["SC_SUB"].AsInt();
    e.parcelas.total = r["SC_TOT"].AsInt();
    e.parcelas.shares = r["SC_SH"].AsInt();
    e.parcelas.comShare = r["SC_COM"].AsInt();
    e.parcelas.pesoBruto = r["SC_PB"].AsInt();
    e.parcelas.pesoLiquido = r["SC_PL"].AsInt();
    e.parcelas.retidos = r["SC_RET"].AsInt();
    e.semNumero = r["SC_SEM_NUMERO"].AsInt() != 0;
    if (!r["SC_CORRIGIDO"].IsNull()) e.corrigido = r["SC_CORRIGIDO"].AsInt();
    e.retirado = r["SC_RETIRADO"].AsInt();
    e.eraNulo = r["SC_ERA_NULO"].AsInt() != 0;
    e.sumiu = r["SC_SUMIU"].AsInt() != 0;
    e.gravado.assign(r.Values().end() - kColunasConferencia, r.Values().end());
    return e;
}

// The marker is read and cleared in one block. A null marker, meaning the failure came before step
// 1's marker, or a database error while reading it, gives "Passo 1".
std::string Itens::PassoDaFalha() {
    try {
        const auto row = con_.QueryOne(
            "execute block returns (passo varchar(20)) as begin passo = rdb$get_context('USER_TRANSACTION', "
            "'SC_PASSO'); rdb$set_context('USER_TRANSACTION', 'SC_PASSO', null); suspend; end");
        if (row && !(*row)[0].IsNull()) return (*row)[0].AsString();
    } catch (const db::DbError&) {
        // The connection is gone: the failure itself says enough.
    }
    return kPassos[1];
}

}  // namespace sc::tabelas
