#include "orders/DrenoFila.h"

#include <algorithm>
#include <exception>

#include "core/Dados.h"
#include "core/Log.h"
#include "core/Settings.h"
#include "orders/Conversoes.h"
#include "orders/EscritorPedidos.h"
#include "orders/FilaImpressao.h"
#include "orders/FilaLinhas.h"
#include "orders/Rotinas.h"
#include "orders/TDM.h"
#include "orders/Transacao.h"
#include "orders/tabelas/Fila.h"
#include "util/Trim.h"

namespace sc::orders {

namespace {

// An app item for a code with no open order opens one.
std::optional<IdPedido> AbrirPedido(db::Connection& con, const LinhaFila& linha,
                                    std::optional<IdVendedor> vendedor, double total) {
    const auto aberto = AbrirComanda({.comanda = linha.idComanda,
                                      .mesa = linha.mesa,
                                      .vendedor = vendedor,
                                      .total = total,
                                      .quantidade = linha.qtd,
                                      .cliente = linha.cliente},
                                     &con);
    Registrar(aberto);
    if (!aberto) return std::nullopt;
    return *aberto;
}

}  // namespace

DrenoFila::DrenoFila(EscritorPedidos& escritor, std::shared_ptr<FilaImpressao> impressao)
    : escritor_(escritor), impressao_(std::move(impressao)) {}

void DrenoFila::SetAvisos(Avisos avisos) {
    std::lock_guard lock(avisosMutex_);
    avisos_ = std::move(avisos);
}

void DrenoFila::Soltar() {
    solto_ = true;
    std::lock_guard lock(avisosMutex_);
    avisos_ = {};
}

void DrenoFila::Comecar() {
    emCurso_ = true;
    ProximaFatia();
}

void DrenoFila::ProximaFatia() {
    escritor_.Postar([self = shared_from_this()] { self->Fatia(); });
}

bool DrenoFila::Acordar() {
    // The flag first: either the poll under way sees it at its end, or the caller sees no poll.
    acordado_ = true;
    return !emCurso_;
}

void DrenoFila::NovaPassada() {
    acordado_ = false;
    ultimo_ = 0;
    ultimaPagina_ = false;
    linhas_.clear();
    pulados_.clear();
}

bool DrenoFila::LerPagina() {
    // Oldest first, so that a table's items reach the kitchen in the order the waiters sent them.
    int lidas = 0;
    for (const tabelas::LinhaEsperando& linha : tabelas::Fila(**conexao_).Esperando(ultimo_, kPagina)) {
        linhas_.push_back({linha.id, ChaveDaLinha(linha.idComanda, linha.mesa)});
        ultimo_ = linha.id;
        ++lidas;
    }
    ultimaPagina_ = lidas < kPagina;
    return lidas > 0;
}

bool DrenoFila::Retido(const std::string& chave, Relogio::time_point agora) {
    if (pulados_.count(chave)) return true;
    std::string pedido = chave;
    if (chave.front() != '#') {
        const auto codigo = codigos_.find(chave);
        if (codigo == codigos_.end()) return false;
        pedido = codigo->second;
    }
    const auto retencao = retidos_.find(pedido);
    if (retencao == retidos_.end() || retencao->second.quando <= agora) return false;
    pulados_.insert(chave);
    pulados_.insert(pedido);
    return true;
}

void DrenoFila::Reter(const std::string& chave, const std::string& pedido, const std::string& falha) {
    const auto [retencao, nova] = retidos_.try_emplace(pedido, Retencao{{}, kPrimeiraEspera});
    if (nova) {
        // One line for the operator: the engine's message comes in several.
        std::string motivo = falha;
        std::replace(motivo.begin(), motivo.end(), '\n', ' ');
        LogMemo("Pedido " + pedido.substr(1) +
                " bloqueado por outra transação; seus itens aguardam: " + motivo);
    } else
        retencao->second.espera = std::min(retencao->second.espera * 2, kMaiorEspera);
    retencao->second.quando = Relogio::now() + retencao->second.espera;
    pulados_.insert(chave);
    pulados_.insert(pedido);
    if (chave != pedido) codigos_[chave] = pedido;
}

void DrenoFila::Liberar(const std::string& pedido) {
    if (!retidos_.erase(pedido)) return;
    std::erase_if(codigos_, [&](const auto& codigo) { return codigo.second == pedido; });
}

void DrenoFila::Fatia() {
    const auto inicio = Relogio::now();
    Tratadas tratadas;
    if (!conexao_) {
        try {
            conexao_.emplace(ConexaoPrivada());
        } catch (const std::exception& e) {
            LogMemo(std::string("Erro ao buscar impressões... ") + e.what());
            return Terminar();
        }
        try {
            // A company box that is no number would refuse every item: leave the rows waiting instead.
            InteiroDe(SettingsStore::Instance().Snapshot().edt_empresa);
        } catch (const std::exception& e) {
            LogMemo(e.what());
            return Terminar();
        }
        NovaPassada();
    }
    while (!solto_) {
        if (adiantadas_.empty() && linhas_.empty()) {
            if (ultimaPagina_) {
                // The rows drained so far get their tickets before the next pass.
                ConfirmarLote(tratadas);
                EnviarParaImpressao();
                // Under a steady stream one pass follows another without end: the main thread still hears
                // of the rows each slice handled, and the writer's other tasks get their turn.
                if (acordado_ && Relogio::now() - inicio >= kFatia) {
                    Avisar(std::move(tratadas));
                    ProximaFatia();
                    return;
                }
                if (!acordado_.exchange(false)) break;
                NovaPassada();
            }
            try {
                LerPagina();
            } catch (const std::exception& e) {
                DesfazerLote();
                LogMemo(std::string("Erro ao buscar impressões... ") + e.what());
                break;
            }
            continue;
        }
        if (adiantadas_.empty()) {
            try {
                LerAdiante();
            } catch (const std::exception& e) {
                DesfazerLote();
                LogMemo(e.what());
                break;
            }
            continue;
        }
        Adiantada adiantada = std::move(adiantadas_.front());
        adiantadas_.pop_front();
        const Linha& linha = adiantada.linha;
        // Not there: no longer waiting, or another drain's. Held: an earlier row made its order wait.
        if (!adiantada.lida || Retido(linha.chave, Relogio::now())) continue;
        try {
            const auto retido = [&](const std::string& pedido) {
                return Retido("#" + pedido, Relogio::now());
            };
            ResultadoLinha r =
                GravarLinhaLida(DM(), **conexao_, *adiantada.lida, AbrirPedido, retido, adiantada.reler);
            if (r.destino == DestinoLinha::Sozinha) {
                if (!ConfirmarLote(tratadas)) continue;
                r = GravarLinhaFila(DM(), **conexao_, linha.id, AbrirPedido, retido);
            }
            switch (r.destino) {
                case DestinoLinha::Gravada:
                    if (pedidoDaChave_.size() >= 4096) pedidoDaChave_.clear();
                    try {
                        pedidoDaChave_[linha.chave] = InteiroDe(r.pedido);
                    } catch (const ErroConversao&) {
                    }
                    [[fallthrough]];
                case DestinoLinha::Recusada:
                    Feita(linha.id, r.destino, r.pedido, tratadas);
                    break;
                case DestinoLinha::Ocupada:
                    Reter(linha.chave, "#" + r.pedido, r.falha);
                    break;
                case DestinoLinha::Retida:
                    pulados_.insert(linha.chave);
                    if (linha.chave.front() != '#') codigos_[linha.chave] = "#" + r.pedido;
                    break;
                case DestinoLinha::Adiada:
                    DesfazerLote();
                    linhas_.clear();
                    ultimaPagina_ = true;
                    acordado_ = false;
                    break;
                case DestinoLinha::JaTratada:
                case DestinoLinha::Sozinha:
                    break;
            }
        } catch (const std::exception& e) {
            DesfazerLote();
            LogMemo(e.what());
            break;
        }
        const auto agora = Relogio::now();
        if (lote_ && (feitas_.size() >= kLoteLinhas || agora - loteDesde_ >= kLoteTempo))
            ConfirmarLote(tratadas);
        if (agora - inicio >= kFatia && (!lote_ || escritor_.HaEsperando())) {
            ConfirmarLote(tratadas);
            Avisar(std::move(tratadas));
            ProximaFatia();
            return;
        }
    }
    ConfirmarLote(tratadas);
    Avisar(std::move(tratadas));
    Terminar();
}

void DrenoFila::LerAdiante() {
    // Rows of distinct codes, oldest first: a code's next row is read after its previous one is written. A
    // batch takes no more than it has room for.
    std::vector<tabelas::LinhaPedida> pedidas;
    std::vector<Linha> grupo;
    std::unordered_set<std::string> chaves;
    const std::size_t cabe = kLoteLinhas - std::min(kLoteLinhas - 1, feitas_.size());
    while (!linhas_.empty() && grupo.size() < std::min(tabelas::kLinhasPorLeitura, cabe)) {
        const Linha& linha = linhas_.front();
        if (Retido(linha.chave, Relogio::now())) {
            linhas_.pop_front();
            continue;
        }
        if (!chaves.insert(linha.chave).second) break;
        const auto esperado = pedidoDaChave_.find(linha.chave);
        pedidas.push_back(
            {linha.id, esperado == pedidoDaChave_.end() ? 0 : UltimoItemLembrado(esperado->second)});
        grupo.push_back(linha);
        linhas_.pop_front();
    }
    if (grupo.empty()) return;
    AbrirLote();
    std::unordered_map<std::int64_t, db::Row> lidas;
    try {
        for (db::Row& row : tabelas::Fila(**conexao_).LerParaGravar(pedidas)) {
            const std::int64_t id = row["ID"].AsInt();
            lidas.emplace(id, std::move(row));
        }
    } catch (...) {
        for (auto it = grupo.rbegin(); it != grupo.rend(); ++it) linhas_.push_front(*it);
        throw;
    }
    // Two codes may lead to one order: what was read of it before the first of them is written is old for
    // the second.
    std::unordered_set<std::string> pedidos;
    for (Linha& linha : grupo) {
        Adiantada adiantada{std::move(linha), std::nullopt, false};
        const auto lida = lidas.find(adiantada.linha.id);
        if (lida != lidas.end()) {
            const db::Row& row = lida->second;
            const std::string pedido =
                TextoDe(row["MESA"]) == "**" ? TextoDe(row["ID_COMANDA"]) : TextoDe(row["SC_PEDIDO"]);
            adiantada.reler = !pedidos.insert(pedido).second;
            adiantada.lida = row;
        }
        adiantadas_.push_back(std::move(adiantada));
    }
}

void DrenoFila::DevolverAdiantadas() {
    // Read but not written: their locks end with the batch, so they are read again in the next one.
    for (auto it = adiantadas_.rbegin(); it != adiantadas_.rend(); ++it)
        linhas_.push_front(std::move(it->linha));
    adiantadas_.clear();
}

void DrenoFila::AbrirLote() {
    if (lote_) return;
    db::TransactionOptions semEspera = OpcoesEscrita();
    semEspera.wait = false;
    lote_.emplace((*conexao_)->Begin(semEspera));
    loteDesde_ = Relogio::now();
}

bool DrenoFila::ConfirmarLote(Tratadas& tratadas) {
    DevolverAdiantadas();
    if (!lote_) return true;
    try {
        lote_->Commit();
    } catch (const std::exception& e) {
        // The batch's rows wait for the next poll, as if it had not run; this pass ends here, since
        // later rows of their codes would otherwise reach their orders before them.
        LogMemo(e.what());
        feitas_.clear();
        lote_.reset();
        linhas_.clear();
        ultimaPagina_ = true;
        acordado_ = false;
        return false;
    }
    lote_.reset();
    for (const Feita_& f : std::exchange(feitas_, {})) Feita(f.id, f.destino, f.pedido, tratadas);
    return true;
}

void DrenoFila::DesfazerLote() {
    DevolverAdiantadas();
    feitas_.clear();
    if (!lote_) return;
    try {
        lote_->Rollback();
    } catch (...) {
        // A broken connection drops the transaction with it.
    }
    lote_.reset();
}

void DrenoFila::Feita(std::int64_t id, DestinoLinha destino, const std::string& pedido, Tratadas& tratadas) {
    if (lote_) {
        feitas_.push_back({id, destino, pedido});
        return;
    }
    if (destino == DestinoLinha::Recusada) {
        tratadas.emplace_back(id, kFilaRecusada);
        return;
    }
    Liberar("#" + pedido);
    AnotarPedido(pedido);
    tratadas.emplace_back(id, kFilaGravada);
}

void DrenoFila::AnotarPedido(const std::string& pedido) {
    const std::string entrada = TrimSpaceTabNewline(pedido);
    // An order that repeats in consecutive rows is printed once, after the last of them.
    if (entrada.empty() || entrada == pedidoEmCurso_) return;
    EnviarParaImpressao();
    pedidoEmCurso_ = entrada;
}

void DrenoFila::EnviarParaImpressao() {
    if (pedidoEmCurso_.empty()) return;
    const std::string entrada = std::exchange(pedidoEmCurso_, std::string());
    try {
        impressao_->Enfileirar(static_cast<int>(InteiroDe(entrada)), entrada);
    } catch (const std::exception& e) {
        LogMemo(e.what());
    }
}

void DrenoFila::Avisar(Tratadas tratadas) {
    if (tratadas.empty()) return;
    std::lock_guard lock(avisosMutex_);
    if (avisos_.tratadas) avisos_.tratadas(std::move(tratadas));
}

void DrenoFila::Terminar() {
    DesfazerLote();
    EnviarParaImpressao();
    conexao_.reset();
    linhas_.clear();
    emCurso_ = false;
    // A row queued after this poll's last page: one more poll at once.
    if (!solto_ && acordado_.exchange(false)) {
        emCurso_ = true;
        ProximaFatia();
        return;
    }
    std::lock_guard lock(avisosMutex_);
    if (avisos_.fim) avisos_.fim();
}

}  // namespace sc::orders
