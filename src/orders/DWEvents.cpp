/*
 * Builds the table of the waiter apps' named events and runs each handler on a server module of
 * its own. Each row holds an event name, its parameters and a handler, and may also set a reply
 * mode. NoModulo is instantiated once for each TDM member pointer, which turns it into a plain
 * function the table can hold. The table is a function-local static, so it is built on the first
 * call and then shared by every caller.
 */
#include "orders/DWEvents.h"

#include <stdexcept>

#include "orders/EventosApoio.h"
#include "orders/TDM.h"

namespace sc {
namespace {

// Every request runs on a fresh server module of its own, made and dropped around its handler. A
// database failure that leaves the handler reaches the app in our words, its own text the log only.
template <std::string (TDM::*Evento)(const http::Params&)>
std::string NoModulo(const http::Params& params) {
    try {
        // The module is built inside the try, so an exception thrown by its constructor goes
        // through the same translation as one from the handler.
        TDM modulo;
        return (modulo.*Evento)(params);
    } catch (const std::exception& e) {
        // FalhaDoBanco gives a text only for what it counts as a database failure. That text
        // replaces the exception, and the caller then sees a std::runtime_error.
        if (auto texto = eventos::FalhaDoBanco(e)) throw std::runtime_error(*texto);
        // A bare throw rethrows the original object with its own dynamic type; "throw e" would
        // slice it down to std::exception.
        throw;
    }
}

}  // namespace

// Adding an event: one row here and its handler, a TDM method in the file of its group. Rows are
// only ever appended; a name is looked up without letter case.
const http::EventTable& DWEvents() {
    using http::Direction;
    using http::ParamType;
    using http::ReplyMode;
    // Built once, on the first call; C++11 makes that initialisation thread-safe. A parameter
    // given by name alone takes its type's defaults, and the others spell out direction, type and
    // a flag. Only Status sets a reply mode. An event name need not match its handler's name:
    // ListarProdutoH is served by DWEventsEventsListarProdutosHReplyEvent.
    static const http::EventTable table = {
        {"ListarComanda", {}, NoModulo<&TDM::DWEventsEventsListarComandaReplyEvent>},
        {"ExisteComanda", {}, NoModulo<&TDM::DWEventsEventsExisteComandaReplyEvent>},
        {"ListarComandaBusca",
         {{"comanda", Direction::InOut}},
         NoModulo<&TDM::DWEventsEventsListarComandaBuscaReplyEvent>},
        {"ListarComandas", {}, NoModulo<&TDM::DWEventsEventsListarComandasReplyEvent>},
        {"ListarComandasBusca", {{"comanda"}}, NoModulo<&TDM::DWEventsEventsListarComandasBuscaReplyEvent>},
        {"ComandaBloqueada", {{"comanda"}}, NoModulo<&TDM::DWEventsEventsComandaBloqueadaReplyEvent>},
        {"BloquearComanda", {{"comanda"}}, NoModulo<&TDM::DWEventsEventsBloquearComandaReplyEvent>},
        {"Saida", {{"comanda"}}, NoModulo<&TDM::DWEventsEventsSaidaReplyEvent>},
        {"Status", {}, NoModulo<&TDM::DWEventsEventsStatusReplyEvent>, ReplyMode::Wrapped},
        {"ValidarLogin", {{"usuario"}, {"senha"}}, NoModulo<&TDM::DWEventsEventsValidarLoginReplyEvent>},
        {"ListarProduto",
         {{"id_categoria"}, {"termo_busca"}, {"pagina"}},
         NoModulo<&TDM::DWEventsEventsListarProdutoReplyEvent>},
        {"ListarCategoria", {{"categoria"}}, NoModulo<&TDM::DWEventsEventsListarCategoriaReplyEvent>},
        {"ListaOpcionais", {{"produto"}}, NoModulo<&TDM::DWEventsEventsListaOpcionaisReplyEvent>},
        {"ListarSubCategoria", {{"categoria"}}, NoModulo<&TDM::DWEventsEventsListarSubCategoriaReplyEvent>},
        {"BuscaFoto",
         {{"id_produto", Direction::In, ParamType::Text, true}},
         NoModulo<&TDM::DWEventsEventsBuscaFotoReplyEvent>},
        {"ClienteBloqueado", {{"cliente"}}, NoModulo<&TDM::DWEventsEventsClienteBloqueadoReplyEvent>},
        {"BuscaCliente", {{"tipo"}, {"busca"}}, NoModulo<&TDM::DWEventsEventsBuscaClienteReplyEvent>},
        {"AdicionarCliente",
         {{"nome"},
          {"cpf"},
          {"identidade"},
          {"sexo"},
          {"email"},
          {"datanascimento", Direction::In, ParamType::Date},
          {"telefone"},
          {"observacao"},
          {"limite", Direction::In, ParamType::Text, true},
          {"id_cliente", Direction::InOut, ParamType::Text, true}},
         NoModulo<&TDM::DWEventsEventsAdicionarClienteReplyEvent>},
        {"AumentarLimite",
         {{"pedido"}, {"limite", Direction::InOut, ParamType::Text, true}},
         NoModulo<&TDM::DWEventsEventsAumentarLimiteReplyEvent>},
        {"Limite", {{"pedido"}}, NoModulo<&TDM::DWEventsEventsLimiteReplyEvent>},
        {"ListaFormas", {}, NoModulo<&TDM::DWEventsEventsListaFormasReplyEvent>},
        {"BuscaClienteCNPJ", {}, NoModulo<&TDM::DWEventsEventsBuscaClienteCNPJReplyEvent>},
        {"ListarProdutoH",
         {{"id_categoria"}, {"termo_busca"}, {"pagina"}},
         NoModulo<&TDM::DWEventsEventsListarProdutosHReplyEvent>},
        {"ImprimirPedido", {{"id"}}, NoModulo<&TDM::DWEventsEventsImprimirPedidoReplyEvent>},
        {"AdicionarProdutoComanda",
         {{"id_comanda"},
          {"id_produto"},
          {"qtd"},
          {"vl_total"},
          {"obs"},
          {"usuario"},
          {"modo"},
          {"complementos"},
          {"vl_add"},
          {"vl_ret"},
          {"print"},
          {"cliente", Direction::In, ParamType::Text, true}},
         NoModulo<&TDM::DWEventsEventsAdicionarProdutoComandaReplyEvent>},
        {"AdicionarDelivery",
         {{"cliente"}, {"qtd"}, {"vl_total"}, {"usuario"}},
         NoModulo<&TDM::DWEventsEventsAdicionarDeliveryReplyEvent>},
        {"AdicionarProdutoDelivery",
         {{"id_pedido"},
          {"id_produto"},
          {"qtd"},
          {"vl_total"},
          {"obs"},
          {"usuario"},
          {"modo"},
          {"complementos"},
          {"vl_add"},
          {"vl_ret"},
          {"print"}},
         NoModulo<&TDM::DWEventsEventsAdicionarProdutoDeliveryReplyEvent>},
        {"ListarProdutoComanda",
         {{"id_comanda"}},
         NoModulo<&TDM::DWEventsEventsListarProdutoComandaReplyEvent>},
        {"ExcluirProdutoComanda",
         {{"id_comanda"}, {"id_consumo"}},
         NoModulo<&TDM::DWEventsEventsExcluirProdutoComandaReplyEvent>},
        {"EncerrarComanda", {{"id_comanda"}}, NoModulo<&TDM::DWEventsEventsEncerrarComandaReplyEvent>},
        {"TransferirComanda",
         {{"id_comanda_de"}, {"id_comanda_para"}},
         NoModulo<&TDM::DWEventsEventsTransferirComandaReplyEvent>},
        {"AlteraObs", {{"pedido"}, {"item"}, {"obs"}}, NoModulo<&TDM::DWEventsEventsAlteraObsReplyEvent>},
        {"PainelCozinha", {{"vendedor"}}, NoModulo<&TDM::DWEventsEventsPainelCozinhaReplyEvent>},
        {"DetalheProducao",
         {{"pedido"}, {"sequencia"}},
         NoModulo<&TDM::DWEventsEventsDetalheProducaoReplyEvent>},
        {"AlteraPreparo", {{"pedido"}, {"sequencia"}}, NoModulo<&TDM::DWEventsEventsAlteraPreparoReplyEvent>},
        {"ListarProdutoComanda2",
         {{"id_pedido"}},
         NoModulo<&TDM::DWEventsEventsListarProdutoComanda2ReplyEvent>},
        {"TransferirItem",
         {{"id_comanda_de"}, {"id_comanda_para"}, {"sequencia"}},
         NoModulo<&TDM::DWEventsEventsTransferirItemReplyEvent>},
    };
    // Returned by reference, because the static table outlives every caller.
    return table;
}

}  // namespace sc
