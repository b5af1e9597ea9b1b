/*
 * Matches file names against a list of extensions, whose entries must be written without the dot.
 */
#include "workspace/panes/TextFile.h"

QString FileExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.mid(dot + 1);
}

bool IsTextFileName(const QString& name, const QStringList& textExtensions) {
    return textExtensions.contains(FileExtension(name), Qt::CaseInsensitive);
}
