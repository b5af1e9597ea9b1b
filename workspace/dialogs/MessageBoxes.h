#pragma once

#include <QString>

#include <functional>

class QWidget;

// The application title: the task bar's name for the program and the caption of its plain
// message boxes and of the report of unhandled errors.
inline constexpr const char* ApplicationTitle = "VESK-FTP";

// The default report of an error that left a handler: an error box captioned with the
// application title, the error's message and one "OK" button. Returns when it is closed.
void ShowErrorReport(const QString& message);

// Runs a handler; an error that leaves it is shown by the default report and goes no further.
void RunReportingErrors(const std::function<void()>& handler);

// A handler for connect(): errors are reported where they leave the handler, before they could
// unwind through the framework's event delivery, which is not built to pass them on.
template <class THandler> auto Guarded(THandler handler) {
    return [handler] { RunReportingErrors(handler); };
}

// The boxes show their text as plain text: a name that holds markup ("<b>", "<img>") reads as
// it is.
// A plain message box: no icon, the application title as caption, one "OK" button. Its object
// name is "PlainMessage".
void ShowPlainMessage(QWidget* parent, const QString& text);

// The warning box of the engine's error events: exclamation icon, the caption "Advertencia" (as
// a warning box reads on a Spanish desktop), one "OK" button. Its object name is "WarningMessage".
// Returns when it is closed.
void ShowWarningMessage(QWidget* parent, const QString& text);
