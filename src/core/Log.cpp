#include "core/Log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace sc {

LogSink& LogSink::Instance() {
    static LogSink sink;
    return sink;
}

void LogSink::Add(const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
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
    for (auto& [id, listener] : listeners_) listener(line);
}

std::vector<std::string> LogSink::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

void LogSink::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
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

void LogMemo(const std::string& line) {
    LogSink::Instance().Add(line);
}

}  // namespace sc
