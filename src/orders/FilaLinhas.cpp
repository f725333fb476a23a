#include "orders/FilaLinhas.h"

#include <charconv>
#include <optional>
#include <stdexcept>

#include "core/Log.h"
#include "orders/Conversoes.h"
#include "orders/PedidoAberto.h"
#include "orders/Pedidos.h"
#include "orders/Rotinas.h"
#include "orders/TDM.h"
#include "orders/Transacao.h"

namespace sc::orders {

namespace {

// The queue keeps its amounts in single-precision FLOAT columns. The data layer already reads them as the
// shortest decimal that gives back the same float (12.34); rounding through float again changes nothing for
// them and keeps an installation whose queue columns are DOUBLE PRECISION to the same amounts.
double DecimalDoFloat(const db::Value& value) {
    if (value.IsNull()) return 0;
    const float f = static_cast<float>(value.AsDouble());
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, f);
    double decimal = 0;
    std::from_chars(text, written.ptr, decimal);
    return decimal;
}

std::string Texto(const db::Row& row, const char* column) {
    return TextoDe(row[column]);
}

void Marcar(db::Connection& con, std::int64_t id, const char* estado) {
    con.Run("update TB_FILA_SERVIDOR_KZ set IMPRESSO = :estado where ID = :id",
            {{"estado", estado}, {"id", id}});
}

// What turning a queue row `f` into an item looks up besides the row: the open order of its code (with
// mesa "**" the code is the order id itself; otherwise the open order of that comanda code, else the open
// order without a comanda code of the dining table with that code), the seller's person id of its login,
// and the product's sale price for a row whose VL_TOTAL is 0.
const std::string kConsultasDaLinha =
    std::string(
        "(select first 1 PEV_ID from tb_pedido_venda where PEV_COMANDA = coalesce(f.ID_COMANDA, '') and ") +
    kPedidoAberto +
    " order by PEV_ID), (select first 1 PEV_ID from tb_pedido_venda where (PEV_COMANDA = '' or PEV_COMANDA "
    "IS "
    "NULL) and PEV_MESA = (select first 1 MSA_ID from TB_MESA where MSA_CODIGO = coalesce(f.ID_COMANDA, '')) "
    "and " +
    kPedidoAberto +
    " order by PEV_ID), (select first 1 VDR_PESSOA from tb_vendedor where VDR_LOGIN = coalesce(f.USUARIO, "
    "'')), "
    "(select PRD_PRECO_VENDA from tb_produto where PRD_ID = coalesce(f.ID_PRODUTO, 0))";

const char* const kColunasDaFila[] = {"ID",      "ID_COMANDA", "ID_PRODUTO", "QTD",          "VL_TOTAL",
                                      "VL_ADD",  "VL_RET",     "OBS",        "COMPLEMENTOS", "MODO",
                                      "USUARIO", "MESA",       "PRINT",      "CLIENTE",      "UNIDADE"};

// The statement's own columns besides the queue row's: what the lookups above give, and where the row stands.
const std::pair<const char*, const char*> kConsultadas[] = {
    {"SC_PEDIDO_COMANDA", "TB_PEDIDO_VENDA.PEV_ID"},
    {"SC_PEDIDO_MESA", "TB_PEDIDO_VENDA.PEV_ID"},
    {"SC_VENDEDOR", "TB_VENDEDOR.VDR_PESSOA"},
    {"SC_PRECO", "TB_PRODUTO.PRD_PRECO_VENDA"},
};

// SC_TRAVADO of a row read: its order locked and read along, only the row (mesa "**" or no open order), or
// its order held by another transaction (nothing of the row kept).
constexpr int kPedidoTravado = 1;
constexpr int kSoLinha = 0;
constexpr int kPedidoOcupado = -1;

std::string TipoDe(const char* nome, const char* origem) {
    if (!origem) return "bigint";
    const std::string o = origem;
    return "type of column " + (o.find('.') == std::string::npos ? o + "." + nome : o);
}

// Built once: the text depends on constants only, and every drained row runs it. Each row in a block of its
// own, so that an order found locked gives up that row alone (the engine undoes the block: the row's lock
// too) while the others stay read and locked.
const std::string& LeituraDasLinhas() {
    static const std::string texto = [] {
        std::string entrada, saida, limpar, em, colunas, ids, ultimos;
        const auto declarar = [&](const std::string& nome, const std::string& tipo) {
            saida += (saida.empty() ? "" : ", ") + nome + " " + tipo;
            limpar += nome + " = null; ";
        };
        for (const char* c : kColunasDaFila) {
            declarar(c, TipoDe(c, "TB_FILA_SERVIDOR_KZ"));
            em += std::string(em.empty() ? ":" : ", :") + c;
            colunas += std::string(colunas.empty() ? "f." : ", f.") + c;
        }
        for (const auto& [nome, origem] : kConsultadas) {
            declarar(nome, TipoDe(nome, origem));
            em += std::string(", :") + nome;
        }
        std::string lidas;
        for (const auto& [nome, tipo] : ColunasDaLeituraDoPedido()) {
            declarar(nome, tipo);
            lidas += (lidas.empty() ? ":" : ", :") + nome;
        }
        for (std::size_t i = 0; i < kLinhasPorLeitura; ++i) {
            const std::string n = std::to_string(i);
            entrada += std::string(i ? ",\n" : "") + "SC_ID" + n +
                       " type of column TB_FILA_SERVIDOR_KZ.ID = :SC_ID" + n + ", SC_ULT" + n +
                       " type of column TB_PEDIDO_VENDA_ITEM.PEVI_SEQUENCIA = :SC_ULT" + n;
            ids += (i ? ", :SC_ID" : ":SC_ID") + n;
            ultimos += ", :SC_ID" + n + ", :SC_ULT" + n;
        }
        return "execute block (" + entrada + ")\nreturns (" + saida +
               ", SC_PEDIDO type of column TB_PEDIDO_VENDA.PEV_ID, SC_TRAVADO smallint, SC_GDS integer)\nas\n"
               "declare SC_FILA_ID type of column TB_FILA_SERVIDOR_KZ.ID;\n"
               "declare SC_ORDEM_ID type of column TB_PEDIDO_VENDA.PEV_ID;\n"
               "declare SC_PRODUTO_ID type of column TB_PRODUTO.PRD_ID;\n"
               "declare SC_ULTIMO type of column TB_PEDIDO_VENDA_ITEM.PEVI_SEQUENCIA;\nbegin\n"
               "for select ID from TB_FILA_SERVIDOR_KZ where ID in (" +
               ids + ") and IMPRESSO = 'N' order by ID into :SC_FILA_ID do begin\n" + limpar +
               "SC_PEDIDO = null; SC_GDS = null; SC_TRAVADO = " + std::to_string(kSoLinha) +
               ";\nbegin\nfor select " + colunas + ", " + kConsultasDaLinha +
               " from TB_FILA_SERVIDOR_KZ f where f.ID = :SC_FILA_ID and f.IMPRESSO = 'N' with lock into " +
               em +
               " do begin\n"
               "SC_PEDIDO = coalesce(SC_PEDIDO_COMANDA, SC_PEDIDO_MESA);\n"
               "if (MESA is distinct from '**' and SC_PEDIDO is not null) then begin\n"
               "SC_TRAVADO = " +
               std::to_string(kPedidoOcupado) +
               ";\nSC_ORDEM_ID = SC_PEDIDO; SC_PRODUTO_ID = coalesce(ID_PRODUTO, 0);\n"
               "SC_ULTIMO = decode(SC_FILA_ID" +
               ultimos + ");\nselect " + LeituraDoPedidoParaItem() +
               " from TB_PEDIDO_VENDA where PEV_ID = :SC_ORDEM_ID with lock into " + lidas +
               ";\nSC_TRAVADO = " + std::to_string(kPedidoTravado) +
               ";\nend\nsuspend;\nend\n"
               "when gdscode lock_conflict, gdscode update_conflict, gdscode deadlock, gdscode lock_timeout "
               "do "
               "begin\n"
               "SC_GDS = gdscode;\n"
               // A row another drain holds is that drain's: it is not given back.
               "if (SC_TRAVADO = " +
               std::to_string(kPedidoOcupado) + ") then suspend;\nend\nend\nend\nend";
    }();
    return texto;
}

// The engine's words for the conflicts the statement above gives up a row over.
std::string TextoDoConflito(const db::Value& gds) {
    switch (gds.IsNull() ? 0 : gds.AsInt()) {
        case 335544336:
            return "deadlock";
        case 335544345:
            return "lock conflict on no wait transaction";
        case 335544451:
            return "update conflicts with concurrent update";
        case 335544510:
            return "lock time-out on wait transaction";
        default:
            return "lock conflict";
    }
}

// Rolls back what the row wrote; on a connection that broke this may fail too, and then the engine
// drops the transaction with the attachment.
void Desfazer(db::Transaction& tx) noexcept {
    try {
        tx.Rollback();
    } catch (...) {
    }
}

}  // namespace

