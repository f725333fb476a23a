#pragma once

#include <QListView>
#include <QString>
#include <QTimer>
#include <deque>
#include <memory>
#include <mutex>

namespace sc {

class LinhasDoMemo;

// A read-only memo of log lines that keeps only its latest `limite` lines. It is a list of whole lines
// of one height: a new line costs the same however full the memo is, and only the lines in view are
// ever laid out (a text document re-laid out its pages at every cut of its top).
// Lines wait to be laid in together (one insertion per line would cost the main thread more than what
// logged it), at most kLinhasPorVez per turn of the loop; lines waiting beyond the bound are dropped at
// once, since they would be cut as soon as they were shown. A hidden memo (a window not open, a server
// without a screen) lays in nothing until it is shown or read: nobody would see the work. Adicionar may
// be called from any thread; lines keep the order of the calls. The selected lines are copied with the
// usual copy keys.
class MemoLinhas : public QListView {
    Q_OBJECT
public:
    static constexpr int kLinhasPorVez = 500;

    MemoLinhas(int limite, int esperaMs, QWidget* parent = nullptr);
    ~MemoLinhas() override;

    void Adicionar(QString linha);
    // Lays in every waiting line and then this one, before returning (main thread).
    void AdicionarAgora(QString linha);

    // What the memo shows, or will show once its waiting lines are laid in: its lines, oldest first,
    // joined by '\n' (main thread).
    QString Texto() const;
    int Linhas() const;

protected:
    void keyPressEvent(QKeyEvent* evento) override;
    void showEvent(QShowEvent* evento) override;

private:
    // Lays in the oldest waiting lines, one slice; true while more wait.
    bool Descarregar();

    // Owned here rather than by the view's children: it goes while the view is still whole.
    std::unique_ptr<LinhasDoMemo> linhas_;
    const int limite_;
    const int esperaMs_;
    QTimer timer_;
    mutable std::mutex mutex_;
    std::deque<QString> pendentes_;
    bool agendado_ = false;  // a slice is due: the timer runs or its start is on its way
    int maisLonga_ = 0;      // characters of the longest line laid in
};

}  // namespace sc
