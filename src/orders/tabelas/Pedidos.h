#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/Connection.h"
#include "orders/Ids.h"
#include "orders/tabelas/Itens.h"

// TB_PEDIDO_VENDA, the orders, and TB_PEDIDO_VENDA_CONFIG, how the company writes new ones: the
// statements the events, the openings, the totals and the terminals run on an order's header row, and
// what the print thread asks of an order. The item insertion's own reading and writing of its order are
// in tabelas/Itens.h, and the item queue's batched read reads it along (tabelas/Fila.h).
namespace sc::tabelas {

using orders::IdPedido;

// The columns every new order's header gets, a table's, a comanda's or a delivery's.
struct Cabecalho {
    std::int64_t empresa = 0;
    db::Value natureza{};                         // the operation type
    db::Value cliente{};                          // the customer's person id
    std::optional<std::string> geraFinanceiro{};  // written only when the order has an operation type
    db::Value vendedor{};                         // the seller's person id
    double total = 0;
    double quantidade = 0;
};

// The amounts a transferred order hands to the order it goes to.
struct ValoresTransferidos {
    double txServico = 0;  // PEV_TOTAL_TX_SERV
    double recebido = 0;   // PEV_VALOR_TOTAL_RECEBIDO
    double parcelado = 0;  // PEV_VALOR_TOTAL_PARCELADO
};

// The codes an order was opened for; empty when it has none (or there is no such order).
struct Codigos {
    std::string mesa{};  // the dining table's code
    std::string comanda{};
};

// What only a delivery order's header has.
struct Entrega {
    double troco = 0;  // the change to bring
    std::string obs{};
    std::string idforma{};  // the payment method the app chose
};

// The readings of "the open order of a code" that callers rely on; they differ for a table whose order
// also carries a comanda code, and for two open orders of one code.
enum class Procura {
    ComandaDepoisMesa,            // as a comanda first, then as a dining table
    ComandaDepoisMesaSemComanda,  // the same, the table's order only when it has no comanda code (item lists)
    ComandaOuMesa,  // both in one question, the first row the database returns (transfers, terminals)
};

class Pedidos {
public:
    explicit Pedidos(db::Connection& con) : con_(con) {}

    // --- The open order of a table or comanda code, read the way the caller asks (Procura). A code longer
    // than a column, or with a character it cannot hold, names nothing.
    std::optional<IdPedido> Aberto(const std::string& codigo, Procura procura = Procura::ComandaDepoisMesa);
    // Procura::ComandaOuMesa's order row, whole (a transfer's source hands its figures on).
    std::optional<db::Row> AbertoComandaOuMesa(const std::string& codigo);

    // Whether the customer (a person id) has an open order.
    bool AbertoDoCliente(const db::Value& cliente);

    // --- One order by its id.

    bool Existe(IdPedido id);
    // PEV_STATUS of the order; none when no order has the id.
    std::optional<std::string> LerEstado(IdPedido id);
    Codigos CodigosDe(IdPedido id);
    // PEV_STATUS and PEV_ABERTO of the order whose id the app sent as text (the database reads it).
    std::optional<db::Row> Estado(const std::string& id);
    void Bloquear(IdPedido id);
    // PEV_TOTAL_TX_SERV, the order's service charge; NULL when it has none or there is no such order.
    db::Value TxServico(IdPedido id);

    // Locks the order's row until the end of the transaction; false when no order has the id. Every
    // writer of an order's items and totals takes this lock first, so item numbers and totals are
    // computed with no other insertion of ours in between.
    bool Travar(IdPedido id);

    // Locks the order's row until the end of the transaction and reads its state; none when no order
    // has the id.
    std::optional<std::string> TravarEstado(IdPedido id);

    // --- Transfers: the target adds the source's amounts to its own (an order that had none counts
    // from 0), or takes them as they are (an order just opened for the transfer); the source is then
    // cancelled, and its financial rows follow it.
    void SomarValores(IdPedido destino, const ValoresTransferidos& valores);
    void TomarValores(IdPedido destino, const ValoresTransferidos& valores);
    void CancelarTransferido(IdPedido origem);
    void MoverFinanceiro(IdPedido de, IdPedido para);

    // --- The bill request: the persons, the per-person value and the waiting flag "X"; then the
    // house's cover charge, as a percentage of the total or per person.
    void PedirConta(IdPedido id, std::int64_t pessoas);
    void CoverPercentual(IdPedido id, double percentual);
    void CoverPorPessoa(IdPedido id, double valor, double total);

    // --- Comanda codes, bound as the caller checked them.

    bool ComandaAberta(const db::Value& comanda);
    bool ComandaBloqueada(const db::Value& comanda);
    // The latest order of a comanda code: its state and its customer's name.
    std::optional<db::Row> UltimoDaComanda(const db::Value& comanda);

    // --- The comandas in use by the company with their customer, as the app lists them; with a pattern,
    // those whose customer's name or code matches (each bound for the column it searches).
    db::ResultSet ListarComandas(std::int64_t empresa);
    db::ResultSet BuscarComandas(std::int64_t empresa, const db::Value& nome, const db::Value& comanda);

    // --- The order's totals and weights as its items add up (Itens::Somar); the order stops waiting
    // ("N") and its service time is now.
    void GravarTotais(IdPedido id, const SomasDosItens& somas);
    // The statement itself, with the parameters total, subtotal, peso_bruto, peso_liquido and pedido
    // (the item insertion runs it inside its own).
    static const std::string& TextoDosTotais();

    // --- New orders. The counter hands out the id; an id an order already holds is refused by the key.

    // A table's or comanda's order in the two writes the back office has always seen: the opening
    // columns, then the code, the figures and the defaults. `mesa` and `comanda` are written when set.
    void Gravar(IdPedido id, const Cabecalho& cabecalho, const db::Value& mesa, const db::Value& comanda);
    // A delivery order in one insert: no table, no comanda code.
    void GravarDelivery(IdPedido id, const Cabecalho& cabecalho, const Entrega& entrega);
    // The first row of TB_PEDIDO_VENDA_CONFIG: PVC_NAT_OP_PDV, the operation type, and
    // PVC_CONSUMIDOR_FINAL, the final consumer's person id.
    std::optional<db::Row> Configuracao();

private:
    db::Connection& con_;
};

}  // namespace sc::tabelas
