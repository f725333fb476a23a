#include "app/MemoLinhas.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <utility>

namespace sc {
namespace {

// Appends linhas at the end, then drops the oldest lines past limite in one cut. The memo's own block
// limit laid out every line it dropped, one at a time.
void Acrescentar(QPlainTextEdit* memo, const QStringList& linhas, int limite) {
    memo->appendPlainText(linhas.join(QLatin1Char('\n')));
    QTextDocument* doc = memo->document();
    const int excesso = doc->blockCount() - limite;
    if (excesso <= 0) return;
    QScrollBar* barra = memo->verticalScrollBar();
    const bool noFim = barra->value() == barra->maximum();
    const int primeira = barra->value();
    QTextCursor corte(doc);
    corte.setPosition(doc->findBlockByNumber(excesso).position(), QTextCursor::KeepAnchor);
    corte.removeSelectedText();
    // An operator reading older lines keeps them in view; one at the end stays at the end.
    barra->setValue(noFim ? barra->maximum() : std::max(0, primeira - excesso));
}

}  // namespace

MemoLinhas::MemoLinhas(QPlainTextEdit* memo, int limite, int esperaMs)
    : QObject(memo), memo_(memo), limite_(limite), esperaMs_(esperaMs), timer_(this) {
    // An undo history would keep every line ever shown: the memo runs for weeks.
    memo_->document()->setUndoRedoEnabled(false);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (Descarregar()) timer_.start(0);
    });
}

void MemoLinhas::Adicionar(QString linha) {
    bool agendar = false;
    {
        std::lock_guard lock(mutex_);
        if (static_cast<int>(pendentes_.size()) >= limite_) pendentes_.pop_front();
        pendentes_.push_back(std::move(linha));
        agendar = !std::exchange(agendado_, true);
    }
    if (agendar)
        QMetaObject::invokeMethod(
            this, [this] { timer_.start(esperaMs_); }, Qt::QueuedConnection);
}

void MemoLinhas::AdicionarAgora(QString linha) {
    {
        std::lock_guard lock(mutex_);
        if (static_cast<int>(pendentes_.size()) >= limite_) pendentes_.pop_front();
        pendentes_.push_back(std::move(linha));
    }
    while (Descarregar()) {
    }
}

bool MemoLinhas::Descarregar() {
    QStringList linhas;
    bool mais = false;
    {
        std::lock_guard lock(mutex_);
        const auto n = std::min<std::size_t>(pendentes_.size(), kLinhasPorVez);
        linhas.reserve(static_cast<qsizetype>(n));
        for (std::size_t i = 0; i < n; ++i) linhas.append(std::move(pendentes_[i]));
        pendentes_.erase(pendentes_.begin(), pendentes_.begin() + static_cast<std::ptrdiff_t>(n));
        // Lines added from now on schedule a slice of their own unless this one asks for the next.
        mais = agendado_ = !pendentes_.empty();
    }
    if (!linhas.isEmpty()) Acrescentar(memo_, linhas, limite_);
    return mais;
}

}  // namespace sc
