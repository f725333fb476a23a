#pragma once

#include <memory>
#include <string>

namespace sc {

enum class MessageKind { Information, Warning, Error, Confirmation };

// Message and error boxes. On a desktop a real box is shown (the main thread shows it; a worker
// asks the main thread and waits); without a display the text goes to the log and the box answers
// its default at once, so nothing waits for a click that cannot come.
class MessageService {
public:
    virtual ~MessageService() = default;
    // Returns true for OK/Yes, false for Cancel/No.
    virtual bool Show(MessageKind kind, const std::string& text, bool defaultAnswer = true) = 0;
    // A warning that must hold nobody (a ticket that did not print): the caller has already logged
    // it; on a desktop it is also shown in a box that nobody waits on. Returns at once.
    virtual void Notice(const std::string& text) = 0;
    // A standing notice that replaces the previous one (the printers that fail now); empty takes it
    // down. Holds nobody. Without a display the log lines that came with it are enough.
    virtual void Status(const std::string& text) { (void)text; }
};

// The process-wide service; a logging one until the console installs its own.
std::shared_ptr<MessageService> Messages();
void SetMessageService(std::shared_ptr<MessageService> service);

// Shortcuts for the two boxes the system shows most.
void ShowMessage(const std::string& text);  // information box
void ShowError(const std::string& text);    // the application's general error box

}  // namespace sc
