#pragma once

#include <optional>
#include <string>

#include "db/Connection.h"
#include "http/Params.h"
#include "orders/Currency.h"
#include "orders/Rotinas.h"

namespace sc {

namespace http {
class Params;
}

// The server module. The global instance (DM()) serves the main thread (the item-queue drain and the
// terminals' sales flow) and the item queue's print thread. Every HTTP request gets a fresh instance of
// its own. Its order routines never raise: the opening and insertion ones are named forwards of
// orders/Rotinas.h, whose routines return what became of their work for the caller to log.
class TDM {
public:
    TDM() = default;

    // --- Opening orders and inserting items (orders/Abertura.cpp, orders/Itens.cpp, orders/Rateio.cpp)
    // Each routine works on a private connection built from the current settings. The overloads that take
    // a connection work on the caller's instead: inside the caller's open transaction (their writes then
    // commit or roll back with the caller's own), or in transactions of their own when none is open.

    // Opens a new order for a table or comanda code (orders::AbrirComanda) and logs what went wrong: its
    // id, none when it could not. Code of ours calls orders::AbrirComanda, which tells why.
    std::optional<orders::IdPedido> AbreComanda(const std::string& comanda, const std::string& mesa,
                                                const std::string& usuario, double total, double quantidade,
                                                const std::string& cliente);
    std::optional<orders::IdPedido> AbreComanda(db::Connection& con, const std::string& comanda,
                                                const std::string& mesa, const std::string& usuario,
                                                double total, double quantidade, const std::string& cliente);

    using ResultadoItem = orders::ResultadoItem;

    // Adds one item to an existing order (orders::InserirItem) and writes what went wrong to the log.
    ResultadoItem InseriItem(const orders::NovoItem& item);
    ResultadoItem InseriItem(db::Connection& con, const orders::NovoItem& item);

    // Recomputes an order's totals and weights from its items; a failure goes to the log.
    void AtualizarTotal(orders::IdPedido pedido);
    void AtualizarTotal(db::Connection& con, orders::IdPedido pedido);

    // Gives every item of the order (of this company) its service-charge share at pValor per cent.
    void RatearTxServicoPedidoItem(int pPedido, Currency pValor);
    // Puts the difference between the shares and the order's service charge onto its first item.
    void CorrigeRateio(int pPedido);

    // --- Delivery orders (orders/Abertura.cpp, orders/Delivery.cpp)

    // Opens a delivery order (orders::AbrirPedidoDelivery; comanda and mesa are not used): its id, none
    // when it could not.
    std::optional<orders::IdPedido> AbreComandaDelivery(const std::string& comanda, const std::string& mesa,
                                                        const std::string& usuario, double total,
                                                        double quantidade, const std::string& cliente,
                                                        const std::string& idforma, const std::string& obs,
                                                        double troco);
    // Turns every waiting row of the item queue into one delivery order, opened for the first row. No
    // flow calls it; kept as the back office names it (see orders/Delivery.cpp for where its rows go).
    void GravaItensDelivery();

    // --- HTTP events: the item queue (orders/EventosFila.cpp) and delivery (orders/EventosDelivery.cpp)
    std::string DWEventsEventsAdicionarProdutoComandaReplyEvent(const http::Params& params);
    std::string DWEventsEventsAdicionarDeliveryReplyEvent(const http::Params& params);
    std::string DWEventsEventsAdicionarProdutoDeliveryReplyEvent(const http::Params& params);

    // --- Tickets: the sector tickets (orders/TicketsSetor.cpp, their mark in orders/DesfechoTicket.cpp),
    // the observation and closing tickets (orders/TicketsPedido.cpp)

    // Sector tickets of the order's items not yet printed, sector printing by sector printing, each
    // claimed and settled in the ticket ledger (orders/LivroTickets.h); an item is marked printed once
    // the printer system reported each of its tickets printed (a job still on its way marks its items
    // when it ends; nobody waits for it here). A ticket that did not print
    // is told to the operator and retried by the print thread. A template that cannot be fetched
    // raises after the other tickets were handed over.
    void ImprimirItensPedido(int pPedido);
    // Marks one item printed; a failure goes to the log memo and gives false. Kept: the back office's
    // own name for marking an item printed (the sector tickets mark through their ledger).
    bool AtualizarItemImpresso(int pPedido, int pItem);
    // The observation ticket of one item, and for a cancelled item with CANCELASETOR "N" a second
    // one on the closing-ticket printer. The line of each ticket that did not go out (shown to the
    // operator at once; the caller logs it with its answer), joined by " / "; none when every ticket
    // went out.
    [[nodiscard]] std::optional<std::string> ImprimirItensObs(int pPedido, int pItem);
    // The closing ticket of an order and its log line; the line of the failure when it did not go out,
    // as ImprimirItensObs.
    [[nodiscard]] std::optional<std::string> ImprimirPedido(int pPedido, int pUsuario);
    // Event ImprimirPedido: the closing ticket of order `id`; "retorno" tells what became of it.
    std::string DWEventsEventsImprimirPedidoReplyEvent(const http::Params& params);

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

    // --- Events: catalogue (orders/EventosCatalogo.cpp)
    std::string DWEventsEventsListarCategoriaReplyEvent(const http::Params& params);
    std::string DWEventsEventsListarSubCategoriaReplyEvent(const http::Params& params);
    std::string DWEventsEventsListarProdutoReplyEvent(const http::Params& params);
    std::string DWEventsEventsListarProdutosHReplyEvent(const http::Params& params);
    std::string DWEventsEventsListaOpcionaisReplyEvent(const http::Params& params);
    std::string DWEventsEventsBuscaFotoReplyEvent(const http::Params& params);
    std::string DWEventsEventsListaFormasReplyEvent(const http::Params& params);

    // --- Events: login, customers and credit (orders/EventosClientes.cpp)
    std::string DWEventsEventsValidarLoginReplyEvent(const http::Params& params);
    std::string DWEventsEventsBuscaClienteReplyEvent(const http::Params& params);
    std::string DWEventsEventsBuscaClienteCNPJReplyEvent(const http::Params& params);
    std::string DWEventsEventsClienteBloqueadoReplyEvent(const http::Params& params);
    std::string DWEventsEventsAdicionarClienteReplyEvent(const http::Params& params);
    std::string DWEventsEventsLimiteReplyEvent(const http::Params& params);
    std::string DWEventsEventsAumentarLimiteReplyEvent(const http::Params& params);

    // --- HTTP events: order items and transfers (orders/EventosItens.cpp)
    std::string DWEventsEventsListarProdutoComanda2ReplyEvent(const http::Params& params);
    std::string DWEventsEventsListarProdutoComandaReplyEvent(const http::Params& params);
    std::string DWEventsEventsExcluirProdutoComandaReplyEvent(const http::Params& params);
    std::string DWEventsEventsTransferirComandaReplyEvent(const http::Params& params);
    std::string DWEventsEventsTransferirItemReplyEvent(const http::Params& params);

    // --- HTTP events: kitchen, notes and the bill request (orders/EventosCozinha.cpp)
    std::string DWEventsEventsPainelCozinhaReplyEvent(const http::Params& params);
    std::string DWEventsEventsDetalheProducaoReplyEvent(const http::Params& params);
    std::string DWEventsEventsAlteraPreparoReplyEvent(const http::Params& params);
    std::string DWEventsEventsAlteraObsReplyEvent(const http::Params& params);
    std::string DWEventsEventsEncerrarComandaReplyEvent(const http::Params& params);
};

// The global server module of the main thread.
TDM& DM();

}  // namespace sc
