#pragma once

#include <QDialog>
#include <string>

#include "core/Modules.h"

class QPushButton;
class QTableWidget;

namespace sc {

// The printer picker: the installed printers, local or network; "Confirmar" puts the chosen one into
// the closing-ticket printer box, "Cancelar" empties the box, the close button leaves it alone.
class TFrmImpressoras : public QDialog, public PrinterPicker {
    Q_OBJECT
public:
    explicit TFrmImpressoras(QWidget* parent = nullptr);

    // "REDE" for a network printer's name (it holds two backslashes in a row), else "LOCAL".
    static std::string Caminho(const std::string& nome);

    void ShowModal() override { exec(); }

    QTableWidget* DBGrid1;
    QPushButton* BitBtn1;  // Confirmar
    QPushButton* BitBtn2;  // Cancelar

public slots:
    void FormShow();
    void BitBtn1Click();
    void BitBtn2Click();

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace sc
