// The waiter apps' items for tables and comandas: AdicionarProdutoComanda queues them for the drain.
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "db/ColumnSizes.h"
#include "db/CommitGroup.h"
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
#include "orders/tabelas/Fila.h"
#include "orders/tabelas/Pedidos.h"
#include "orders/tabelas/Produtos.h"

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
    const std::string digitos = std::to_string(unidades < 0 ? -unidades : unidades);
    std::string texto = unidades < 0 ? "-R$ " : "R$ ";
    for (std::size_t i = 0; i < digitos.size(); ++i) {
        if (i > 0 && (digitos.size() - i) % 3 == 0) texto += '.';
        texto += digitos[i];
    }
    return texto;
}

// Which of the queue's rows `ids` are there, asked on a connection of its own (the items' may be
// broken). None when the database cannot tell, after a few tries over about two seconds.
std::optional<std::vector<std::int64_t>> FilaTemLinhas(const std::vector<std::int64_t>& ids) {
    // The tries may take seconds: the thread is lent to the others meanwhile.
    http::EsperaExterna espera;
    for (int tentativa = 0; tentativa < 3; ++tentativa) {
        if (tentativa > 0) std::this_thread::sleep_for(std::chrono::milliseconds(400 * tentativa));
        try {
            auto con = ConexaoPrivada();
            return tabelas::Fila(*con).Presentes(ids);
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

// The queue's writers share transactions and commits: the engine starts and commits one transaction for
// the requests that arrive while others commit, instead of one each. Two groups at once: one group's
// inserts overlap the other's commit, and over a network one group's round trips do not hold every
// request behind them. Never destroyed: an HTTP thread may still be inside it while the process's
// statics go at exit.
db::CommitGroup& GrupoDaFila() {
    constexpr std::size_t kMembros = 64;
    static_assert(kMembros <= tabelas::Fila::kIdsPorConsulta, "a failed group's rows are looked for at once");
    static db::CommitGroup& grupo = *new db::CommitGroup(
        orders::OpcoesEscrita(), [](db::Transaction& tx) { eventos::ConfirmarNaFila(tx); },
        {.members = kMembros, .groups = 2}, FilaTemLinhas);
    return grupo;
}

// Writes the item's row in the group's transaction and gives its id. A product that is not there
// (gone since the checks, or never looked up) leaves no row.
std::int64_t Inserir(db::Connection& con, const db::Params& valores, const std::string& id_produto) {
    tabelas::LinhaEnfileirada linha;
    try {
        linha = tabelas::Fila(con).Inserir(valores);
    } catch (const db::DbError& e) {
        // A value the checks let through and the engine refused: the back office may have changed a
        // column since the columns were read. The next request reads them again.
        if (e.Kind() == db::ErrorKind::Other) db::ForgetColumns(con);
        throw;
    }
    if (!linha.produto) {
        try {
            tabelas::Fila(con).Retirar(linha.id);
        } catch (const std::exception&) {
            throw db::CommitGroup::Spoiled(std::current_exception());  // the row would be committed
        }
        throw eventos::ProdutoNaoEncontrado(id_produto);
    }
    return linha.id;
}

// Queues the item and returns once its row is committed. The row's id comes back before the commit,
// so a commit that fails (the connection broke, its acknowledgement was lost) is settled by asking
// whether the row is there, once for the group: a stored item is never answered as a failure, and a
// retry would double it. False when the database cannot tell; a row that is not there raises the
// commit's failure.
bool Enfileirar(db::Connection& con, const db::Params& valores, const std::string& id_produto) {
    std::int64_t id = 0;
    const auto fim = GrupoDaFila().Run(con, [&](db::Connection& grupo) -> std::optional<std::int64_t> {
        id = Inserir(grupo, valores, id_produto);
        return id;
    });
    if (!fim.failedCommit) return true;
    std::string falha;
    try {
        std::rethrow_exception(fim.failedCommit);
    } catch (const std::exception& e) {
        falha = e.what();
    } catch (...) {
    }
    LogMemo("Item " + std::to_string(id) + " da fila: a confirmação do banco de dados falhou (" + falha +
            ")" + (fim.unknown ? "; não foi possível saber se o item foi gravado" : "; o item está gravado"));
    return !fim.unknown;
}

// The numbers of a request, read by the apps' rule.
struct Numeros {
    db::Value produto, quantidade, total, adicionais, retirados;
};

// The queue row's values for an app's item, each checked against the columns it will reach (the
// queue's and the order's): whatever the drain would fail on because of the request's own values is
// refused now, while the waiter can still be told. An item answered "OK" must reach its order.
// `mesa` is read by the caller: the apps' parameters do not declare it.
db::Params ValoresChecados(db::Connection& con, const http::Params& params, const std::string& mesa,
                           const Numeros& n, const eventos::PrecoDoProduto& preco) {
    const std::string id_comanda = params["id_comanda"];
    eventos::Entrada entrada(con);
    auto fila = [](const char* coluna) { return eventos::Coluna{"TB_FILA_SERVIDOR_KZ", coluna}; };
    eventos::ItemApp item{.id_produto = params["id_produto"],
                          .qtdTexto = params["qtd"],
                          .vlTotalTexto = params["vl_total"],
                          .vlAddTexto = params["vl_add"],
                          .vlRetTexto = params["vl_ret"],
                          .qtd = n.quantidade.IsNull() ? 0 : n.quantidade.AsDouble(),
                          .vlTotal = n.total.IsNull() ? 0 : n.total.AsDouble(),
                          .vlAdd = n.adicionais.IsNull() ? 0 : n.adicionais.AsDouble(),
                          .vlRet = n.retirados.IsNull() ? 0 : n.retirados.AsDouble(),
                          .obs = params["obs"],
                          .complementos = params["complementos"],
                          .modo = params["modo"]};
    eventos::ChecarItem(entrada, item, preco);
    // The queue's FLOAT columns must give the values back as the app sent them.
    entrada.Faixa("qtd", item.qtdTexto, item.qtd, {fila("QTD")},
                  entrada.Casas({"TB_PEDIDO_VENDA_ITEM", "PEVI_QUANTIDADE"}));
    entrada.Faixa("vl_total", item.vlTotalTexto, item.vlTotal, {fila("VL_TOTAL")});
    entrada.Faixa("vl_add", item.vlAddTexto, item.vlAdd, {fila("VL_ADD")});
    entrada.Faixa("vl_ret", item.vlRetTexto, item.vlRet, {fila("VL_RET")});
    const std::string obs = entrada.Texto("obs", item.obs, {fila("OBS")});
    const std::string complementos = entrada.Texto("complementos", item.complementos, {fila("COMPLEMENTOS")});
    const std::string modo = entrada.Texto("modo", item.modo, {fila("MODO")});
    const std::string usuario = entrada.Texto("usuario", params["usuario"], {fila("USUARIO")});
    const std::string print = entrada.Texto("print", params["print"], {fila("PRINT")});
    const std::string cliente = entrada.Texto("cliente", params["cliente"], {fila("CLIENTE")});
    entrada.Inteiro("cliente", cliente, {{"TB_PEDIDO_VENDA", "PEV_CLIENTE"}});
    const std::string mesaFila = entrada.Texto("mesa", mesa, {fila("MESA")});
    std::string comanda;
    if (mesa == "**") {
        // The app names the order itself: it must be one.
        comanda = entrada.Texto("id_comanda", id_comanda, {fila("ID_COMANDA")});
        const auto pedido = entrada.Inteiro("id_comanda", comanda, {{"TB_PEDIDO_VENDA", "PEV_ID"}});
        if (!pedido || !tabelas::Pedidos(con).Existe(orders::IdPedido(*pedido)))
            throw eventos::Recusa("Parametro id_comanda inválido: pedido '" + id_comanda +
                                  "' não encontrado");
    } else {
        comanda =
            entrada.Texto("id_comanda", id_comanda, {fila("ID_COMANDA"), {"TB_PEDIDO_VENDA", "PEV_COMANDA"}});
    }
    return {{"id_comanda", TextoOuNulo(comanda)},
            {"id_produto", n.produto},
            {"qtd", n.quantidade},
            {"vl_total", n.total},
            {"vl_add", n.adicionais},
            {"vl_ret", n.retirados},
            {"obs", TextoOuNulo(obs)},
            {"complementos", TextoOuNulo(complementos)},
            {"modo", TextoOuNulo(modo)},
            {"usuario", TextoOuNulo(usuario)},
            {"mesa", TextoOuNulo(mesaFila)},
            {"print", TextoOuNulo(print)},
            {"cliente", TextoOuNulo(cliente)}};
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
    const std::string vl_add = params["vl_add"];
    const std::string vl_ret = params["vl_ret"];
    const std::string mesa = params["mesa"];

    FilaItens::DesligarTimer();
    std::string retorno;
    try {
        // A number the app sends is checked here, once: what is no number never reaches the queue.
        const Numeros numeros{.produto = Numero("id_produto", id_produto, orders::InteiroDoAppOuNulo),
                              .quantidade = Numero("qtd", qtd, orders::NumeroDoAppOuNulo),
                              .total = Numero("vl_total", vl_total, orders::NumeroDoAppOuNulo),
                              .adicionais = Numero("vl_add", vl_add, orders::NumeroDoAppOuNulo),
                              .retirados = Numero("vl_ret", vl_ret, orders::NumeroDoAppOuNulo)};

        auto con = eventos::Conectar();
        // With a total sent, the checks need only know that the product exists, and the insert settles
        // that by finding the product itself: the usual request reads no product row of its own. A
        // refusal met meanwhile asks for the product first, so that its absence is still answered first.
        const bool comTotal = !numeros.total.IsNull() && numeros.total.AsDouble() != 0;
        bool produtoPresumido = false;
        const eventos::PrecoDoProduto preco = [&](orders::IdProduto id) -> std::optional<db::Value> {
            if (!comTotal) return tabelas::Produtos(*con).Preco(id);
            produtoPresumido = true;
            return db::Value();
        };
        // A failure of the insert too (a trigger, a column changed since it was read) asks first.
        const auto produtoAusente = [&] {
            if (!produtoPresumido) return false;
            try {
                return !tabelas::Produtos(*con).Preco(orders::IdProduto(numeros.produto.AsInt()));
            } catch (const std::exception&) {
                return false;  // the database cannot tell: the failure met is the answer
            }
        };
        bool gravado = false;
        try {
            gravado = Enfileirar(*con, ValoresChecados(*con, params, mesa, numeros, preco), id_produto);
        } catch (const std::exception&) {
            if (produtoAusente()) throw eventos::ProdutoNaoEncontrado(id_produto);
            throw;
        }
        if (!gravado) {
            FilaItens::Acordar();  // the row may well be stored
            return json::Retorno(
                "Não foi possível confirmar se o item foi gravado; confira a mesa/comanda antes de enviar de "
                "novo");
        }
        retorno = "OK";
        LogMemo("Recebendo Item: Mesa/Comanda: " + mesa + "/" + id_comanda + " Produto: " + id_produto + " " +
                ValorRecebido(numeros.total.AsDouble()) +
                (complementos.empty() ? "" : " Complementos: " + complementos));
        FilaItens::Acordar();
    } catch (const std::exception& e) {
        return eventos::RespostaDeFalha(e);
    }
    return json::Retorno(retorno);
}

}  // namespace sc
