#include "db/CommitGroup.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace sc::db {

CommitGroup::CommitGroup(TransactionOptions options, Commit commit, std::size_t maxMembers)
    : options_(options), commit_(std::move(commit)), maxMembers_(std::max<std::size_t>(1, maxMembers)) {}

void CommitGroup::Run(Connection& own, const Work& work) {
    Member me{.params = &own.Parameters(), .work = &work, .failure = nullptr, .done = false, .wake = {}};
    std::unique_lock lock(mutex_);
    queue_.push_back(&me);
    // The writer at the front leads the next group; the others wait until a leader has answered them.
    me.wake.wait(lock, [&] { return me.done || queue_.front() == &me; });
    if (!me.done) {
        lock.unlock();
        Lead(own);
        lock.lock();
    }
    if (me.failure) std::rethrow_exception(me.failure);
}

std::size_t CommitGroup::Queued() {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

// Runs the writers at the front of the queue to the same database, up to a full group; those behind
// them (they came later, go elsewhere, or found the group full) wait for the next leader, the first of
// them once this group is answered.
void CommitGroup::Lead(Connection& con) {
    std::vector<Member*> group;
    {
        std::lock_guard lock(mutex_);
        for (Member* m : queue_) {
            if (group.size() == maxMembers_ || !(*m->params == con.Parameters())) break;
            group.push_back(m);
        }
    }
    std::exception_ptr failure;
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
        failure = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    // Woken one by one: a waiter for a later group stays asleep, but for the one that leads it next.
    for (Member* m : group) {
        if (failure && !m->failure) m->failure = failure;
        m->done = true;
        m->wake.notify_one();
    }
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(group.size()));
    if (!queue_.empty()) queue_.front()->wake.notify_one();
}

}  // namespace sc::db
