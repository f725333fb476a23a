/*
 * Reads and writes TB_PEDIDO_VENDA order headers through the borrowed connection. It finds the
 * open order for a comanda or table code, reads and locks status, writes totals, cover and bill
 * requests, moves amounts and financial rows when a table is transferred, lists comandas, and
 * writes new orders. Every open-order lookup appends kPedidoAberto to its WHERE, so that condition
 * alone decides what counts as open. Codes typed by users are bound through eventos::Entrada for
 * the column they are compared with. Both kinds of new header take their shared columns from
 * ColunasComuns.
 */
#include "orders/tabelas/Pedidos.h"

#include "orders/Conversoes.h"
#include "orders/EventosEntrada.h"
#include "orders/PedidoAberto.h"

namespace sc::tabelas {

namespace {

using orders::kPedidoAberto;

// The comanda-list query up to its WHERE; the caller adds the code or search condition.
constexpr const char* kColunasComandas =
    " select coalesce(m.MSA_CODIGO, '') as MSA_CODIGO,"
    " substring(pe.PES_RSOCIAL_NOME from 1 for 25) as PES_NOME,"
    " case when coalesce(p.PEV_VALOR_TOTAL, 0) > 0 then 'A' else 'F' end as STATUS,"
    " coalesce(p.PEV_ID, -1) as PEV_ID,"
    " coalesce(cast(p.PEV_MESA as varchar(11)), '') as PEV_MESA,"
    " coalesce(p.PEV_COMANDA, '') as PEV_COMANDA,"
    " coalesce(p.PEV_VALOR_TOTAL, 0) - coalesce(p.PEV_VALOR_TOTAL_RECEBIDO, 0) as PEV_VALOR_TOTAL,"
    " p.PEV_DT_LANCAMENTO,"
    " p.PEV_STATUS,"
    " coalesce(p.PEV_AGUARDANDO, 'N') as PEV_AGUARDANDO,"
    " coalesce(p.PEV_DT_HR_ATEDIMENTO, p.PEV_DT_LANCAMENTO) as PEV_DT_HR_ATEDIMENTO"
    " from TB_PEDIDO_VENDA p"
    " left join TB_MESA m on m.MSA_ID = p.PEV_MESA and m.MSA_EMPRESA = p.PEV_EMPRESA"
    " left join TB_PESSOA pe on pe.PES_ID = p.PEV_CLIENTE"
    " where p.PEV_STATUS in ('A', 'D', 'B') and p.PEV_EMPRESA = :empresa and ";

// Same leading keys as the table list: orders with a positive id first, then those waiting ('S'),
// then by comanda code and attendance time.
constexpr const char* kOrdemComandas =
    " order by case when coalesce(p.PEV_ID, -1) > 0 then 0 else 1 end,"
    " case when p.PEV_AGUARDANDO = 'S' then 0 else 1 end,"
    " p.PEV_COMANDA, coalesce(p.PEV_DT_HR_ATEDIMENTO, p.PEV_DT_LANCAMENTO)";

// Gives nullopt both when no row came back and when its first column is null, so callers can pass
// a QueryOne result straight in.
std::optional<IdPedido> IdDe(const std::optional<db::Row>& row) {
    if (!row || (*row)[0].IsNull()) return std::nullopt;
    return IdPedido((*row)[0].AsInt());
}

// The columns of a new order's header that every kind of order writes alike, in the order the
// statements name them.
db::Params ColunasComuns(const Cabecalho& c, double troco) {
    // PEV_VALOR_TOTAL, PEV_SUB_TOTAL and PEV_VALOR_TOTAL_RECEBER all start at the header's total,
    // and PEV_USUARIO is always the text "1".
    db::Params colunas{
        {"PEV_DT_HR_ATEDIMENTO", orders::Agora()},
        {"PEV_USUARIO", "1"},
        {"PEV_VALOR_TOTAL", c.total},
        {"PEV_SUB_TOTAL", c.total},
        {"PEV_VALOR_TOTAL_RECEBER", c.total},
    };
    // These eight money columns always start at 0.0.
    for (const char* zero :
         {"PEV_TOTAL_NOTA", "PEV_VALOR_TOTAL_PARCELADO", "PEV_VALOR_TOTAL_RECEBIDO", "PEV_VALOR_DESCONTO",
          "PEV_VALOR_ACRESCIMO", "PEV_VALOR_COMISSAO", "PEV_VALOR_COMPL_ADD", "PEV_VALOR_COMPL_RET"})
        colunas.emplace_back(zero, 0.0);
    colunas.emplace_back("PEV_TROCO_APP", troco);
    colunas.emplace_back("PEV_STATUS", "A");
    colunas.emplace_back("PEV_TIPO_TELA", "A");
    colunas.emplace_back("PEV_NATUREZA_OPERACAO", c.natureza);
    colunas.emplace_back("PEV_CLIENTE", c.cliente);
    // When the header has no value, the column is left out of the statement, so the insert or
    // update does not set it.
    if (c.geraFinanceiro) colunas.emplace_back("PEV_GERA_FINANCEIRO", *c.geraFinanceiro);
    colunas.emplace_back("PEV_QTDE_ITENS", c.quantidade);
    colunas.emplace_back("PEV_VENDEDOR", c.vendedor);
    return colunas;
}

// The open order carrying that comanda code: the first question of both code lookups.
std::optional<IdPedido> AbertoDaComanda(db::Connection& con, eventos::Entrada& entrada,
                                        const std::string& codigo) {
    // The same Entrada is used here and for the table code that follows in Aberto.
    return IdDe(
        con.QueryOne(std::string("select PEV_ID from tb_pedido_venda where PEV_COMANDA = :id_comanda and ") +
                         kPedidoAberto + " ",
                     {{"id_comanda", entrada.Igual(codigo, {"TB_PEDIDO_VENDA", "PEV_COMANDA"})}}));
}

}  // namespace

// ComandaOuMesa runs the single combined query and reads PEV_ID by name. Any other mode tries the
// comanda first and falls back to the table's open order. With ComandaDepoisMesaSemComanda, only a
// table order whose comanda is '' or null counts.
std::optional<IdPedido> Pedidos::Aberto(const std::string& codigo, Procura procura) {
    if (procura == Procura::ComandaOuMesa) {
        const auto row = AbertoComandaOuMesa(codigo);
        if (!row) return std::nullopt;
        return IdPedido((*row)["PEV_ID"].AsInt());
    }
    eventos::Entrada entrada(con_);
    if (auto comanda = AbertoDaComanda(con_, entrada, codigo)) return comanda;
    // The table code is bound for TB_MESA.MSA_CODIGO, not for the comanda column, because it is
    // compared there.
    const db::Params mesa{{"id_comanda", entrada.Igual(codigo, {"TB_MESA", "MSA_CODIGO"})}};
    if (procura == Procura::ComandaDepoisMesaSemComanda)
        return IdDe(
            con_.QueryOne(std::string("select PEV_ID from tb_pedido_venda where (PEV_COMANDA = '' or "
                                      "PEV_COMANDA IS NULL) and PEV_MESA = (select first 1 MSA_ID from "
                                      "TB_MESA where MSA_CODIGO = :id_comanda) and ") +
                              kPedidoAberto + " ",
                          mesa));
    return IdDe(
        con_.QueryOne(std::string("select PEV_ID from tb_pedido_venda where PEV_MESA = (select first 1 "
                                  "MSA_ID from TB_MESA where MSA_CODIGO = :id_comanda) and ") +
                          kPedidoAberto + " ",
                      mesa));
}

// The code is bound twice, once for each column it is compared with. The whole row comes back, not
// just the id.
std::optional<db::Row> Pedidos::AbertoComandaOuMesa(const std::string& codigo) {
    eventos::Entrada entrada(con_);
    return con_.QueryOne(
        std::string("select * from tb_pedido_venda where (PEV_COMANDA = :id_comanda or PEV_MESA = (select "
                    "first 1 MSA_ID from TB_MESA where MSA_CODIGO = :msa_codigo)) and ") +
            kPedidoAberto + " ",
        {{"id_comanda", entrada.Igual(codigo, {"TB_PEDIDO_VENDA", "PEV_COMANDA"})},
         {"msa_codigo", entrada.Igual(codigo, {"TB_MESA", "MSA_CODIGO"})}});
}

// True when the client has any open order.
bool Pedidos::AbertoDoCliente(const db::Value& cliente) {
    return con_
        .QueryOne(std::string(" select * from tb_pedido_venda where ") + kPedidoAberto +
                      " and PEV_CLIENTE = :cliente ",
                  {{"cliente", cliente}})
        .has_value();
}

bool Pedidos::Existe(IdPedido id) {
    return con_.QueryOne("select PEV_ID from TB_PEDIDO_VENDA where PEV_ID = :id", {{"id", id.valor}})
        .has_value();
}

// nullopt when the order does not exist; otherwise its status converted to text.
std::optional<std::string> Pedidos::LerEstado(IdPedido id) {
    const auto row =
        con_.QueryOne("select PEV_STATUS from tb_pedido_venda where PEV_ID = :ID", {{"ID", id.valor}});
    if (!row) return std::nullopt;
    return orders::TextoDe((*row)[0]);
}

// The left join keeps an order that has no table; the mesa code then comes from a null column. A
// missing order yields an empty Codigos.
Codigos Pedidos::CodigosDe(IdPedido id) {
    const auto row = con_.QueryOne(
        "select MSA_CODIGO, PEV_COMANDA from tb_pedido_venda left join tb_mesa on tb_mesa.msa_id = "
        "tb_pedido_venda.pev_mesa where PEV_ID = :ID",
        {{"ID", id.valor}});
    if (!row) return {};
    return {.mesa = orders::TextoDe((*row)[0]), .comanda = orders::TextoDe((*row)[1])};
}

// The id arrives as a string and is bound as given.
std::optional<db::Row> Pedidos::Estado(const std::string& id) {
    return con_.QueryOne("select PEV_ID, PEV_STATUS, PEV_ABERTO from TB_PEDIDO_VENDA where PEV_ID = :id",
                         {{"id", id}});
}

db::Value Pedidos::TxServico(IdPedido id) {
    const auto ordem =
        con_.QueryOne("select PEV_TOTAL_TX_SERV from tb_pedido_venda where PEV_ID = :id", {{"id", id.valor}});
    // A default db::Value when the order does not exist.
    return ordem ? (*ordem)[0] : db::Value();
}

// "with lock" locks the order's row for the rest of the transaction. The result is false when the
// order does not exist.
bool Pedidos::Travar(IdPedido id) {
    return con_
        .QueryOne("select PEV_ID from TB_PEDIDO_VENDA where PEV_ID = :id with lock", {{"id", id.valor}})
        .has_value();
}

// Built once and reused. :total feeds both the total and the amount to receive. The statement also
// clears the waiting flag to 'N' and stamps the attendance time with the database's clock.
const std::string& Pedidos::TextoDosTotais() {
    static const std::string texto =
        "UPDATE TB_PEDIDO_VENDA SET PEV_AGUARDANDO = 'N', PEV_VALOR_TOTAL =  :total , "
        " PEV_SUB_TOTAL = :subtotal , "
        " PEV_PESO_BRUTO = :peso_bruto ,  "
        " PEV_PESO_LIQUIDO = :peso_liquido, "
        " PEV_VALOR_TOTAL_RECEBER = :total, "
        " PEV_DT_HR_ATEDIMENTO  = current_timestamp "
        " where PEV_ID = :pedido ";
    return texto;
}

void Pedidos::GravarTotais(IdPedido id, const SomasDosItens& somas) {
    con_.Run(TextoDosTotais(), {{"total", somas.total},
                                {"subtotal", somas.subtotal},
                                {"peso_bruto", somas.pesoBruto},
                                {"peso_liquido", somas.pesoLiquido},
                                {"pedido", id.valor}});
}

std::optional<db::Row> Pedidos::Configuracao() {
    // Only the first row of the configuration table is read, whatever its company.
    return con_.QueryOne("select first 1 PVC_NAT_OP_PDV, PVC_CONSUMIDOR_FINAL from TB_PEDIDO_VENDA_CONFIG");
}

void Pedidos::Bloquear(IdPedido id) {
    // 'B' is one of the statuses the lists and open lookups keep, so a blocked order still shows
    // there.
    con_.Execute("update TB_PEDIDO_VENDA set PEV_STATUS = 'B' where PEV_ID = :ID", {{"ID", id.valor}});
}

// Locks the row like Travar, and also returns its status, so the caller can check it under the
// lock.
std::optional<std::string> Pedidos::TravarEstado(IdPedido id) {
    const auto row = con_.QueryOne("select PEV_STATUS from TB_PEDIDO_VENDA where PEV_ID = :id with lock",
                                   {{"id", id.valor}});
    if (!row) return std::nullopt;
    return orders::TextoDe((*row)[0]);
}

// Adds to what the destination already holds, treating nulls as 0. For example, a service charge
// of 10 plus 5 transferred gives 15. The parameter named :DE holds the destination.
void Pedidos::SomarValores(IdPedido destino, const ValoresTransferidos& v) {
    con_.Execute(
        "UPDATE TB_PEDIDO_VENDA SET PEV_TOTAL_TX_SERV = coalesce(PEV_TOTAL_TX_SERV, 0) + "
        ":PEV_TOTAL_TX_SERV , "
        "PEV_VALOR_TOTAL_PARCELADO = coalesce(PEV_VALOR_TOTAL_PARCELADO, 0) + :PEV_VALOR_PARCELADO, "
        " PEV_VALOR_TOTAL_RECEBIDO = coalesce(PEV_VALOR_TOTAL_RECEBIDO, 0) + :PEV_VALOR_RECEBIDO, "
        "PEV_OBSERVACAO = 'MESA TRANSFERIDA ' WHERE PEV_ID = :DE",
        {{"PEV_TOTAL_TX_SERV", v.txServico},
         {"PEV_VALOR_RECEBIDO", v.recebido},
         {"PEV_VALOR_PARCELADO", v.parcelado},
         {"DE", destino.valor}});
}

// Unlike SomarValores, this overwrites the destination's amounts with the transferred ones.
void Pedidos::TomarValores(IdPedido destino, const ValoresTransferidos& v) {
    con_.Execute(
        "UPDATE TB_PEDIDO_VENDA SET PEV_TOTAL_TX_SERV = :PEV_TOTAL_TX_SERV , PEV_VALOR_TOTAL_PARCELADO = "
        ":PEV_VALOR_PARCELADO, PEV_VALOR_TOTAL_RECEBIDO = :PEV_VALOR_RECEBIDO, PEV_OBSERVACAO = 'MESA "
        "TRANSFERIDA ' WHERE PEV_ID = :DE",
        {{"PEV_TOTAL_TX_SERV", v.txServico},
         {"PEV_VALOR_RECEBIDO", v.recebido},
         {"PEV_VALOR_PARCELADO", v.parcelado},
         {"DE", destino.valor}});
}

// 'C' is outside A, D and B, so the origin order drops out of every list and open-order lookup.
void Pedidos::CancelarTransferido(IdPedido origem) {
    con_.Execute(
        "UPDATE TB_PEDIDO_VENDA SET PEV_STATUS = 'C' , PEV_OBSERVACAO = 'MESA TRANSFERIDA ' WHERE PEV_ID = "
        ":DE",
        {{"DE", origem.valor}});
}

void Pedidos::MoverFinanceiro(IdPedido de, IdPedido para) {
    // Re-points every financial row of one order to the other.
    con_.Execute("UPDATE TB_PEDIDO_VENDA_FIN SET PEVF_PEDIDO_VENDA = :PARA  WHERE PEVF_PEDIDO_VENDA = :DE",
                 {{"DE", de.valor}, {"PARA", para.valor}});
}

void Pedidos::PedirConta(IdPedido id, std::int64_t pessoas) {
    // The value per person is the total divided by the party size, computed in the database; for
    // example, 120 shared by 4 is 30. PEV_AGUARDANDO becomes 'X'.
    con_.Execute(
        "update TB_PEDIDO_VENDA SET PEV_QTDE_PESSOAS = :pessoas, PEV_VALOR_PESSOA = PEV_VALOR_TOTAL / "
        ":pessoas,  PEV_AGUARDANDO = 'X' where PEV_ID = :ID",
        {{"pessoas", pessoas}, {"ID", id.valor}});
}

void Pedidos::CoverPercentual(IdPedido id, double percentual) {
    // The percentage is bound twice: once kept as the cover value, once applied to the total. For
    // example, 10 on a total of 200 gives a cover of 20.
    con_.Execute(
        "update TB_PEDIDO_VENDA SET PEV_TIPO_COVER = 'P', PEV_VALOR_COVER = :valor , PEV_TOTAL_COVER "
        "= "
        "PEV_VALOR_TOTAL * :total / 100 where PEV_ID = :ID",
        {{"valor", percentual}, {"total", percentual}, {"ID", id.valor}});
}

void Pedidos::CoverPorPessoa(IdPedido id, double valor, double total) {
    // The caller computes the total cover; here it is only stored with the per-person value.
    con_.Execute(
        "update TB_PEDIDO_VENDA SET PEV_TIPO_COVER = 'V', PEV_VALOR_COVER = :valor , PEV_TOTAL_COVER "
        "= "
        ":total where PEV_ID = :ID",
        {{"valor", valor}, {"total", total}, {"ID", id.valor}});
}

bool Pedidos::ComandaAberta(const db::Value& comanda) {
    return con_
        .QueryOne(
            std::string("select first 1 PEV_ID from TB_PEDIDO_VENDA where PEV_COMANDA = :comanda and ") +
                kPedidoAberto,
            {{"comanda", comanda}})
        .has_value();
}

bool Pedidos::ComandaBloqueada(const db::Value& comanda) {
    // Looks only at status 'B', not at kPedidoAberto.
    return con_
        .QueryOne(
            "select first 1 PEV_ID from TB_PEDIDO_VENDA where PEV_COMANDA = :comanda and PEV_STATUS = 'B'",
            {{"comanda", comanda}})
        .has_value();
}

std::optional<db::Row> Pedidos::UltimoDaComanda(const db::Value& comanda) {
    // The newest order of the comanda by highest PEV_ID, whatever its status, with the client's
    // name when there is one.
    return con_.QueryOne(
        "select first 1 p.PEV_STATUS, pe.PES_RSOCIAL_NOME from TB_PEDIDO_VENDA p"
        " left join TB_PESSOA pe on pe.PES_ID = p.PEV_CLIENTE"
        " where p.PEV_COMANDA = :comanda order by p.PEV_ID desc",
        {{"comanda", comanda}});
}

db::ResultSet Pedidos::ListarComandas(std::int64_t empresa) {
    // Only orders whose comanda is not '' are listed; a null comanda fails the comparison too.
    return con_.Query(std::string(kColunasComandas) + "p.PEV_COMANDA <> ''" + kOrdemComandas,
                      {{"empresa", empresa}});
}

db::ResultSet Pedidos::BuscarComandas(std::int64_t empresa, const db::Value& nome, const db::Value& comanda) {
    const std::string largo = eventos::kPadraoLargo;
    // Because the client join is a left join, an order with no client can match only through its
    // comanda pattern. Patterns are bound as given.
    const std::string sql =
        std::string(kColunasComandas) + "(upper(pe.PES_RSOCIAL_NOME) like cast(:busca_nome as " + largo +
        ") or upper(p.PEV_COMANDA) like cast(:busca_comanda as " + largo + "))" + kOrdemComandas;
    return con_.Query(sql, {{"empresa", empresa}, {"busca_nome", nome}, {"busca_comanda", comanda}});
}

void Pedidos::Gravar(IdPedido id, const Cabecalho& cabecalho, const db::Value& mesa,
                     const db::Value& comanda) {
    // Written in two steps: this insert fixes the key, the dates and the A/N flags. The update
    // then adds the table, the comanda and the common columns.
    con_.Execute(
        "insert into TB_PEDIDO_VENDA (PEV_EMPRESA, PEV_ID, PEV_DT_EMISSAO, PEV_DT_ENTREGA, PEV_DELIVERY, "
        "PEV_STATUS_DELIVERY, PEV_STATUS, PEV_ABERTO, PEV_DT_LANCAMENTO) "
        "values (:empresa, :id, :emissao, :entrega, 'N', 'A', 'A', 'N', :lancamento)",
        {{"empresa", cabecalho.empresa},
         {"id", id.valor},
         {"emissao", orders::Agora()},
         {"entrega", orders::Agora()},
         {"lancamento", orders::Agora()}});

    db::Params colunas;
    // A null table or comanda is left out, so that column keeps what the insert gave it.
    if (!mesa.IsNull()) colunas.emplace_back("PEV_MESA", mesa);
    if (!comanda.IsNull()) colunas.emplace_back("PEV_COMANDA", comanda);
    for (auto& coluna : ColunasComuns(cabecalho, 0.0)) colunas.push_back(std::move(coluna));
    std::string sql = "update TB_PEDIDO_VENDA set ";
    for (std::size_t i = 0; i < colunas.size(); ++i)
        sql += (i ? ", " : "") + colunas[i].first + " = :" + colunas[i].first;
    sql += " where PEV_ID = :PEV_ID";
    // Appended after the loop, so PEV_ID is bound only for the WHERE and is never in the SET list.
    colunas.emplace_back("PEV_ID", id.valor);
    con_.Execute(sql, colunas);
}

// A single insert whose column and placeholder lists come from the same params. For example, the
// first two give "PEV_EMPRESA, PEV_ID" and ":PEV_EMPRESA, :PEV_ID". Unlike Gravar, it passes the
// delivery's change to ColunasComuns and writes the observation and payment form.
void Pedidos::GravarDelivery(IdPedido id, const Cabecalho& cabecalho, const Entrega& entrega) {
    db::Params colunas{
        {"PEV_EMPRESA", cabecalho.empresa},     {"PEV_ID", id.valor},
        {"PEV_DT_EMISSAO", orders::Agora()},    {"PEV_DT_ENTREGA", orders::Agora()},
        {"PEV_DT_LANCAMENTO", orders::Agora()}, {"PEV_DELIVERY", "S"},
        {"PEV_STATUS_DELIVERY", "A"},
    };
    for (auto& coluna : ColunasComuns(cabecalho, entrega.troco)) colunas.push_back(std::move(coluna));
    colunas.emplace_back("PEV_OBSERVACAO", entrega.obs);
    colunas.emplace_back("PEV_FORMA_PAGTO_APP", entrega.idforma);
    std::string nomes, valores;
    for (const auto& [nome, valor] : colunas) {
        nomes += (nomes.empty() ? "" : ", ") + nome;
        valores += (valores.empty() ? ":" : ", :") + nome;
    }
    con_.Execute("insert into TB_PEDIDO_VENDA (" + nomes + ") values (" + valores + ")", colunas);
}

}  // namespace sc::tabelas
