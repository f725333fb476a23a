#include "orders/EventosApoio.h"

#include <mutex>

#include "core/Dados.h"
#include "core/Log.h"
#include "json/ObjectWriter.h"
#include "orders/EventosEntrada.h"
#include "orders/PedidoAberto.h"
#include "orders/Transacao.h"

namespace sc::eventos {

BancoIndisponivel::BancoIndisponivel(std::string detalhe)
    : std::runtime_error(kBancoIndisponivel), detalhe_(std::move(detalhe)) {}

db::Pool::Lease Conectar() {
    try {
        return ConexaoPrivada();
    } catch (const db::DbError& e) {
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

std::string Capturando(const std::function<std::string()>& corpo) {
    try {
        return corpo();
    } catch (const std::exception& e) {
        return RespostaDeFalha(e);
    }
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
        confirmar = confirmacao;
    }
    if (confirmar)
        confirmar(tx);
    else
        tx.Commit();
}

std::optional<db::Row> PedidoAbertoDaTransferencia(db::Connection& con, const std::string& codigo) {
    Entrada entrada(con);
    return con.QueryOne(
        std::string(
            "select * from tb_pedido_venda where (PEV_COMANDA = :id_comanda or PEV_MESA = (select first "
            "1 MSA_ID from TB_MESA where MSA_CODIGO = :msa_codigo)) and ") +
            orders::kPedidoAberto + " ",
        {{"id_comanda", entrada.Igual(codigo, {"TB_PEDIDO_VENDA", "PEV_COMANDA"})},
         {"msa_codigo", entrada.Igual(codigo, {"TB_MESA", "MSA_CODIGO"})}});
}

std::string IdPedidoAberto(db::Connection& con, const std::string& codigo, bool mesaSemComanda) {
    // A code longer than a column, or with a character it cannot hold, is bound as NULL: no row has it.
    Entrada entrada(con);
    auto comanda =
        con.QueryOne(std::string("select PEV_ID from tb_pedido_venda where PEV_COMANDA = :id_comanda and ") +
                         orders::kPedidoAberto + " ",
                     {{"id_comanda", entrada.Igual(codigo, {"TB_PEDIDO_VENDA", "PEV_COMANDA"})}});
    if (comanda) return (*comanda)[0].AsString();
    const std::string mesa =
        std::string(
            mesaSemComanda
                ? "select PEV_ID from tb_pedido_venda where (PEV_COMANDA = '' or PEV_COMANDA IS NULL) and "
                  "PEV_MESA = (select first 1 MSA_ID from TB_MESA where MSA_CODIGO = :id_comanda) and "
                : "select PEV_ID from tb_pedido_venda where PEV_MESA = (select first 1 MSA_ID from TB_MESA "
                  "where MSA_CODIGO = :id_comanda) and ") +
        orders::kPedidoAberto + " ";
    auto pedido = con.QueryOne(mesa, {{"id_comanda", entrada.Igual(codigo, {"TB_MESA", "MSA_CODIGO"})}});
    return pedido ? (*pedido)[0].AsString() : std::string();
}

std::string SemPedidoAberto(const std::string& codigo) {
    return "Nenhum pedido aberto para a mesa/comanda " + codigo;
}

}  // namespace sc::eventos
