/*
 * Implements CapturedMessages by installing a recorder as the message service for the object's
 * lifetime. Boxes and notices go into mutex-guarded vectors, while the log sink is cleared and
 * kept off standard error until destruction.
 */
#include "support/CapturedMessages.h"

#include "core/Log.h"

namespace sc::test {

class CapturedMessages::Recorder : public MessageService {
public:
    // Returning defaultAnswer makes every question take its default, so the code under test
    // carries on without a user.
    bool Show(MessageKind kind, const std::string& text, bool defaultAnswer) override {
        std::lock_guard lock(mutex);
        boxes.push_back({kind, text});
        return defaultAnswer;
    }
    void Notice(const std::string& text) override {
        std::lock_guard lock(mutex);
        notices.push_back(text);
    }
    mutable std::mutex mutex;
    std::vector<Box> boxes;
    std::vector<std::string> notices;
};

CapturedMessages::CapturedMessages() : recorder_(std::make_shared<Recorder>()) {
    SetMessageService(recorder_);
    LogSink::Instance().SetEchoToStderr(false);
    LogSink::Instance().Clear();
}

CapturedMessages::~CapturedMessages() {
    // Unsetting the service stops later messages from reaching this test's recorder.
    SetMessageService(nullptr);
    LogSink::Instance().SetEchoToStderr(true);
}

std::vector<CapturedMessages::Box> CapturedMessages::Boxes() const {
    std::lock_guard lock(recorder_->mutex);
    return recorder_->boxes;
}

std::vector<std::string> CapturedMessages::Texts() const {
    std::vector<std::string> texts;
    // Boxes() copies under the lock, so this loop works on a snapshot.
    for (const Box& box : Boxes()) texts.push_back(box.text);
    return texts;
}

std::vector<std::string> CapturedMessages::Notices() const {
    std::lock_guard lock(recorder_->mutex);
    return recorder_->notices;
}

std::vector<std::string> CapturedMessages::LogLines() const {
    return LogSink::Instance().Lines();
}

void CapturedMessages::Clear() {
    {
        std::lock_guard lock(recorder_->mutex);
        recorder_->boxes.clear();
        recorder_->notices.clear();
    }
    LogSink::Instance().Clear();
}

}  // namespace sc::test
