#include "app/VeskApplication.h"

#include "app/QtTextsSupplement.h"
#include "workspace/dialogs/MessageBoxes.h"

#include "VeskVersion.h"

#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>

TVeskApplication::TVeskApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QString::fromLatin1(ApplicationTitle));
    setApplicationVersion(QString::fromLatin1(VeskVersion));
    LoadQtTranslations();
}

// Qt's own texts (standard buttons, the file dialog, key names) in the program's one language,
// whatever the desktop's.
void TVeskApplication::LoadQtTranslations() {
    auto* qtTexts = new QTranslator(this);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!qtTexts->load(QStringLiteral("qtbase_es"), folder)) {
        // The program still works, with these texts in English: said once, where it starts.
        std::fprintf(stderr, "vesk-ftp: no Spanish translation of Qt's texts in %s\n",
                     qPrintable(folder));
        delete qtTexts;
        return;
    }
    installTranslator(qtTexts);
    // Asked before Qt's own translation: the few texts that one leaves in English.
    installTranslator(new TQtTextsSupplement(this));
}

bool TVeskApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    RunReportingErrors([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
