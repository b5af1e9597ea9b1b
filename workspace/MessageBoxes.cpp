/*
 * Shows modal boxes captioned with the application title; exec() holds the caller until the user
 * closes them, and the error report sits over whichever window is active then.
 */
#include "workspace/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

void ShowErrorReport(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(ApplicationTitle), message,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ErrorReport"));
    box.exec();
}

void ShowPlainMessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(ApplicationTitle), text,
                    QMessageBox::Ok, parent);
    box.exec();
}
