#pragma once

namespace sc::http {

// A thread that serves requests and is about to block on something outside the server (a printer's
// job outcome) lends its place: the pool that owns the thread runs a stand-in meanwhile, up to its
// bound. The transport installs one on each of its threads; other threads have none.
class WorkerLoan {
public:
    virtual ~WorkerLoan() = default;
    // True when the place was lent; only then is Reclaim() called after the wait.
    virtual bool Lend() = 0;
    virtual void Reclaim() = 0;

    static WorkerLoan* OfThisThread();
    static void SetForThisThread(WorkerLoan* loan);
};

}  // namespace sc::http
