/*
 * Exercises MemoLinhas, a bounded list of log lines, on screen and hidden. A view at its end stays
 * there as the oldest lines are cut, and a view scrolled up keeps its lines. Long lines are shown
 * whole with sideways scrolling, a hidden memo holds its lines until shown, and Ctrl+C copies
 * selected lines in row order. MemoNaTela builds a shown memo filled through AdicionarAgora. The
 * helpers read the top visible line and whether the last row lies wholly in view.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QScrollBar>
#include <memory>

#include "app/MemoLinhas.h"
#include "support/AppTestSupport.h"

namespace sc {
namespace {

// The line bound given to every memo in these tests.
constexpr int kLimite = 200;

QString Numerada(int i) {
    return "linha " + QString::number(i);
}

// A memo on screen, kLimite lines at most, filled with lines 0..n-1.
std::unique_ptr<MemoLinhas> MemoNaTela(int n) {
    test::App();
    auto memo = std::make_unique<MemoLinhas>(kLimite, 0);
    memo->resize(300, 200);
    memo->show();
    for (int i = 0; i < n; ++i) memo->AdicionarAgora(Numerada(i));
    // Lets the view lay out and scroll before positions are read.
    QApplication::processEvents();
    return memo;
}

QString PrimeiraVisivel(const MemoLinhas& memo) {
    // The row under point (2, 2) is the top visible line; an empty string when no row is there.
    return memo.indexAt(QPoint(2, 2)).data().toString();
}

QString UltimaVisivel(const MemoLinhas& memo) {
    const QModelIndex ultima = memo.model()->index(memo.model()->rowCount() - 1, 0);
    // An empty string unless the last row's rectangle lies wholly inside the viewport.
    return memo.viewport()->rect().contains(memo.visualRect(ultima)) ? ultima.data().toString() : QString();
}

TEST(MemoLinhas, AMemoAtItsEndStaysAtItsEndWhileItsOldestLinesAreCut) {
    auto memo = MemoNaTela(kLimite + 50);
    EXPECT_EQ(UltimaVisivel(*memo), Numerada(kLimite + 49));
    for (int i = kLimite + 50; i < kLimite + 80; ++i) memo->AdicionarAgora(Numerada(i));
    QApplication::processEvents();
    EXPECT_EQ(memo->Linhas(), kLimite);
    EXPECT_EQ(UltimaVisivel(*memo), Numerada(kLimite + 79));
}

// An operator reading older lines is not moved by the lines that come meanwhile, cut or not.
TEST(MemoLinhas, AMemoScrolledUpKeepsTheLinesInViewWhileOthersComeAndGo) {
    auto memo = MemoNaTela(kLimite);
    // Scrolled up mid-list, away from the end.
    memo->verticalScrollBar()->setValue(100);
    QApplication::processEvents();
    const QString lida = PrimeiraVisivel(*memo);
    ASSERT_FALSE(lida.isEmpty());
    for (int i = kLimite; i < kLimite + 30; ++i) memo->AdicionarAgora(Numerada(i));
    QApplication::processEvents();
    EXPECT_EQ(PrimeiraVisivel(*memo), lida);
}

TEST(MemoLinhas, ALongLineIsShownWholeAndTheMemoScrollsSideways) {
    auto memo = MemoNaTela(5);
    const QString longa = "longa " + QString(400, QLatin1Char('x')) + " fim";
    memo->AdicionarAgora(longa);
    memo->AdicionarAgora("curta");
    QApplication::processEvents();
    const QModelIndex linha = memo->model()->index(5, 0);
    ASSERT_EQ(linha.data().toString(), longa);
    // The row is at least as wide as the whole text in the memo's font, so nothing is elided.
    EXPECT_GE(memo->visualRect(linha).width(), memo->fontMetrics().horizontalAdvance(longa));
    EXPECT_GT(memo->horizontalScrollBar()->maximum(), 0);
}

// Nobody sees a hidden memo: its lines wait, bounded, and are laid in when it is shown, at its end.
TEST(MemoLinhas, AHiddenMemoLaysInItsLinesOnlyOnceShownAndKeepsTheLatestInOrder) {
    test::App();
    auto memo = std::make_unique<MemoLinhas>(kLimite, 0);
    memo->resize(300, 200);
    // Adicionar on a hidden memo lays nothing in. Linhas and Texto still report the 200 kept
    // lines, 40 to 239.
    for (int i = 0; i < kLimite + 40; ++i) memo->Adicionar(Numerada(i));
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_EQ(memo->model()->rowCount(), 0) << "nothing laid in while hidden";
    EXPECT_EQ(memo->Linhas(), kLimite);
    const QStringList lidas = memo->Texto().split('\n');
    ASSERT_EQ(lidas.size(), kLimite);
    EXPECT_EQ(lidas.front(), Numerada(40));
    EXPECT_EQ(lidas.back(), Numerada(kLimite + 39));

    memo->show();
    // At most 5 rounds of events for the held lines to be laid in after showing.
    for (int i = 0; i < 5 && memo->model()->rowCount() < kLimite; ++i) QApplication::processEvents();
    ASSERT_EQ(memo->model()->rowCount(), kLimite);
    EXPECT_EQ(memo->model()->index(0, 0).data().toString(), Numerada(40));
    EXPECT_EQ(memo->Texto(), lidas.join('\n'));
    EXPECT_EQ(UltimaVisivel(*memo), Numerada(kLimite + 39));
}

TEST(MemoLinhas, TheCopyKeysCopyTheSelectedLinesWholeAndInOrder) {
    auto memo = MemoNaTela(10);
    const QAbstractItemModel& linhas = *memo->model();
    // Rows are selected 7 first, then 2, yet the clipboard gets them in row order.
    memo->selectionModel()->select(linhas.index(7, 0), QItemSelectionModel::Select);
    memo->selectionModel()->select(linhas.index(2, 0), QItemSelectionModel::Select);
    QKeyEvent copiar(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(memo.get(), &copiar);
    EXPECT_EQ(QApplication::clipboard()->text(), "linha 2\nlinha 7");
}

}  // namespace
}  // namespace sc
