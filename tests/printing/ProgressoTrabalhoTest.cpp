// What the watcher makes of what CUPS says of a job and of its printer: a job fails for lack of
// progress, never for its length, and one whose data may be at the printer is never cancelled by us.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include "printing/PrinterSystem.h"

namespace sc {
namespace {

using namespace std::chrono_literals;

// One scenario for JudgeJob: the job and printer as CUPS reported them, the time spent without
// progress, whether the caller gave up, the expected verdict and a fragment that must appear in
// the reason text.
struct ProgressoCase {
    const char* name;
    JobSeen job;
    PrinterSeen printer;
    // Compared against kContato: in the cases, a pending job on an idle printer at 2000ms is Wait,
    // but at 10000ms it is FailedCancel with "não começou".
    std::chrono::milliseconds stalledFor{0};
    // True when the caller stopped waiting; in the cases it cancels a job still queued and leaves
    // one already at the printer.
    bool givenUp = false;
    Verdict verdict;
    // The empty default always matches, since find("") returns 0, so cases that leave it unset
    // check only the verdict.
    const char* why = "";  // part of the reason
};

// Lets gtest print a case by its name in failure output instead of a dump of the struct's bytes.
void PrintTo(const ProgressoCase& c, std::ostream* os) {
    *os << c.name;
}

// The contact wait passed to JudgeJob as its limit; each case that expects a stall failure uses
// exactly this value as stalledFor.
constexpr std::chrono::milliseconds kContato = 10000ms;

// started: its data went (or was going) to the printer.
JobSeen Job(int state, std::string reasons = "none", bool started = false, bool cancelledByUs = false) {
    // Defaults describe a job not yet sent to the printer, with no reasons, that we did not
    // cancel.
    JobSeen j;
    j.state = state;
    j.reasons = std::move(reasons);
    j.started = started;
    j.cancelledByUs = cancelledByUs;
    return j;
}
// A printer busy printing with no error reasons, whose message is the ordinary one.
const PrinterSeen kImprimindo{IPP_PSTATE_PROCESSING, {"none"}, "Waiting for printer to finish."};
// An idle printer with no reasons and no message.
const PrinterSeen kOciosa{IPP_PSTATE_IDLE, {"none"}, ""};

class Progresso : public ::testing::TestWithParam<ProgressoCase> {};

TEST_P(Progresso, TheWatcherDecidesByWhatTheSchedulerReports) {
    const auto& c = GetParam();
    // Argument order is job, printer, givenUp, stalled time, limit.
    const Judgement j = JudgeJob(c.job, c.printer, c.givenUp, c.stalledFor, kContato);
    EXPECT_EQ(j.verdict, c.verdict) << c.name << ": " << j.why;
    // The reason is checked by substring, so only the listed fragment of the wording is fixed.
    EXPECT_NE(j.why.find(c.why), std::string::npos) << c.name << ": " << j.why;
}

// Pairs of cases differ in one input. A cancelled job that had started is MayHavePrinted unless
// cancelledByUs, when it is Failed. A jam while still pending is FailedCancel, but once started it
// is Wait even after 60000ms. A media-low-warning stays Wait.
INSTANTIATE_TEST_SUITE_P(
    Cases, Progresso,
    ::testing::Values(
        ProgressoCase{"completed", Job(IPP_JSTATE_COMPLETED), kOciosa, 0ms, false, Verdict::Printed},
        ProgressoCase{"at a printer that prints slowly, however long",
                      Job(IPP_JSTATE_PROCESSING, "job-printing", true), kImprimindo, 0ms, false,
                      Verdict::Wait},
        ProgressoCase{"waiting behind a job the printer is printing", Job(IPP_JSTATE_PENDING, "none"),
                      kImprimindo, 0ms, false, Verdict::Wait},
        ProgressoCase{"pending on a stopped queue",
                      Job(IPP_JSTATE_PENDING, "printer-stopped"),
                      {IPP_PSTATE_STOPPED, {"paused"}, ""},
                      0ms,
                      false,
                      Verdict::FailedCancel,
                      "a impressora foi parada"},
        ProgressoCase{"pending on a printer out of paper",
                      Job(IPP_JSTATE_PENDING, "none"),
                      {IPP_PSTATE_PROCESSING, {"media-empty-error"}, "Out of paper"},
                      0ms,
                      false,
                      Verdict::FailedCancel,
                      "Out of paper (media-empty-error)"},
        ProgressoCase{"pending on a jammed printer",
                      Job(IPP_JSTATE_PENDING, "none"),
                      {IPP_PSTATE_PROCESSING, {"media-jam"}, ""},
                      0ms,
                      false,
                      Verdict::FailedCancel,
                      "media-jam"},
        ProgressoCase{"pending on an offline printer",
                      Job(IPP_JSTATE_PENDING, "none"),
                      {IPP_PSTATE_PROCESSING, {"offline-report"}, ""},
                      0ms,
                      false,
                      Verdict::FailedCancel,
                      "offline-report"},
        ProgressoCase{"a warning does not stop a job",
                      Job(IPP_JSTATE_PENDING, "none"),
                      {IPP_PSTATE_PROCESSING, {"media-low-warning"}, ""},
                      0ms,
                      false,
                      Verdict::Wait},
        ProgressoCase{"at a jammed printer: its data may be there, left to the printer",
                      Job(IPP_JSTATE_PROCESSING, "job-printing", true),
                      {IPP_PSTATE_PROCESSING, {"media-jam-error"}, ""},
                      60000ms,
                      false,
                      Verdict::Wait},
        ProgressoCase{"not started on an idle printer for a moment", Job(IPP_JSTATE_PENDING, "none"), kOciosa,
                      2000ms, false, Verdict::Wait},
        ProgressoCase{"not started on an idle printer for the contact wait", Job(IPP_JSTATE_PENDING, "none"),
                      kOciosa, kContato, false, Verdict::FailedCancel, "não começou"},
        ProgressoCase{
            "a printer the backend cannot reach",
            Job(IPP_JSTATE_PROCESSING, "job-printing", true),
            {IPP_PSTATE_PROCESSING, {"none"}, "The printer may not exist or is unavailable at this time."},
            kContato,
            false,
            Verdict::FailedCancel,
            "sem contato com a impressora"},
        ProgressoCase{"waiting behind a job at a printer the backend cannot reach",
                      Job(IPP_JSTATE_PENDING, "none"),
                      {IPP_PSTATE_PROCESSING, {"none"}, "The printer is unreachable at this time."},
                      kContato,
                      false,
                      Verdict::FailedCancel,
                      "não começou"},
        ProgressoCase{"held", Job(IPP_JSTATE_HELD, "job-hold-until-specified"), kOciosa, 0ms, false,
                      Verdict::FailedCancel, "foi retido"},
        ProgressoCase{"aborted by the scheduler", Job(IPP_JSTATE_ABORTED, "aborted-by-system"), kOciosa, 0ms,
                      false, Verdict::Failed, "foi abortado"},
        ProgressoCase{"cancelled before it started", Job(IPP_JSTATE_CANCELED, "job-canceled-by-user"),
                      kOciosa, 0ms, false, Verdict::Failed, "foi cancelado"},
        ProgressoCase{"cancelled by someone else once at the printer",
                      Job(IPP_JSTATE_CANCELED, "job-canceled-by-user", true), kOciosa, 0ms, false,
                      Verdict::MayHavePrinted, "depois de enviado à impressora"},
        ProgressoCase{"cancelled by us (it never reached the printer)",
                      Job(IPP_JSTATE_CANCELED, "job-canceled-by-user", true, true), kOciosa, 0ms, false,
                      Verdict::Failed, "foi cancelado"},
        ProgressoCase{"its caller stopped waiting: not started, cancelled", Job(IPP_JSTATE_PENDING, "none"),
                      kImprimindo, 0ms, true, Verdict::FailedCancel, "aguardava na fila"},
        ProgressoCase{"its caller stopped waiting: at the printer, left to print",
                      Job(IPP_JSTATE_PROCESSING, "job-printing", true), kImprimindo, 0ms, true,
                      Verdict::Failed, "ainda na impressora"}),
    [](const auto& info) {
        // gtest accepts only letters, digits and underscores in parameter names, so every other
        // character becomes '_'. Names must still be distinct after this replacement, or gtest
        // rejects the suite.
        std::string n = info.param.name;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

}  // namespace
}  // namespace sc
