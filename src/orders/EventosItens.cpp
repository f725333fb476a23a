// The waiter apps' work on the items of an order: the two item lists, the removal of an item and the
// transfers of an item or of a whole order to another table or comanda.
#include <algorithm>
#include <vector>

#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "json/ObjectWriter.h"
#include "json/RowEncoder.h"
#include "orders/Conversoes.h"
#include "orders/EventosApoio.h"
#include "orders/EventosEntrada.h"
#include "orders/PedidoAberto.h"
#include "orders/Pedidos.h"
#include "orders/Rotinas.h"
#include "orders/TDM.h"
#include "orders/Transacao.h"
#include "orders/tabelas/Complementos.h"
#include "orders/tabelas/Itens.h"
#include "orders/tabelas/Pedidos.h"

namespace sc {

namespace {

using orders::Falha;
using orders::IdItem;
using orders::IdPedido;
using orders::Resultado;

std::string ListaOuVazia(const db::ResultSet& rows) {
    return rows.Empty() ? eventos::kRetornoOK : json::EncodeRows(rows);
}

// --- Removal

struct ItemRemovido {
    db::Value notaAnterior;
    std::string linhaLog;
};

// Marks the item cancelled, so that the observation ticket prints it as a cancellation, and keeps what
// the log line and an undo need.
ItemRemovido MarcarCancelado(db::Connection& con, const std::string& idComanda, IdPedido pedido,
                             IdItem item) {
    return orders::EmUnidade(con, [&] {
        tabelas::Itens itens(con);
        ItemRemovido r;
        if (auto antes = itens.Nota(pedido, item)) r.notaAnterior = *antes;
        itens.MudarNota(pedido, item, eventos::kCancelado);
        const auto lido = itens.Ler(pedido, item);
        auto campo = [&](const char* coluna) { return lido ? (*lido)[coluna].AsString() : std::string(); };
        r.linhaLog = "Removendo item da comanda/mesa " + idComanda + " : " + campo("PEVI_QUANTIDADE") +
                     " X " + campo("PEVI_PRODUTO") + " " + campo("PEVI_DESCRICAO");
        return r;
    });
}

void DesfazerMarca(db::Connection& con, IdPedido pedido, IdItem item, const db::Value& nota) noexcept {
    try {
        orders::EmUnidade(con, [&] { tabelas::Itens(con).MudarNota(pedido, item, nota); });
    } catch (const std::exception& e) {
        LogMemo(e.what());
    }
}

// The item, its complements and the order's new totals, all or nothing.
void Remover(db::Connection& con, IdPedido pedido, IdItem item) {
    orders::EmUnidade(con, [&] {
        tabelas::Pedidos(con).Travar(pedido);
        tabelas::Itens(con).Apagar(pedido, item);
        tabelas::Complementos(con).ApagarDoItem(pedido, item);
        orders::RecalcularTotais(con, pedido);
    });
}

// --- Transfers

// The source order as a transfer needs it.
struct Origem {
    IdPedido id{0};
    std::optional<orders::IdVendedor> vendedor;
    std::string cliente;
    double total = 0;
    double quantidade = 0;
    tabelas::ValoresTransferidos valores;
};

// A refusal returned inside the transfer's unit makes the unit take back what it already moved.
Resultado<Origem> LerOrigem(db::Connection& con, const std::string& codigo) {
    const auto row = tabelas::Pedidos(con).AbertoComandaOuMesa(codigo);
    if (!row) return Falha{.texto = eventos::SemPedidoAberto(codigo)};
    Origem o;
    o.id = IdPedido((*row)["PEV_ID"].AsInt());
    if (!(*row)["PEV_VENDEDOR"].IsNull()) o.vendedor = orders::IdVendedor((*row)["PEV_VENDEDOR"].AsInt());
    o.cliente = (*row)["PEV_CLIENTE"].AsString();
    o.total = (*row)["PEV_VALOR_TOTAL"].AsDouble();
    o.quantidade = (*row)["PEV_QTDE_ITENS"].AsDouble();
    o.valores = {.txServico = (*row)["PEV_TOTAL_TX_SERV"].AsDouble(),
                 .recebido = (*row)["PEV_VALOR_TOTAL_RECEBIDO"].AsDouble(),
                 .parcelado = (*row)["PEV_VALOR_TOTAL_PARCELADO"].AsDouble()};
    return o;
}

// The two ends of a transfer: the source order, and the target's open order (none when the code has
// none). Moving an order onto itself is refused.
struct Pontas {
    Origem origem;
    std::optional<IdPedido> existente;
};

Resultado<Pontas> LerPontas(db::Connection& con, const std::string& de, const std::string& para) {
    const auto origem = LerOrigem(con, de);
    if (!origem) return origem.Erro();
    const auto id = tabelas::Pedidos(con).Aberto(para, tabelas::Procura::ComandaOuMesa);
    if (id && *id == origem->id)
        return Falha{.texto =
                         "A mesa/comanda " + de + " e a mesa/comanda " + para + " estão no mesmo pedido"};
    return Pontas{*origem, id};
}

// Locks the orders a transfer changes, lowest id first so that two transfers never wait on each other.
// Every writer of an order's items takes the same lock first, so the item numbers read afterwards stay
// the order's highest until the transfer commits. An order that stopped being open since it was looked
// up makes the unit start again from the lookups.
void TravarAbertos(db::Connection& con, std::vector<IdPedido> ids) {
    std::sort(ids.begin(), ids.end());
    for (const IdPedido id : ids) {
        if (tabelas::Pedidos(con).TravarEstado(id) != orders::kStatusAberto)
            throw orders::RepetirUnidade("O pedido " + id.Texto() + " deixou de estar aberto");
    }
}

// Opens the target order for a code that has none, with the source's seller and customer.
orders::PedidoAberto AbrirDestino(db::Connection& con, const Origem& origem, const std::string& para,
                                  double total, double quantidade) {
    const auto aberto = orders::AbrirComanda({.comanda = para,
                                              .vendedor = origem.vendedor,
                                              .total = total,
                                              .quantidade = quantidade,
                                              .cliente = origem.cliente},
                                             &con);
    orders::Registrar(aberto);
    if (!aberto) return Falha{.texto = "Não foi possível abrir o pedido da mesa/comanda " + para};
    return aberto;
}

// The order the transfer went to, or its refusal.
orders::PedidoAberto TransferirPedido(db::Connection& con, const std::string& de, const std::string& para) {
    const auto pontas = LerPontas(con, de, para);
    if (!pontas) return pontas.Erro();
    const auto& [origem, existente] = *pontas;
    tabelas::Pedidos pedidos(con);
    tabelas::Itens itens(con);
    tabelas::Complementos complementos(con);
    IdPedido destino{0};
    if (existente) {
        destino = *existente;
        TravarAbertos(con, {origem.id, destino});
        pedidos.SomarValores(destino, origem.valores);
        const std::int64_t n = itens.MaiorSequencia(destino);
        itens.MoverTodos(origem.id, destino, n, "Transferido da Mesa: " + de);
        complementos.MoverTodos(origem.id, destino, n);
    } else {
        TravarAbertos(con, {origem.id});
        const auto aberto = AbrirDestino(con, origem, para, origem.total, origem.quantidade);
        if (!aberto) return aberto;
        destino = *aberto;
        pedidos.TomarValores(destino, origem.valores);
        itens.PassarTodos(origem.id, destino);
        complementos.PassarTodos(origem.id, destino);
    }
    pedidos.CancelarTransferido(origem.id);
    pedidos.MoverFinanceiro(origem.id, destino);
    orders::RecalcularTotais(con, destino);
    return destino;
}

orders::PedidoAberto TransferirUmItem(db::Connection& con, const std::string& de, const std::string& para,
                                      const std::string& sequencia) {
    const auto pontas = LerPontas(con, de, para);
    if (!pontas) return pontas.Erro();
    const auto& [origem, existente] = *pontas;
    TravarAbertos(
        con, existente ? std::vector<IdPedido>{origem.id, *existente} : std::vector<IdPedido>{origem.id});
    tabelas::Itens itens(con);
    tabelas::Complementos complementos(con);
    const auto item = itens.ValorEQuantidade(origem.id, sequencia);
    if (!item) return Falha{.texto = "Item " + sequencia + " não encontrado na mesa/comanda " + de};
    IdPedido destino{0};
    if (existente) {
        destino = *existente;
        const std::int64_t n = itens.MaiorSequencia(destino);
        itens.Mover(origem.id, destino, n, sequencia, "Transferido da Mesa: " + de);
        complementos.Mover(origem.id, destino, n, sequencia);
    } else {
        const auto aberto = AbrirDestino(con, origem, para, (*item)["PEVI_VALOR_TOTAL"].AsDouble(),
                                         (*item)["PEVI_QUANTIDADE"].AsDouble());
        if (!aberto) return aberto;
        destino = *aberto;
        itens.Passar(origem.id, destino, sequencia);
        complementos.Passar(origem.id, destino, sequencia);
    }
    orders::RecalcularTotais(con, destino);
    orders::RecalcularTotais(con, origem.id);
    return destino;
}

// A transfer's reply: OK, or its refusal, told to the operator too.
std::string RespostaDaTransferencia(const orders::PedidoAberto& feita) {
    return feita ? json::Retorno("OK") : eventos::RespostaDeRecusa(feita.Erro().texto);
}

}  // namespace

std::string TDM::DWEventsEventsListarProdutoComanda2ReplyEvent(const http::Params& params) {
    auto con = eventos::Conectar();
    const std::string idPedido = params["id_pedido"];
    if (idPedido.empty()) return eventos::kRetornoOK;
    return ListaOuVazia(tabelas::Itens(*con).Listar(IdPedido(eventos::IdDoParametro("id_pedido", idPedido))));
}

// A table code finds only a table order without a comanda code here, unlike the transfers' lookup.
std::string TDM::DWEventsEventsListarProdutoComandaReplyEvent(const http::Params& params) {
    auto con = eventos::Conectar();
    const auto pedido =
        tabelas::Pedidos(*con).Aberto(params["id_comanda"], tabelas::Procura::ComandaDepoisMesaSemComanda);
    if (!pedido) return eventos::kRetornoOK;
    return ListaOuVazia(tabelas::Itens(*con).ListarComCliente(*pedido));
}

// id_comanda carries the order id here. With an observation report the item is marked cancelled and
// its ticket printed before it goes, as the ticket reads it from the database; a ticket that does not
// go out puts the former note back and leaves the item where it was.
std::string TDM::DWEventsEventsExcluirProdutoComandaReplyEvent(const http::Params& params) {
    auto con = eventos::Conectar();
    const std::string idComanda = params["id_comanda"];
    const std::string idConsumo = params["id_consumo"];
    if (idComanda.empty() || idConsumo.empty()) return json::Retorno("Parametros não informados");
    try {
        const IdPedido pedido(eventos::IdDoParametro("id_comanda", idComanda));
        const IdItem item(eventos::IdDoParametro("id_consumo", idConsumo));
        if (!SettingsStore::Instance().Snapshot().edt_obs.empty()) {
            const ItemRemovido marcado = MarcarCancelado(*con, idComanda, pedido, item);
            std::optional<std::string> falha;
            try {
                falha = ImprimirItensObs(static_cast<int>(pedido.valor), static_cast<int>(item.valor));
            } catch (...) {
                DesfazerMarca(*con, pedido, item, marcado.notaAnterior);
                throw;
            }
            if (falha) {
                DesfazerMarca(*con, pedido, item, marcado.notaAnterior);
                return eventos::RespostaDeRecusa(*falha);
            }
            LogMemo(marcado.linhaLog);
        }
        Remover(*con, pedido, item);
        return json::Retorno("OK");
    } catch (const std::exception& e) {
        return eventos::RespostaDeFalha(e);
    }
}

std::string TDM::DWEventsEventsTransferirComandaReplyEvent(const http::Params& params) {
    auto con = eventos::Conectar();
    const std::string de = params["id_comanda_de"];
    const std::string para = params["id_comanda_para"];
    if (de.empty() || para.empty()) return json::Retorno("Parametros não informados");
    LogMemo("Transferindo Mesa/Comanda de :" + de + " para " + para);
    try {
        // The target code may become a new order's: it must fit that column.
        const std::string destino =
            eventos::Entrada(*con).Texto("id_comanda_para", para, {{"TB_PEDIDO_VENDA", "PEV_COMANDA"}});
        return RespostaDaTransferencia(
            orders::EmUnidade(*con, [&] { return TransferirPedido(*con, de, destino); }));
    } catch (const std::exception& e) {
        return eventos::RespostaDeFalha(e);
    }
}

std::string TDM::DWEventsEventsTransferirItemReplyEvent(const http::Params& params) {
    auto con = eventos::Conectar();
    const std::string de = params["id_comanda_de"];
    const std::string para = params["id_comanda_para"];
    const std::string sequencia = params["sequencia"];
    if (de.empty() || para.empty() || sequencia.empty()) return json::Retorno("Parametros não informados");
    LogMemo("Transferindo Item " + sequencia + " da Mesa/Comanda :" + de + " para " + para);
    try {
        eventos::IdDoParametro("sequencia", sequencia);
        const std::string destino =
            eventos::Entrada(*con).Texto("id_comanda_para", para, {{"TB_PEDIDO_VENDA", "PEV_COMANDA"}});
        return RespostaDaTransferencia(
            orders::EmUnidade(*con, [&] { return TransferirUmItem(*con, de, destino, sequencia); }));
    } catch (const std::exception& e) {
        return eventos::RespostaDeFalha(e);
    }
}

}  // namespace sc
