#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The single-line input dialog: "Nueva carpeta" unless its user changes caption and label.
// Aceptar gives Accepted; Cancelar, Esc and the close button give Rejected.
class TNCForm : public QDialog {
    Q_OBJECT
public:
    explicit TNCForm(QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* Button1; // "Aceptar"
    QPushButton* Button2; // "Cancelar"

protected:
    void showEvent(QShowEvent* event) override;
};
