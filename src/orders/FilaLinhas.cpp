#include "orders/FilaLinhas.h"

#include <charconv>
#include <optional>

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

// The waiting row, locked, with what turning it into an item looks up, in one round trip: the open order
// of its code (with mesa "**" the code is the order id itself; otherwise the open order of that comanda
// code, else the open order without a comanda code of the dining table with that code), the seller's
// person id of its login, and the product's sale price for a row whose VL_TOTAL is 0.
const std::string kLinhaComConsultas =
    std::string(
        "select f.*, (select first 1 PEV_ID from tb_pedido_venda where PEV_COMANDA = coalesce(f.ID_COMANDA, "
        "'') and ") +
    kPedidoAberto +
    " order by PEV_ID) as SC_PEDIDO_COMANDA, (select first 1 PEV_ID from tb_pedido_venda where (PEV_COMANDA "
    "= '' or PEV_COMANDA IS NULL) and PEV_MESA = (select first 1 MSA_ID from TB_MESA where MSA_CODIGO = "
    "coalesce(f.ID_COMANDA, '')) and " +
    kPedidoAberto +
    " order by PEV_ID) as SC_PEDIDO_MESA, (select first 1 VDR_PESSOA from tb_vendedor where VDR_LOGIN = "
    "coalesce(f.USUARIO, '')) as SC_VENDEDOR, (select PRD_PRECO_VENDA from tb_produto where PRD_ID = "
    "coalesce(f.ID_PRODUTO, 0)) as SC_PRECO from TB_FILA_SERVIDOR_KZ f where f.ID = :id and f.IMPRESSO = "
    "'N' with lock";

// The same, the row marked "S" and its order locked in the same statement (over a network every statement
// is a round trip): a row with mesa "**" or without an open order is only read, and its caller goes on as
// the statements above do. A lock refused on the order leaves the order's id where the caller can ask for it.
const char* const kColunasDaFila[] = {"ID",      "ID_COMANDA", "ID_PRODUTO", "QTD",          "VL_TOTAL",
                                      "VL_ADD",  "VL_RET",     "OBS",        "COMPLEMENTOS", "MODO",
                                      "USUARIO", "MESA",       "PRINT",      "CLIENTE",      "UNIDADE"};

// What the insertion reads of the order (LeituraDoPedidoParaItem), as the statement's own columns.
const std::pair<const char*, const char*> kLidas[] = {
    {"PEV_VALOR_TOTAL", "TB_PEDIDO_VENDA"},
    {"PEV_SUB_TOTAL", "TB_PEDIDO_VENDA"},
    {"PEV_VALOR_TOTAL_RECEBER", "TB_PEDIDO_VENDA"},
    {"PEV_TOTAL_TX_SERV", "TB_PEDIDO_VENDA"},
    {"PEV_VALOR_TX_SERV", "TB_PEDIDO_VENDA"},
    {"PEV_TIPO_VALOR_SERV", "TB_PEDIDO_VENDA"},
    {"PEV_PESO_BRUTO", "TB_PEDIDO_VENDA"},
    {"PEV_PESO_LIQUIDO", "TB_PEDIDO_VENDA"},
    {"PEV_AGUARDANDO", "TB_PEDIDO_VENDA"},
    {"PEV_DT_HR_ATEDIMENTO", "TB_PEDIDO_VENDA"},
    {"PEV_STATUS", "TB_PEDIDO_VENDA"},
    {"PEV_OBSERVACAO", "TB_PEDIDO_VENDA"},
    {"PEV_VALOR_TOTAL_RECEBIDO", "TB_PEDIDO_VENDA"},
    {"PEV_VALOR_TOTAL_PARCELADO", "TB_PEDIDO_VENDA"},
    {"ULTIMO", "TB_PEDIDO_VENDA_ITEM.PEVI_SEQUENCIA"},
    {"SC_PRODUTO", "TB_PRODUTO.PRD_ID"},
    {"PRD_DESCRICAO", "TB_PRODUTO"},
    {"PRD_UN_VENDA", "TB_PRODUTO"},
    {"PRD_APLICA_DESCONTO", "TB_PRODUTO"},
    {"PRD_PESO_LIQUIDO", "TB_PRODUTO"},
    {"PRD_PESO_BRUTO", "TB_PRODUTO"},
    {"SC_CONF", nullptr},
    {"MSC_TX_FINALIZAR", "TB_MESA_CONF"},
    {"MSC_TIPO_ATENDIMENTO", "TB_MESA_CONF"},
    {"MSC_VALOR_ATENDIMENTO", "TB_MESA_CONF"},
    {"SC_ORDEM_LIDA", nullptr},
    {"SC_ULTIMO_LIDO", nullptr},
};

