#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sc {

// The operator's log (the main window's memo). Any thread may add a line; lines are kept whole and
// in the order they were added, and copied to standard error with a time stamp so a server without a
// display keeps its whole log (journald under systemd). The memory keeps the latest kMaxLines lines: a
// server left running for weeks must not grow. The main window subscribes to show them.
//
// With a repeat window set, a line equal to one written less than a window ago is not written again:
// the window's repetitions are counted, and the next time the line comes after the window it is
// written once with that count ("... [repetida mais 59 vezes em 60 s]"), as is a count still pending
// when its line leaves the few lines remembered.
class LogSink {
public:
    static constexpr size_t kMaxLines = 5000;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static LogSink& Instance();

    void Add(const std::string& line);

    // The latest kMaxLines lines, oldest first.
    std::vector<std::string> Lines() const;
    void Clear();  // tests only

    // Called, under the sink's lock, once for every line written from now on (on the adding thread).
    using Listener = std::function<void(const std::string&)>;
    int Subscribe(Listener listener);
    void Unsubscribe(int id);

    void SetEchoToStderr(bool on);
    // Zero (the default) writes every line.
    void SetRepeatWindow(std::chrono::milliseconds window);
    void SetClockForTests(Clock clock);

private:
    struct Recent {
        std::string line;
        std::chrono::steady_clock::time_point since;
        long repeats = 0;
    };

    LogSink() = default;
    void Write(const std::string& line);
    std::string WithCount(const Recent& recent) const;

    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    std::vector<Recent> recent_;
    std::vector<std::pair<int, Listener>> listeners_;
    int nextId_ = 1;
    bool echo_ = true;
    std::chrono::milliseconds window_{0};
    Clock clock_;
};

// How long a repeated line stays quiet in the running server: a failure that repeats every second
// gives one line a minute.
inline constexpr std::chrono::seconds kRepeatWindow{60};

// Adds one line to the operator's log.
void LogMemo(const std::string& line);

}  // namespace sc
