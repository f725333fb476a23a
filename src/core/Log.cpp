/*
 * Collects the operator's log in one process-wide sink. Add decides under the mutex whether a line
 * is written now or only counted as a repeat. Write stores the line in a deque capped at
 * kMaxLines, echoes it to standard error and hands it to each listener, all still under the same
 * lock.
 */
#include "core/Log.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace sc {
namespace {

// A failure loop logs a few lines at a time; more distinct lines than this in one window are not a
// repetition worth holding back.
constexpr size_t kRecentLines = 16;

}  // namespace

LogSink& LogSink::Instance() {
    static LogSink sink;
    return sink;
}

void LogSink::Add(const std::string& line) {
    std::lock_guard lock(mutex_);
    // With no window, recent_ is never filled and every line is written.
    if (window_.count() == 0) {
        Write(line);
        return;
    }
    const auto now = clock_ ? clock_() : std::chrono::steady_clock::now();
    const auto same = std::find_if(recent_.begin(), recent_.end(), [&](const Recent& r) { return r.line == line; });
    if (same != recent_.end()) {
        // With a 60 s window and one line a second, the first is written and the next 59 are
        // counted. The one at 60 s is written with "[repetida mais 59 vezes em 60 s]" and starts a
        // new window.
        if (now - same->since < window_) {
            ++same->repeats;
            return;
        }
        Write(WithCount(*same));
        same->since = now;
        same->repeats = 0;
        return;
    }
    // Entries leave in the order they were first added, however recently they repeated; a pending
    // count is written before its entry goes.
    if (recent_.size() == kRecentLines) {
        if (recent_.front().repeats > 0) Write(WithCount(recent_.front()));
        recent_.erase(recent_.begin());
    }
    recent_.push_back({line, now, 0});
    Write(line);
}

std::string LogSink::WithCount(const Recent& recent) const {
    if (recent.repeats == 0) return recent.line;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(window_).count();
    return recent.line + " [repetida mais " + std::to_string(recent.repeats) + " vezes em " +
           std::to_string(seconds) + " s]";
}

void LogSink::Write(const std::string& line) {
    lines_.push_back(line);
    if (lines_.size() > kMaxLines) lines_.pop_front();
    if (echo_) {
        const auto now = std::chrono::system_clock::now();
        const std::time_t t = std::chrono::system_clock::to_time_t(now);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
        std::tm tm{};
        localtime_r(&t, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
        std::fprintf(stderr, "%s.%03d %s\n", stamp, static_cast<int>(ms), line.c_str());
    }
    // Listeners run while mutex_ is held, and the mutex is not recursive, so a listener must not
    // call back into the sink.
    for (auto& [id, listener] : listeners_) listener(line);
}

std::vector<std::string> LogSink::Lines() const {
    std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
}

void LogSink::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
    recent_.clear();
}

int LogSink::Subscribe(Listener listener) {
    std::lock_guard lock(mutex_);
    listeners_.emplace_back(nextId_, std::move(listener));
    return nextId_++;
}

void LogSink::Unsubscribe(int id) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void LogSink::SetEchoToStderr(bool on) {
    std::lock_guard lock(mutex_);
    echo_ = on;
}

void LogSink::SetRepeatWindow(std::chrono::milliseconds window) {
    std::lock_guard lock(mutex_);
    window_ = window;
    // Counts still pending are dropped unwritten.
    recent_.clear();
}

void LogSink::SetClockForTests(Clock clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

void LogMemo(const std::string& line) {
    LogSink::Instance().Add(line);
}

}  // namespace sc