LinhaFila LerLinhaFila(const db::Row& row) {
    LinhaFila l;
    l.id = row["ID"].AsInt();
    l.idComanda = Texto(row, "ID_COMANDA");
    l.idProduto = row["ID_PRODUTO"].IsNull() ? 0 : row["ID_PRODUTO"].AsInt();
    l.qtd = DecimalDoFloat(row["QTD"]);
    l.vlTotal = DecimalDoFloat(row["VL_TOTAL"]);
    l.vlAdd = DecimalDoFloat(row["VL_ADD"]);
    l.vlRet = DecimalDoFloat(row["VL_RET"]);
    l.obs = Texto(row, "OBS");
    l.complementos = Texto(row, "COMPLEMENTOS");
    l.modo = Texto(row, "MODO");
    l.usuario = Texto(row, "USUARIO");
    l.mesa = Texto(row, "MESA");
    l.print = Texto(row, "PRINT");
    l.cliente = Texto(row, "CLIENTE");
    l.unidade = Texto(row, "UNIDADE");
    return l;
}

std::string ChaveDaLinha(const std::string& idComanda, const std::string& mesa) {
    return (mesa == "**" ? "#" : "C") + idComanda;
}

std::vector<db::Row> LerLinhasFila(db::Connection& con, const std::vector<LinhaPedida>& linhas) {
    if (linhas.empty() || linhas.size() > kLinhasPorLeitura)
        throw std::invalid_argument("LerLinhasFila: 1 to kLinhasPorLeitura rows");
    db::Params params;
    for (std::size_t i = 0; i < kLinhasPorLeitura; ++i) {
        const std::string n = std::to_string(i);
        const bool usada = i < linhas.size();
        params.emplace_back("SC_ID" + n, usada ? db::Value(linhas[i].id) : db::Value());
        params.emplace_back("SC_ULT" + n,
                            usada ? db::Value(UltimoItemLembrado(linhas[i].esperado)) : db::Value());
    }
    std::vector<db::Row> lidas;
    for (const db::Row& row : con.Query(LeituraDasLinhas(), params)) lidas.push_back(row);
    return lidas;
}

