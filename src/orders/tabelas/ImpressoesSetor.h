#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/Connection.h"
#include "orders/Ids.h"

// TB_SETOR_IMPRESSOES, the sector printings (template, printer, copies, grouping of each sector's
// tickets), as the tickets route an order's items through their product's sector to the printers.
namespace sc::tabelas {

using orders::IdItem;
using orders::IdPedido;

// One item and one printing of its sector that has a printer. Null numbers read 0.
struct Roteamento {
    IdPedido pedido{0};
    IdItem item{0};
    int setor = 0;
    int arquivo = 0;    // the template's report code
    int sequencia = 0;  // the printing's number within its sector
    bool dialog = false;
    bool agrupar = false;  // one ticket for all of the order's new items
    int vias = 0;
    std::string impressora{};  // the printer's name; empty: the default printer
    std::string observacao{};  // the item's note (the observation ticket's reading only)
};

class ImpressoesSetor {
public:
    explicit ImpressoesSetor(db::Connection& con) : con_(con) {}

    // The printings of the order's items not yet marked printed, by sector, printing and item.
    std::vector<Roteamento> DosItensNovos(std::int64_t empresa, IdPedido pedido);
    // The first printing of one item, with its note.
    std::optional<Roteamento> DoItem(std::int64_t empresa, IdPedido pedido, IdItem item);

private:
    db::Connection& con_;
};

}  // namespace sc::tabelas
