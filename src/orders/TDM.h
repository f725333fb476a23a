#pragma once

#include <string>

namespace sc {

namespace http {
class Params;
}

// The server module. The global instance (DM()) serves the main thread: the item-queue drain and the
// terminals' sales flow. Every HTTP request gets a fresh instance of its own. Its order routines never
// raise to their callers: each logs its failure to the operator's log.
class TDM {
public:
    TDM() = default;

    // --- Opening orders and inserting items (orders/Abertura.cpp, orders/Itens.cpp, orders/Rateio.cpp)

    // --- Delivery orders (orders/Delivery.cpp)

    // --- Tickets (printing/TicketsPedido.cpp)

    // --- Events: catalogue (orders/EventosCatalogo.cpp)
    std::string DWEventsEventsListarCategoriaReplyEvent(const http::Params& Params);
    std::string DWEventsEventsListarSubCategoriaReplyEvent(const http::Params& Params);
    std::string DWEventsEventsListarProdutoReplyEvent(const http::Params& Params);
    std::string DWEventsEventsListarProdutosHReplyEvent(const http::Params& Params);
    std::string DWEventsEventsListaOpcionaisReplyEvent(const http::Params& Params);
    std::string DWEventsEventsBuscaFotoReplyEvent(const http::Params& Params);
    std::string DWEventsEventsListaFormasReplyEvent(const http::Params& Params);

    // --- Events: login, customers and credit (orders/EventosClientes.cpp)
    std::string DWEventsEventsValidarLoginReplyEvent(const http::Params& Params);
    std::string DWEventsEventsBuscaClienteReplyEvent(const http::Params& Params);
    std::string DWEventsEventsBuscaClienteCNPJReplyEvent(const http::Params& Params);
    std::string DWEventsEventsClienteBloqueadoReplyEvent(const http::Params& Params);
    std::string DWEventsEventsAdicionarClienteReplyEvent(const http::Params& Params);
    std::string DWEventsEventsLimiteReplyEvent(const http::Params& Params);
    std::string DWEventsEventsAumentarLimiteReplyEvent(const http::Params& Params);
};

// The global server module of the main thread.
TDM& DM();

}  // namespace sc