namespace {

// A refused item's row: nothing of the item stays, and the row is marked "E".
ResultadoLinha Recusar(db::Connection& con, std::optional<db::Transaction>& tx, std::int64_t id,
                       const LinhaFila& linha) {
    if (!tx) {
        // Inside a batch a refused item wrote nothing, and no order was opened for it.
        Marcar(con, id, kFilaRecusada);
    } else {
        // Nothing of the refused item stays, not even an order opened for it.
        tx->Rollback();
        tx.reset();
        EmUnidade(con, [&] {
            con.Run("update TB_FILA_SERVIDOR_KZ set IMPRESSO = 'E' where ID = :id and IMPRESSO = 'N'",
                    {{"id", id}});
        });
    }
    LogMemo("Item " + std::to_string(id) + " da fila não gravado (Mesa/Comanda: " + linha.mesa + "/" +
            linha.idComanda + " Produto: " + std::to_string(linha.idProduto) + "): marcado \"E\"");
    return {DestinoLinha::Recusada, {}, {}};
}

// The row's turn, once read: `tx` is the row's own transaction (none inside a batch).
ResultadoLinha Tratar(TDM& dm, db::Connection& con, const db::Row& row, std::optional<db::Transaction>& tx,
                      const PedidoParaLinha& abrir, const PedidoRetido& retido, bool reler) {
    const std::int64_t id = row["ID"].AsInt();
    const int estado = static_cast<int>(row["SC_TRAVADO"].AsInt());
    const auto voltar = [&] {
        if (tx) Desfazer(*tx);
    };
    if (estado == kPedidoOcupado) {
        voltar();
        return {DestinoLinha::Ocupada, TextoDe(row["SC_PEDIDO"]), TextoDoConflito(row["SC_GDS"])};
    }
    const bool travado = estado == kPedidoTravado;
    const LinhaFila linha = LerLinhaFila(row);
    std::optional<IdPedido> numero;
    std::string pedido =
        linha.mesa == "**"
            ? linha.idComanda
            : TextoDe(row["SC_PEDIDO_COMANDA"].IsNull() ? row["SC_PEDIDO_MESA"] : row["SC_PEDIDO_COMANDA"]);
    if (!pedido.empty()) {
        if (retido && retido(pedido)) {
            voltar();
            return {DestinoLinha::Retida, pedido, {}};
        }
        try {
            numero = IdPedido(InteiroDe(pedido));
        } catch (const ErroConversao&) {
            // Not an order id: the item is refused below.
        }
        try {
            if (numero && !travado) TravarPedido(con, numero->valor);
        } catch (const db::DbError& e) {
            if (!EhConflito(e) || con.IsBroken()) throw;
            voltar();
            return {DestinoLinha::Ocupada, pedido, e.what()};
        }
    } else if (!tx)
        // Opening an order is undone with a refused item: that takes the row's own transaction.
        return {DestinoLinha::Sozinha, {}, {}};
    const double total = linha.vlTotal != 0 ? linha.vlTotal : row["SC_PRECO"].AsDouble() * linha.qtd;
    const db::Value& idVendedor = row["SC_VENDEDOR"];
    const std::string vendedor = TextoDe(idVendedor);
    const IdProduto produto(linha.idProduto);
    const bool semPedido = pedido.empty();
    if (semPedido) {
        numero =
            abrir(con, linha,
                  idVendedor.IsNull() ? std::nullopt : std::optional(IdVendedor(idVendedor.AsInt())), total);
        if (numero) pedido = numero->Texto();
    }
    if (!numero) {
        const auto recusado = semPedido ? ItemSemPedido(produto) : ItemSemPedido(pedido, produto);
        Registrar(recusado);
        return Recusar(con, tx, id, linha);
    }

    // The row is locked: the insertion's own statement marks it "S" with the item.
    const auto resultado = dm.InseriItem(con, {.pedido = *numero,
                                               .produto = produto,
                                               .obs = linha.obs,
                                               .complementos = linha.complementos,
                                               .modo = linha.modo,
                                               .usuario = vendedor,
                                               .comanda = linha.idComanda,
                                               .quantidade = linha.qtd,
                                               .total = total,
                                               .vlAdd = linha.vlAdd,
                                               .vlRet = linha.vlRet,
                                               .print = linha.print,
                                               .unidade = linha.unidade,
                                               .pedidoLido = travado && !reler ? &row : nullptr,
                                               .linhaFila = id});
    switch (resultado) {
        case TDM::ResultadoItem::Gravado:
            if (tx) tx->Commit();
            return {DestinoLinha::Gravada, pedido, {}};
        case TDM::ResultadoItem::Falhou:
            voltar();
            return {DestinoLinha::Adiada, {}, {}};
        case TDM::ResultadoItem::Ocupado:
            // Its statement undid itself: the batch keeps what it wrote and goes on without this order.
            voltar();
            return {DestinoLinha::Ocupada, pedido, TextoDoConflito(db::Value())};
        case TDM::ResultadoItem::Recusado:
            break;
    }
    return Recusar(con, tx, id, linha);
}

}  // namespace

