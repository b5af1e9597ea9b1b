/*
 * Builds the one-line input dialog with fixed positions and centres it each time it is shown. The
 * buttons end it through accept() and reject(); the typed text stays in Edit1 for the caller to
 * read.
 */
#include "workspace/dialogs/NuevaCarpeta.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

TNCForm::TNCForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("NCForm"));
    setWindowTitle(QStringLiteral("Nueva carpeta"));
    setFixedSize(260, 100);

    Label1 = new QLabel(QStringLiteral("Nueva carpeta"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 8, 244, 16);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(8, 28, 244, 22);

    Button1 = new QPushButton(QStringLiteral("Aceptar"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(96, 66, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    Button2 = new QPushButton(QStringLiteral("Cancelar"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(177, 66, 75, 25);
    // Keeps Cancelar from becoming the default button when it gets the focus.
    Button2->setAutoDefault(false);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    Edit1->setFocus();
}

void TNCForm::showEvent(QShowEvent* event) {
    // pos() is the frame's corner, so the sum moves the frame by the distance between the two
    // centres: corner (100,100), frame centre (230,150) and screen centre (960,520) give
    // (830,470).
    if (QScreen* shown = screen())
        move(shown->availableGeometry().center() - frameGeometry().center() + pos());
    QDialog::showEvent(event);
}
