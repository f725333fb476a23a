#include "db/CommitGroup.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace sc::db {

CommitGroup::CommitGroup(TransactionOptions options, Commit commit, CommitGroupLimits limits, Find find)
    : options_(options),
      commit_(std::move(commit)),
      find_(std::move(find)),
      maxMembers_(std::max<std::size_t>(1, limits.members)),
      maxGroups_(std::max<std::size_t>(1, limits.groups)) {}

CommitGroup::Outcome CommitGroup::Run(Connection& own, const Work& work) {
    Member me{.params = &own.Parameters(),
              .work = &work,
              .failure = nullptr,
              .key = std::nullopt,
              .outcome = {},
              .done = false,
              .wake = {}};
    // Reserved before the lock: writers taken off the queue must not be stranded by a failed allocation.
    std::vector<Member*> group;
    group.reserve(maxMembers_);
    std::unique_lock lock(mutex_);
    queue_.push_back(&me);
    ++present_;
    // The writer at the front leads the next group once a group may start; the others wait until a
    // leader has answered them.
    me.wake.wait(
        lock, [&] { return me.done || (!queue_.empty() && queue_.front() == &me && running_ < maxGroups_); });
    if (!me.done) {
        // The writers at the front to the same database, up to a full group; those behind them (they came
        // later, go elsewhere, or found the group full) wait for the next leader.
        while (!queue_.empty() && group.size() < maxMembers_ && *queue_.front()->params == own.Parameters()) {
            group.push_back(queue_.front());
            queue_.pop_front();
        }
        ++running_;
        if (!queue_.empty() && running_ < maxGroups_) queue_.front()->wake.notify_one();
        lock.unlock();
        Lead(own, group);
        lock.lock();
        --running_;
        // Woken one by one: a waiter for a later group stays asleep, but for the one that leads it next.
        for (Member* m : group) {
            m->done = true;
            --present_;
            if (m != &me) m->wake.notify_one();
        }
        if (!queue_.empty()) queue_.front()->wake.notify_one();
    }
    if (me.failure) std::rethrow_exception(me.failure);
    return me.outcome;
}

std::size_t CommitGroup::Queued() {
    std::lock_guard lock(mutex_);
    return present_;
}

// Runs each member's work in one transaction on `con` and commits it.
void CommitGroup::Lead(Connection& con, const std::vector<Member*>& group) {
    const auto failAll = [&](const std::exception_ptr& failure) {
        for (Member* m : group)
            if (!m->failure) m->failure = failure;
    };
    std::optional<Transaction> tx;
    try {
        tx.emplace(con.Begin(options_));
        for (Member* m : group) {
            try {
                m->key = (*m->work)(con);
            } catch (const Spoiled& spoiled) {
                std::rethrow_exception(spoiled.cause);
            } catch (...) {
                m->failure = std::current_exception();
            }
        }
    } catch (...) {
        return failAll(std::current_exception());  // nothing of the group is committed
    }
    std::exception_ptr failedCommit;
    try {
        if (commit_)
            commit_(*tx);
        else
            tx->Commit();
    } catch (...) {
        failedCommit = std::current_exception();
    }
    tx.reset();  // ended before its rows are looked for from elsewhere
    if (failedCommit) Settle(group, failedCommit);
}

void CommitGroup::Settle(const std::vector<Member*>& group, const std::exception_ptr& failedCommit) {
    std::vector<std::int64_t> keys;
    for (const Member* m : group)
        if (!m->failure && m->key) keys.push_back(*m->key);
    std::optional<std::vector<std::int64_t>> found;
    if (find_ && !keys.empty()) {
        try {
            found = find_(keys);
        } catch (...) {
        }
    }
    for (Member* m : group) {
        if (m->failure) continue;
        if (!find_ || !m->key) {
            m->failure = failedCommit;
        } else if (!found) {
            m->outcome = {.failedCommit = failedCommit, .unknown = true};
        } else if (std::find(found->begin(), found->end(), *m->key) != found->end()) {
            m->outcome = {.failedCommit = failedCommit, .unknown = false};
        } else {
            m->failure = failedCommit;
        }
    }
}

}  // namespace sc::db