ResultadoLinha GravarLinhaFila(TDM& dm, db::Connection& con, std::int64_t id, const PedidoParaLinha& abrir,
                               const PedidoRetido& retido, std::int64_t esperado) {
    std::optional<db::Transaction> tx;
    try {
        if (!con.InTransaction()) {
            db::TransactionOptions semEspera = OpcoesEscrita();
            semEspera.wait = false;
            tx.emplace(con.Begin(semEspera));
        }
        // The lock keeps a second drain (another server on the same database) off this row until we end.
        const std::vector<db::Row> lidas = LerLinhasFila(con, {{id, esperado}});
        if (lidas.empty()) {
            if (tx) tx->Commit();
            return {DestinoLinha::JaTratada, {}, {}};
        }
        return Tratar(dm, con, lidas.front(), tx, abrir, retido, false);
    } catch (const db::DbError& e) {
        if (tx) Desfazer(*tx);
        // Another drain holds or just took the row: it is that drain's now.
        if (EhConflito(e) && !con.IsBroken()) return {DestinoLinha::JaTratada, {}, {}};
        throw;
    } catch (...) {
        if (tx) Desfazer(*tx);
        throw;
    }
}

ResultadoLinha GravarLinhaLida(TDM& dm, db::Connection& con, const db::Row& lida,
                               const PedidoParaLinha& abrir, const PedidoRetido& retido, bool reler) {
    std::optional<db::Transaction> semTransacao;
    try {
        return Tratar(dm, con, lida, semTransacao, abrir, retido, reler);
    } catch (const db::DbError& e) {
        if (EhConflito(e) && !con.IsBroken()) return {DestinoLinha::JaTratada, {}, {}};
        throw;
    }
}

}  // namespace sc::orders
