/*
 * Takes the first argument if it is an existing folder, made absolute, and otherwise the home
 * folder.
 */
#include "app/StartFolder.h"

#include <QDir>
#include <QFileInfo>

QString StartFolder(const QStringList& arguments) {
    if (arguments.size() > 1) {
        const QFileInfo given(arguments[1]);
        if (given.isDir())
            return given.absoluteFilePath();
    }
    return QDir::homePath();
}
