#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace sc {

// A print job that the printer system refused, or did not accept in time. what() is for the operator.
class PrintError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PrintJob {
    std::string printer;  // as the system lists it
    std::string file;     // the rendered job (PDF)
    int copies = 1;
    std::string title;
};

// What became of a job the printer system accepted: printed, or not (and why). Decided once.
class PrintOutcome {
public:
    using Callback = std::function<void(bool printed, const std::string& reason)>;

    static std::shared_ptr<PrintOutcome> Pending();
    static std::shared_ptr<PrintOutcome> Printed();

    // The first call decides; later calls change nothing. Callbacks run on the calling thread.
    // Printed with a reason: the job may have come out (it was cancelled by someone else after its
    // data went to the printer); it counts as printed and is not reprinted, and the reason says why.
    void Finish(bool printed, const std::string& reason = {});
    // Decided because this process stops while the job is still with the printer system: nothing is
    // known yet (the next run learns it from the job's id).
    void Interrupt(const std::string& reason);
    bool Done() const;
    bool WasPrinted() const;
    bool Interrupted() const;
    std::string Reason() const;
    // The printer system's id of the job (0: none, or not known).
    int JobId() const;
    void SetJobId(int id);
    // The caller stops waiting: a job that has not started is cancelled and fails; one already at the
    // printer is left to print and the outcome fails with what it was doing.
    void GiveUp();
    bool GivenUp() const;
    // Blocks until the outcome is known.
    void Wait() const;
    // Blocks until the outcome is known or `limit` passed; true when known.
    bool WaitFor(std::chrono::milliseconds limit) const;
    // Runs `callback` once with the outcome: at once (on this thread) when it is already known.
    void OnDone(Callback callback);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable done_;
    bool finished_ = false;
    bool printed_ = false;
    bool interrupted_ = false;
    bool givenUp_ = false;
    int jobId_ = 0;
    std::string reason_;
    std::vector<Callback> callbacks_;
};

// The installed printers and the way a job reaches them. CUPS on a server; tests put their own in place.
class PrinterSystem {
public:
    virtual ~PrinterSystem() = default;
    // Installed printers in the system's order.
    virtual std::vector<std::string> Printers() = 0;
    // The system's default printer; empty when there is none.
    virtual std::string DefaultPrinter() = 0;
    // Returns once the system has accepted the job into its queue; throws PrintError when it refuses
    // it (queue stopped or rejecting, unknown printer, scheduler down) or does not answer in time.
    virtual void Submit(const PrintJob& job) = 0;
    // Submit, and what becomes of the job afterwards. A system that cannot tell counts an accepted
    // job as printed.
    virtual std::shared_ptr<PrintOutcome> Send(const PrintJob& job) {
        Submit(job);
        return PrintOutcome::Printed();
    }
    // What becomes of a job an earlier run of the server handed over (known by its id). A system that
    // cannot tell counts it as not printed.
    virtual std::shared_ptr<PrintOutcome> Follow(int jobId, const std::string& printer) {
        auto outcome = PrintOutcome::Pending();
        outcome->SetJobId(jobId);
        outcome->Finish(false, "o sistema de impressão não informa trabalhos anteriores");
        (void)printer;
        return outcome;
    }
    // The id of the job of `printer` titled `title` created at or after `since` (seconds since the
    // epoch): a job handed over by a run that stopped before it learnt the id. 0: none.
    virtual int FindJob(const std::string& printer, const std::string& title, long long since) {
        (void)printer, (void)title, (void)since;
        return 0;
    }
};

// What the scheduler says of a job in flight and of its printer, and what the watcher makes of it.
struct JobSeen {
    int state = 0;         // IPP job-state
    std::string reasons;   // job-state-reasons, joined by ", "
    std::string message;   // job-printer-state-message
    bool started = false;  // time-at-processing is set: its data may have reached the printer
    bool cancelledByUs = false;
};
struct PrinterSeen {
    int state = 0;                     // IPP printer-state
    std::vector<std::string> reasons;  // printer-state-reasons
    std::string message;               // printer-state-message
};
enum class Verdict { Wait, Printed, MayHavePrinted, Failed, FailedCancel };
struct Judgement {
    Verdict verdict = Verdict::Wait;
    std::string why;  // for the operator, when it is not Printed
};
// The job waits on a printer that does nothing for it: not started on an idle printer, or at a
// printer the backend is still trying to reach. Lasting `contactWait`, it fails.
bool JobStalls(const JobSeen& job, const PrinterSeen& printer);
// `stalledFor`: how long JobStalls has held without a break. `givenUp`: its caller stopped waiting.
Judgement JudgeJob(const JobSeen& job, const PrinterSeen& printer, bool givenUp,
                   std::chrono::milliseconds stalledFor, std::chrono::milliseconds contactWait);
// A printer-state-reasons keyword that keeps jobs from paper (offline, out of paper, jammed...).
bool ReasonIsError(const std::string& reason);

// The process-wide printer system: CUPS unless another was put in place.
std::shared_ptr<PrinterSystem> Impressoras();
void SetPrinterSystem(std::shared_ptr<PrinterSystem> system);

// CUPS through its client library. A job counts as printed only when the scheduler reports it
// completed. A job fails for lack of progress, never for its length:
// - held, stopped or aborted, or waiting on a printer that is stopped, reports an error (offline,
//   out of paper, jammed, door open...) or sits idle with the job not started: failed at once and
//   cancelled (its data never reached the printer), so it cannot come out later beside its reprint;
// - at the printer (processing): given the time it needs, since cancelling it could leave half a
//   ticket out and its reprint would double it; only a printer that cannot be reached at all
//   (the backend still connecting) fails it, after `contactWait`;
// - cancelled by someone else after it reached the printer: counted printed with a reason (it may
//   have come out), never reprinted blindly.
class CupsPrinterSystem : public PrinterSystem {
public:
    struct Options {
        // The scheduler; empty: the client's default (CUPS_SERVER, client.conf, the local socket).
        std::string server;
        // Time allowed to reach the scheduler and have a request answered.
        int requestTimeoutMs = 10000;
        // A job not started on an idle printer, or at a printer the backend cannot reach, for this
        // long has failed: the ticket waits for the retry instead. (The backend reports "connecting"
        // for a moment at the start of every job.)
        std::chrono::milliseconds contactWait{10000};
        // How often the scheduler is asked about the jobs in flight.
        std::chrono::milliseconds pollInterval{250};
    };

    CupsPrinterSystem();
    explicit CupsPrinterSystem(Options options);
    ~CupsPrinterSystem() override;

    std::vector<std::string> Printers() override;
    std::string DefaultPrinter() override;
    void Submit(const PrintJob& job) override;
    std::shared_ptr<PrintOutcome> Send(const PrintJob& job) override;
    std::shared_ptr<PrintOutcome> Follow(int jobId, const std::string& printer) override;
    int FindJob(const std::string& printer, const std::string& title, long long since) override;

    void SetServer(const std::string& server);

private:
    struct Watched;
    struct Connection;
    int Create(const PrintJob& job);
    std::shared_ptr<PrintOutcome> Add(int id, const std::string& printer);
    void Watch();
    std::string Server() const;

    Options options_;
    std::mutex listMutex_;  // Qt's printer list is made once, lazily: one caller at a time
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<Watched>> watched_;
    bool stop_ = false;
    std::thread watcher_;
};

}  // namespace sc
