#pragma once

#include <QTemporaryDir>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "printing/PrinterSystem.h"

namespace sc::testing {

// A printer system whose queues are folders: every accepted job is kept as a PDF file, in order.
// A printer can be told to refuse jobs, as a stopped CUPS queue does.
class FakePrinters : public PrinterSystem {
public:
    struct Job {
        std::string printer;
        int copies = 1;
        std::string title;
        std::string pdf;   // the kept file
        std::string text;  // its text as pdftotext reads it
    };

    FakePrinters(std::vector<std::string> printers, std::string defaultPrinter);

    std::vector<std::string> Printers() override;
    std::string DefaultPrinter() override;
    void Submit(const PrintJob& job) override;

    void Refuse(const std::string& printer, bool refuse = true);
    void SetDefault(const std::string& printer);
    void SetPrinters(std::vector<std::string> printers);
    std::vector<Job> Jobs() const;
    // Jobs handed to a printer, accepted or not.
    int Attempts(const std::string& printer) const;
    void ClearJobs();

private:
    mutable std::mutex mutex_;
    QTemporaryDir dir_;
    std::vector<std::string> printers_;
    std::string default_;
    std::set<std::string> refusing_;
    std::vector<Job> jobs_;
    std::map<std::string, int> attempts_;
};

}  // namespace sc::testing
