/*
 * Shared helpers for the HTTP event handlers: they read integers and amounts from request text,
 * open a connection, and turn a failure into a logged line plus a JSON reply. FalhaDoBanco maps
 * database failures to fixed short texts. FalhaRegistrada falls back to the exception's own text,
 * and the RespostaDe* functions wrap either text in json::Retorno. The queue's commit hook sits
 * behind a mutex so tests can swap it.
 */
#include "orders/EventosApoio.h"

#include <limits>
#include <mutex>

#include "core/Dados.h"
#include "core/Log.h"
#include "json/ObjectWriter.h"
#include "orders/Conversoes.h"
#include "orders/NumeroApp.h"
#include "orders/Transacao.h"

namespace sc::eventos {

std::int64_t Inteiro(const std::string& texto) {
    if (texto.empty()) return 0;
    const std::int64_t valor = orders::InteiroDe(texto);
    // InteiroDe may accept values wider than 32 bits: "3000000000" parses but exceeds 2147483647,
    // so it is refused here.
    if (valor < std::numeric_limits<std::int32_t>::min() || valor > std::numeric_limits<std::int32_t>::max())
        throw orders::ErroConversao("'" + texto + "' is not a valid integer value");
    return valor;
}

double Decimal(const std::string& texto) {
    return orders::NumeroDoApp(texto);
}

BancoIndisponivel::BancoIndisponivel(std::string detalhe)
    : std::runtime_error(kBancoIndisponivel), detalhe_(std::move(detalhe)) {}

db::Pool::Lease Conectar() {
    try {
        return ConexaoPrivada();
    } catch (const db::DbError& e) {
        // Only db::DbError is converted; the engine's text goes into the detail for the log, not
        // into the reply.
        throw BancoIndisponivel(e.what());
    }
}

std::optional<std::string> FalhaDoBanco(const std::exception& e) {
    if (const auto* b = dynamic_cast<const BancoIndisponivel*>(&e)) {
        LogMemo(std::string(kBancoIndisponivel) + ": " + b->Detalhe());
        return std::string(kBancoIndisponivel);
    }
    if (const auto* d = dynamic_cast<const db::DbError*>(&e)) {
        LogMemo(d->what());
        // A locked record gets the retry text; any other engine error gets the generic one.
        return std::string(d->Kind() == db::ErrorKind::RecordLocked ? kRegistroEmUso : kErroNoBanco);
    }
    // Another writer kept taking what the unit needed, every attempt; its text is the engine's.
    if (dynamic_cast<const orders::RepetirUnidade*>(&e)) {
        LogMemo(e.what());
        return std::string(kRegistroEmUso);
    }
    return std::nullopt;
}

std::string FalhaRegistrada(const std::exception& e) {
    if (auto texto = FalhaDoBanco(e)) return *texto;
    LogMemo(e.what());
    return e.what();
}

std::string RespostaDeFalha(const std::exception& e) {
    return json::Retorno(FalhaRegistrada(e));
}

std::string RespostaDeRecusa(const std::string& texto) {
    LogMemo(texto);
    return json::Retorno(texto);
}

std::string RespostaDeFalha(const orders::Falha& falha, const std::string& prefixo) {
    return json::Retorno(falha.doBanco ? prefixo + kErroNoBanco : falha.texto);
}

namespace {
std::mutex mutexConfirmacao;
ConfirmacaoDaFila confirmacao;
}  // namespace

void TrocarConfirmacaoDaFila(ConfirmacaoDaFila confirmar) {
    std::lock_guard lock(mutexConfirmacao);
    confirmacao = std::move(confirmar);
}

void ConfirmarNaFila(db::Transaction& tx) {
    ConfirmacaoDaFila confirmar;
    {
        std::lock_guard lock(mutexConfirmacao);
        // Copied under the lock and called outside it, so a slow hook does not block
        // TrocarConfirmacaoDaFila.
        confirmar = confirmacao;
    }
    if (confirmar)
        confirmar(tx);
    else
        tx.Commit();
}

std::string SemPedidoAberto(const std::string& codigo) {
    return "Nenhum pedido aberto para a mesa/comanda " + codigo;
}

}  // namespace sc::eventos
