#include "db/CommitGroup.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace sc::db {

CommitGroup::CommitGroup(TransactionOptions options, Commit commit, CommitGroupLimits limits)
    : options_(options),
      commit_(std::move(commit)),
      maxMembers_(std::max<std::size_t>(1, limits.members)),
      maxGroups_(std::max<std::size_t>(1, limits.groups)) {}

void CommitGroup::Run(Connection& own, const Work& work) {
    Member me{.params = &own.Parameters(), .work = &work, .failure = nullptr, .done = false, .wake = {}};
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
        const std::exception_ptr failure = Lead(own, group);
        lock.lock();
        --running_;
        // Woken one by one: a waiter for a later group stays asleep, but for the one that leads it next.
        for (Member* m : group) {
            if (failure && !m->failure) m->failure = failure;
            m->done = true;
            --present_;
            if (m != &me) m->wake.notify_one();
        }
        if (!queue_.empty()) queue_.front()->wake.notify_one();
    }
    if (me.failure) std::rethrow_exception(me.failure);
}

std::size_t CommitGroup::Queued() {
    std::lock_guard lock(mutex_);
    return present_;
}

// Runs each member's work in one transaction on `con` and commits it; gives the failure that reaches
// every member, if any.
std::exception_ptr CommitGroup::Lead(Connection& con, const std::vector<Member*>& group) {
    try {
        Transaction tx = con.Begin(options_);
        for (Member* m : group) {
            try {
                (*m->work)(con);
            } catch (const Spoiled& spoiled) {
                std::rethrow_exception(spoiled.cause);
            } catch (...) {
                m->failure = std::current_exception();
            }
        }
        if (commit_)
            commit_(tx);
        else
            tx.Commit();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

}  // namespace sc::db
