#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "db/Connection.h"
#include "orders/Resultado.h"

namespace sc::orders {

// Raised by a unit's work when another writer got there first in a way that running the unit again
// resolves (a key it computed was taken meanwhile). Its text is the database's message.
class RepetirUnidade : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True for the failures that go away when the unit runs again: a record locked or changed by a
// concurrent transaction, a deadlock, a lock wait that timed out.
bool EhConflito(const db::DbError& error);

// Waits a short, growing and random while before attempt number `tentativa` + 1.
void EsperarAntesDeRepetir(int tentativa);

// Whether another attempt is worth it.
bool PodeRepetir(int tentativa, std::chrono::steady_clock::time_point inicio);

void AbrirSavepoint(db::Connection& con, const std::string& nome);
void DesfazerSavepoint(db::Connection& con, const std::string& nome) noexcept;
// Raises when the undo fails (a returned failure: the caller must not commit the unit believing it undone).
void VoltarAoSavepoint(db::Connection& con, const std::string& nome);

// The savepoint of a unit run inside a caller's transaction, named by how deep it is nested: the same few
// names come back unit after unit, so their statements are prepared once per connection. A unit that
// succeeded leaves its savepoint behind (releasing it would cost a round trip): the next unit at that
// depth opens one of the same name, which releases the old one, and the commit ends them all.
class SavepointDaUnidade {
public:
    SavepointDaUnidade() : nome_("SC_UNIDADE_" + std::to_string(++profundidade_)) {}
    ~SavepointDaUnidade() { --profundidade_; }
    SavepointDaUnidade(const SavepointDaUnidade&) = delete;
    SavepointDaUnidade& operator=(const SavepointDaUnidade&) = delete;
    const std::string& Nome() const { return nome_; }

private:
    static thread_local int profundidade_;
    std::string nome_;
};

// Options of the transactions the order routines start themselves: waiting for a lock, but not
// forever (a back-office screen may hold an order row for minutes).
db::TransactionOptions OpcoesEscrita();

template <class T>
struct EhResultado : std::false_type {};
template <class T>
struct EhResultado<Resultado<T>> : std::true_type {};

// Runs work() as one unit: all of its writes happen or none do. On a connection without an open
// transaction the unit has its own transaction and commits it; inside a caller's transaction it works
// under a savepoint, so the caller's transaction stays usable and commits the unit with its own
// writes. A conflict with a concurrent writer, or RepetirUnidade, undoes the attempt and runs work()
// again. Work that returns a Resultado holding a Falha is undone as a raised failure would be, and its
// Falha returned.
template <typename Work>
auto EmUnidade(db::Connection& con, Work&& work) -> decltype(work()) {
    using Result = decltype(work());
    constexpr bool kResultado = EhResultado<std::remove_cvref_t<Result>>::value;
    const auto inicio = std::chrono::steady_clock::now();
    for (int tentativa = 1;; ++tentativa) {
        try {
            if (!con.InTransaction()) {
                db::Transaction tx = con.Begin(OpcoesEscrita());
                if constexpr (std::is_void_v<Result>) {
                    work();
                    tx.Commit();
                    return;
                } else {
                    Result result = work();
                    if constexpr (kResultado) {
                        if (!result) return result;  // rolled back as `tx` goes
                    }
                    tx.Commit();
                    return result;
                }
            }
            const SavepointDaUnidade savepoint;
            AbrirSavepoint(con, savepoint.Nome());
            try {
                if constexpr (kResultado) {
                    Result result = work();
                    if (!result) VoltarAoSavepoint(con, savepoint.Nome());
                    return result;
                } else {
                    return work();
                }
            } catch (...) {
                DesfazerSavepoint(con, savepoint.Nome());
                throw;
            }
        } catch (const db::DbError& e) {
            if (!EhConflito(e) || con.IsBroken() || !PodeRepetir(tentativa, inicio)) throw;
        } catch (const RepetirUnidade&) {
            if (con.IsBroken() || !PodeRepetir(tentativa, inicio)) throw;
        }
        EsperarAntesDeRepetir(tentativa);
    }
}

}  // namespace sc::orders
