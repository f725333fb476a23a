#include "orders/Sequencial.h"

#include "orders/Conversoes.h"
#include "orders/Transacao.h"
#include "orders/tabelas/Pedidos.h"
#include "orders/tabelas/Sequenciais.h"

namespace sc::orders {

namespace {

using tabelas::Contador;

constexpr std::int64_t isc_no_cur_rec = 335544348;

// Firebird 3 in read committed may answer an increment whose row a concurrent increment was moving with
// "no current record for fetch operation", or match no row at all: running the unit again finds the row.
// A miss taken for a missing counter would add a second row at 1 where the back office keeps no key.
std::optional<db::Value> Incrementar(db::Connection& con, Contador contador) {
    tabelas::Sequenciais sequenciais(con);
    std::optional<db::Value> valor;
    try {
        valor = sequenciais.Incrementar(contador);
    } catch (const db::DbError& e) {
        if (e.Code() == isc_no_cur_rec) throw RepetirUnidade(e.what());
        throw;
    }
    if (!valor && sequenciais.Existe(contador))
        throw RepetirUnidade("O contador de TB_SEQUENCIAL existe, mas o incremento não o encontrou");
    return valor;
}

// Another writer created the counter's row first: the caller's unit starts again and increments that one.
void Criar(db::Connection& con, Contador contador, std::int64_t empresa) {
    try {
        tabelas::Sequenciais(con).Criar(contador, empresa);
    } catch (const db::DbError& e) {
        if (e.Kind() == db::ErrorKind::UniqueKeyViolated) throw RepetirUnidade(e.what());
        throw;
    }
}

std::int64_t TomarId(db::Connection& con, std::int64_t empresa) {
    return EmUnidade(con, [&] {
        const auto valor = Incrementar(con, Contador::Pedidos);
        if (!valor) {
            Criar(con, Contador::Pedidos, empresa);
            return std::int64_t{1};
        }
        if (valor->IsNull())
            throw ErroConversao(
                "O contador TB_SEQUENCIAL de TB_PEDIDO_VENDA está vazio (SEQ_SEQUENCIAL nulo)");
        return valor->AsInt();
    });
}

}  // namespace

std::int64_t ProximoIdPedido(db::Connection& con, std::int64_t empresa, bool pularExistentes) {
    while (true) {
        const std::int64_t id = TomarId(con, empresa);
        if (!pularExistentes) return id;
        // Also for a counter just created at 1: orders may exist without their counter row.
        if (!tabelas::Pedidos(con).Existe(IdPedido(id))) return id;
    }
}

std::optional<std::int64_t> IncrementarContadorPessoa(db::Connection& con) {
    const auto valor = Incrementar(con, Contador::Pessoas);
    if (!valor) return std::nullopt;
    if (valor->IsNull())
        throw ErroConversao("O contador TB_SEQUENCIAL de TB_PESSOA está vazio (SEQ_SEQUENCIAL nulo)");
    return valor->AsInt();
}

void CriarContadorPessoa(db::Connection& con, std::int64_t empresa) {
    Criar(con, Contador::Pessoas, empresa);
}

}  // namespace sc::orders
