#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/Pool.h"
#include "orders/FilaLinhas.h"

namespace sc {
class FilaImpressao;
}

namespace sc::orders {

class EscritorPedidos;

// The item queue's drain on the order writer's thread: one poll walks the waiting rows of
// TB_FILA_SERVIDOR_KZ oldest first, in pages, and turns each into an order item (FilaLinhas.h), in
// slices of a few milliseconds posted one after another, so that the terminals' hand-overs posted
// meanwhile run between two slices instead of after the whole batch.
//
// A row whose order another transaction holds locked waits, and so do the later rows of that order (in
// their order), while the rows of other orders go on; the order is tried again after a growing pause.
//
// Over a network every statement is a round trip: rows are read ahead, up to tabelas::kLinhasPorLeitura of
// distinct codes in one statement (tabelas/Fila.h), and each is then written by one more, the insertion's
// own.
class DrenoFila : public std::enable_shared_from_this<DrenoFila> {
public:
    // Rows read per page.
    static constexpr int kPagina = 200;
    // Time after which a slice gives the writer back to the tasks posted meanwhile.
    static constexpr std::chrono::milliseconds kFatia{20};
    // Pauses before a locked order is tried again: the first, and the longest.
    static constexpr std::chrono::milliseconds kPrimeiraEspera{250};
    static constexpr std::chrono::milliseconds kMaiorEspera{2000};
    // Rows go into the orders in batches, one transaction each (a commit is a round trip to the database):
    // a batch ends after this many rows or this long, or sooner when other tasks wait for the writer (they
    // may need an order the batch holds) or the pass ends.
    static constexpr std::size_t kLoteLinhas = 32;
    static constexpr std::chrono::milliseconds kLoteTempo{250};

    using Tratadas = std::vector<std::pair<std::int64_t, std::string>>;  // row id, new state
    struct Avisos {
        std::function<void(Tratadas)> tratadas;  // after each slice that handled rows
        std::function<void()> fim;               // the poll ended
    };

    DrenoFila(EscritorPedidos& escritor, std::shared_ptr<FilaImpressao> impressao);

    // Who is told, from the writer's thread. Soltar() ends the telling: once it returns no call is in
    // progress and none follows, and the poll under way stops at its next row.
    void SetAvisos(Avisos avisos);
    void Soltar();

    // Starts a poll on the writer. Not while one is under way.
    void Comecar();
    // A row was queued: a poll under way takes another pass when it gets to the end. True when no poll
    // is under way (the caller then starts one).
    bool Acordar();

private:
    struct Linha {
        std::int64_t id;
        std::string chave;  // ChaveDaLinha
    };
    struct Retencao {
        std::chrono::steady_clock::time_point quando;
        std::chrono::milliseconds espera;
    };
    using Relogio = std::chrono::steady_clock;

    void Fatia();
    void NovaPassada();
    bool LerPagina();
    bool Retido(const std::string& chave, Relogio::time_point agora);
    void Reter(const std::string& chave, const std::string& pedido, const std::string& falha);
    void Liberar(const std::string& pedido);
    void AnotarPedido(const std::string& pedido);
    void EnviarParaImpressao();
    void Avisar(Tratadas tratadas);
    // The next slice, behind what was posted to the writer meanwhile.
    void ProximaFatia();
    void LerAdiante();
    void DevolverAdiantadas();
    void AbrirLote();
    bool ConfirmarLote(Tratadas& tratadas);
    void DesfazerLote();
    void Feita(std::int64_t id, DestinoLinha destino, const std::string& pedido, Tratadas& tratadas);
    void Terminar();

    EscritorPedidos& escritor_;
    std::shared_ptr<FilaImpressao> impressao_;

    std::mutex avisosMutex_;
    Avisos avisos_;
    std::atomic<bool> solto_{false};
    std::atomic<bool> emCurso_{false};
    std::atomic<bool> acordado_{false};

    // The writer's own, between slices of a poll.
    std::optional<db::Pool::Lease> conexao_;
    std::optional<db::Transaction> lote_;
    Relogio::time_point loteDesde_;
    struct Feita_ {
        std::int64_t id;
        DestinoLinha destino;
        std::string pedido;
    };
    std::vector<Feita_> feitas_;  // the batch's rows, told once it commits
    std::deque<Linha> linhas_;
    // Rows read ahead in the batch's transaction (tabelas::Fila::LerParaGravar), in order; gone from the
    // queue: not there.
    struct Adiantada {
        Linha linha;
        std::optional<db::Row> lida;
        bool reler = false;  // an earlier row of the same read goes to the same order
    };
    std::deque<Adiantada> adiantadas_;
    std::int64_t ultimo_ = 0;    // the page after this id is next
    bool ultimaPagina_ = false;  // this pass has read its last page
    std::string pedidoEmCurso_;  // order of the latest rows, handed to printing when their run ends
    std::unordered_set<std::string> pulados_;  // codes and orders that wait for the rest of this pass
    // Kept from poll to poll: orders found locked ("#" + id) and the codes whose rows went to them.
    std::unordered_map<std::string, Retencao> retidos_;
    std::unordered_map<std::string, std::string> codigos_;
    // The order each code's last row went to: the next row of the code reads it along with its lock.
    std::unordered_map<std::string, std::int64_t> pedidoDaChave_;
};

}  // namespace sc::orders
