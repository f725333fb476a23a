#pragma once

#include <string>

namespace sc {

// The server module. The global instance (DM()) serves the main thread: the item-queue drain and the
// terminals' sales flow. Every HTTP request gets a fresh instance of its own. Its order routines never
// raise to their callers: each logs its failure to the operator's log.
class TDM {
public:
    TDM() = default;

    // --- Opening orders and inserting items (orders/Abertura.cpp, orders/Itens.cpp, orders/Rateio.cpp)

    // --- Delivery orders (orders/Delivery.cpp)

    // --- Tickets (printing/TicketsPedido.cpp)

    // Sector tickets of the order's items not yet printed, sector printing by sector printing; an
    // item is marked printed once each of its tickets went out. A template that cannot be fetched
    // raises after the other tickets were printed and marked.
    void ImprimirItensPedido(int pPedido);
    // Marks one item printed; a failure goes to the log memo and gives false.
    bool AtualizarItemImpresso(int pPedido, int pItem);
    // The observation ticket of one item, and for a cancelled item with CANCELASETOR "N" a second
    // one on the closing-ticket printer. Throws PrintError when a ticket did not go out.
    void ImprimirItensObs(int pPedido, int pItem);
    // The closing ticket of an order and its log line. Throws PrintError when it did not go out.
    void ImprimirPedido(int pPedido, int pUsuario);
};

// The global server module of the main thread.
TDM& DM();

}  // namespace sc
