/*
 * Talks to the CUPS scheduler over IPP to submit PDF jobs and to follow them until they end,
 * reporting each end through a PrintOutcome. Send checks that the printer is not stopped, submits
 * the file and registers the job id. A watcher thread started by the constructor polls every
 * watched job and its printer once per pollInterval, and JudgeJob, helped by ReasonIsError and
 * JobStalls, decides whether a job printed, failed, must be cancelled or should keep waiting.
 * Outcomes are finished outside the lock so that callbacks may be slow. Printer names come from
 * Qt's printer list, and Impressoras hands out one shared instance per process.
 */
#include "printing/PrinterSystem.h"

#include <cups/cups.h>

#include <QPrinterInfo>
#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "util/Trim.h"

namespace sc {
namespace {

std::mutex g_mutex;
std::shared_ptr<PrinterSystem> g_system;

using Clock = std::chrono::steady_clock;

// One line for the log and the notice: CUPS's texts may carry line breaks.
std::string OneLine(std::string s) {
    // Tabs and line breaks become spaces and trailing blanks are trimmed, so "Out of paper\n"
    // becomes "Out of paper".
    for (char& c : s)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return TrimRight(std::move(s), IsSpace);
}

// All string values are joined with ", ", so the reasons media-empty-error and paused give
// "media-empty-error, paused". A missing attribute gives "", and values that are not strings are
// skipped.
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
    // A missing attribute reads as 0, which also matches no real state or job id.
    return a ? ippGetInteger(a, 0) : 0;
}

// Requests in English whatever the server's locale, so the scheduler's texts read the same in every log.
ipp_t* NewRequest(ipp_op_t op) {
    ipp_t* request = ippNewRequest(op);
    ipp_attribute_t* language = ippFindAttribute(request, "attributes-natural-language", IPP_TAG_LANGUAGE);
    // This overwrites the natural language that ippNewRequest put in the request; the user name is
    // the one the CUPS library reports for this process.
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
    // This outcome is already finished as printed; callbacks added later run immediately.
    o->Finish(true);
    return o;
}

void PrintOutcome::Finish(bool printed, const std::string& reason) {
    std::vector<Callback> callbacks;
    {
        std::lock_guard lock(mutex_);
        // The first finish wins; any later Finish or Interrupt is ignored.
        if (finished_) return;
        finished_ = true;
        printed_ = printed;
        reason_ = reason;
        // Callbacks are taken out under the lock and run after it is released, so a callback can
        // call back into this outcome without deadlocking.
        callbacks.swap(callbacks_);
    }
    done_.notify_all();
    for (auto& cb : callbacks) cb(printed, reason);
}

void PrintOutcome::Interrupt(const std::string& reason) {
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        // The flag is set only while the outcome is unfinished. Finish then records the failure
        // with the given reason.
        interrupted_ = true;
    }
    Finish(false, reason);
}

bool PrintOutcome::Interrupted() const {
    std::lock_guard lock(mutex_);
    return interrupted_;
}

int PrintOutcome::JobId() const {
    std::lock_guard lock(mutex_);
    return jobId_;
}

void PrintOutcome::SetJobId(int id) {
    std::lock_guard lock(mutex_);
    jobId_ = id;
}

void PrintOutcome::GiveUp() {
    std::lock_guard lock(mutex_);
    // This only marks the outcome; the watcher reads the mark on its next pass and decides whether
    // to cancel the job.
    givenUp_ = true;
}

bool PrintOutcome::GivenUp() const {
    std::lock_guard lock(mutex_);
    return givenUp_;
}

bool PrintOutcome::Done() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

bool PrintOutcome::WasPrinted() const {
    std::lock_guard lock(mutex_);
    // printed_ is meaningful only after finish, so a pending outcome always reads as not printed.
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

bool PrintOutcome::WaitFor(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, limit, [this] { return finished_; });
}

