/*
 * Builds a fixed-size dialog that lists the printer system's printers, each tagged as local or
 * network, and writes the operator's choice into the shared settings. Each show that the program
 * requests reloads the list through FormShow. Confirmar stores the name in the current row and
 * Cancelar clears the stored name; both then empty the grid and close the dialog.
 */
#include "printing/FrmImpressoras.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/Settings.h"
#include "printing/PrinterSystem.h"

namespace sc {

TFrmImpressoras::TFrmImpressoras(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Escolha uma Impressora Padrão"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    // The grid has two read-only columns with single, whole-row selection, so currentRow
    // identifies exactly one printer.
    DBGrid1 = new QTableWidget(0, 2, this);
    DBGrid1->setObjectName("DBGrid1");
    DBGrid1->setHorizontalHeaderLabels({QStringLiteral("Impressora"), QStringLiteral("Local/Rede")});
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->verticalHeader()->hide();
    DBGrid1->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    DBGrid1->setColumnWidth(1, 90);
    BitBtn1 = new QPushButton(QStringLiteral("Confirmar"), this);
    BitBtn2 = new QPushButton(QStringLiteral("Cancelar"), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn2->setObjectName("BitBtn2");
    // Neither button becomes the dialog's default, so pressing Enter triggers neither of them.
    BitBtn1->setAutoDefault(false);
    BitBtn2->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, &TFrmImpressoras::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFrmImpressoras::BitBtn2Click);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(BitBtn1);
    botoes->addWidget(BitBtn2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1);
    layout->addLayout(botoes);
    setFixedSize(520, 340);
}

std::string TFrmImpressoras::Caminho(const std::string& nome) {
    // The literal is two backslashes. A name such as \\servidor\fila gives "REDE", and a plain
    // queue name such as Cozinha gives "LOCAL".
    return nome.find("\\\\") != std::string::npos ? "REDE" : "LOCAL";
}

void TFrmImpressoras::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, for example when the window is restored. Only
    // shows requested by the program, such as exec, reload the list, so restoring the window keeps
    // the operator's selection.
    if (!event->spontaneous()) FormShow();
}

void TFrmImpressoras::FormShow() {
    // The dialog is centred on the active window only when that window is not the dialog itself.
    if (QWidget* principal = QApplication::activeWindow(); principal && principal != this)
        move(principal->geometry().center() - rect().center());
    // The rows are cleared first, which deletes the old items before the grid is resized for the
    // new list.
    DBGrid1->setRowCount(0);
    const auto impressoras = Impressoras()->Printers();
    DBGrid1->setRowCount(static_cast<int>(impressoras.size()));
    int r = 0;
    for (const auto& nome : impressoras) {
        DBGrid1->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(nome)));
        DBGrid1->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(Caminho(nome))));
        ++r;
    }
    // The first printer is preselected, so Confirmar picks it even without a click. An empty list
    // leaves no current row.
    if (r > 0) DBGrid1->setCurrentCell(0, 0);
}

void TFrmImpressoras::BitBtn1Click() {
    const int row = DBGrid1->currentRow();
    // With no current row or an empty cell, the name is empty, and storing it clears the setting
    // exactly as Cancelar does.
    const std::string nome =
        row >= 0 && DBGrid1->item(row, 0) ? DBGrid1->item(row, 0)->text().toStdString() : "";
    // Update writes through the settings store, so the choice reaches other readers of
    // edt_impressora and not just this dialog.
    SettingsStore::Instance().Update([&](Settings& s) { s.edt_impressora = nome; });
    DBGrid1->setRowCount(0);
    close();
}

void TFrmImpressoras::BitBtn2Click() {
    DBGrid1->setRowCount(0);
    SettingsStore::Instance().Update([](Settings& s) { s.edt_impressora.clear(); });
    close();
}

}  // namespace sc
