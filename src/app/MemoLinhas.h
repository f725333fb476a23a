#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <mutex>

class QPlainTextEdit;

namespace sc {

// Lays lines into a read-only memo that keeps only its latest `limite` lines. Lines wait to be laid
// in together (one insertion per line would cost the main thread more than what logged it) and are
// laid in a slice at a time, so a burst costs a few short turns of the loop instead of one long one.
// Lines waiting beyond the bound are dropped at once: they would be cut as soon as they were shown.
// Adicionar may be called from any thread; lines keep the order of the calls.
class MemoLinhas : public QObject {
    Q_OBJECT
public:
    // A document costs a few microseconds a line: this many lines are a short turn.
    static constexpr int kLinhasPorVez = 500;

    MemoLinhas(QPlainTextEdit* memo, int limite, int esperaMs);

    void Adicionar(QString linha);
    // Lays in every waiting line and then this one, before returning (main thread).
    void AdicionarAgora(QString linha);

private:
    // Lays in the oldest waiting lines, one slice; true while more wait.
    bool Descarregar();

    QPlainTextEdit* memo_;
    const int limite_;
    const int esperaMs_;
    QTimer timer_;
    std::mutex mutex_;
    std::deque<QString> pendentes_;
    bool agendado_ = false;  // a slice is due: the timer runs or its start is on its way
};

}  // namespace sc