void PrintOutcome::OnDone(Callback callback) {
    {
        std::lock_guard lock(mutex_);
        // Before the finish, the callback is queued for Finish to run. After it, the callback runs
        // right away on the caller's thread with the final values.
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
    // The CUPS system is created on first use. After SetPrinterSystem(nullptr), the next call
    // creates a fresh one.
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
        // An empty server means the CUPS client's default. A value starting with '/' is a socket
        // path and is left whole. "host:port" is split, for example "printsrv:8631" gives host
        // printsrv and port 8631, but a name containing ']' is not split.
        std::string host = server.empty() ? cupsServer() : server;
        int port = ippPort();
        if (!host.empty() && host[0] != '/') {
            const auto colon = host.rfind(':');
            if (colon != std::string::npos && host.find(']') == std::string::npos) {
                port = std::atoi(host.c_str() + colon + 1);
                host.resize(colon);
            }
        }
        // The same timeout is used to connect and, converted to seconds, for each request; 5000 ms
        // becomes 5.0 s.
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
        // The file variant sends the file's contents as the document of the request.
        return file ? cupsDoFileRequest(http, request, resource.c_str(), file)
                    : cupsDoRequest(http, request, resource.c_str());
    }
};

struct CupsPrinterSystem::Watched {
    int id = 0;
    std::string printer;
    std::shared_ptr<PrintOutcome> outcome;
    // This is the poll time when JobStalls first held; it is cleared as soon as the job moves
    // again.
    std::optional<Clock::time_point> stalledSince;
    bool cancelled = false;  // by this watcher
};

CupsPrinterSystem::CupsPrinterSystem() : CupsPrinterSystem(Options{}) {}

CupsPrinterSystem::CupsPrinterSystem(Options options) : options_(std::move(options)) {
    // The watcher runs from construction until the destructor sets stop_ and joins it.
    watcher_ = std::thread([this] { Watch(); });
}

CupsPrinterSystem::~CupsPrinterSystem() {
    {
        std::lock_guard lock(mutex_);
        // stop_ is set under the lock before the notify, so the watcher's wait predicates see it.
        stop_ = true;
    }
    wake_.notify_all();
    watcher_.join();
    // Jobs still in flight are left to the scheduler; the next run learns their end by their ids.
    for (auto& w : watched_) w->outcome->Interrupt("o servidor foi encerrado antes do fim do trabalho");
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
    // listMutex_ lets only one caller query Qt's printer list at a time.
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
    // Each call opens its own connection, which the Connection destructor closes on every exit,
    // including throws.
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
    // cupsLastError describes the most recent request, so it is read right after the call and
    // before any other request.
    const ipp_status_t asked = cupsLastError();
    const std::string askedText = OneLine(cupsLastErrorString());
    if (asked == IPP_STATUS_ERROR_NOT_FOUND) {
        ippDelete(printer);
        throw PrintError("Impressora não encontrada: " + job.printer + " (" + askedText + ")");
    }
    // Any status above IPP_STATUS_OK_CONFLICTING counts as a failure, as does a missing answer.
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
        // When the printer gives no message, the raw reason keywords explain why it is stopped.
        if (message.empty()) message = reasons;
        throw PrintError("A impressora \"" + job.printer + "\" está parada: " + message);
    }

    ipp_t* print = NewRequest(IPP_OP_PRINT_JOB);
    ippAddString(print, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 PrinterUri(job.printer).c_str());
    if (!job.title.empty())
        ippAddString(print, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, job.title.c_str());
    ippAddString(print, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, "application/pdf");
    // The copy count sent is at least 1.
    ippAddInteger(print, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", std::max(1, job.copies));
    ipp_t* answer = con.Do(print, "/printers/" + job.printer, job.file.c_str());
    const ipp_status_t sent = cupsLastError();
    const std::string sentText = OneLine(cupsLastErrorString());
    // A missing answer or a missing job-id gives 0, which is treated as a refusal even when the
    // status looked successful.
    const int id = answer ? IntAttr(answer, "job-id") : 0;
    ippDelete(answer);
    if (sent > IPP_STATUS_OK_CONFLICTING || id <= 0)
        throw PrintError("O sistema de impressão recusou o trabalho para " + Quem(job.printer) + ": " +
                         sentText);
    return id;
}

