#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/Messages.h"

namespace sc {

// The message service of the console. On a desktop: a modal Qt box on the main thread; a worker
// thread asks the main thread to show it and waits for the answer (never on a printing or request
// path: those use Notice). Without a display (the
// offscreen or minimal platform, or no application object): the text goes to the log memo and the
// default answer returns at once.
class QtMessageService : public MessageService {
public:
    QtMessageService();
    ~QtMessageService() override;

    bool Show(MessageKind kind, const std::string& text, bool defaultAnswer = true) override;
    // On a desktop: one non-modal warning box on the main thread that gathers the latest notices;
    // nobody waits on it. Without a display: nothing more than the caller's log line.
    void Notice(const std::string& text) override;
    // On a desktop: a non-modal box of its own showing `text`, replaced by the next call and closed
    // by an empty one.
    void Status(const std::string& text) override;

    // From now on every box answers its default at once, and workers that wait for an answer get
    // theirs: the event loop that would show them is ending.
    void ShutDown();

    static bool HasDisplay();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Installs the Qt service as the process-wide one and returns it.
std::shared_ptr<QtMessageService> InstallQtMessageService();

// The application's general error handler: runs `action`; a failure's text goes to the error box
// and the program goes on. Returns false when the action failed.
bool RunGuarded(const std::function<void()>& action);

}  // namespace sc
