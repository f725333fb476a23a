/*
 * Keeps the process-wide MessageService behind a mutex; callers get a shared_ptr copy, so a
 * service swapped out during a call stays alive until that call ends.
 */
#include "core/Messages.h"

#include <mutex>

#include "core/Log.h"

namespace sc {
namespace {

class LoggingMessageService : public MessageService {
public:
    bool Show(MessageKind kind, const std::string& text, bool defaultAnswer) override {
        // Only errors get the error tag; warnings and confirmations log as messages, and the
        // default answer is returned without asking.
        const char* tag = kind == MessageKind::Error ? "[erro] " : "[mensagem] ";
        LogMemo(tag + text);
        return defaultAnswer;
    }
    // Without a display the log line is the notice.
    void Notice(const std::string&) override {}
};

std::mutex g_mutex;
std::shared_ptr<MessageService> g_service = std::make_shared<LoggingMessageService>();

}  // namespace

std::shared_ptr<MessageService> Messages() {
    std::lock_guard lock(g_mutex);
    return g_service;
}

void SetMessageService(std::shared_ptr<MessageService> service) {
    std::lock_guard lock(g_mutex);
    // Passing null puts the logging service back.
    g_service = service ? std::move(service) : std::make_shared<LoggingMessageService>();
}

void ShowMessage(const std::string& text) {
    Messages()->Show(MessageKind::Information, text);
}
void ShowError(const std::string& text) {
    Messages()->Show(MessageKind::Error, text);
}

}  // namespace sc
