#pragma once

#include <string>

#include "http/Params.h"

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

    // --- HTTP events: tables and comandas (orders/EventosMesas.cpp)
    std::string DWEventsEventsListarComandaReplyEvent(const http::Params& params);
    std::string DWEventsEventsListarComandaBuscaReplyEvent(const http::Params& params);
    std::string DWEventsEventsListarComandasReplyEvent(const http::Params& params);
    std::string DWEventsEventsListarComandasBuscaReplyEvent(const http::Params& params);
    std::string DWEventsEventsExisteComandaReplyEvent(const http::Params& params);
    std::string DWEventsEventsBloquearComandaReplyEvent(const http::Params& params);
    std::string DWEventsEventsComandaBloqueadaReplyEvent(const http::Params& params);
    std::string DWEventsEventsSaidaReplyEvent(const http::Params& params);
    std::string DWEventsEventsStatusReplyEvent(const http::Params& params);
};

// The global server module of the main thread.
TDM& DM();

}  // namespace sc
