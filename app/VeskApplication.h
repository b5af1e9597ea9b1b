#pragma once

#include <QApplication>

#include <functional>

// The application: sets the application title and reports every error that leaves an event
// handler with the default report, after which the program goes on.
class TVeskApplication : public QApplication {
    Q_OBJECT
public:
    TVeskApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

// Runs a step outside the event loop (start-up) with the same report for what leaves it.
void RunReportingErrors(const std::function<void()>& step);
