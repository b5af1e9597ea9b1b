#pragma once

// TExistingFileForm: "Archivo existente", the question asked before a transfer would replace a
// file: the name, both sizes and dates, six answers and "Aplicar a todos". Esc and "Cancelar",
// the default, stop the whole command.

#include "workspace/transfer/TransferUi.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

class TExistingFileForm : public QDialog {
    Q_OBJECT
public:
    TExistingFileForm(QWidget* parent, const TExistingQuestion& question);

    // Shows the dialog and waits for the answer.
    TExistingChoice Ask();

    QLabel* Label1;             // the name
    QLabel* Label2;             // source: size and date
    QLabel* Label3;             // target: size and date
    QPushButton* Sobrescribir;  // Alt+S
    QPushButton* SiEsMasNuevo;  // Alt+N
    QPushButton* Reanudar;      // Alt+R
    QPushButton* CambiarNombre; // Alt+C
    QPushButton* Omitir;        // Alt+O
    QPushButton* Cancelar;      // Esc
    QCheckBox* AplicarATodos;   // Alt+A

private:
    QPushButton* AddAnswer(const char* name, const QString& text, TExistingAnswer answer);
};
