// Opening orders: TDM.AbreComanda and TDM.AbreComandaDelivery, over one header row.
#include <exception>

#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "orders/Conversoes.h"
#include "orders/Pedidos.h"
#include "orders/Rotinas.h"
#include "orders/Sequencial.h"
#include "orders/TDM.h"
#include "orders/Transacao.h"
#include "orders/tabelas/Clientes.h"
#include "orders/tabelas/Mesas.h"
#include "orders/tabelas/Pedidos.h"
#include "util/Trim.h"

namespace sc {

namespace {

using orders::IdPedido;

// The header's columns every order shares: the company and the figures of the item that made the
// order needed; the seller and the order defaults follow (LerPadroes).
tabelas::Cabecalho Cabecalho(const Settings& settings, double total, double quantidade) {
    return {.empresa = orders::InteiroDe(settings.edt_empresa), .total = total, .quantidade = quantidade};
}

// The order defaults: operation type, customer (the final consumer when none is named) and whether
// the operation type makes financial rows.
void LerPadroes(db::Connection& con, tabelas::Cabecalho& c, const std::string& cliente) {
    auto padroes = orders::LerPadroesPedido(con, cliente);
    c.natureza = std::move(padroes.natureza);
    c.cliente = std::move(padroes.cliente);
    c.geraFinanceiro = std::move(padroes.geraFinanceiro);
}

// Writes the order under the next id of the orders' counter. An id that the counter hands out may
// still be taken by an order written without it (another program, or two openings that found the
// counter missing at once): the order key refuses it and the next id is tried.
template <class Gravar>
IdPedido GravarComProximoId(db::Connection& con, std::int64_t empresa, const Gravar& gravar) {
    while (true) {
        const IdPedido id(orders::ProximoIdPedido(con, empresa, true));
        try {
            orders::EmUnidade(con, [&] { gravar(id); });
            return id;
        } catch (const db::DbError& e) {
            if (e.Kind() != db::ErrorKind::UniqueKeyViolated || !tabelas::Pedidos(con).Existe(id)) throw;
        }
    }
}

IdPedido Abrir(db::Connection& con, const Settings& settings, const orders::NovaComanda& nova) {
    // A code that is a dining table's names that table; any other is a comanda, served at the table
    // the caller names, when it names one.
    auto cabecalho = Cabecalho(settings, nova.total, nova.quantidade);
    tabelas::Mesas mesas(con);
    db::Value mesa = mesas.IdDoCodigo(nova.comanda);
    db::Value comanda;
    if (mesa.IsNull()) {
        comanda = nova.comanda;
        if (!nova.mesa.empty()) mesa = mesas.IdDoCodigo(nova.mesa);
    }
    LerPadroes(con, cabecalho, nova.cliente);
    if (nova.vendedor) cabecalho.vendedor = nova.vendedor->valor;
    return GravarComProximoId(con, cabecalho.empresa, [&](IdPedido id) {
        tabelas::Pedidos(con).Gravar(id, cabecalho, mesa, comanda);
    });
}

IdPedido AbrirDelivery(db::Connection& con, const Settings& settings,
                       const orders::NovoPedidoDelivery& novo) {
    auto cabecalho = Cabecalho(settings, novo.total, novo.quantidade);
    // Without a seller of its own, a delivery order is the customer's seller's.
    if (!TrimSpaceTabNewline(novo.cliente).empty() && !novo.vendedor) {
        if (const auto doCliente = tabelas::Clientes(con).Vendedor(orders::InteiroDe(novo.cliente)))
            cabecalho.vendedor = doCliente->valor;
    } else {
        if (novo.vendedor) cabecalho.vendedor = novo.vendedor->valor;
    }
    LerPadroes(con, cabecalho, novo.cliente);
    const tabelas::Entrega entrega{.troco = novo.troco, .obs = novo.obs, .idforma = novo.idforma};
    return GravarComProximoId(con, cabecalho.empresa, [&](IdPedido id) {
        tabelas::Pedidos(con).GravarDelivery(id, cabecalho, entrega);
    });
}

bool FalhaDoBanco(const std::exception& e) {
    return dynamic_cast<const db::DbError*>(&e) || dynamic_cast<const orders::RepetirUnidade*>(&e);
}

}  // namespace

namespace orders {

PedidoAberto AbrirComanda(const NovaComanda& nova, db::Connection* con) {
    try {
        const Settings settings = SettingsStore::Instance().Snapshot();
        if (con) return Abrir(*con, settings, nova);
        auto lease = sc::ConexaoPrivada(settings);
        return Abrir(*lease, settings, nova);
    } catch (const std::exception& e) {
        return Falha{.texto = std::string("Erro Abrindo comanda: ") + e.what(), .doBanco = FalhaDoBanco(e)};
    } catch (...) {
        return Falha{.texto = "Erro Abrindo comanda: erro desconhecido"};
    }
}

PedidoAberto AbrirPedidoDelivery(const NovoPedidoDelivery& novo) {
    try {
        const Settings settings = SettingsStore::Instance().Snapshot();
        auto lease = sc::ConexaoPrivada(settings);
        return AbrirDelivery(*lease, settings, novo);
    } catch (const std::exception& e) {
        return Falha{.texto = std::string("Abrindo comanda: ") + e.what(), .doBanco = FalhaDoBanco(e)};
    }
}

void Registrar(const PedidoAberto& aberto) {
    if (!aberto) LogMemo(aberto.Erro().texto);
}

}  // namespace orders

// The named routines take the seller as text and answer with the new order's id, or none for an order
// they could not open, having told the operator why.

namespace {

// The seller's person id as the named routines take it: blank for none; any other text that is no id
// keeps the order from being opened, as the routine's own reading of it would.
orders::Resultado<std::optional<orders::IdVendedor>> VendedorDe(const std::string& usuario,
                                                                const char* prefixo) {
    try {
        const db::Value id = orders::IdOuNulo(usuario);
        if (id.IsNull()) return std::optional<orders::IdVendedor>();
        return std::optional<orders::IdVendedor>(orders::IdVendedor(id.AsInt()));
    } catch (const std::exception& e) {
        return orders::Falha{.texto = prefixo + std::string(e.what())};
    }
}

orders::PedidoAberto AbrirComandaDoTexto(db::Connection* con, const std::string& comanda, const std::string& mesa,
                                         const std::string& usuario, double total, double quantidade,
                                         const std::string& cliente) {
    const auto vendedor = VendedorDe(usuario, "Erro Abrindo comanda: ");
    if (!vendedor) return vendedor.Erro();
    return orders::AbrirComanda({.comanda = comanda,
                                 .mesa = mesa,
                                 .vendedor = *vendedor,
                                 .total = total,
                                 .quantidade = quantidade,
                                 .cliente = cliente},
                                con);
}

}  // namespace

std::optional<orders::IdPedido> TDM::AbreComanda(db::Connection& con, const std::string& comanda,
                                                 const std::string& mesa, const std::string& usuario,
                                                 double total, double quantidade,
                                                 const std::string& cliente) {
    const auto aberto = AbrirComandaDoTexto(&con, comanda, mesa, usuario, total, quantidade, cliente);
    orders::Registrar(aberto);
    return aberto ? std::optional(*aberto) : std::nullopt;
}

std::optional<orders::IdPedido> TDM::AbreComanda(const std::string& comanda, const std::string& mesa,
                                                 const std::string& usuario, double total, double quantidade,
                                                 const std::string& cliente) {
    const auto aberto = AbrirComandaDoTexto(nullptr, comanda, mesa, usuario, total, quantidade, cliente);
    orders::Registrar(aberto);
    return aberto ? std::optional(*aberto) : std::nullopt;
}

std::optional<orders::IdPedido> TDM::AbreComandaDelivery(const std::string& /*comanda*/,
                                                         const std::string& /*mesa*/,
                                                         const std::string& usuario, double total,
                                                         double quantidade, const std::string& cliente,
                                                         const std::string& idforma, const std::string& obs,
                                                         double troco) {
    const auto vendedor = VendedorDe(usuario, "Abrindo comanda: ");
    const auto aberto = !vendedor ? orders::PedidoAberto(vendedor.Erro())
                                  : orders::AbrirPedidoDelivery({.vendedor = *vendedor,
                                                                 .total = total,
                                                                 .quantidade = quantidade,
                                                                 .cliente = cliente,
                                                                 .idforma = idforma,
                                                                 .obs = obs,
                                                                 .troco = troco});
    orders::Registrar(aberto);
    return aberto ? std::optional(*aberto) : std::nullopt;
}

}  // namespace sc
