#pragma once

#include <QApplication>

// The application: sets the application title, shows Qt's own texts in Spanish, and reports every
// error that leaves an event handler with the default report, after which the program goes on.
// Handlers connected with Guarded() report their errors themselves; this catches the rest.
class TVeskApplication : public QApplication {
    Q_OBJECT
public:
    TVeskApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

private:
    void LoadQtTranslations();
};
