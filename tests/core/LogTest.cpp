#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/Log.h"

namespace sc {
namespace {

// Workers and the main thread log at once: every line must arrive whole, each thread's lines in order.
TEST(LogSink, ConcurrentWritersKeepLinesWholeAndOrdered) {
    auto& sink = LogSink::Instance();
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
    std::vector<int> next(kThreads, 0);
    for (const auto& line : lines) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "t%d line %d", &t, &i), 2) << line;
        EXPECT_EQ(i, next[t]++) << "thread " << t << " out of order";
    }
    sink.SetEchoToStderr(true);
}

}  // namespace
}  // namespace sc
