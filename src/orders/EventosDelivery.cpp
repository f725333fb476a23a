// The waiter apps' delivery orders: AdicionarDelivery opens one, AdicionarProdutoDelivery adds its items.
#include "core/Dados.h"
#include "core/Settings.h"
#include "json/ObjectWriter.h"
#include "orders/Conversoes.h"
#include "orders/EventosApoio.h"
#include "orders/EventosEntrada.h"
#include "orders/NumeroApp.h"
#include "orders/Rotinas.h"
#include "orders/TDM.h"
#include "orders/tabelas/Pedidos.h"
#include "util/Trim.h"

namespace sc {

namespace {

// A number parameter by the apps' rule (empty reads as 0); the refusal names the parameter.
double Numero(const http::Params& params, const std::string& nome) {
    // The text is read once; a blank value (only spaces, tabs or line breaks) reads as 0 instead
    // of being refused, so an absent troco, vl_add or vl_ret counts as zero.
    const std::string text = params[nome];
    if (TrimSpaceTabNewline(text).empty()) return 0;
    try {
        return orders::NumeroDoApp(text);
    } catch (const orders::ErroConversao& e) {
        // The conversion error is raised again with the parameter's name in front, for example
        // "qtd: …", so that the failure answer says which value was wrong.
        throw orders::ErroConversao(nome + ": " + e.what());
    }
}

// Unlike Numero, a blank text gets no special case here: it goes to InteiroDe as it is, and any
// conversion error comes back with the parameter's name in front.
std::int64_t Inteiro(const http::Params& params, const std::string& nome) {
    const std::string text = params[nome];
    try {
        return orders::InteiroDe(text);
    } catch (const orders::ErroConversao& e) {
        throw orders::ErroConversao(nome + ": " + e.what());
    }
}

}  // namespace

// Opens a delivery order from cliente, qtd, vl_total and the optional obs, idforma and troco.
// Every value is read and checked against TB_PEDIDO_VENDA's columns inside one try block, so any
// refusal becomes a failure answer and nothing is written. Only after that is the order opened and
// registered.
std::string TDM::DWEventsEventsAdicionarDeliveryReplyEvent(const http::Params& params) {
    // Only the raw texts are tested here; a value of spaces passes and then reads as 0 through
    // Numero.
    if (params["cliente"].empty() || params["qtd"].empty() || params["vl_total"].empty())
        return json::Retorno("Parametros não informados");
    std::string obs, cliente, idforma;
    double total = 0, quantidade = 0, troco = 0;
    try {
        obs = params["obs"];
        total = Numero(params, "vl_total");
        quantidade = Numero(params, "qtd");
        cliente = params["cliente"];
        idforma = params["idforma"];
        troco = Numero(params, "troco");
        // What the opening would fail on because of the request's own values is refused by name.
        auto con = eventos::Conectar();
        eventos::Entrada entrada(*con);
        auto pev = [](const char* coluna) { return eventos::Coluna{"TB_PEDIDO_VENDA", coluna}; };
        // obs and idforma are replaced by their cleaned texts (control characters removed, unfit
        // characters as "?"), and the cleaned texts are what the order is opened with; cliente is
        // only checked and goes as sent.
        obs = entrada.Texto("obs", obs, {pev("PEV_OBSERVACAO")});
        idforma = entrada.Texto("idforma", idforma, {pev("PEV_FORMA_PAGTO_APP")});
        entrada.Inteiro("cliente", cliente, {pev("PEV_CLIENTE")});
        // The same total reaches three columns, so it must fit the narrowest of them; the raw text
        // goes along only for the refusal's message.
        entrada.Faixa("vl_total", params["vl_total"], total,
                      {pev("PEV_VALOR_TOTAL"), pev("PEV_SUB_TOTAL"), pev("PEV_VALOR_TOTAL_RECEBER")});
        entrada.Faixa("qtd", params["qtd"], quantidade, {pev("PEV_QTDE_ITENS")});
        entrada.Faixa("troco", params["troco"], troco, {pev("PEV_TROCO_APP")});
        // The negative checks come after the range checks, and Faixa compares magnitudes, so a
        // very large negative amount is refused as out of limit rather than as negative.
        eventos::NaoNegativo("vl_total", params["vl_total"], total);
        eventos::NaoNegativo("qtd", params["qtd"], quantidade);
        eventos::NaoNegativo("troco", params["troco"], troco);
    } catch (const std::exception& e) {
        return eventos::RespostaDeFalha(e);
    }
    // con was declared inside the try block, so the checks' connection object has already gone out
    // of scope when the order is opened.
    const auto aberto = orders::AbrirPedidoDelivery({.total = total,
                                                     .quantidade = quantidade,
                                                     .cliente = cliente,
                                                     .idforma = idforma,
                                                     .obs = obs,
                                                     .troco = troco});
    // Registrar runs on the result whether or not the order was opened, before that result is
    // looked at.
    orders::Registrar(aberto);
    // An order that could not be opened is not answered as a success: the app would send its items to
    // an order that does not exist.
    if (!aberto) return eventos::RespostaDeFalha(aberto.Erro(), "Pedido não aberto. ");
    // The answer is "OK" followed directly by the order's text, with no separator.
    return json::Retorno("OK" + aberto->Texto());
}

// Adds one item to an existing order. The order's id must name a row of TB_PEDIDO_VENDA, and that
// is checked before ChecarItem checks the item. The item is then inserted with an empty comanda
// and print "S".
std::string TDM::DWEventsEventsAdicionarProdutoDeliveryReplyEvent(const http::Params& params) {
    if (params["id_produto"].empty() || params["qtd"].empty() || params["vl_total"].empty())
        return json::Retorno("Parametros não informados");
    std::string obs, complementos, modo, unidade, pedido;
    orders::IdProduto produto(0);
    orders::IdPedido idPedido(0);
    double quantidade = 0, total = 0, vlAdd = 0, vlRet = 0;
    try {
        obs = params["obs"];
        complementos = params["complementos"];
        modo = params["modo"];
        quantidade = Numero(params, "qtd");
        total = Numero(params, "vl_total");
        vlAdd = Numero(params, "vl_add");
        vlRet = Numero(params, "vl_ret");
        unidade = params["unidade"];
        // A non-integer id_produto fails here with the parameter's name, before ChecarItem sees
        // it.
        produto = orders::IdProduto(Inteiro(params, "id_produto"));
        pedido = params["id_pedido"];
        // What the insertion would fail on because of the request's own values is refused by name.
        auto con = eventos::Conectar();
        eventos::Entrada entrada(*con);
        // A blank id_pedido gives no value and is refused as not informed. The order is checked
        // before the item, so an unknown order is answered first.
        const auto id = entrada.Inteiro("id_pedido", pedido, {{"TB_PEDIDO_VENDA", "PEV_ID"}});
        if (!id) return eventos::RespostaDeRecusa("Parametro id_pedido não informado");
        idPedido = orders::IdPedido(*id);
        if (!tabelas::Pedidos(*con).Existe(idPedido))
            return eventos::RespostaDeRecusa("Parametro id_pedido inválido: pedido '" + pedido +
                                             "' não encontrado");
        eventos::ItemApp item{.id_produto = produto.Texto(),
                              .qtdTexto = params["qtd"],
                              .vlTotalTexto = params["vl_total"],
                              .vlAddTexto = params["vl_add"],
                              .vlRetTexto = params["vl_ret"],
                              .qtd = quantidade,
                              .vlTotal = total,
                              .vlAdd = vlAdd,
                              .vlRet = vlRet,
                              .obs = obs,
                              .complementos = complementos,
                              .modo = modo};
        // ChecarItem may rewrite item.obs, so the rewritten note is taken back on the next line.
        // Its price-based total is used only for the range checks and is never written back.
        eventos::ChecarItem(entrada, item);
        obs = item.obs;
        // The unit is checked only here; ChecarItem does not look at it.
        unidade = entrada.Texto("unidade", unidade, {{"TB_PEDIDO_VENDA_ITEM", "PEVI_UN_VENDA"}});
    } catch (const std::exception& e) {
        return eventos::RespostaDeFalha(e);
    }
    // The amounts go as they were read: a vl_total of 0 is passed as 0, not as the product's
    // price.
    const auto inserido = orders::InserirItem({.pedido = idPedido,
                                               .produto = produto,
                                               .obs = obs,
                                               .complementos = complementos,
                                               .modo = modo,
                                               .comanda = "",
                                               .quantidade = quantidade,
                                               .total = total,
                                               .vlAdd = vlAdd,
                                               .vlRet = vlRet,
                                               .print = "S",
                                               .unidade = unidade});
    orders::Registrar(inserido);
    // An item that was not written is not answered as a success.
    if (inserido.resultado != orders::ResultadoItem::Gravado)
        return eventos::RespostaDeFalha({.texto = inserido.falha, .doBanco = inserido.falhaDoBanco},
                                        "Item não gravado. ");
    return json::Retorno("OK");
}

}  // namespace sc
