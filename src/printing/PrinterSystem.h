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
    void Finish(bool printed, const std::string& reason = {});
    bool Done() const;
    bool WasPrinted() const;
    std::string Reason() const;
    // Blocks until the outcome is known.
    void Wait() const;
    // Runs `callback` once with the outcome: at once (on this thread) when it is already known.
    void OnDone(Callback callback);

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable done_;
    bool finished_ = false;
    bool printed_ = false;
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
};

// The process-wide printer system: CUPS unless another was put in place.
std::shared_ptr<PrinterSystem> Impressoras();
void SetPrinterSystem(std::shared_ptr<PrinterSystem> system);

// CUPS through its client library. A job counts as printed only when the scheduler reports it
// completed; a job held, stopped, aborted or cancelled, or one that waits too long, is a failure and
// is cancelled, so that it cannot come out later beside its reprint.
class CupsPrinterSystem : public PrinterSystem {
public:
    struct Options {
        // The scheduler; empty: the client's default (CUPS_SERVER, client.conf, the local socket).
        std::string server;
        // Time allowed to reach the scheduler and have a request answered.
        int requestTimeoutMs = 10000;
        // A printer that completes none of its jobs for this long is failing: its waiting jobs are
        // given up. A ticket printer completes a job in a second or two; a longer silence is a printer
        // that is off, jammed or out of paper, and the ticket waits for the retry instead.
        std::chrono::milliseconds jobWait{20000};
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

    void SetServer(const std::string& server);

private:
    struct Watched;
    struct Connection;
    int Create(const PrintJob& job);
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
