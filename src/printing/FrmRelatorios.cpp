/*
 * Lists the rows of RELATORIOARQUIVO (code and name) in a fixed-size modal dialog and returns the
 * chosen code. Escolher loads the list, centres the dialog over the active window, runs exec, and
 * reads the current row only when the dialog was accepted; only a double click accepts it. The
 * grid is emptied afterwards in either case.
 */
#include "printing/FrmRelatorios.h"

#include <QApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/Dados.h"

namespace sc {
namespace {

void CentrarSobreJanelaPrincipal(QWidget* w) {
    if (QWidget* principal = QApplication::activeWindow(); principal && principal != w)
        w->move(principal->geometry().center() - w->rect().center());
}

}  // namespace

TFrmRelatorios::TFrmRelatorios(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Escolha o relatório"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint |
                   Qt::WindowTitleHint);
    DBGrid1 = new QTableWidget(0, 2, this);
    DBGrid1->setObjectName("DBGrid1");
    DBGrid1->setHorizontalHeaderLabels({QStringLiteral("Código"), QStringLiteral("Relatório")});
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->setColumnWidth(0, 80);
    // The cell's row and column arguments are dropped because the first click of the double click
    // has already made that row current, and CodigoAtual reads the current row.
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this, [this] { DBGrid1DblClick(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1);
    setFixedSize(460, 360);
}

void TFrmRelatorios::AbrirRelatorios() {
    // The list is filled from the shared connection, so this runs on the thread that owns it.
    const auto rows = Dados().Con().Query("select * from RELATORIOARQUIVO");
    DBGrid1->setRowCount(0);
    // Clearing and then resizing deletes the previous items before the new rows are placed.
    DBGrid1->setRowCount(static_cast<int>(rows.Size()));
    int r = 0;
    for (const auto& row : rows) {
        DBGrid1->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(row["CDARQUIVO"].AsString())));
        DBGrid1->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(row["NOME"].AsString())));
        ++r;
    }
    // The first row is preselected, although choosing a row still requires a double click.
    if (r > 0) DBGrid1->setCurrentCell(0, 0);
}

std::string TFrmRelatorios::CodigoAtual() const {
    const int row = DBGrid1->currentRow();
    // With no current row or an empty cell, the code is an empty string.
    if (row < 0 || !DBGrid1->item(row, 0)) return {};
    return DBGrid1->item(row, 0)->text().toStdString();
}

std::optional<std::string> TFrmRelatorios::Escolher() {
    AbrirRelatorios();
    CentrarSobreJanelaPrincipal(this);
    std::optional<std::string> codigo;
    // Escape and the close button reject the dialog, so the result stays empty and the current row
    // is ignored.
    if (exec() == QDialog::Accepted) codigo = CodigoAtual();
    DBGrid1->setRowCount(0);  // the query closes
    return codigo;
}

void TFrmRelatorios::DBGrid1DblClick() {
    accept();
}

}  // namespace sc
