#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "db/Connection.h"

namespace sc::db {

// Idle attachments kept by the full parameter set: opening an attachment costs tens of times a small
// query, and every request opens a "private connection". A lease hands one attachment to one user;
// when the lease ends, anything left open is rolled back and the attachment goes back to the pool,
// or is dropped when it broke. A change of any setting simply reaches a different key. An attachment
// is also retired after a maximum lifetime, so the metadata locks of its cached statements never hold
// the back office's table changes for long.
class Pool {
public:
    static Pool& Instance();

    class Lease {
    public:
        Lease(Lease&&) noexcept;
        Lease& operator=(Lease&&) noexcept;
        ~Lease();
        Connection& operator*() { return *connection_; }
        Connection* operator->() { return connection_.get(); }

    private:
        friend class Pool;
        Lease(Pool* pool, std::unique_ptr<Connection> connection, std::chrono::steady_clock::time_point born);
        Pool* pool_;
        std::unique_ptr<Connection> connection_;
        std::chrono::steady_clock::time_point born_;
    };

    Lease Acquire(const ConnectionParams& params);  // throws DbError when it cannot connect
    void Clear();                                   // drop every idle attachment
    void Clear(const ConnectionParams& params);     // drop the idle attachments of one parameter set
    std::size_t IdleCount() const;
    std::size_t IdleCount(const ConnectionParams& params) const;

    // How long an attachment serves before it is closed on its next release (10 minutes).
    void SetMaxLifetime(std::chrono::steady_clock::duration lifetime);

private:
    Pool();
    void Release(std::unique_ptr<Connection> connection, std::chrono::steady_clock::time_point born);
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace sc::db
