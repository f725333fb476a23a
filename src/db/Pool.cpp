/*
 * Keeps idle connections in a map keyed by their full ConnectionParams, with one mutex in the
 * shared State guarding the map and the lifetime setting. Acquire reuses the newest idle
 * connection for the key or opens a new one, then wraps it in a Lease that records when it was
 * first opened. When a Lease is destroyed or move-assigned over, it hands the connection to
 * Release. Release rolls back, drops broken or over-age connections, and otherwise files the
 * connection as idle. Acquire and Release first sweep out entries idle for more than five minutes.
 * Removed connections are moved into local containers, so they are destroyed after the mutex is
 * released.
 */
#include "db/Pool.h"

#include <chrono>
#include <map>
#include <mutex>
#include <vector>

namespace sc::db {

namespace {

using Clock = std::chrono::steady_clock;

// An idle attachment holds server resources and metadata locks of its cached statements; one
// unused for this long is closed.
constexpr auto kIdleLimit = std::chrono::minutes(5);
// Once a key holds this many idle connections, Release does not store the returned one, and it is
// destroyed when Release returns.
constexpr std::size_t kMaxIdlePerKey = 64;

// `since` is when the connection was last returned and drives the five-minute idle sweep. `born`
// is when it was first opened and is carried across leases, so the lifetime limit counts from the
// first open.
struct Idle {
    std::unique_ptr<Connection> connection;
    Clock::time_point since;
    Clock::time_point born;
};

}  // namespace

struct Pool::State {
    mutable std::mutex mutex;
    Clock::duration maxLifetime = std::chrono::minutes(10);
    std::map<ConnectionParams, std::vector<Idle>> idle;

    // Takes the attachments idle for too long out of the pool (to be closed outside the lock).
    void TakeExpired(std::vector<std::unique_ptr<Connection>>& out) {
        // An entry returned at 12:00:00 is older than `limit` from 12:05:00 on, so the next
        // Acquire or Release sweeps it.
        const auto limit = Clock::now() - kIdleLimit;
        for (auto it = idle.begin(); it != idle.end();) {
            auto& list = it->second;
            // Moving out leaves null pointers behind, which erase_if then removes. A key whose
            // list empties is erased, so the map never holds empty lists.
            for (auto& entry : list)
                if (entry.since < limit) out.push_back(std::move(entry.connection));
            std::erase_if(list, [](const Idle& e) { return !e.connection; });
            it = list.empty() ? idle.erase(it) : std::next(it);
        }
    }
};

Pool::Pool() : state_(std::make_shared<State>()) {}

Pool& Pool::Instance() {
    static Pool pool;
    return pool;
}

Pool::Lease Pool::Acquire(const ConnectionParams& params) {
    std::unique_ptr<Connection> connection;
    // A freshly opened connection is born now; a reused one takes over the `born` of its idle
    // entry below.
    Clock::time_point born = Clock::now();
    std::vector<std::unique_ptr<Connection>> expired;
    {
        std::lock_guard lock(state_->mutex);
        state_->TakeExpired(expired);
        auto it = state_->idle.find(params);
        if (it != state_->idle.end() && !it->second.empty()) {
            // The most recently used one: its pages and statements are the warmest.
            connection = std::move(it->second.back().connection);
            born = it->second.back().born;
            it->second.pop_back();
            // Keeps the map free of empty lists, the same rule TakeExpired follows.
            if (it->second.empty()) state_->idle.erase(it);
        }
    }
    // Destroys the swept connections only now, after the lock scope, so closing them does not hold
    // up other threads.
    expired.clear();
    // Opening happens outside the mutex; if it throws, no pool state has changed.
    if (!connection) connection = std::make_unique<Connection>(params);
    return Lease(this, std::move(connection), born);
}

void Pool::Release(std::unique_ptr<Connection> connection, Clock::time_point born) {
    if (!connection) return;
    connection->RollbackOpen();
    // A broken connection never re-enters the pool; it is destroyed with the parameter.
    if (connection->IsBroken()) return;
    std::vector<std::unique_ptr<Connection>> expired;
    {
        std::lock_guard lock(state_->mutex);
        state_->TakeExpired(expired);
        // With the default ten minutes, a connection born at 12:00 and released at 12:10 or later
        // is closed instead of kept, whatever its idle time.
        if (Clock::now() - born >= state_->maxLifetime) {
            expired.push_back(std::move(connection));  // closed outside the lock
        } else {
            auto& list = state_->idle[connection->Parameters()];
            if (list.size() < kMaxIdlePerKey) list.push_back(Idle{std::move(connection), Clock::now(), born});
        }
    }
}

void Pool::SetMaxLifetime(Clock::duration lifetime) {
    std::lock_guard lock(state_->mutex);
    state_->maxLifetime = lifetime;
}

// Swaps the map out under the lock, so the idle connections are destroyed with `dropped` after the
// lock is released.
void Pool::Clear() {
    std::map<ConnectionParams, std::vector<Idle>> dropped;
    {
        std::lock_guard lock(state_->mutex);
        dropped.swap(state_->idle);
    }
}

void Pool::Clear(const ConnectionParams& params) {
    std::vector<Idle> dropped;
    {
        std::lock_guard lock(state_->mutex);
        auto it = state_->idle.find(params);
        if (it == state_->idle.end()) return;
        dropped.swap(it->second);
        state_->idle.erase(it);
    }
}

std::size_t Pool::IdleCount() const {
    std::lock_guard lock(state_->mutex);
    std::size_t n = 0;
    for (const auto& [key, list] : state_->idle) n += list.size();
    return n;
}

std::size_t Pool::IdleCount(const ConnectionParams& params) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->idle.find(params);
    return it == state_->idle.end() ? 0 : it->second.size();
}

Pool::Lease::Lease(Pool* pool, std::unique_ptr<Connection> connection, Clock::time_point born)
    : pool_(pool), connection_(std::move(connection)), born_(born) {}

// The moved-from lease is left with a null connection, so its destructor releases nothing.
Pool::Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_), connection_(std::move(other.connection_)), born_(other.born_) {}

Pool::Lease& Pool::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        // The connection this lease already holds goes back to the pool before the other lease's
        // connection takes its place.
        if (connection_) pool_->Release(std::move(connection_), born_);
        pool_ = other.pool_;
        connection_ = std::move(other.connection_);
        born_ = other.born_;
    }
    return *this;
}

Pool::Lease::~Lease() {
    if (connection_) pool_->Release(std::move(connection_), born_);
}

}  // namespace sc::db
