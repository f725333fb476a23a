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
};

// The global server module of the main thread.
TDM& DM();

}  // namespace sc
