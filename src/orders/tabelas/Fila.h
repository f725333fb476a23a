#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/Connection.h"

// TB_FILA_SERVIDOR_KZ, the item queue the apps fill and the drain empties (its rows: orders/FilaLinhas.h).
namespace sc::tabelas {

// A waiting row as a page of the drain lists it: what orders it among the others.
struct LinhaEsperando {
    std::int64_t id = 0;
    std::string idComanda;
    std::string mesa;
};

// Rows read by one statement (LerParaGravar): over a network every statement is a round trip.
inline constexpr std::size_t kLinhasPorLeitura = 16;

// A row to read: its id and the last item the insertion remembers of the order its code went to last, 0
// when none (orders::UltimoItemLembrado: the statement reads along what the insertion reads of that order).
struct LinhaPedida {
    std::int64_t id = 0;
    std::int64_t ultimo = 0;
};

// SC_TRAVADO of a row LerParaGravar read: its order locked and read along, only the row (mesa "**" or no
// open order), or its order held by another transaction (nothing of the row kept).
inline constexpr int kPedidoTravado = 1;
inline constexpr int kSoLinha = 0;
inline constexpr int kPedidoOcupado = -1;

// A queued row as it is written: the id that the trigger gave it, and the product the catalogue has
// under the request's id (none when it has no such product).
struct LinhaEnfileirada {
    std::int64_t id = 0;
    std::optional<std::int64_t> produto;
};

class Fila {
public:
    explicit Fila(db::Connection& con) : con_(con) {}

    // The rows still waiting ("N"), oldest first.
    db::ResultSet Pendentes();

    // Writes an app's item (IMPRESSO "N"), with its product looked up in the same statement: a row
    // whose product is not there must be taken back (Retirar) or rolled back by the caller. Values by column name, lower case:
    // id_comanda, id_produto, qtd, vl_total, vl_add, vl_ret, obs, complementos, modo, usuario, mesa,
    // print, cliente.
    LinhaEnfileirada Inserir(const db::Params& valores);
    // Takes back a row written by the caller's transaction, not yet committed.
    void Retirar(std::int64_t id);
    // Which of the rows `ids` are there, in one statement (at most kIdsPorConsulta ids).
    std::vector<std::int64_t> Presentes(const std::vector<std::int64_t>& ids);
    static constexpr std::size_t kIdsPorConsulta = 64;

    // Up to `quantas` waiting rows after the row `depois`, oldest first.
    std::vector<LinhaEsperando> Esperando(std::int64_t depois, int quantas);

    // Reads the waiting rows `linhas` (1 to kLinhasPorLeitura, oldest first) in one statement, each locked
    // with what turning it into an item looks up and, when it has an open order, that order locked and read
    // as the insertion reads it (tabelas::LeituraDoPedidoParaItem). A row whose order another transaction
    // holds comes back without its lock. Rows no longer waiting or held by another drain do not come back.
    // Nothing is written. On a connection whose transaction is open (a batch), the locks last until the
    // batch ends.
    // Columns: the queue row's own; SC_PEDIDO_COMANDA and SC_PEDIDO_MESA, the open order of its code as a
    // comanda and as a dining table; SC_VENDEDOR, the person id of its login; SC_PRECO, the product's sale
    // price; SC_PEDIDO, the order found; SC_TRAVADO (kPedidoTravado...); SC_GDS, the engine's code for a
    // conflict that gave the order up; and the insertion's reading of the order.
    std::vector<db::Row> LerParaGravar(const std::vector<LinhaPedida>& linhas);

    // Sets the row's IMPRESSO (orders::kFilaGravada...).
    void Marcar(std::int64_t id, const char* estado);
    // Sets the row aside ("E") if it is still waiting.
    void Recusar(std::int64_t id);

private:
    db::Connection& con_;
};

}  // namespace sc::tabelas
