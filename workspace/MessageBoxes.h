#pragma once

#include <QString>

class QWidget;

// The application title: the task bar's name for the program and the caption of its plain
// message boxes and of the report of unhandled errors.
inline constexpr const char* ApplicationTitle = "VESK-FTP";

// The default report of an error that left a handler: an error box captioned with the
// application title, the error's message and one "OK" button. Returns when it is closed.
void ShowErrorReport(const QString& message);

// A plain message box: no icon, the application title as caption, one "OK" button.
void ShowPlainMessage(QWidget* parent, const QString& text);
