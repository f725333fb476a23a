#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "db/Connection.h"

namespace sc::db {

struct CommitGroupLimits {
    std::size_t members = 64;  // writers in one group
    std::size_t groups = 1;    // groups under way at once, each on its leader's connection
};

// Short writes from many threads that share transactions and commits: a writer that comes while the
// most groups allowed are under way waits and joins the next group, whose first writer runs every
// member's work, in arrival order, in one transaction on its own connection and commits it once. A
// writer alone starts at once, as it would without the group. Each work's statements fail on their own (the
// engine undoes a failed statement, not its transaction), so one member's refusal leaves the others' rows.
// Only writers to the same database (same connection parameters) share a group.
class CommitGroup {
public:
    // A member's work whose failure leaves something of its own behind throws this, from the handler of
    // that failure: the whole group rolls back and every member is answered with `cause`.
    struct Spoiled {
        std::exception_ptr cause;
    };
    using Work = std::function<void(Connection&)>;
    using Commit = std::function<void(Transaction&)>;

    // commit: how a group's transaction is committed (tx.Commit() when empty).
    explicit CommitGroup(TransactionOptions options, Commit commit = {}, CommitGroupLimits limits = {});

    // Runs `work` in a group's transaction, on `own` when this writer leads the group, and returns once
    // the commit that made its writes durable has returned. Throws what `work` threw, or the failure of
    // the transaction's start or commit (then nothing of the group was written, unless the commit's
    // acknowledgement alone was lost).
    void Run(Connection& own, const Work& work);

    // Writers in a group under way or waiting for the next one.
    std::size_t Queued();

private:
    struct Member {
        const ConnectionParams* params;
        const Work* work;
        std::exception_ptr failure;
        bool done = false;
        std::condition_variable wake;  // its answer, or its turn to lead
    };
    std::exception_ptr Lead(Connection& con, const std::vector<Member*>& group);

    const TransactionOptions options_;
    const Commit commit_;
    const std::size_t maxMembers_;
    const std::size_t maxGroups_;
    std::mutex mutex_;
    std::deque<Member*> queue_;  // the writers waiting for a group
    std::size_t running_ = 0;    // groups under way
    std::size_t present_ = 0;    // writers waiting or in a group under way
};

}  // namespace sc::db
