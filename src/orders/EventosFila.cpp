// The waiter apps' items for tables and comandas: AdicionarProdutoComanda queues them for the drain.
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "db/Pool.h"
#include "http/Pipeline.h"
#include "json/ObjectWriter.h"
#include "orders/Conversoes.h"
#include "orders/EventosApoio.h"
#include "orders/EventosEntrada.h"
#include "orders/FilaItens.h"
#include "orders/NumeroApp.h"
#include "orders/TDM.h"
#include "orders/Transacao.h"

namespace sc {

namespace {

// Texts go to the queue as the app sent them; an empty one is stored as null.
db::Value TextoOuNulo(const std::string& text) {
    return text.empty() ? db::Value() : db::Value(text);
}

// A numeric parameter read by the apps' rule; the refusal names the parameter.
template <typename Ler>
db::Value Numero(const std::string& nome, const std::string& text, Ler ler) {
    try {
        return ler(text);
    } catch (const orders::ErroConversao& e) {
        throw orders::ErroConversao(nome + ": " + e.what());
    }
}

// Switches the queue's timer on again on every way out of the handler.
struct TimerReligado {
    ~TimerReligado() { FilaItens::LigarTimer(); }
};

// "R$ #,##0": whole units, halves away from zero, the point between thousands as Brazilian amounts are
// written (the same whatever the server's locale, as on the tickets).
std::string ValorRecebido(double valor) {
    const long long unidades = std::llround(valor);
    std::string numero = std::to_string(unidades < 0 ? -unidades : unidades);
    for (int i = static_cast<int>(numero.size()) - 3; i > 0; i -= 3)
        numero.insert(static_cast<std::size_t>(i), ".");
    return (unidades < 0 ? "-R$ " : "R$ ") + numero;
}

// Whether the queue has the row `id`, asked on a connection of its own (the item's may be broken). None
// when the database cannot tell, after a few tries over about two seconds.
std::optional<bool> FilaTemLinha(std::int64_t id) {
    for (int tentativa = 0; tentativa < 3; ++tentativa) {
        if (tentativa > 0) std::this_thread::sleep_for(std::chrono::milliseconds(400 * tentativa));
        try {
            auto con = ConexaoPrivada();
            return con->QueryOne("select ID from TB_FILA_SERVIDOR_KZ where ID = :id", {{"id", id}})
                .has_value();
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

// Inserts the item's row and commits it, in the transaction its checks ran in. The row's id comes back
// before the commit, so a commit that fails (the connection broke, its acknowledgement was lost) is
// settled by asking whether the row is there: a stored item is never answered as a failure, and a retry
// would double it. False when the database cannot tell; a row that is not there raises the commit's
// failure.
bool Enfileirar(db::Connection& con, db::Transaction& tx, const db::Params& valores) {
    const auto linha = con.QueryOne(
        "insert into TB_FILA_SERVIDOR_KZ (ID_COMANDA, ID_PRODUTO, QTD, VL_TOTAL, VL_ADD, VL_RET, OBS, "
        "COMPLEMENTOS, MODO, USUARIO, MESA, PRINT, CLIENTE, IMPRESSO) values (:id_comanda, :id_produto, "
        ":qtd, :vl_total, :vl_add, :vl_ret, :obs, :complementos, :modo, :usuario, :mesa, :print, "
        ":cliente, 'N') returning ID",
        valores);
    const std::int64_t id = linha ? (*linha)[0].AsInt() : 0;
    try {
        eventos::ConfirmarNaFila(tx);
        return true;
    } catch (const std::exception& e) {
        // The tries may take seconds: the connection's thread is lent to the others meanwhile.
        http::EsperaExterna espera;
        const auto gravada = FilaTemLinha(id);
        if (gravada == false) throw;
        LogMemo("Item " + std::to_string(id) + " da fila: a confirmação do banco de dados falhou (" +
                e.what() + ")" +
                (gravada ? "; o item está gravado" : "; não foi possível saber se o item foi gravado"));
        return gravada.has_value();
    }
}

}  // namespace

std::string TDM::DWEventsEventsAdicionarProdutoComandaReplyEvent(const http::Params& params) {
    TimerReligado religar;
    const std::string id_comanda = params["id_comanda"];
    const std::string id_produto = params["id_produto"];
    const std::string qtd = params["qtd"];
    const std::string vl_total = params["vl_total"];
    const std::string usuario = params["usuario"];
    if (id_comanda.empty() || id_produto.empty() || qtd.empty() || vl_total.empty() || usuario.empty())
        return json::Retorno("Parametros não informados");

    const std::string complementos = params["complementos"];
    const std::string modo = params["modo"];
    const std::string vl_add = params["vl_add"];
    const std::string vl_ret = params["vl_ret"];
    const std::string mesa = params["mesa"];
    const std::string print = params["print"];
    const std::string cliente = params["cliente"];

    FilaItens::DesligarTimer();
    std::string retorno;
    try {
        // A number the app sends is checked here, once: what is no number never reaches the queue.
        const db::Value produto = Numero("id_produto", id_produto, orders::InteiroDoAppOuNulo);
        const db::Value quantidade = Numero("qtd", qtd, orders::NumeroDoAppOuNulo);
        const db::Value total = Numero("vl_total", vl_total, orders::NumeroDoAppOuNulo);
        const db::Value adicionais = Numero("vl_add", vl_add, orders::NumeroDoAppOuNulo);
        const db::Value retirados = Numero("vl_ret", vl_ret, orders::NumeroDoAppOuNulo);

        auto con = eventos::Conectar();
        // The checks read in the transaction that queues the item: one transaction a request.
        db::Transaction tx = con->Begin(orders::OpcoesEscrita());
        // Whatever the drain would fail on because of the request's own values is refused now, while the
        // waiter can still be told: an item answered "OK" must reach its order.
        eventos::Entrada entrada(*con);
        auto fila = [](const char* coluna) { return eventos::Coluna{"TB_FILA_SERVIDOR_KZ", coluna}; };
        eventos::ItemApp item{.id_produto = id_produto,
                              .qtdTexto = qtd,
                              .vlTotalTexto = vl_total,
                              .vlAddTexto = vl_add,
                              .vlRetTexto = vl_ret,
                              .qtd = quantidade.IsNull() ? 0 : quantidade.AsDouble(),
                              .vlTotal = total.IsNull() ? 0 : total.AsDouble(),
                              .vlAdd = adicionais.IsNull() ? 0 : adicionais.AsDouble(),
                              .vlRet = retirados.IsNull() ? 0 : retirados.AsDouble(),
                              .obs = params["obs"],
                              .complementos = complementos,
                              .modo = modo};
        eventos::ChecarItem(entrada, item);
        // The queue's FLOAT columns must give the values back as the app sent them.
        entrada.Faixa("qtd", qtd, item.qtd, {fila("QTD")},
                      entrada.Casas({"TB_PEDIDO_VENDA_ITEM", "PEVI_QUANTIDADE"}));
        entrada.Faixa("vl_total", vl_total, item.vlTotal, {fila("VL_TOTAL")});
        entrada.Faixa("vl_add", vl_add, item.vlAdd, {fila("VL_ADD")});
        entrada.Faixa("vl_ret", vl_ret, item.vlRet, {fila("VL_RET")});
        const std::string obsFila = entrada.Texto("obs", item.obs, {fila("OBS")});
        const std::string complementosFila =
            entrada.Texto("complementos", complementos, {fila("COMPLEMENTOS")});
        const std::string modoFila = entrada.Texto("modo", modo, {fila("MODO")});
        const std::string usuarioFila = entrada.Texto("usuario", usuario, {fila("USUARIO")});
        const std::string printFila = entrada.Texto("print", print, {fila("PRINT")});
        const std::string clienteFila = entrada.Texto("cliente", cliente, {fila("CLIENTE")});
        entrada.Inteiro("cliente", clienteFila, {{"TB_PEDIDO_VENDA", "PEV_CLIENTE"}});
        std::string mesaFila, comandaFila;
        if (mesa == "**") {
            // The app names the order itself: it must be one.
            mesaFila = entrada.Texto("mesa", mesa, {fila("MESA")});
            comandaFila = entrada.Texto("id_comanda", id_comanda, {fila("ID_COMANDA")});
            const auto pedido = entrada.Inteiro("id_comanda", comandaFila, {{"TB_PEDIDO_VENDA", "PEV_ID"}});
            if (!pedido ||
                !con->QueryOne("select PEV_ID from TB_PEDIDO_VENDA where PEV_ID = :id", {{"id", *pedido}}))
                throw eventos::Recusa("Parametro id_comanda inválido: pedido '" + id_comanda +
                                      "' não encontrado");
        } else {
            mesaFila = entrada.Texto("mesa", mesa, {fila("MESA")});
            comandaFila = entrada.Texto("id_comanda", id_comanda,
                                        {fila("ID_COMANDA"), {"TB_PEDIDO_VENDA", "PEV_COMANDA"}});
        }

        db::Params valores{{"id_comanda", TextoOuNulo(comandaFila)},
                           {"id_produto", produto},
                           {"qtd", quantidade},
                           {"vl_total", total},
                           {"vl_add", adicionais},
                           {"vl_ret", retirados},
                           {"obs", TextoOuNulo(obsFila)},
                           {"complementos", TextoOuNulo(complementosFila)},
                           {"modo", TextoOuNulo(modoFila)},
                           {"usuario", TextoOuNulo(usuarioFila)},
                           {"mesa", TextoOuNulo(mesaFila)},
                           {"print", TextoOuNulo(printFila)},
                           {"cliente", TextoOuNulo(clienteFila)}};
        if (!Enfileirar(*con, tx, valores)) {
            FilaItens::Acordar();  // the row may well be stored
            return json::Retorno(
                "Não foi possível confirmar se o item foi gravado; confira a mesa/comanda antes de enviar de "
                "novo");
        }
        retorno = "OK";
        LogMemo("Recebendo Item: Mesa/Comanda: " + mesa + "/" + id_comanda + " Produto: " + id_produto + " " +
                ValorRecebido(total.AsDouble()) +
                (complementos.empty() ? "" : " Complementos: " + complementos));
        FilaItens::Acordar();
    } catch (const std::exception& e) {
        return eventos::RespostaDeFalha(e);
    }
    return json::Retorno(retorno);
}

}  // namespace sc
