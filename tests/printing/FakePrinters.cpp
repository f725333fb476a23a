/*
 * Implements the test printer system that records jobs instead of printing them; one mutex guards
 * every member, so request threads and the test thread can submit and inspect at once. Submit
 * counts the attempt, raises PrintError for an unknown or refusing printer, and otherwise copies
 * the job's PDF into the temporary folder and keeps it with its extracted text. Jobs returns a
 * copy of that list in submission order.
 */
#include "FakePrinters.h"

#include <QFile>

#include "PrintSupport.h"

namespace sc::testing {

FakePrinters::FakePrinters(std::vector<std::string> printers, std::string defaultPrinter)
    : printers_(std::move(printers)), default_(std::move(defaultPrinter)) {}

std::vector<std::string> FakePrinters::Printers() {
    std::lock_guard lock(mutex_);
    return printers_;
}

std::string FakePrinters::DefaultPrinter() {
    std::lock_guard lock(mutex_);
    return default_;
}

void FakePrinters::Submit(const PrintJob& job) {
    std::lock_guard lock(mutex_);
    // Counted before any check, so unknown and refused submissions show up in Attempts too.
    ++attempts_[job.printer];
    if (std::find(printers_.begin(), printers_.end(), job.printer) == printers_.end())
        throw PrintError("Impressora não encontrada: " + job.printer);
    if (refusing_.count(job.printer))
        throw PrintError("O sistema de impressão recusou o trabalho para a impressora \"" + job.printer +
                         "\"");
    Job kept{job.printer, job.copies, job.title, {}, {}};
    // Named by position: the first kept job is job-1.pdf, the next job-2.pdf.
    kept.pdf = dir_.filePath(QString("job-%1.pdf").arg(jobs_.size() + 1)).toStdString();
    if (!QFile::copy(QString::fromStdString(job.file), QString::fromStdString(kept.pdf)))
        throw PrintError("job file missing: " + job.file);
    // The text is read while the lock is held, so a Job seen through Jobs() always carries its
    // text.
    kept.text = PdfText(kept.pdf);
    jobs_.push_back(std::move(kept));
}

void FakePrinters::Refuse(const std::string& printer, bool refuse) {
    std::lock_guard lock(mutex_);
    if (refuse)
        refusing_.insert(printer);
    else
        refusing_.erase(printer);
}

void FakePrinters::SetDefault(const std::string& printer) {
    std::lock_guard lock(mutex_);
    default_ = printer;
}

void FakePrinters::SetPrinters(std::vector<std::string> printers) {
    std::lock_guard lock(mutex_);
    printers_ = std::move(printers);
}

std::vector<FakePrinters::Job> FakePrinters::Jobs() const {
    std::lock_guard lock(mutex_);
    return jobs_;
}

int FakePrinters::Attempts(const std::string& printer) const {
    std::lock_guard lock(mutex_);
    auto it = attempts_.find(printer);
    return it == attempts_.end() ? 0 : it->second;
}

void FakePrinters::ClearJobs() {
    std::lock_guard lock(mutex_);
    jobs_.clear();
}

}  // namespace sc::testing