std::string LidasSaida() {
    std::string saida;
    for (const auto& [nome, origem] : kLidas) {
        std::string tipo = "bigint";
        if (origem) {
            const std::string o = origem;
            tipo = "type of column " + (o.find('.') == std::string::npos ? o + "." + nome : o);
        }
        saida += (saida.empty() ? "" : ", ") + std::string(nome) + " " + tipo;
    }
    return saida;
}

std::string LidasEm() {
    std::string em;
    for (const auto& lida : kLidas) em += (em.empty() ? ":" : ", :") + std::string(lida.first);
    return em;
}

// Built once: the text depends on constants only, and every drained row runs it.
const std::string& LinhaMarcadaComPedido() {
    static const std::string texto = [] {
        std::string saida, em, colunas;
        for (const char* c : kColunasDaFila) {
            saida += std::string(saida.empty() ? "" : ", ") + c + " type of column TB_FILA_SERVIDOR_KZ." + c;
            em += std::string(em.empty() ? ":" : ", :") + c;
            colunas += std::string(colunas.empty() ? "f." : ", f.") + c;
        }
        const std::string consultas = kLinhaComConsultas.substr(kLinhaComConsultas.find(", (select"));
        return "execute block (SC_ID type of column TB_FILA_SERVIDOR_KZ.ID = :id, SC_ULTIMO type of column "
               "TB_PEDIDO_VENDA_ITEM.PEVI_SEQUENCIA = :SC_ULTIMO)\nreturns (" +
               saida + ", " + LidasSaida() +
               ", SC_PEDIDO_COMANDA type of column TB_PEDIDO_VENDA.PEV_ID, SC_PEDIDO_MESA type of column "
               "TB_PEDIDO_VENDA.PEV_ID, SC_VENDEDOR type of column TB_VENDEDOR.VDR_PESSOA, SC_PRECO type of "
               "column "
               "TB_PRODUTO.PRD_PRECO_VENDA, SC_TRAVADO smallint)\nas\ndeclare SC_PEDIDO type of column "
               "TB_PEDIDO_VENDA.PEV_ID;\ndeclare SC_ORDEM_ID type of column TB_PEDIDO_VENDA.PEV_ID;\n"
               "declare SC_PRODUTO_ID type of column TB_PRODUTO.PRD_ID;\nbegin\nfor select " +
               colunas + consultas.substr(0, consultas.find(" from TB_FILA_SERVIDOR_KZ f")) +
               " from TB_FILA_SERVIDOR_KZ f where f.ID = :SC_ID and f.IMPRESSO = 'N' with lock into " + em +
               ", :SC_PEDIDO_COMANDA, :SC_PEDIDO_MESA, :SC_VENDEDOR, :SC_PRECO do begin\n"
               "SC_TRAVADO = 0;\n"
               "SC_PEDIDO = coalesce(SC_PEDIDO_COMANDA, SC_PEDIDO_MESA);\n"
               "if (MESA is distinct from '**' and SC_PEDIDO is not null) then begin\n"
               "rdb$set_context('USER_TRANSACTION', 'SC_PEDIDO_TRAVADO', SC_PEDIDO);\n"
               "SC_ORDEM_ID = SC_PEDIDO; SC_PRODUTO_ID = coalesce(ID_PRODUTO, 0);\n"
               "select " +
               LeituraDoPedidoParaItem() +
               " from TB_PEDIDO_VENDA where PEV_ID = :SC_ORDEM_ID with lock into " + LidasEm() +
               ";\n"
               "rdb$set_context('USER_TRANSACTION', 'SC_PEDIDO_TRAVADO', null);\n"
               "update TB_FILA_SERVIDOR_KZ set IMPRESSO = 'S' where ID = :SC_ID;\n"
               "SC_TRAVADO = 1;\nend\nsuspend;\nend\nend";
    }();
    return texto;
}

