#pragma once

#include <QDialog>
#include <string>

#include "app/Modules.h"

class QTableWidget;

namespace sc {

// The report picker: the templates of RELATORIOARQUIVO in a list; the operator closes it by
// double-clicking a row or with the window's close button, and the current row's code is the choice.
class TFrmRelatorios : public QDialog, public ReportPicker {
    Q_OBJECT
public:
    explicit TFrmRelatorios(QWidget* parent = nullptr);

    // Opens the template list on the shared connection (a failure raises before anything is shown),
    // shows the window modally and gives the current row's CDARQUIVO: the first row when the operator
    // did not move, empty when there are no templates.
    std::string Escolher() override;

    // Loads the rows of the template query into the list (the list's query, opened).
    void AbrirRelatorios();
    // The current row's code.
    std::string CodigoAtual() const;

    QTableWidget* DBGrid1;

public slots:
    void DBGrid1DblClick();
};

}  // namespace sc
