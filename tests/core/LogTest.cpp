/*
 * Tests LogSink, the process-wide sink that LogMemo writes to. Eight threads log at once to check
 * that lines stay whole and in order. The fixture swaps in a hand-moved clock and a 60 s window to
 * test how repeated lines are folded into one line with a count. A two-million-line run checks
 * that the kept lines stay capped at kMaxLines and that resident memory stays flat. The sink is a
 * singleton, so every test restores the echo, clock and window it changed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <vector>

#include "core/Log.h"

namespace sc {
namespace {

// Workers and the main thread log at once: every line must arrive whole, each thread's lines in order.
TEST(LogSink, ConcurrentWritersKeepLinesWholeAndOrdered) {
    auto& sink = LogSink::Instance();
    // Echo is turned off so that 4000 lines do not flood stderr, and the sink is cleared so only
    // this test's lines are counted.
    sink.SetEchoToStderr(false);
    sink.Clear();
    constexpr int kThreads = 8, kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) LogMemo("t" + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& th : threads) th.join();

    const auto lines = sink.Lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    // `next[t]` is the line number expected next from thread t, so threads may interleave but no
    // thread's own lines may be reordered.
    std::vector<int> next(kThreads, 0);
    for (const auto& line : lines) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "t%d line %d", &t, &i), 2) << line;
        EXPECT_EQ(i, next[t]++) << "thread " << t << " out of order";
    }
    sink.SetEchoToStderr(true);
}


// A clock the test moves by hand.
struct ManualClock {
    std::chrono::steady_clock::time_point now{};
    void Advance(std::chrono::milliseconds by) { now += by; }
};

// Each test gets an empty sink, the manual clock and a 60 s repeat window; TearDown sets the
// window back to 0 and restores the real clock.
class RepeatedLines : public ::testing::Test {
protected:
    void SetUp() override {
        sink.SetEchoToStderr(false);
        sink.Clear();
        sink.SetClockForTests([this] { return clock.now; });
        sink.SetRepeatWindow(std::chrono::seconds(60));
    }
    void TearDown() override {
        sink.SetRepeatWindow(std::chrono::milliseconds(0));
        sink.SetClockForTests(nullptr);
        sink.SetEchoToStderr(true);
        sink.Clear();
    }
    LogSink& sink = LogSink::Instance();
    ManualClock clock;
};

// The database gone: the item-queue drain fails with the same three lines every second.
TEST_F(RepeatedLines, AFailureRepeatingEverySecondIsWrittenOnceAMinuteWithItsCount) {
    // From the expected lines: second 0 writes all three lines. At seconds 60 and 120 each line is
    // written as a summary of the 59 repeats since then. The 29 repeats after second 120 are still
    // pending when the lines are read.
    const std::vector<std::string> failure = {"Erro ao ler a fila", "Conexão recusada", "Tentando de novo"};
    for (int second = 0; second < 150; ++second) {
        for (const auto& line : failure) LogMemo(line);
        clock.Advance(std::chrono::seconds(1));
    }
    EXPECT_EQ(sink.Lines(), (std::vector<std::string>{
                                "Erro ao ler a fila", "Conexão recusada", "Tentando de novo",
                                "Erro ao ler a fila [repetida mais 59 vezes em 60 s]",
                                "Conexão recusada [repetida mais 59 vezes em 60 s]",
                                "Tentando de novo [repetida mais 59 vezes em 60 s]",
                                "Erro ao ler a fila [repetida mais 59 vezes em 60 s]",
                                "Conexão recusada [repetida mais 59 vezes em 60 s]",
                                "Tentando de novo [repetida mais 59 vezes em 60 s]"}));
}

TEST_F(RepeatedLines, DifferentLinesAndALineAfterTheWindowAreAllWritten) {
    LogMemo("Ticket não impresso: item 1");
    LogMemo("Ticket não impresso: item 2");
    // After 61 s, item 1 is outside the window again and is written in full.
    clock.Advance(std::chrono::seconds(61));
    LogMemo("Ticket não impresso: item 1");
    EXPECT_EQ(sink.Lines(), (std::vector<std::string>{"Ticket não impresso: item 1", "Ticket não impresso: item 2",
                                                      "Ticket não impresso: item 1"}));
}

// Sixteen other distinct lines are enough to make the sink drop "Falha A", and its pending count
// of 2 is then written exactly once.
TEST_F(RepeatedLines, APendingCountIsWrittenWhenItsLineIsForgotten) {
    LogMemo("Falha A");
    LogMemo("Falha A");
    LogMemo("Falha A");
    for (int i = 0; i < 16; ++i) LogMemo("outra " + std::to_string(i));
    const auto lines = sink.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Falha A [repetida mais 2 vezes em 60 s]"), 1);
}

// The second field of /proc/self/statm is the resident page count; multiplying it by the page size
// in KiB gives KiB. This works only on Linux.
long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A day of a busy server's log, distinct lines and repeated ones, as the running server sets it up:
// memory stays where the first lines left it (a generous bound; unbounded, this keeps ~250 MB).
TEST_F(RepeatedLines, TwoMillionLinesKeepTheProcessMemoryFlat) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine: measured in the plain build";
#endif
    const std::string padding(60, 'x');
    // The first 100,000 lines fill the kept-lines buffer before the baseline is taken, so only
    // later growth counts.
    for (int i = 0; i < 100'000; ++i) LogMemo("pedido " + std::to_string(i) + " " + padding);
    const long before = ResidentKiB();
    for (int i = 100'000; i < 2'000'000; ++i) {
        LogMemo("pedido " + std::to_string(i) + " " + padding);
        // Every seventh line is followed by the same repeated message, which the window folds
        // away.
        if (i % 7 == 0) LogMemo("Banco de dados indisponível");
    }
    const long after = ResidentKiB();
    RecordProperty("rss_kib_after_100k_lines", static_cast<int>(before));
    RecordProperty("rss_kib_after_2m_lines", static_cast<int>(after));
    // The bound is 32 MiB of growth over the baseline.
    EXPECT_LT(after - before, 32 * 1024) << "KiB before " << before << ", after " << after;
    EXPECT_EQ(sink.Lines().size(), LogSink::kMaxLines);
    // 1999999 % 7 is 1, so no repeat follows the last numbered line, and it is the newest one
    // kept.
    EXPECT_EQ(sink.Lines().back(), "pedido 1999999 " + padding);
}

}  // namespace
}  // namespace sc
