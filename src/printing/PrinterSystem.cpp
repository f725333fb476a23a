#include "printing/PrinterSystem.h"

#include <cups/cups.h>

#include <QPrinterInfo>
#include <algorithm>
#include <map>

#include "util/Trim.h"

namespace sc {
namespace {

std::mutex g_mutex;
std::shared_ptr<PrinterSystem> g_system;

using Clock = std::chrono::steady_clock;

// One line for the log and the notice: CUPS's texts may carry line breaks.
std::string OneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return TrimRight(std::move(s), IsSpace);
}

std::string Attr(ipp_t* response, const char* name) {
    ipp_attribute_t* a = ippFindAttribute(response, name, IPP_TAG_ZERO);
    if (!a) return {};
    std::string out;
    for (int i = 0; i < ippGetCount(a); ++i) {
        const char* v = ippGetString(a, i, nullptr);
        if (!v) continue;
        if (!out.empty()) out += ", ";
        out += v;
    }
    return out;
}

int IntAttr(ipp_t* response, const char* name) {
    ipp_attribute_t* a = ippFindAttribute(response, name, IPP_TAG_ZERO);
    return a ? ippGetInteger(a, 0) : 0;
}

// Requests in English whatever the server's locale, so the scheduler's texts read the same in every log.
ipp_t* NewRequest(ipp_op_t op) {
    ipp_t* request = ippNewRequest(op);
    ipp_attribute_t* language = ippFindAttribute(request, "attributes-natural-language", IPP_TAG_LANGUAGE);
    if (language) ippSetString(request, &language, 0, "en");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

std::string PrinterUri(const std::string& printer) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", printer.c_str());
    return uri;
}

std::string JobUri(int id) {
    return "ipp://localhost/jobs/" + std::to_string(id);
}

std::string Quem(const std::string& printer) {
    return "a impressora \"" + printer + "\"";
}

}  // namespace

// ---- PrintOutcome ----

std::shared_ptr<PrintOutcome> PrintOutcome::Pending() {
    return std::make_shared<PrintOutcome>();
}

std::shared_ptr<PrintOutcome> PrintOutcome::Printed() {
    auto o = std::make_shared<PrintOutcome>();
    o->Finish(true);
    return o;
}

void PrintOutcome::Finish(bool printed, const std::string& reason) {
    std::vector<Callback> callbacks;
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        finished_ = true;
        printed_ = printed;
        reason_ = reason;
        callbacks.swap(callbacks_);
    }
    done_.notify_all();
    for (auto& cb : callbacks) cb(printed, reason);
}

bool PrintOutcome::Done() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

bool PrintOutcome::WasPrinted() const {
    std::lock_guard lock(mutex_);
    return finished_ && printed_;
}

std::string PrintOutcome::Reason() const {
    std::lock_guard lock(mutex_);
    return reason_;
}

void PrintOutcome::Wait() const {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return finished_; });
}

void PrintOutcome::OnDone(Callback callback) {
    {
        std::lock_guard lock(mutex_);
        if (!finished_) {
            callbacks_.push_back(std::move(callback));
            return;
        }
    }
    callback(printed_, reason_);
}

// ---- the process-wide system ----

std::shared_ptr<PrinterSystem> Impressoras() {
    std::lock_guard lock(g_mutex);
    if (!g_system) g_system = std::make_shared<CupsPrinterSystem>();
    return g_system;
}

void SetPrinterSystem(std::shared_ptr<PrinterSystem> system) {
    std::lock_guard lock(g_mutex);
    g_system = std::move(system);
}

// ---- CUPS ----

// A connection to the scheduler for one caller; closed when it goes.
struct CupsPrinterSystem::Connection {
    http_t* http = nullptr;
    std::string error;

    Connection(const std::string& server, int timeoutMs) {
        std::string host = server.empty() ? cupsServer() : server;
        int port = ippPort();
        if (!host.empty() && host[0] != '/') {
            const auto colon = host.rfind(':');
            if (colon != std::string::npos && host.find(']') == std::string::npos) {
                port = std::atoi(host.c_str() + colon + 1);
                host.resize(colon);
            }
        }
        http = httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1, timeoutMs, nullptr);
        if (!http)
            error = OneLine(cupsLastErrorString());
        else
            httpSetTimeout(http, timeoutMs / 1000.0, nullptr, nullptr);
    }
    ~Connection() {
        if (http) httpClose(http);
    }
    // The answer to `request` (freed by the call), or null; status() says how it went.
    ipp_t* Do(ipp_t* request, const std::string& resource, const char* file = nullptr) {
        return file ? cupsDoFileRequest(http, request, resource.c_str(), file)
                    : cupsDoRequest(http, request, resource.c_str());
    }
};

struct CupsPrinterSystem::Watched {
    int id = 0;
    std::string printer;
    std::shared_ptr<PrintOutcome> outcome;
};

