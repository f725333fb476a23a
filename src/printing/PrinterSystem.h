#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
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

// The installed printers and the way a job reaches them. CUPS on a server; tests put their own in place.
class PrinterSystem {
public:
    virtual ~PrinterSystem() = default;
    // Installed printers in the system's order.
    virtual std::vector<std::string> Printers() = 0;
    // The system's default printer; empty when there is none.
    virtual std::string DefaultPrinter() = 0;
    // Returns once the system has accepted the job into its queue; throws PrintError when it refuses
    // it (queue stopped or rejecting, unknown printer) or does not answer within the time limit.
    virtual void Submit(const PrintJob& job) = 0;
};

// The process-wide printer system: CUPS unless another was put in place.
std::shared_ptr<PrinterSystem> Impressoras();
void SetPrinterSystem(std::shared_ptr<PrinterSystem> system);

// CUPS through Qt's printer list and the lp client. A job is accepted when lp has queued it.
class CupsPrinterSystem : public PrinterSystem {
public:
    explicit CupsPrinterSystem(int timeoutMs = 15000) : timeoutMs_(timeoutMs) {}
    std::vector<std::string> Printers() override;
    std::string DefaultPrinter() override;
    void Submit(const PrintJob& job) override;

private:
    int timeoutMs_;
    std::mutex listMutex_;  // Qt's printer list is made once, lazily: one caller at a time
};

}  // namespace sc
