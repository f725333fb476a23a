#include "http/Events.h"

#include "orders/TDM.h"
#include "util/AsciiText.h"

namespace sc::http {

// Adding an event: one row here and its handler, a TDM method in the file of its group. Rows are
// only ever appended; a name is looked up without letter case.
const EventTable& DWEvents() {
    static const EventTable table = {
        {"ListarComanda", {}, &TDM::DWEventsEventsListarComandaReplyEvent},
        {"ExisteComanda", {}, &TDM::DWEventsEventsExisteComandaReplyEvent},
        {"ListarComandaBusca",
         {{"comanda", Direction::InOut}},
         &TDM::DWEventsEventsListarComandaBuscaReplyEvent},
        {"ListarComandas", {}, &TDM::DWEventsEventsListarComandasReplyEvent},
        {"ListarComandasBusca", {{"comanda"}}, &TDM::DWEventsEventsListarComandasBuscaReplyEvent},
        {"ComandaBloqueada", {{"comanda"}}, &TDM::DWEventsEventsComandaBloqueadaReplyEvent},
        {"BloquearComanda", {{"comanda"}}, &TDM::DWEventsEventsBloquearComandaReplyEvent},
        {"Saida", {{"comanda"}}, &TDM::DWEventsEventsSaidaReplyEvent},
        {"Status", {}, &TDM::DWEventsEventsStatusReplyEvent, ReplyMode::Wrapped},
        {"ValidarLogin", {{"usuario"}, {"senha"}}, &TDM::DWEventsEventsValidarLoginReplyEvent},
        {"ListarProduto",
         {{"id_categoria"}, {"termo_busca"}, {"pagina"}},
         &TDM::DWEventsEventsListarProdutoReplyEvent},
        {"ListarCategoria", {{"categoria"}}, &TDM::DWEventsEventsListarCategoriaReplyEvent},
        {"ListaOpcionais", {{"produto"}}, &TDM::DWEventsEventsListaOpcionaisReplyEvent},
        {"ListarSubCategoria", {{"categoria"}}, &TDM::DWEventsEventsListarSubCategoriaReplyEvent},
        {"BuscaFoto",
         {{"id_produto", Direction::In, ParamType::Text, true}},
         &TDM::DWEventsEventsBuscaFotoReplyEvent},
        {"ClienteBloqueado", {{"cliente"}}, &TDM::DWEventsEventsClienteBloqueadoReplyEvent},
        {"BuscaCliente", {{"tipo"}, {"busca"}}, &TDM::DWEventsEventsBuscaClienteReplyEvent},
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
         &TDM::DWEventsEventsAdicionarClienteReplyEvent},
        {"AumentarLimite",
         {{"pedido"}, {"limite", Direction::InOut, ParamType::Text, true}},
         &TDM::DWEventsEventsAumentarLimiteReplyEvent},
        {"Limite", {{"pedido"}}, &TDM::DWEventsEventsLimiteReplyEvent},
        {"ListaFormas", {}, &TDM::DWEventsEventsListaFormasReplyEvent},
        {"BuscaClienteCNPJ", {}, &TDM::DWEventsEventsBuscaClienteCNPJReplyEvent},
        {"ListarProdutoH",
         {{"id_categoria"}, {"termo_busca"}, {"pagina"}},
         &TDM::DWEventsEventsListarProdutosHReplyEvent},
        {"ImprimirPedido", {{"id"}}, &TDM::DWEventsEventsImprimirPedidoReplyEvent},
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
         &TDM::DWEventsEventsAdicionarProdutoComandaReplyEvent},
        {"AdicionarDelivery",
         {{"cliente"}, {"qtd"}, {"vl_total"}, {"usuario"}},
         &TDM::DWEventsEventsAdicionarDeliveryReplyEvent},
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
         &TDM::DWEventsEventsAdicionarProdutoDeliveryReplyEvent},
        {"ListarProdutoComanda", {{"id_comanda"}}, &TDM::DWEventsEventsListarProdutoComandaReplyEvent},
        {"ExcluirProdutoComanda",
         {{"id_comanda"}, {"id_consumo"}},
         &TDM::DWEventsEventsExcluirProdutoComandaReplyEvent},
        {"EncerrarComanda", {{"id_comanda"}}, &TDM::DWEventsEventsEncerrarComandaReplyEvent},
        {"TransferirComanda",
         {{"id_comanda_de"}, {"id_comanda_para"}},
         &TDM::DWEventsEventsTransferirComandaReplyEvent},
        {"AlteraObs", {{"pedido"}, {"item"}, {"obs"}}, &TDM::DWEventsEventsAlteraObsReplyEvent},
        {"PainelCozinha", {{"vendedor"}}, &TDM::DWEventsEventsPainelCozinhaReplyEvent},
        {"DetalheProducao", {{"pedido"}, {"sequencia"}}, &TDM::DWEventsEventsDetalheProducaoReplyEvent},
        {"AlteraPreparo", {{"pedido"}, {"sequencia"}}, &TDM::DWEventsEventsAlteraPreparoReplyEvent},
        {"ListarProdutoComanda2", {{"id_pedido"}}, &TDM::DWEventsEventsListarProdutoComanda2ReplyEvent},
        {"TransferirItem",
         {{"id_comanda_de"}, {"id_comanda_para"}, {"sequencia"}},
         &TDM::DWEventsEventsTransferirItemReplyEvent},
    };
    return table;
}

const EventDef* FindEvent(const EventTable& table, std::string_view name) {
    for (const auto& row : table)
        if (EqualsNoCase(row.name, name)) return &row;
    return nullptr;
}

}  // namespace sc::http
