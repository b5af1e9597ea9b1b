/*
 * Modal message boxes, and the wrapper that turns an exception into one of them.
 * RunReportingErrors runs a handler and hands whatever it throws to ShowErrorReport, so its caller
 * goes on as after a normal return. Each box lives on the stack, and exec() holds its function
 * until the box is closed.
 */
#include "workspace/dialogs/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

void ShowErrorReport(const QString& message) {
    // Without a parent argument, the box belongs to whichever window is active, or to none when
    // activeWindow() is null.
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(ApplicationTitle), message,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ErrorReport"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void ShowPlainMessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(ApplicationTitle), text,
                    QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("PlainMessage"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void ShowWarningMessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Advertencia"), text, QMessageBox::Ok,
                    parent);
    box.setObjectName(QStringLiteral("WarningMessage"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void RunReportingErrors(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        ShowErrorReport(QString::fromStdString(error.what()));
    } catch (...) {
        ShowErrorReport(QStringLiteral("Error desconocido"));
    }
}
