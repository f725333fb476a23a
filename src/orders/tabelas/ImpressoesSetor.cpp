/*
 * Works out which sector printings each order item goes to, so tickets can be routed. One SQL
 * text, built with or without the note, serves two readings: every not-yet-printed item of an
 * order, or a single item. Each row is turned into a Roteamento, with null numbers read as 0.
 */
#include "orders/tabelas/ImpressoesSetor.h"

namespace sc::tabelas {

namespace {

// One row per item and sector printing with a printer; the two readings differ only in the item they
// take and the note.
std::string SqlRoteamento(bool observacao) {
    // The first two columns, and the order by at the end, are the same for both readings.
    std::string sql = "select pevi_pedido_venda, pevi_sequencia, ";
    // The note column is selected only for the single-item reading, because only DoItem reads it
    // back.
    if (observacao) sql += "pevi_observacao, ";
    sql +=
        "simp_setor, simp_arquivo, simp_sequencia, simp_impressora, simp_dialog, "
        "simp_agrupar_itens, simp_nr_vias, imp_caminho "
        "from tb_pedido_venda_item "
        "left outer join tb_produto on pevi_produto = prd_id "
        "left outer join tb_setor on prd_setor = set_id "
        "left outer join tb_setor_impressoes on set_id = simp_setor "
        "left outer join tb_impressora on simp_impressora = imp_id "
        "where pevi_empresa = :empresa and pevi_pedido_venda = :pedido "
        "and prd_imprimir_restaurante = 'S' and simp_impressora > 0 ";
    // A null PEVI_IMPRESSO counts as not printed, so only 'S' leaves an item out. The single-item
    // reading ignores the printed flag.
    sql += observacao ? "and pevi_sequencia = :item " : "and coalesce(pevi_impresso, 'N') <> 'S' ";
    sql += "order by simp_setor, simp_sequencia, pevi_sequencia";
    return sql;
}

// Null becomes 0. Non-null values are narrowed to int.
int Inteiro(const db::Value& v) {
    return v.IsNull() ? 0 : static_cast<int>(v.AsInt());
}

// dialog and agrupar are true only for exactly "S"; any other text reads false.
Roteamento Ler(const db::Row& row) {
    return {.pedido = IdPedido(Inteiro(row["PEVI_PEDIDO_VENDA"])),
            .item = IdItem(Inteiro(row["PEVI_SEQUENCIA"])),
            .setor = Inteiro(row["SIMP_SETOR"]),
            .arquivo = Inteiro(row["SIMP_ARQUIVO"]),
            .sequencia = Inteiro(row["SIMP_SEQUENCIA"]),
            .dialog = row["SIMP_DIALOG"].AsString() == "S",
            .agrupar = row["SIMP_AGRUPAR_ITENS"].AsString() == "S",
            .vias = Inteiro(row["SIMP_NR_VIAS"]),
            .impressora = row["IMP_CAMINHO"].AsString()};
}

}  // namespace

// An order with no printable items gives an empty vector.
std::vector<Roteamento> ImpressoesSetor::DosItensNovos(std::int64_t empresa, IdPedido pedido) {
    std::vector<Roteamento> out;
    for (const auto& row : con_.Query(SqlRoteamento(false), {{"empresa", empresa}, {"pedido", pedido.valor}}))
        out.push_back(Ler(row));
    return out;
}

// QueryOne keeps the first row of the sector, printing, item order, so an item with several
// printings gives its lowest sector's first printing.
std::optional<Roteamento> ImpressoesSetor::DoItem(std::int64_t empresa, IdPedido pedido, IdItem item) {
    const auto row = con_.QueryOne(SqlRoteamento(true),
                                   {{"empresa", empresa}, {"pedido", pedido.valor}, {"item", item.valor}});
    // No row means the item is missing, or its product is not printed, or no printing of its
    // sector has a printer.
    if (!row) return std::nullopt;
    Roteamento r = Ler(*row);
    // Only this reading selects PEVI_OBSERVACAO, so the note is filled in here rather than in Ler.
    r.observacao = (*row)["PEVI_OBSERVACAO"].AsString();
    return r;
}

}  // namespace sc::tabelas
