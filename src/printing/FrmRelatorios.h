#pragma once

#include <QDialog>
#include <string>

#include "core/Modules.h"

class QTableWidget;

namespace sc {

// The report picker: the templates of RELATORIOARQUIVO in a list; a double click on a row chooses
// it and closes the window. Escape or the close button close it without a choice.
class TFrmRelatorios : public QDialog, public ReportPicker {
    Q_OBJECT
public:
    explicit TFrmRelatorios(QWidget* parent = nullptr);

    // Opens the template list on the shared connection (a failure raises before anything is shown),
    // shows the window modally and gives the CDARQUIVO of the row double-clicked; nothing when the
    // window was closed otherwise.
    std::optional<std::string> Escolher() override;

    // Loads the rows of the template query into the list (the list's query, opened).
    void AbrirRelatorios();
    // The current row's code.
    std::string CodigoAtual() const;

    QTableWidget* DBGrid1;

public slots:
    void DBGrid1DblClick();
};

}  // namespace sc