// The order whose lock the statement above was refused, or "" when it failed elsewhere.
std::string PedidoRecusado(db::Connection& con) {
    try {
        const auto row = con.QueryOne(
            "execute block returns (pedido varchar(20)) as begin pedido = "
            "rdb$get_context('USER_TRANSACTION', "
            "'SC_PEDIDO_TRAVADO'); rdb$set_context('USER_TRANSACTION', 'SC_PEDIDO_TRAVADO', null); suspend; "
            "end");
        if (row && !(*row)[0].IsNull()) return (*row)[0].AsString();
    } catch (const db::DbError&) {
    }
    return {};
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

ResultadoLinha GravarLinhaFila(TDM& dm, db::Connection& con, std::int64_t id, const PedidoParaLinha& abrir,
                               const PedidoRetido& retido, std::int64_t esperado) {
    const bool emLote = con.InTransaction();
    std::optional<db::Transaction> tx;
    // Undoes what the row did: its own transaction, or inside a batch its mark (its lock goes with the
    // batch).
    const auto voltar = [&](bool marcada) {
        if (tx) return Desfazer(*tx);
        if (marcada) Marcar(con, id, kFilaPendente);
    };
    try {
        if (!emLote) {
            db::TransactionOptions semEspera = OpcoesEscrita();
            semEspera.wait = false;
            tx.emplace(con.Begin(semEspera));
        }
        // The lock keeps a second drain (another server on the same database) off this row until we end.
        std::optional<db::Row> row;
        try {
            row = con.QueryOne(LinhaMarcadaComPedido(),
                               {{"id", id}, {"SC_ULTIMO", UltimoItemLembrado(esperado)}});
        } catch (const db::DbError& e) {
            if (!EhConflito(e) || con.IsBroken()) throw;
            const std::string pedido = PedidoRecusado(con);
            if (pedido.empty()) throw;
            voltar(false);
            return {DestinoLinha::Ocupada, pedido, e.what()};
        }
        if (!row) {
            if (tx) tx->Commit();
            return {DestinoLinha::JaTratada, {}, {}};
        }
        const bool marcada = (*row)["SC_TRAVADO"].AsInt() != 0;
        const LinhaFila linha = LerLinhaFila(*row);
        std::string pedido =
            linha.mesa == "**" ? linha.idComanda
                               : TextoDe((*row)["SC_PEDIDO_COMANDA"].IsNull() ? (*row)["SC_PEDIDO_MESA"]
                                                                              : (*row)["SC_PEDIDO_COMANDA"]);
        if (!pedido.empty()) {
            if (retido && retido(pedido)) {
                voltar(marcada);
                return {DestinoLinha::Retida, pedido, {}};
            }
            std::optional<std::int64_t> numero;
            try {
                numero = InteiroDe(pedido);
            } catch (const ErroConversao&) {
                // Not an order id: the insertion refuses it below.
            }
            try {
                if (numero && !marcada) TravarPedido(con, *numero);
            } catch (const db::DbError& e) {
                if (!EhConflito(e) || con.IsBroken()) throw;
                voltar(false);
                return {DestinoLinha::Ocupada, pedido, e.what()};
            }
        } else if (emLote)
            // Opening an order is undone with a refused item: that takes the row's own transaction.
            return {DestinoLinha::Sozinha, {}, {}};
        const double total = linha.vlTotal != 0 ? linha.vlTotal : (*row)["SC_PRECO"].AsDouble() * linha.qtd;
        const std::string vendedor = TextoDe((*row)["SC_VENDEDOR"]);
        if (pedido.empty()) pedido = abrir(con, linha, vendedor, total);

        const auto resultado = dm.InseriItem(con, {.pedido = pedido,
                                                   .produto = std::to_string(linha.idProduto),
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
                                                   .pedidoLido = marcada ? &*row : nullptr});
        switch (resultado) {
            case TDM::ResultadoItem::Gravado:
                if (!marcada) Marcar(con, id, kFilaGravada);
                if (tx) tx->Commit();
                return {DestinoLinha::Gravada, pedido, {}};
            case TDM::ResultadoItem::Falhou:
                if (tx) Desfazer(*tx);
                return {DestinoLinha::Adiada, {}, {}};
            case TDM::ResultadoItem::Recusado:
                break;
        }
        if (emLote) {
            // The insertion undid its own writes; no order was opened for it.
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

}  // namespace sc::orders