std::shared_ptr<PrintOutcome> CupsPrinterSystem::Add(int id, const std::string& printer) {
    auto watched = std::make_shared<Watched>();
    watched->id = id;
    watched->printer = printer;
    // The outcome carries the job id from the start. Adding it under the lock and then notifying
    // ends the watcher's idle wait.
    watched->outcome = PrintOutcome::Pending();
    watched->outcome->SetJobId(id);
    {
        std::lock_guard lock(mutex_);
        watched_.push_back(watched);
    }
    wake_.notify_all();
    return watched->outcome;
}

std::shared_ptr<PrintOutcome> CupsPrinterSystem::Send(const PrintJob& job) {
    // When Create throws, nothing is registered, and the error reaches the caller.
    return Add(Create(job), job.printer);
}

// This attaches a new outcome to a job id that already exists, with no new submission.
std::shared_ptr<PrintOutcome> CupsPrinterSystem::Follow(int jobId, const std::string& printer) {
    return Add(jobId, printer);
}

// Returns the highest id among the printer's jobs, finished ones included, whose name equals
// `title` and whose creation time is at or after `since`. It returns 0 when none matches or the
// printer is unknown.
int CupsPrinterSystem::FindJob(const std::string& printer, const std::string& title, long long since) {
    Connection con(Server(), options_.requestTimeoutMs);
    if (!con.http) throw PrintError("O sistema de impressão (CUPS) não responde: " + con.error);
    ipp_t* ask = NewRequest(IPP_OP_GET_JOBS);
    ippAddString(ask, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(printer).c_str());
    ippAddString(ask, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    static const char* const wanted[] = {"job-id", "job-name", "time-at-creation"};
    ippAddStrings(ask, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    ipp_t* answer = con.Do(ask, "/");
    if (!answer || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        const std::string text = OneLine(cupsLastErrorString());
        ippDelete(answer);
        // A printer the scheduler does not know has no jobs to find, so it gives 0 instead of an
        // error.
        if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return 0;
        throw PrintError("O sistema de impressão (CUPS) não listou os trabalhos de " + Quem(printer) + ": " +
                         text);
    }
    // One group of attributes per job; the newest match wins.
    int found = 0, id = 0;
    long long created = 0;
    std::string name;
    // This judges the group gathered so far and resets for the next one; in the answer, job groups
    // are divided by attributes that have no name.
    const auto close = [&] {
        if (id > found && name == title && created >= since) found = id;
        id = 0, created = 0, name.clear();
    };
    for (ipp_attribute_t* a = ippFirstAttribute(answer); a; a = ippNextAttribute(answer)) {
        const char* n = ippGetName(a);
        if (!n) {
            close();
            continue;
        }
        const std::string attr = n;
        if (attr == "job-id") id = ippGetInteger(a, 0);
        if (attr == "time-at-creation") created = ippGetInteger(a, 0);
        if (attr == "job-name" && ippGetString(a, 0, nullptr)) name = ippGetString(a, 0, nullptr);
    }
    // The last group has no separator after it, so it is closed here.
    close();
    ippDelete(answer);
    return found;
}
void CupsPrinterSystem::Submit(const PrintJob& job) {
    auto outcome = Send(job);
    // This blocks until the watcher finishes the job. A job judged as possibly printed also counts
    // as printed and does not throw.
    outcome->Wait();
    if (!outcome->WasPrinted()) throw PrintError(outcome->Reason());
}

namespace {

bool EndsWith(const std::string& s, std::string_view end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool Has(const std::vector<std::string>& v, const std::string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

// Only error reasons count. For example, the message "Out of paper" with reasons media-empty-error
// and paused gives "Out of paper (media-empty-error, paused)". A message without any error reason
// gives "".
std::string PrinterProblem(const PrinterSeen& printer) {
    std::string reasons;
    for (const auto& r : printer.reasons)
        if (ReasonIsError(r)) reasons += (reasons.empty() ? "" : ", ") + r;
    if (reasons.empty() || printer.message.empty()) return reasons;
    return printer.message + " (" + reasons + ")";
}

std::string Seconds(std::chrono::milliseconds ms) {
    // Rounds to the nearest second: 1499 ms gives "1 s" and 1500 ms gives "2 s".
    return std::to_string((ms.count() + 500) / 1000) + " s";
}

// A job's state and its printer's, as asked for.
const char* const kJobAttributes[] = {"job-state", "job-state-reasons", "job-printer-state-message",
                                      "time-at-processing"};
const char* const kPrinterAttributes[] = {"printer-state", "printer-state-message", "printer-state-reasons"};

}  // namespace

// The order matters: offline-report is checked before the general -report rule would let it pass.
// So toner-low-warning is false, media-jam-error is true, and paused is true through the list.
bool ReasonIsError(const std::string& reason) {
    // Backends say "offline-report" of a printer that is off; other reports and warnings inform.
    if (reason == "offline-report") return true;
    if (EndsWith(reason, "-report") || EndsWith(reason, "-warning")) return false;
    if (EndsWith(reason, "-error")) return true;
    static const std::vector<std::string> kErrors = {
        "media-empty",      "media-needed",        "media-jam",
        "offline",          "door-open",           "cover-open",
        "toner-empty",      "marker-supply-empty", "input-tray-missing",
        "output-area-full", "output-tray-missing", "shutdown",
        "paused",           "spool-area-full"};
    return Has(kErrors, reason);
}

bool JobStalls(const JobSeen& job, const PrinterSeen& printer) {
    // Only jobs that are waiting or printing can stall; jobs that have ended are left to JudgeJob.
    if (job.state != IPP_JSTATE_PENDING && job.state != IPP_JSTATE_PROCESSING) return false;
    // A pending job on an idle printer is not being started by the scheduler.
    if (job.state == IPP_JSTATE_PENDING && printer.state == IPP_PSTATE_IDLE) return true;
    if (Has(printer.reasons, "connecting-to-device") || Has(printer.reasons, "offline-report")) return true;
    // What the network backends say while they cannot reach the printer and keep retrying (in English:
    // jobs are sent with that language). Nothing has gone to the printer meanwhile, and the jobs behind
    // the one they try are not moving either.
    static const std::vector<std::string> kUnreachable = {
        "The printer may not exist or is unavailable at this time.",
        "The printer is unreachable at this time.", "The printer is in use.",
        "The printer is not responding.", "The printer is not connected."};
    // The printer's message counts in either state; the job's own message counts only once it is
    // printing.
    return Has(kUnreachable, printer.message) ||
           (job.state == IPP_JSTATE_PROCESSING && Has(kUnreachable, job.message));
}

Judgement JudgeJob(const JobSeen& job, const PrinterSeen& printer, bool givenUp,
                   std::chrono::milliseconds stalledFor, std::chrono::milliseconds contactWait) {
    const std::string detail = (job.message.empty() ? "" : ": " + job.message) +
                               (job.reasons.empty() ? "" : " (" + job.reasons + ")");
    // States that have ended are decided first, whatever the printer is doing.
    switch (job.state) {
        case IPP_JSTATE_COMPLETED:
            return {Verdict::Printed, {}};
        case IPP_JSTATE_CANCELED:
            // Cancelled elsewhere once its data was going to the printer: part of it, or all, may be
            // on paper. It is not printed again without someone looking.
            if (job.started && !job.cancelledByUs)
                return {Verdict::MayHavePrinted, "foi cancelado depois de enviado à impressora" + detail};
            // A job cancelled before it started, or cancelled by this watcher, simply failed.
            return {Verdict::Failed, "foi cancelado" + detail};
        case IPP_JSTATE_ABORTED:
            return {Verdict::Failed, "foi abortado" + detail};
        case IPP_JSTATE_HELD:
            // Held and stopped jobs would stay in the queue, so the watcher cancels them.
            return {Verdict::FailedCancel, "foi retido" + detail};
        case IPP_JSTATE_STOPPED:
            return {Verdict::FailedCancel, "parou" + detail};
        default:
            break;
    }
    const bool pending = job.state == IPP_JSTATE_PENDING;
    if (pending) {
        // For a job still waiting, a stopped printer or an error reason ends the wait at once,
        // without waiting for contactWait.
        if (printer.state == IPP_PSTATE_STOPPED || job.reasons.find("printer-stopped") != std::string::npos)
            return {Verdict::FailedCancel, "parou: a impressora foi parada" + detail};
        if (const std::string problem = PrinterProblem(printer); !problem.empty())
            return {Verdict::FailedCancel, "não pode sair: " + problem};
    }
    // For example, a printing job stalled for 31 000 ms with a contactWait of 30 000 gives "sem
    // contato com a impressora há 31 s".
    if (JobStalls(job, printer) && stalledFor >= contactWait)
        return {Verdict::FailedCancel,
                pending ? "não começou em " + Seconds(stalledFor) + detail
                        : "sem contato com a impressora há " + Seconds(stalledFor) + detail};
    if (givenUp) {
        // A given-up job still in the queue is cancelled. One already at the printer is left there
        // and fails without a cancel.
        if (pending) return {Verdict::FailedCancel, "não saiu a tempo: aguardava na fila" + detail};
        return {Verdict::Failed, "não saiu a tempo: ainda na impressora" + detail};
    }
    return {Verdict::Wait, {}};
}

// The watcher: asks the scheduler about every job in flight and about their printers, and decides the
// jobs that ended or cannot make progress (see the class's comment).
void CupsPrinterSystem::Watch() {
    // Jobs given up while the scheduler could not be reached: cancelled once it answers again.
    std::vector<int> toCancel;
    std::unique_lock lock(mutex_);
    while (true) {
        // The predicate checks only stop_, so a notify from Add does not shorten this sleep; the
        // wait normally lasts the whole pollInterval.
        wake_.wait_for(lock, options_.pollInterval, [this] { return stop_; });
        if (stop_) return;
        // With nothing to watch or cancel, the thread sleeps until a job is added or stop_ is set,
        // without polling.
        if (watched_.empty() && toCancel.empty()) {
            wake_.wait(lock, [this] { return stop_ || !watched_.empty(); });
            if (stop_) return;
        }
        // The shared pointers are copied, so the pass can run unlocked while Add appends new jobs.
        auto jobs = watched_;
        const std::string server = options_.server;
        const auto contactWait = options_.contactWait;
        lock.unlock();

        const auto now = Clock::now();
        std::vector<std::pair<std::shared_ptr<Watched>, Judgement>> ended;
        // One connection serves the whole pass. If it fails, every job keeps waiting except the
        // ones given up.
        Connection con(server, options_.requestTimeoutMs);
        const auto cancel = [&](int id) {
            ipp_t* request = NewRequest(IPP_OP_CANCEL_JOB);
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, JobUri(id).c_str());
            ippDelete(con.Do(request, "/jobs/"));
        };
        if (con.http) {
            // Pending cancellations are retried only on passes that reach the scheduler.
            for (int id : toCancel) cancel(id);
            toCancel.clear();
        }
        // Each printer is asked about once per pass, however many jobs it has. A failed query
        // still stores a default PrinterSeen, so it is not asked again in the same pass.
        std::map<std::string, std::optional<PrinterSeen>> printers;
        for (const auto& w : jobs) {
            const std::string name = "o trabalho " + w->printer + "-" + std::to_string(w->id);
            if (!con.http) {
                // Nothing is known: the job waits, unless its caller stopped waiting.
                if (w->outcome->GivenUp()) {
                    toCancel.push_back(w->id);
                    ended.push_back(
                        {w, {Verdict::Failed, "o sistema de impressão (CUPS) não responde: " + con.error}});
                }
                continue;
            }
            auto& printer = printers[w->printer];
            if (!printer) {
                ipp_t* ask = NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
                ippAddString(ask, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                             PrinterUri(w->printer).c_str());
                ippAddStrings(ask, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr,
                              kPrinterAttributes);
                ipp_t* answer = con.Do(ask, "/");
                PrinterSeen seen;
                if (answer && cupsLastError() <= IPP_STATUS_OK_CONFLICTING) {
                    seen.state = IntAttr(answer, "printer-state");
                    seen.message = OneLine(Attr(answer, "printer-state-message"));
                    if (ipp_attribute_t* a = ippFindAttribute(answer, "printer-state-reasons", IPP_TAG_ZERO))
                        for (int i = 0; i < ippGetCount(a); ++i)
                            if (const char* r = ippGetString(a, i, nullptr)) seen.reasons.emplace_back(r);
                }
                ippDelete(answer);
                printer = seen;
            }
            ipp_t* ask = NewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
            ippAddString(ask, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, JobUri(w->id).c_str());
            ippAddStrings(ask, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr,
                          kJobAttributes);
            ipp_t* job = con.Do(ask, "/");
            const ipp_status_t status = cupsLastError();
            // Any error other than not-found leaves the job waiting for the next pass, unless its
            // caller has given up.
            if (!job || status > IPP_STATUS_OK_CONFLICTING) {
                const std::string text = OneLine(cupsLastErrorString());
                ippDelete(job);
                // Gone from the scheduler (purged, or a scheduler that lost its spool): never printed
                // as far as anyone can tell.
                if (status == IPP_STATUS_ERROR_NOT_FOUND)
                    ended.push_back({w, {Verdict::Failed, name + " não existe mais no CUPS: " + text}});
                else if (w->outcome->GivenUp())
                    ended.push_back({w, {Verdict::Failed, name + ": o CUPS não informou o estado: " + text}});
                continue;
            }
            JobSeen seen;
            seen.state = IntAttr(job, "job-state");
            seen.reasons = Attr(job, "job-state-reasons");
            seen.message = OneLine(Attr(job, "job-printer-state-message"));
            // A positive processing time means the job's data had started going to the printer.
            seen.started = IntAttr(job, "time-at-processing") > 0;
            seen.cancelledByUs = w->cancelled;
            ippDelete(job);
            // stalledSince keeps the first stalled poll, so stalledFor keeps growing across passes
            // until the job moves again.
            if (JobStalls(seen, *printer)) {
                if (!w->stalledSince) w->stalledSince = now;
            } else {
                w->stalledSince.reset();
            }
            const auto stalledFor =
                w->stalledSince
                    ? std::chrono::duration_cast<std::chrono::milliseconds>(now - *w->stalledSince)
                    : std::chrono::milliseconds(0);
            Judgement j = JudgeJob(seen, *printer, w->outcome->GivenUp(), stalledFor, contactWait);
            if (j.verdict == Verdict::Wait) continue;
            // The cancel is sent at once, and the job is marked as cancelled by this watcher.
            if (j.verdict == Verdict::FailedCancel) {
                // Its data never reached the printer: cancelled, so it cannot come out beside its reprint.
                w->cancelled = true;
                cancel(w->id);
            }
            // Failure texts are prefixed with the job's name, for example "o trabalho Cozinha-42
            // parou".
            if (j.verdict != Verdict::Printed) j.why = name + " " + j.why;
            ended.push_back({w, std::move(j)});
        }

        lock.lock();
        // Ended jobs leave watched_ before their outcomes finish, so no later pass judges them
        // again.
        for (const auto& [w, j] : ended)
            watched_.erase(std::remove(watched_.begin(), watched_.end(), w), watched_.end());
        lock.unlock();
        // Outside the lock: the callers' continuations may take a while (marking items printed).
        for (const auto& [w, j] : ended) {
            // A possible print finishes as printed but carries its reason, so callers do not
            // reprint it and can still show why.
            if (j.verdict == Verdict::Printed)
                w->outcome->Finish(true);
            else if (j.verdict == Verdict::MayHavePrinted)
                w->outcome->Finish(true, j.why);
            else
                w->outcome->Finish(false, j.why);
        }
        // The lock is taken again for the next wait at the top of the loop.
        lock.lock();
    }
}

}  // namespace sc
