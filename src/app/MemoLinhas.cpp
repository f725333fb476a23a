#include "app/MemoLinhas.h"

#include <QAbstractListModel>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStringList>
#include <algorithm>
#include <utility>

namespace sc {

// The memo's lines, oldest first.
class LinhasDoMemo : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& pai) const override {
        return pai.isValid() ? 0 : static_cast<int>(linhas_.size());
    }

    QVariant data(const QModelIndex& indice, int papel) const override {
        if (!indice.isValid() || indice.row() >= rowCount({})) return {};
        if (papel == Qt::SizeHintRole) return tamanho_;
        if (papel != Qt::DisplayRole) return {};
        return linhas_[static_cast<std::size_t>(indice.row())];
    }

    // Every line's size: as wide as the widest line seen, so a long line is shown whole (the memo
    // scrolls sideways) instead of cut at the first line's width.
    void SetTamanho(QSize tamanho) {
        if (tamanho == tamanho_) return;
        emit layoutAboutToBeChanged();
        tamanho_ = tamanho;
        emit layoutChanged();
    }
    QSize Tamanho() const { return tamanho_; }

    // Drops the oldest lines that the new ones would take past limite, then appends them.
    void Acrescentar(QStringList novas, int limite) {
        if (novas.size() > limite) novas.erase(novas.begin(), novas.end() - limite);
        const int excesso = static_cast<int>(linhas_.size()) + static_cast<int>(novas.size()) - limite;
        if (excesso > 0) {
            beginRemoveRows({}, 0, excesso - 1);
            linhas_.erase(linhas_.begin(), linhas_.begin() + excesso);
            endRemoveRows();
        }
        if (novas.isEmpty()) return;
        const int inicio = static_cast<int>(linhas_.size());
        beginInsertRows({}, inicio, inicio + static_cast<int>(novas.size()) - 1);
        for (QString& l : novas) linhas_.push_back(std::move(l));
        endInsertRows();
    }

    const std::deque<QString>& Todas() const { return linhas_; }

private:
    std::deque<QString> linhas_;
    QSize tamanho_;
};

MemoLinhas::MemoLinhas(int limite, int esperaMs, QWidget* parent)
    : QListView(parent),
      linhas_(std::make_unique<LinhasDoMemo>()),
      limite_(std::max(1, limite)),  // a memo shows at least its last line
      esperaMs_(esperaMs),
      timer_(this) {
    setModel(linhas_.get());
    // One height for every line: the view places a line by arithmetic, never by measuring the others.
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    linhas_->SetTamanho(QSize(0, fontMetrics().height() + 4));
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Hidden, the lines wait (bounded) and stay scheduled: showEvent lays them in.
        if (isVisible() && Descarregar()) timer_.start(0);
    });
}

MemoLinhas::~MemoLinhas() = default;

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

QString MemoLinhas::Texto() const {
    const auto& postas = linhas_->Todas();
    std::lock_guard lock(mutex_);
    // The waiting lines come after the laid-in ones and cut the oldest of them past the bound.
    const std::size_t total = postas.size() + pendentes_.size();
    const std::size_t pular = total > static_cast<std::size_t>(limite_) ? total - limite_ : 0;
    QStringList todas;
    todas.reserve(static_cast<qsizetype>(total - pular));
    for (std::size_t i = pular; i < postas.size(); ++i) todas.append(postas[i]);
    const std::size_t pularPendentes = pular > postas.size() ? pular - postas.size() : 0;
    for (std::size_t i = pularPendentes; i < pendentes_.size(); ++i) todas.append(pendentes_[i]);
    return todas.join(QLatin1Char('\n'));
}

int MemoLinhas::Linhas() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::min(linhas_->Todas().size() + pendentes_.size(), static_cast<std::size_t>(limite_)));
}

void MemoLinhas::showEvent(QShowEvent* evento) {
    QListView::showEvent(evento);
    scrollToBottom();
    bool esperando = false;
    {
        std::lock_guard lock(mutex_);
        esperando = !pendentes_.empty();
    }
    if (esperando) timer_.start(0);
}

void MemoLinhas::keyPressEvent(QKeyEvent* evento) {
    if (evento != QKeySequence::Copy) {
        QListView::keyPressEvent(evento);
        return;
    }
    QModelIndexList selecionadas = selectionModel()->selectedRows();
    std::sort(selecionadas.begin(), selecionadas.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList texto;
    for (const QModelIndex& i : selecionadas) texto.append(i.data().toString());
    if (!texto.isEmpty()) QGuiApplication::clipboard()->setText(texto.join(QLatin1Char('\n')));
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
    if (linhas.isEmpty()) return mais;
    // Only a line with more characters than any before is measured: measuring each would cost more
    // than laying it in.
    QSize tamanho = linhas_->Tamanho();
    for (const QString& l : linhas)
        if (l.size() > maisLonga_) {
            maisLonga_ = static_cast<int>(l.size());
            tamanho.setWidth(std::max(tamanho.width(), fontMetrics().horizontalAdvance(l) * 11 / 10 + 8));
        }
    linhas_->SetTamanho(tamanho);
    QScrollBar* barra = verticalScrollBar();
    const bool noFim = barra->value() == barra->maximum();
    const int primeira = barra->value();
    const int cortadas =
        std::max(0, static_cast<int>(linhas_->Todas().size()) + static_cast<int>(linhas.size()) - limite_);
    linhas_->Acrescentar(std::move(linhas), limite_);
    // Hidden, nothing is laid out; it is shown at its end (showEvent).
    if (!isVisible()) return mais;
    // An operator reading older lines keeps them in view; one at the end stays at the end.
    if (noFim)
        scrollToBottom();
    else
        barra->setValue(std::max(0, primeira - cortadas));
    return mais;
}

}  // namespace sc
