#include "orders/FilaLinhas.h"

#include <charconv>
#include <optional>

#include "core/Log.h"
#include "orders/Conversoes.h"
#include "orders/Rotinas.h"
#include "orders/TDM.h"
#include "orders/Transacao.h"
#include "orders/tabelas/Fila.h"
#include "orders/tabelas/Pedidos.h"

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

namespace {

// A refused item's row: nothing of the item stays, and the row is marked "E".
ResultadoLinha PorDeLado(db::Connection& con, std::optional<db::Transaction>& tx, std::int64_t id,
                         const LinhaFila& linha) {
    if (!tx) {
        // Inside a batch a refused item wrote nothing, and no order was opened for it.
        tabelas::Fila(con).Marcar(id, kFilaRecusada);
    } else {
        // Nothing of the refused item stays, not even an order opened for it.
        tx->Rollback();
        tx.reset();
        EmUnidade(con, [&] { tabelas::Fila(con).Recusar(id); });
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
    if (estado == tabelas::kPedidoOcupado) {
        voltar();
        return {DestinoLinha::Ocupada, TextoDe(row["SC_PEDIDO"]), TextoDoConflito(row["SC_GDS"])};
    }
    const bool travado = estado == tabelas::kPedidoTravado;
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
            if (numero && !travado) tabelas::Pedidos(con).Travar(*numero);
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
    const auto vendedor = idVendedor.IsNull() ? std::nullopt : std::optional(IdVendedor(idVendedor.AsInt()));
    const IdProduto produto(linha.idProduto);
    const bool semPedido = pedido.empty();
    if (semPedido) {
        numero = abrir(con, linha, vendedor, total);
        if (numero) pedido = numero->Texto();
    }
    if (!numero) {
        const auto recusado = semPedido ? ItemSemPedido(produto) : ItemSemPedido(pedido, produto);
        Registrar(recusado);
        return PorDeLado(con, tx, id, linha);
    }

    // The row is locked: the insertion's own statement marks it "S" with the item.
    const auto resultado = dm.InseriItem(con, {.pedido = *numero,
                                               .produto = produto,
                                               .obs = linha.obs,
                                               .complementos = linha.complementos,
                                               .modo = linha.modo,
                                               .vendedor = vendedor,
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
    return PorDeLado(con, tx, id, linha);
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
        const std::vector<db::Row> lidas =
            tabelas::Fila(con).LerParaGravar({{id, UltimoItemLembrado(esperado)}});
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
