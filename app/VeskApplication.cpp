#include "app/VeskApplication.h"

#include "workspace/MessageBoxes.h"

TVeskApplication::TVeskApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QString::fromLatin1(ApplicationTitle));
    setApplicationVersion(QStringLiteral("1.2"));
}

bool TVeskApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    RunReportingErrors([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
