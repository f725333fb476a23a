/*
 * Tests the two picker dialogs. The printer picker lists the installed printer system's printers
 * and writes the chosen name into the edt_impressora setting. The report picker lists the report
 * templates from the database and returns the code of a double-clicked row. Each dialog runs
 * modally; the test's actions are queued with a zero-delay timer so they run inside the dialog's
 * own event loop once it is showing. Each action must end by closing the dialog, or exec never
 * returns.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <functional>

#include "FakePrinters.h"
#include "PrintDb.h"
#include "app/TFrmPrincipal.h"
#include "core/Dados.h"
#include "core/Settings.h"
#include "printing/FrmImpressoras.h"
#include "printing/FrmRelatorios.h"

namespace sc {
namespace {

// Runs the dialog modally; `act` runs once it is showing, as the operator would.
void WhileShowing(QDialog& dialog, const std::function<void()>& act) {
    // Queued before exec, the call fires only once exec's loop is running. With the dialog as
    // context, it is dropped if the dialog goes away first.
    QTimer::singleShot(0, &dialog, act);
    dialog.exec();
}

// One pair per row in display order: column 0's text, then column 1's.
std::vector<std::pair<std::string, std::string>> Rows(QTableWidget* grid) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (int r = 0; r < grid->rowCount(); ++r)
        rows.emplace_back(grid->item(r, 0)->text().toStdString(), grid->item(r, 1)->text().toStdString());
    return rows;
}

std::string Box() {
    return SettingsStore::Instance().Snapshot().edt_impressora;
}
void SetBox(const std::string& v) {
    SettingsStore::Instance().Update([&](Settings& s) { s.edt_impressora = v; });
}

class PrinterPicker : public ::testing::Test {
protected:
    // The dialog reads printers from the installed system; TearDown clears it so later tests do
    // not see this fake.
    void SetUp() override { SetPrinterSystem(printers); }
    void TearDown() override { SetPrinterSystem(nullptr); }
    // In C++ source "\\\\server\\kitchen" is the name \\server\kitchen, the network form;
    // "Kitchen" is a plain local name.
    std::shared_ptr<testing::FakePrinters> printers = std::make_shared<testing::FakePrinters>(
        std::vector<std::string>{"Kitchen", "\\\\server\\kitchen"}, "Kitchen");
    TFrmImpressoras frm;
};

TEST_F(PrinterPicker, ListsEveryInstalledPrinterAsLocalOrNetwork) {
    EXPECT_EQ(frm.windowTitle().toStdString(), "Escolha uma Impressora Padrão");
    std::vector<std::pair<std::string, std::string>> rows;
    WhileShowing(frm, [&] {
        rows = Rows(frm.DBGrid1);
        frm.close();
    });
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{{"Kitchen", "LOCAL"},
                                                                      {"\\\\server\\kitchen", "REDE"}}));
    EXPECT_EQ(frm.DBGrid1->horizontalHeaderItem(0)->text().toStdString(), "Impressora");
    EXPECT_EQ(frm.DBGrid1->horizontalHeaderItem(1)->text().toStdString(), "Local/Rede");
}

TEST_F(PrinterPicker, ConfirmCancelAndCloseButton) {
    SetBox("Antiga");
    WhileShowing(frm, [&] { frm.close(); });
    EXPECT_EQ(Box(), "Antiga");  // the close button changes nothing

    WhileShowing(frm, [&] {
        // Row 1 is \\server\kitchen, and Confirmar (BitBtn1) writes that row's name into the box.
        frm.DBGrid1->setCurrentCell(1, 0);
        frm.BitBtn1->click();
    });
    EXPECT_EQ(Box(), "\\\\server\\kitchen");

    // Shown again with one more printer installed: each printer once, as installed now.
    printers->SetPrinters({"Kitchen", "\\\\server\\kitchen", "Bar"});
    std::size_t count = 0;
    WhileShowing(frm, [&] {
        count = Rows(frm.DBGrid1).size();
        frm.BitBtn2->click();
    });
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(Box(), "");  // Cancelar empties the box

    SetBox("Antiga");
    printers->SetPrinters({});
    WhileShowing(frm, [&] { frm.BitBtn1->click(); });
    EXPECT_EQ(Box(), "");  // no printers: Confirmar empties the box
}

class ReportPicker : public ::testing::Test {
protected:
    testing::PrintDb env;
    test::CapturedMessages messages;
    TFrmRelatorios frm;
};

// Escolher shows the dialog and blocks; the queued lambda reads the rows, then double-clicks row
// index 2, the third row, whose code is "3".
TEST_F(ReportPicker, ListsTheTemplatesAndGivesTheRowDoubleClicked) {
    EXPECT_EQ(frm.windowTitle().toStdString(), "Escolha o relatório");
    std::vector<std::pair<std::string, std::string>> rows;
    QTimer::singleShot(0, &frm, [&] {
        rows = Rows(frm.DBGrid1);
        frm.DBGrid1->setCurrentCell(2, 1);
        emit frm.DBGrid1->cellDoubleClicked(2, 1);
    });
    EXPECT_EQ(frm.Escolher(), "3");
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{{"1", "Pedido Cozinha"},
                                                                      {"2", "Pedido Bar"},
                                                                      {"3", "Conferência de Mesa"},
                                                                      {"4", "Observação"}}));
    EXPECT_EQ(frm.DBGrid1->horizontalHeaderItem(0)->text().toStdString(), "Código");
    EXPECT_EQ(frm.DBGrid1->horizontalHeaderItem(1)->text().toStdString(), "Relatório");
}

// Escape and the close button are no choice, wherever the operator had moved in the list.
TEST_F(ReportPicker, ClosingWithoutChoosingGivesNothing) {
    QTimer::singleShot(0, &frm, [&] { frm.close(); });
    // The close button gives no choice.
    EXPECT_EQ(frm.Escolher(), std::nullopt);
    QTimer::singleShot(0, &frm, [&] {
        frm.DBGrid1->setCurrentCell(1, 0);
        // Escape is sent to the grid, not the dialog, after moving the current row. It still
        // yields no choice and hides the dialog.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(frm.DBGrid1, &escape);
    });
    EXPECT_EQ(frm.Escolher(), std::nullopt);
    EXPECT_FALSE(frm.isVisible());

    // With an empty template table the dialog still opens and closing it gives nothing.
    env.Exec("delete from RELATORIOARQUIVO");
    QTimer::singleShot(0, &frm, [&] { frm.close(); });
    EXPECT_EQ(frm.Escolher(), std::nullopt);
}

// The main window's boxes: backing out of the picker keeps what the box held; a double-clicked row
// replaces it.
TEST_F(ReportPicker, BackingOutKeepsTheClosingAndObservationBoxes) {
    SettingsStore::Instance().Update([](Settings& s) {
        s.edt_relatorio = "3";
        s.edt_obs = "4";
    });
    TFrmPrincipal principal;
    principal.SetReportPicker(&frm);
    using Boxes = std::pair<std::string, std::string>;  // closing, observation
    const auto boxes = [] {
        const Settings s = SettingsStore::Instance().Snapshot();
        return std::pair(s.edt_relatorio, s.edt_obs);
    };

    QTimer::singleShot(0, &frm, [&] {
        frm.DBGrid1->setCurrentCell(0, 0);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(frm.DBGrid1, &escape);
    });
    // The window opens the picker set above. Escape keeps the closing box at "3".
    principal.edt_relatorioDblClick();
    EXPECT_EQ(boxes(), Boxes("3", "4"));

    QTimer::singleShot(0, &frm, [&] { frm.close(); });
    principal.edt_obsDblClick();
    EXPECT_EQ(boxes(), Boxes("3", "4"));

    QTimer::singleShot(0, &frm, [&] {
        frm.DBGrid1->setCurrentCell(1, 0);
        emit frm.DBGrid1->cellDoubleClicked(1, 0);
    });
    // Row index 1 has code "2", which replaces the observation box's "4"; the closing box stays
    // "3".
    principal.edt_obsDblClick();
    EXPECT_EQ(boxes(), Boxes("3", "2"));
    // Detaches the fixture's dialog from the window before the window is destroyed.
    principal.SetReportPicker(nullptr);
}

// No close is queued: the test relies on Escolher throwing before exec, since a shown dialog would
// block with nothing to close it.
TEST_F(ReportPicker, DatabaseThatCannotBeReachedRaisesBeforeShowing) {
    Dados().Fechar();
    Dados().AbrirConexao({"/nao/existe.fdb", "SYSDBA", "masterkey", "", ""});
    EXPECT_ANY_THROW(frm.Escolher());
    EXPECT_FALSE(frm.isVisible());
}

}  // namespace
}  // namespace sc
