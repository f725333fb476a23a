#include "orders/Sequencial.h"

#include "orders/Conversoes.h"
#include "orders/Transacao.h"
#include "orders/tabelas/Pedidos.h"

namespace sc::orders {

namespace {

// Several rows may carry the name (the back office keeps no key on it): the first one serves.
constexpr const char* kIncrementa =
    "update TB_SEQUENCIAL set SEQ_SEQUENCIAL = SEQ_SEQUENCIAL + 1 "
    "where RDB$DB_KEY = (select first 1 RDB$DB_KEY from TB_SEQUENCIAL where SEQ_TABELA = 'TB_PEDIDO_VENDA') "
    "returning SEQ_SEQUENCIAL, SEQ_TABELA";

constexpr const char* kCriaContador =
    "insert into TB_SEQUENCIAL (SEQ_EMPRESA, SEQ_SEQUENCIAL, SEQ_TABELA) values (:empresa, 1, "
    "'TB_PEDIDO_VENDA')";

std::int64_t TomarId(db::Connection& con, std::int64_t empresa) {
    return EmUnidade(con, [&] {
        // An UPDATE that matched no row still returns one row, of NULLs.
        const auto row = con.QueryOne(kIncrementa);
        if (!row || (*row)[1].IsNull()) {
            try {
                con.Execute(kCriaContador, {{"empresa", empresa}});
            } catch (const db::DbError& e) {
                // Another opening created the row first: increment that one.
                if (e.Kind() == db::ErrorKind::UniqueKeyViolated) throw RepetirUnidade(e.what());
                throw;
            }
            return std::int64_t{1};
        }
        const db::Value& valor = (*row)[0];
        if (valor.IsNull())
            throw ErroConversao(
                "O contador TB_SEQUENCIAL de TB_PEDIDO_VENDA está vazio (SEQ_SEQUENCIAL nulo)");
        return valor.AsInt();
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
    // An UPDATE that matched no row still returns one row, of NULLs.
    const auto contador = con.QueryOne(
        "update TB_SEQUENCIAL set SEQ_SEQUENCIAL = SEQ_SEQUENCIAL + 1 where RDB$DB_KEY = "
        "(select first 1 RDB$DB_KEY from TB_SEQUENCIAL where SEQ_TABELA = 'TB_PESSOA') returning "
        "SEQ_SEQUENCIAL, SEQ_TABELA");
    if (!contador || (*contador)[1].IsNull()) return std::nullopt;
    if ((*contador)[0].IsNull())
        throw ErroConversao("O contador TB_SEQUENCIAL de TB_PESSOA está vazio (SEQ_SEQUENCIAL nulo)");
    return (*contador)[0].AsInt();
}

void CriarContadorPessoa(db::Connection& con, std::int64_t empresa) {
    try {
        con.Execute(
            "insert into TB_SEQUENCIAL (SEQ_EMPRESA, SEQ_SEQUENCIAL, SEQ_TABELA) values (:empresa, "
            "1, 'TB_PESSOA')",
            {{"empresa", empresa}});
    } catch (const db::DbError& e) {
        if (e.Kind() == db::ErrorKind::UniqueKeyViolated) throw RepetirUnidade(e.what());
        throw;
    }
}

}  // namespace sc::orders