CupsPrinterSystem::CupsPrinterSystem() : CupsPrinterSystem(Options{}) {}

CupsPrinterSystem::CupsPrinterSystem(Options options) : options_(std::move(options)) {
    watcher_ = std::thread([this] { Watch(); });
}

CupsPrinterSystem::~CupsPrinterSystem() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    watcher_.join();
    // Jobs still in flight are left to the scheduler: nobody is left to hear of them.
    for (auto& w : watched_) w->outcome->Finish(false, "o servidor foi encerrado antes do fim do trabalho");
}

void CupsPrinterSystem::SetServer(const std::string& server) {
    std::lock_guard lock(mutex_);
    options_.server = server;
}

std::string CupsPrinterSystem::Server() const {
    std::lock_guard lock(mutex_);
    return options_.server;
}

std::vector<std::string> CupsPrinterSystem::Printers() {
    std::lock_guard lock(listMutex_);
    std::vector<std::string> names;
    for (const QString& name : QPrinterInfo::availablePrinterNames()) names.push_back(name.toStdString());
    return names;
}

std::string CupsPrinterSystem::DefaultPrinter() {
    std::lock_guard lock(listMutex_);
    return QPrinterInfo::defaultPrinterName().toStdString();
}

int CupsPrinterSystem::Create(const PrintJob& job) {
    Connection con(Server(), options_.requestTimeoutMs);
    if (!con.http) throw PrintError("O sistema de impressão (CUPS) não responde: " + con.error);

    // A stopped queue would keep the job until someone restarts it: the ticket would come out late or,
    // after its reprint, twice. It counts as refused.
    ipp_t* ask = NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(ask, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 PrinterUri(job.printer).c_str());
    static const char* const wanted[] = {"printer-state", "printer-state-message", "printer-state-reasons"};
    ippAddStrings(ask, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    ipp_t* printer = con.Do(ask, "/");
    const ipp_status_t asked = cupsLastError();
    const std::string askedText = OneLine(cupsLastErrorString());
    if (asked == IPP_STATUS_ERROR_NOT_FOUND) {
        ippDelete(printer);
        throw PrintError("Impressora não encontrada: " + job.printer + " (" + askedText + ")");
    }
    if (!printer || asked > IPP_STATUS_OK_CONFLICTING) {
        ippDelete(printer);
        throw PrintError("O sistema de impressão (CUPS) não respondeu sobre " + Quem(job.printer) + ": " +
                         askedText);
    }
    const int state = IntAttr(printer, "printer-state");
    std::string message = OneLine(Attr(printer, "printer-state-message"));
    const std::string reasons = Attr(printer, "printer-state-reasons");
    ippDelete(printer);
    if (state == IPP_PSTATE_STOPPED) {
        if (message.empty()) message = reasons;
        throw PrintError("A impressora \"" + job.printer + "\" está parada: " + message);
    }

    ipp_t* print = NewRequest(IPP_OP_PRINT_JOB);
    ippAddString(print, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 PrinterUri(job.printer).c_str());
    if (!job.title.empty())
        ippAddString(print, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, job.title.c_str());
    ippAddString(print, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "application/pdf");
    ippAddInteger(print, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", std::max(1, job.copies));
    ipp_t* answer = con.Do(print, "/printers/" + job.printer, job.file.c_str());
    const ipp_status_t sent = cupsLastError();
    const std::string sentText = OneLine(cupsLastErrorString());
    const int id = answer ? IntAttr(answer, "job-id") : 0;
    ippDelete(answer);
    if (sent > IPP_STATUS_OK_CONFLICTING || id <= 0)
        throw PrintError("O sistema de impressão recusou o trabalho para " + Quem(job.printer) + ": " +
                         sentText);
    return id;
}

std::shared_ptr<PrintOutcome> CupsPrinterSystem::Send(const PrintJob& job) {
    const int id = Create(job);
    auto watched = std::make_shared<Watched>(Watched{id, job.printer, PrintOutcome::Pending()});
    {
        std::lock_guard lock(mutex_);
        watched_.push_back(watched);
    }
    wake_.notify_all();
    return watched->outcome;
}

void CupsPrinterSystem::Submit(const PrintJob& job) {
    auto outcome = Send(job);
    outcome->Wait();
    if (!outcome->WasPrinted()) throw PrintError(outcome->Reason());
}

// The watcher: asks the scheduler about every job in flight, decides the ones that ended, and gives
// up (and cancels) the jobs of a printer that completed nothing for jobWait.
void CupsPrinterSystem::Watch() {
    // Since when each printer with jobs in flight has made no progress.
    std::map<std::string, Clock::time_point> since;
    // Jobs given up while the scheduler could not be reached: cancelled once it answers again.
    std::vector<int> toCancel;
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait_for(lock, options_.pollInterval, [this] { return stop_; });
        if (stop_) return;
        if (watched_.empty() && toCancel.empty()) {
            since.clear();
            wake_.wait(lock, [this] { return stop_ || !watched_.empty(); });
            if (stop_) return;
        }
        auto jobs = watched_;
        const std::string server = options_.server;
        const auto limit = options_.jobWait;
        lock.unlock();

        const auto now = Clock::now();
        for (const auto& w : jobs) since.try_emplace(w->printer, now);
        std::vector<std::pair<std::shared_ptr<Watched>, std::string>> ended;  // reason empty: printed
        std::map<std::string, bool> progressed;
        std::vector<std::pair<std::shared_ptr<Watched>, std::string>> waiting;  // with their last state
        Connection con(server, options_.requestTimeoutMs);
        if (con.http) {
            for (int id : toCancel) {
                ipp_t* cancel = NewRequest(IPP_OP_CANCEL_JOB);
                ippAddString(cancel, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, JobUri(id).c_str());
                ippDelete(con.Do(cancel, "/jobs/"));
            }
            toCancel.clear();
        }
        for (const auto& w : jobs) {
            if (!con.http) {
                waiting.emplace_back(w, "o sistema de impressão (CUPS) não responde: " + con.error);
                continue;
            }
            ipp_t* ask = NewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
            ippAddString(ask, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, JobUri(w->id).c_str());
            static const char* const wanted[] = {"job-state", "job-state-reasons",
                                                 "job-printer-state-message"};
            ippAddStrings(ask, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                          wanted);
            ipp_t* job = con.Do(ask, "/");
            if (!job || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
                const std::string text = OneLine(cupsLastErrorString());
                ippDelete(job);
                waiting.emplace_back(
                    w, "o sistema de impressão (CUPS) não informou o estado do trabalho: " + text);
                continue;
            }
            const int state = IntAttr(job, "job-state");
            const std::string reasons = Attr(job, "job-state-reasons");
            const std::string message = OneLine(Attr(job, "job-printer-state-message"));
            ippDelete(job);
            const std::string name = "o trabalho " + w->printer + "-" + std::to_string(w->id);
            const std::string detail = (message.empty() ? "" : ": " + message) + " (" + reasons + ")";
            std::string failed;
            switch (state) {
                case IPP_JSTATE_COMPLETED:
                    ended.emplace_back(w, std::string());
                    progressed[w->printer] = true;
                    continue;
                case IPP_JSTATE_HELD:
                    failed = name + " foi retido" + detail;
                    break;
                case IPP_JSTATE_STOPPED:
                    failed = name + " parou" + detail;
                    break;
                case IPP_JSTATE_CANCELED:
                    failed = name + " foi cancelado" + detail;
                    break;
                case IPP_JSTATE_ABORTED:
                    failed = name + " foi abortado" + detail;
                    break;
                default:
                    if (reasons.find("printer-stopped") != std::string::npos)
                        failed = name + " parou: a impressora foi parada" + detail;
                    break;
            }
            if (failed.empty()) {
                waiting.emplace_back(w, name + " não foi concluído em " +
                                            std::to_string(limit.count() / 1000) + " s" + detail);
                continue;
            }
            if (state != IPP_JSTATE_CANCELED && state != IPP_JSTATE_ABORTED) {
                // Given up: it must not come out later beside its reprint.
                ipp_t* cancel = NewRequest(IPP_OP_CANCEL_JOB);
                ippAddString(cancel, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
                             JobUri(w->id).c_str());
                ippDelete(con.Do(cancel, "/jobs/"));
            }
            ended.emplace_back(w, failed);
            progressed[w->printer] = true;
        }
        for (const auto& [printer, yes] : progressed) since[printer] = now;
        for (auto& [w, reason] : waiting) {
            if (now - since[w->printer] < limit) continue;
            // The printer has completed nothing for too long: its jobs are given up and cancelled.
            if (con.http) {
                ipp_t* cancel = NewRequest(IPP_OP_CANCEL_JOB);
                ippAddString(cancel, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
                             JobUri(w->id).c_str());
                ippDelete(con.Do(cancel, "/jobs/"));
            } else {
                toCancel.push_back(w->id);
            }
            ended.emplace_back(w, reason);
        }

        lock.lock();
        for (const auto& [w, reason] : ended)
            watched_.erase(std::remove(watched_.begin(), watched_.end(), w), watched_.end());
        for (auto it = since.begin(); it != since.end();) {
            const bool busy = std::any_of(watched_.begin(), watched_.end(),
                                          [&](const auto& w) { return w->printer == it->first; });
            it = busy ? std::next(it) : since.erase(it);
        }
        lock.unlock();
        // Outside the lock: the callers' continuations may take a while (marking items printed).
        for (const auto& [w, reason] : ended) w->outcome->Finish(reason.empty(), reason);
        lock.lock();
    }
}

}  // namespace sc
