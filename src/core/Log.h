#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sc {

// The operator's log (the main window's memo). Any thread may add a line; lines are kept whole and
// in the order they were added, never trimmed, and copied to standard error with a time stamp so a
// server without a display keeps its log. The main window subscribes to show them.
class LogSink {
public:
    static LogSink& Instance();

    void Add(const std::string& line);

    // Every line added so far, in order.
    std::vector<std::string> Lines() const;
    void Clear();  // tests only

    // Called, under the sink's lock, once for every line added from now on (on the adding thread).
    using Listener = std::function<void(const std::string&)>;
    int Subscribe(Listener listener);
    void Unsubscribe(int id);

    void SetEchoToStderr(bool on);

private:
    LogSink() = default;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::pair<int, Listener>> listeners_;
    int nextId_ = 1;
    bool echo_ = true;
};

// Adds one line to the operator's log.
void LogMemo(const std::string& line);

}  // namespace sc
