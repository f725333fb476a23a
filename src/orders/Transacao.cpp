/*
 * Holds the helpers that EmUnidade's retry loop and savepoints depend on. A failed attempt goes
 * first to EhConflito, then to PodeRepetir, which checks both the attempt count and the time
 * elapsed since the first attempt, then to EsperarAntesDeRepetir before the next try. The
 * savepoint helpers send their statements on the caller's connection. SavepointDaUnidade instances
 * on one thread share a nesting counter, so the names they produce depend on how deeply units are
 * nested.
 */
#include "orders/Transacao.h"

#include <algorithm>
#include <random>
#include <thread>

namespace sc::orders {

namespace {

// Firebird status codes of a concurrent writer's lock or change.
constexpr std::int64_t isc_deadlock = 335544336;
constexpr std::int64_t isc_lock_conflict = 335544345;
constexpr std::int64_t isc_update_conflict = 335544451;
constexpr std::int64_t isc_lock_timeout = 335544510;

// Retrying stops at whichever limit is reached first: 200 attempts or 20 seconds since the first
// attempt.
constexpr int kMaxTentativas = 200;
constexpr auto kPrazo = std::chrono::seconds(20);

}  // namespace

bool EhConflito(const db::DbError& error) {
    if (error.Kind() == db::ErrorKind::RecordLocked) return true;
    const auto code = error.Code();
    return code == isc_deadlock || code == isc_lock_conflict || code == isc_update_conflict ||
           code == isc_lock_timeout;
}

void EsperarAntesDeRepetir(int tentativa) {
    // Each thread seeds its generator from its own id, so threads retrying the same conflict draw
    // different delays.
    thread_local std::minstd_rand rng(
        static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id())));
    // Attempt 1 gives a ceiling of 2 ms, so the wait is 0 to 2000 µs; from attempt 5 onward the
    // ceiling stays at 32 ms.
    const int teto = 1 << std::min(tentativa, 5);  // up to 32 ms
    std::uniform_int_distribution<int> dist(0, teto * 1000);
    std::this_thread::sleep_for(std::chrono::microseconds(dist(rng)));
}

bool PodeRepetir(int tentativa, std::chrono::steady_clock::time_point inicio) {
    return tentativa < kMaxTentativas && std::chrono::steady_clock::now() - inicio < kPrazo;
}

// The counter is per thread, so units nested on different threads do not shift each other's names.
thread_local int SavepointDaUnidade::profundidade_ = 0;

void AbrirSavepoint(db::Connection& con, const std::string& nome) {
    // The name is pasted into the statement text, not bound as a parameter, so it must be a plain
    // identifier such as those SavepointDaUnidade builds.
    con.Run("SAVEPOINT " + nome);
}

void VoltarAoSavepoint(db::Connection& con, const std::string& nome) {
    con.Run("ROLLBACK TO SAVEPOINT " + nome);
}

void DesfazerSavepoint(db::Connection& con, const std::string& nome) noexcept {
    try {
        VoltarAoSavepoint(con, nome);
    } catch (...) {
        // The caller's transaction is unusable anyway; the caller learns it from the original failure.
    }
}

db::TransactionOptions OpcoesEscrita() {
    db::TransactionOptions options;
    options.readOnly = false;
    options.wait = true;
    // A lock wait longer than five seconds fails, and that lock-timeout failure is one that
    // EhConflito accepts, so EmUnidade retries it.
    options.lockTimeoutSeconds = 5;
    return options;
}

}  // namespace sc::orders
