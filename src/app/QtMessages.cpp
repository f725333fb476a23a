/*
 * Routes the console's message boxes through one shared State that holds a mutex, a condition
 * variable and the shutdown flag. Show opens a box directly on the main thread. From a worker it
 * queues the box to the main thread and waits until the answer arrives or ShutDown is called.
 * Notice and Status queue non-modal boxes and return at once. When there is no display, or after
 * shutdown, Show logs the text and returns the default answer, while Notice and Status do nothing.
 */
#include "app/QtMessages.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <condition_variable>
#include <mutex>

#include "core/Log.h"

namespace sc {

// Held through a shared_ptr so that lambdas still queued can outlive the service; the mutex also
// guards each Reply's fields.
struct QtMessageService::State {
    std::mutex mutex;
    std::condition_variable answered;
    bool shuttingDown = false;
};

namespace {

void LogBox(MessageKind kind, const std::string& text) {
    LogMemo((kind == MessageKind::Error ? "[erro] " : "[mensagem] ") + text);
}

bool ShowBox(MessageKind kind, const std::string& text, bool defaultAnswer) {
    const QString title = QApplication::applicationName();
    const QString body = QString::fromStdString(text);
    switch (kind) {
        case MessageKind::Information:
            QMessageBox::information(nullptr, title, body);
            return true;
        case MessageKind::Warning:
            QMessageBox::warning(nullptr, title, body);
            return true;
        case MessageKind::Error:
            QMessageBox::critical(nullptr, title, body);
            return true;
        case MessageKind::Confirmation:
            return QMessageBox::question(nullptr, title, body, QMessageBox::Yes | QMessageBox::No,
                                         defaultAnswer ? QMessageBox::Yes : QMessageBox::No) ==
                   QMessageBox::Yes;
    }
    // Reached only for a MessageKind value outside the four cases.
    return defaultAnswer;
}

// The notices box: created on the first notice, updated by the next ones while it is open.
void ShowNotice(const QString& text) {
    // The QPointer turns null once the box deletes itself on close, so the next notice builds a
    // new box and starts a new list of lines.
    static QPointer<QMessageBox> box;
    static QStringList lines;
    constexpr int kLinhas = 10;
    if (!box) {
        lines.clear();
        box = new QMessageBox(QMessageBox::Warning, QApplication::applicationName(), QString(),
                              QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
    }
    lines.append(text);
    while (lines.size() > kLinhas) lines.removeFirst();
    box->setText(lines.join("\n\n"));
    box->show();
    box->raise();
}

void ShowStatus(const QString& text) {
    static QPointer<QMessageBox> box;
    // An empty text closes the box, which WA_DeleteOnClose then deletes, nulling the pointer.
    if (text.isEmpty()) {
        if (box) box->close();
        return;
    }
    if (!box) {
        box = new QMessageBox(QMessageBox::Warning, QApplication::applicationName(), QString(),
                              QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
    }
    box->setText(text);
    box->show();
    box->raise();
}

}  // namespace

QtMessageService::QtMessageService() : state_(std::make_shared<State>()) {}

QtMessageService::~QtMessageService() {
    ShutDown();
}

bool QtMessageService::HasDisplay() {
    // Without a QApplication there are no widgets; a bare QCoreApplication or no application
    // object both count as no display.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void QtMessageService::ShutDown() {
    {
        std::lock_guard lock(state_->mutex);
        state_->shuttingDown = true;
    }
    state_->answered.notify_all();
}

bool QtMessageService::Show(MessageKind kind, const std::string& text, bool defaultAnswer) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->shuttingDown || !HasDisplay()) {
            LogBox(kind, text);
            return defaultAnswer;
        }
    }
    auto* app = QCoreApplication::instance();
    // The main thread must show the box itself: if it waited on the condition variable, the queued
    // box could never run and it would block forever.
    if (QThread::currentThread() == app->thread()) return ShowBox(kind, text, defaultAnswer);

    // A worker: the main thread shows the box; this thread waits for the answer or the shutdown.
    struct Reply {
        bool done = false;
        bool answer = false;
    };
    // The lambda holds its own references to reply and state, so a box answered after this waiter
    // returned on shutdown still writes into live objects.
    auto reply = std::make_shared<Reply>();
    auto state = state_;
    QMetaObject::invokeMethod(
        app,
        [state, reply, kind, text, defaultAnswer] {
            const bool answer = ShowBox(kind, text, defaultAnswer);
            {
                std::lock_guard lock(state->mutex);
                reply->done = true;
                reply->answer = answer;
            }
            state->answered.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(state_->mutex);
    // The predicate is re-checked on every wake-up; ShutDown wakes the waiter with shuttingDown
    // set, and the default answer is returned.
    state_->answered.wait(lock, [&] { return reply->done || state_->shuttingDown; });
    return reply->done ? reply->answer : defaultAnswer;
}

void QtMessageService::Notice(const std::string& text) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->shuttingDown || !HasDisplay()) return;
    }
    const QString body = QString::fromStdString(text);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [body] { ShowNotice(body); }, Qt::QueuedConnection);
}

void QtMessageService::Status(const std::string& text) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->shuttingDown || !HasDisplay()) return;
    }
    const QString body = QString::fromStdString(text);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [body] { ShowStatus(body); }, Qt::QueuedConnection);
}

std::shared_ptr<QtMessageService> InstallQtMessageService() {
    auto service = std::make_shared<QtMessageService>();
    SetMessageService(service);
    return service;
}

bool RunGuarded(const std::function<void()>& action) {
    // Any exception is shown through ShowError and reported as false; non-standard exceptions get
    // a generic text.
    try {
        action();
        return true;
    } catch (const std::exception& e) {
        ShowError(e.what());
    } catch (...) {
        ShowError("Erro desconhecido.");
    }
    return false;
}

}  // namespace sc
