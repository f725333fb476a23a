/*
 * Runs one statement per method against the order-item table over the shared connection, binding
 * parameters by name. It covers listing an order's items, reading and editing one item, the
 * kitchen panels and preparation steps, the order's item sums, marking sector tickets printed, and
 * moving items between orders. Chave gives the shared pedido/item binding; statements that use
 * other placeholder names bind their own.
 */
#include "orders/tabelas/Itens.h"

#include "orders/PedidoAberto.h"
#include "orders/tabelas/Vendedores.h"

namespace sc::tabelas {

namespace {

// Binds the "pedido" and "item" placeholders used by the single-item statements.
db::Params Chave(IdPedido pedido, IdItem item) {
    return {{"pedido", pedido.valor}, {"item", item.valor}};
}

}  // namespace

// The inner JOIN leaves out items whose product row is missing. DESC puts the highest item number
// first.
db::ResultSet Itens::Listar(IdPedido pedido) {
    return con_.Query(
        "SELECT I.*, p.PRD_DESCRICAO from TB_PEDIDO_VENDA_ITEM I JOIN   TB_PRODUTO P ON (P.PRD_ID = "
        "I.PEVI_PRODUTO) WHERE  I.PEVI_PEDIDO_VENDA = :ID_COMANDA ORDER BY I.PEVI_SEQUENCIA DESC",
        {{"ID_COMANDA", pedido.valor}});
}

// The customer comes through a left join, so an order without a customer still lists its items,
// with null customer columns. The product join is inner.
db::ResultSet Itens::ListarComCliente(IdPedido pedido) {
    return con_.Query(
        "SELECT I.*, p.PRD_DESCRICAO, pes.pes_rsocial_nome , pes.pes_fantasia_apelido, pes.PES_CELULAR , "
        "pes.pes_cnpj_cpf from TB_PEDIDO_VENDA_ITEM I  inner join tb_pedido_venda pv on pv.pev_empresa = "
        "i.pevi_empresa and pv.pev_id = i.pevi_pedido_venda  left join tb_pessoa pes on pes.pes_id = "
        "pv.pev_cliente  INNER JOIN   TB_PRODUTO P ON (P.PRD_ID = I.PEVI_PRODUTO) WHERE  I.PEVI_PEDIDO_VENDA "
        "= "
        ":ID_COMANDA ORDER BY I.PEVI_SEQUENCIA DESC",
        {{"ID_COMANDA", pedido.valor}});
}

// Keyed by order and item number only, not by company. No such item gives none.
std::optional<db::Row> Itens::Ler(IdPedido pedido, IdItem item) {
    return con_.QueryOne(
        "select * FROM TB_PEDIDO_VENDA_ITEM where PEVI_PEDIDO_VENDA = :pedido and PEVI_SEQUENCIA = :item",
        Chave(pedido, item));
}

std::optional<db::Value> Itens::Nota(IdPedido pedido, IdItem item) {
    return con_.QueryValue(
        "select PEVI_OBSERVACAO FROM TB_PEDIDO_VENDA_ITEM where PEVI_PEDIDO_VENDA = :pedido and "
        "PEVI_SEQUENCIA = :item",
        Chave(pedido, item));
}

// Adds the "obs" binding to the two key bindings. A key that matches nothing updates no row.
void Itens::MudarNota(IdPedido pedido, IdItem item, const db::Value& nota) {
    db::Params params = Chave(pedido, item);
    params.emplace_back("obs", nota);
    con_.Execute(
        "update TB_PEDIDO_VENDA_item SET PEVI_OBSERVACAO = :obs where "
        "PEVI_PEDIDO_VENDA = :pedido and PEVI_SEQUENCIA = :item",
        params);
}

// Binds the order and item under the ID_COMANDA and ID_CONSUMO names.
void Itens::Apagar(IdPedido pedido, IdItem item) {
    con_.Execute(
        "DELETE FROM TB_PEDIDO_VENDA_ITEM WHERE PEVI_SEQUENCIA=:ID_CONSUMO AND "
        "PEVI_PEDIDO_VENDA=:ID_COMANDA",
        {{"ID_COMANDA", pedido.valor}, {"ID_CONSUMO", item.valor}});
}

// Column 0 is the max alias SEQUENCIA. The next free item number is this value plus 1.
std::int64_t Itens::MaiorSequencia(IdPedido pedido) {
    const auto row = con_.QueryOne(
        "select max(PEVI_SEQUENCIA) as SEQUENCIA from tb_pedido_venda_item where PEVI_PEDIDO_VENDA = "
        ":id_comanda ",
        {{"id_comanda", pedido.valor}});
    return row ? (*row)[0].AsInt() : 0;
}

// The seller's sector comes from the subquery that Vendedores::SetorDoLoginEm builds around the
// :vendedor placeholder bound here. Only statuses 'A' and 'P' qualify, so items with a null status
// are not shown, unlike in PainelGeral. Sorting by status puts 'A' before 'P', oldest launch first
// within each.
db::ResultSet Itens::PainelDoSetor(const db::Value& vendedor) {
    return con_.Query(
        std::string(
            "select * from tb_pedido_venda_item inner join tb_pedido_venda on PEV_ID = "
            "PEVI_PEDIDO_VENDA inner join tb_produto on prd_id = pevi_produto   where "
            "(PEVI_STATUS_PREPARO = 'A' or PEVI_STATUS_PREPARO = 'P' ) and PRD_STATUS_RESTAURANTE = 'S' "
            "and ") +
            orders::kPedidoAberto + "  and PRD_SETOR = (" + Vendedores::SetorDoLoginEm(":vendedor") +
            ") order by "
            "PEVI_STATUS_PREPARO, PEVI_DT_LANCAMENTO ",
        {{"vendedor", vendedor}});
}

// Also takes items with a null preparation status. Tables are left-joined, so orders without a
// table still appear.
db::ResultSet Itens::PainelGeral() {
    return con_.Query(
        std::string(
            "select * from tb_pedido_venda_item inner join tb_pedido_venda on PEV_ID = "
            "PEVI_PEDIDO_VENDA left join tb_mesa on msa_id = pev_mesa inner join tb_produto on prd_id = "
            "pevi_produto   where (PEVI_STATUS_PREPARO = 'A' or PEVI_STATUS_PREPARO = 'P' or "
            "PEVI_STATUS_PREPARO is null) and PRD_STATUS_RESTAURANTE = 'S' and ") +
        orders::kPedidoAberto + " order by PEVI_STATUS_PREPARO, PEVI_DT_LANCAMENTO");
}

// Returns one row per complement of the item. When the item has no complements, the left joins
// still give one row with null complement columns, keeping the product, mode and note. Sorting by
// column 1 orders the lines by the spelled-out type text.
db::ResultSet Itens::Producao(IdPedido pedido, IdItem item) {
    return con_.Query(
        "select  case when comp.com_tipo = 'A' then 'ACRESCENTAR'  when comp.com_tipo = 'R' then 'RETIRAR'  "
        "end COM_TIPO ,  comp.com_descricao, p.PRD_DESCRICAO, mp.mdp_descricao, pi.PEVI_OBSERVACAO from "
        "tb_pedido_venda_item pi  left join tb_pedido_venda_item_comp i on pi.pevi_empresa = i.pevc_empresa "
        "and pi.pevi_pedido_venda  = i.pevc_pedido_venda and i.pevc_item = pi.pevi_sequencia  left join "
        "tb_complemento comp on i.pevc_complemento = comp.com_id and comp.com_empresa = i.pevc_empresa  left "
        "join tb_produto p on p.prd_empresa = pi.pevi_empresa and p.prd_id = pi.pevi_produto  left join "
        "tb_modo_preparado mp on mp.mdp_id = pi.pevi_modo_preparo where pi.pevi_sequencia = :sequencia and "
        "pi.pevi_pedido_venda = :pedido   order by 1 ",
        {{"sequencia", item.valor}, {"pedido", pedido.valor}});
}

std::optional<db::Value> Itens::Preparo(IdPedido pedido, IdItem item) {
    return con_.QueryValue(
        "select PEVI_STATUS_PREPARO from TB_PEDIDO_VENDA_item where PEVI_PEDIDO_VENDA = :pedido and "
        "PEVI_SEQUENCIA = :item",
        Chave(pedido, item));
}

// Uses two whole statement texts rather than a bound status. aguardando true writes 'P'; false
// writes 'E'.
void Itens::AvancarPreparo(IdPedido pedido, IdItem item, bool aguardando) {
    con_.Execute(aguardando ? "update TB_PEDIDO_VENDA_item SET PEVI_STATUS_PREPARO = 'P' where "
                              "PEVI_PEDIDO_VENDA = :pedido and PEVI_SEQUENCIA = :item"
                            : "update TB_PEDIDO_VENDA_item SET PEVI_STATUS_PREPARO = 'E' where "
                              "PEVI_PEDIDO_VENDA = :pedido and PEVI_SEQUENCIA = :item",
                 Chave(pedido, item));
}

// One aggregate row for the whole order. Only subtotal and total are coalesced per row; the weight
// and share sums are left as they come. retidos counts the items whose PEVI_IMPRESSO is 'A': for
// 'A', 'S' and null it is 1.
SomasDosItens Itens::Somar(IdPedido pedido) {
    const auto somas = con_.QueryOne(
        "select sum(coalesce(PEVI_SUB_TOTAL, 0)) as subtotal, sum(coalesce(PEVI_VALOR_TOTAL, 0)) as total, "
        "SUM(PEVI_PESO_BRUTO) as PESO_BRUTO, SUM(PEVI_PESO_LIQUIDO) as PESO_LIQUIDO, "
        "sum(PEVI_VALOR_TX_SERVICO) as shares, sum(case when PEVI_IMPRESSO = 'A' then 1 else 0 end) as "
        "retidos from TB_PEDIDO_VENDA_ITEM "
        "where PEVI_PEDIDO_VENDA = :pedido ",
        {{"pedido", pedido.valor}});
    SomasDosItens s;
    // With no row, every sum stays 0 and shares stays empty.
    if (!somas) return s;
    s.subtotal = (*somas)["SUBTOTAL"].AsDouble();
    s.total = (*somas)["TOTAL"].AsDouble();
    s.pesoBruto = (*somas)["PESO_BRUTO"].AsDouble();
    s.pesoLiquido = (*somas)["PESO_LIQUIDO"].AsDouble();
    // Kept as a db::Value so the caller can tell a null sum, where no item holds a share, from 0.
    s.shares = (*somas)["SHARES"];
    s.retidos = (*somas)["RETIDOS"].IsNull() ? 0 : (*somas)["RETIDOS"].AsInt();
    return s;
}

// Unlike the other item writes, this one also keys on the company.
void Itens::MarcarImpresso(std::int64_t empresa, IdPedido pedido, IdItem item) {
    con_.Execute(
        "update TB_PEDIDO_VENDA_ITEM set PEVI_IMPRESSO = 'S' where PEVI_EMPRESA = :empresa and "
        "PEVI_PEDIDO_VENDA = :pedido and PEVI_SEQUENCIA = :item",
        {{"empresa", empresa}, {"pedido", pedido.valor}, {"item", item.valor}});
}

// The item number is bound as the string the app sent.
std::optional<db::Row> Itens::ValorEQuantidade(IdPedido pedido, const std::string& sequencia) {
    return con_.QueryOne(
        "select PEVI_VALOR_TOTAL, PEVI_QUANTIDADE from tb_pedido_venda_item where PEVI_SEQUENCIA = "
        ":SEQUENCIA "
        "AND PEVI_PEDIDO_VENDA = :id_comanda ",
        {{"SEQUENCIA", sequencia}, {"id_comanda", pedido.valor}});
}

// Every item of `de` moves to `para`, its number shifted by n and its note replaced. With n = 5,
// items 1 and 2 become 6 and 7.
void Itens::MoverTodos(IdPedido de, IdPedido para, std::int64_t n, const std::string& nota) {
    con_.Execute(
        "UPDATE TB_PEDIDO_VENDA_ITEM SET PEVI_OBSERVACAO = :OBS , PEVI_PEDIDO_VENDA = :PARA, "
        "PEVI_SEQUENCIA = "
        "PEVI_SEQUENCIA + :N WHERE PEVI_PEDIDO_VENDA = :DE",
        {{"DE", de.valor}, {"PARA", para.valor}, {"OBS", nota}, {"N", n}});
}

// Does what MoverTodos does, for the single item `sequencia` of `de`.
void Itens::Mover(IdPedido de, IdPedido para, std::int64_t n, const std::string& sequencia,
                  const std::string& nota) {
    con_.Execute(
        "UPDATE TB_PEDIDO_VENDA_ITEM SET PEVI_OBSERVACAO = :OBS , PEVI_PEDIDO_VENDA = :PARA, "
        "PEVI_SEQUENCIA = "
        "PEVI_SEQUENCIA + :N WHERE PEVI_SEQUENCIA = :SEQUENCIA and PEVI_PEDIDO_VENDA = :DE",
        {{"DE", de.valor}, {"PARA", para.valor}, {"OBS", nota}, {"N", n}, {"SEQUENCIA", sequencia}});
}

// Only the order id changes; item numbers and notes are kept.
void Itens::PassarTodos(IdPedido de, IdPedido para) {
    con_.Execute("UPDATE TB_PEDIDO_VENDA_ITEM SET PEVI_PEDIDO_VENDA = :PARA  WHERE PEVI_PEDIDO_VENDA = :DE",
                 {{"DE", de.valor}, {"PARA", para.valor}});
}

// Does what PassarTodos does, for the single item `sequencia` of `de`.
void Itens::Passar(IdPedido de, IdPedido para, const std::string& sequencia) {
    con_.Execute(
        "UPDATE TB_PEDIDO_VENDA_ITEM SET PEVI_PEDIDO_VENDA = :PARA  WHERE PEVI_SEQUENCIA = :SEQUENCIA "
        "and "
        "PEVI_PEDIDO_VENDA = :DE",
        {{"DE", de.valor}, {"PARA", para.valor}, {"SEQUENCIA", sequencia}});
}

}  // namespace sc::tabelas
