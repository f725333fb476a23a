#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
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
    struct Spoiled : std::exception {
        explicit Spoiled(std::exception_ptr c) : cause(std::move(c)) {}
        const char* what() const noexcept override {
            return "a failed write left rows in a shared transaction";
        }
        std::exception_ptr cause;
    };
    // A member's statements; gives the key of the row it wrote when that row can be looked for after a
    // commit whose outcome is unknown.
    using Work = std::function<std::optional<std::int64_t>(Connection&)>;
    using Commit = std::function<void(Transaction&)>;
    // After a commit that failed (its acknowledgement alone may have been lost): which of `keys` are there;
    // none when the database cannot tell. Asked once for the whole group.
    using Find =
        std::function<std::optional<std::vector<std::int64_t>>(const std::vector<std::int64_t>& keys)>;

    // How a member's writes ended when Run returns.
    struct Outcome {
        // Null when the commit succeeded; otherwise the commit's failure, after which the member's row was
        // found, or (unknown) the database could not tell.
        std::exception_ptr failedCommit;
        bool unknown = false;
    };

    // commit: how a group's transaction is committed (tx.Commit() when empty). find: how rows are looked
    // for after a failed commit (when empty, a failed commit is every member's failure).
    explicit CommitGroup(TransactionOptions options, Commit commit = {}, CommitGroupLimits limits = {},
                         Find find = {});

    // Runs `work` in a group's transaction, on `own` when this writer leads the group, and returns once
    // the commit that made its writes durable has returned. Throws what `work` threw, or the failure of
    // the transaction's start or commit (then nothing of the group was written: a failed commit whose
    // member's row is found, or cannot be looked for, returns instead).
    Outcome Run(Connection& own, const Work& work);

    // Writers in a group under way or waiting for the next one.
    std::size_t Queued();

private:
    struct Member {
        const ConnectionParams* params;
        const Work* work;
        std::exception_ptr failure;
        std::optional<std::int64_t> key;  // what its work wrote
        Outcome outcome;
        bool done = false;
        std::condition_variable wake;  // its answer, or its turn to lead
    };
    // Runs the group and settles every member's failure or outcome.
    void Lead(Connection& con, const std::vector<Member*>& group);
    // A failed commit: members whose rows are found (or cannot be looked for) are answered with an
    // outcome, the others with the failure.
    void Settle(const std::vector<Member*>& group, const std::exception_ptr& failedCommit);

    const TransactionOptions options_;
    const Commit commit_;
    const Find find_;
    const std::size_t maxMembers_;
    const std::size_t maxGroups_;
    std::mutex mutex_;
    std::deque<Member*> queue_;  // the writers waiting for a group
    std::size_t running_ = 0;    // groups under way
    std::size_t present_ = 0;    // writers waiting or in a group under way
};

}  // namespace sc::db
