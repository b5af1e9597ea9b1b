/*
 * Looks a local name up with one stat call, sorts it into a kind and turns failures into text;
 * ReadLocalFacts builds on LookUpLocal and accepts nothing but a regular file.
 */
#include "workspace/transfer/LocalFacts.h"

#include "platform/SystemErrors.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>

TLocalKind LookUpLocal(const QString& name, TFileFacts& facts, QString& error) {
    struct stat info {};
    // Since stat follows links, a link whose target is gone counts as Missing.
    if (::stat(QFile::encodeName(name).constData(), &info) != 0) {
        if (errno == ENOENT)
            return TLocalKind::Missing;
        error = SystemErrorText(errno);
        return TLocalKind::Other;
    }
    if (S_ISDIR(info.st_mode))
        return TLocalKind::Folder;
    if (!S_ISREG(info.st_mode))
        return TLocalKind::Other;
    facts = {info.st_size, info.st_mtime, LocalDateText(info.st_mtime)};
    return TLocalKind::File;
}

bool ReadLocalFacts(const QString& name, TFileFacts& facts, QString& error) {
    const TLocalKind kind = LookUpLocal(name, facts, error);
    if (kind == TLocalKind::File)
        return true;
    // LookUpLocal sets a text only when stat fails for a reason other than ENOENT, so callers pass
    // error in empty.
    if (error.isEmpty())
        error = kind == TLocalKind::Missing ? SystemErrorText(ENOENT)
                                            : QStringLiteral("No es un archivo");
    return false;
}

QString LocalDateText(std::time_t utc) {
    return QDateTime::fromSecsSinceEpoch(utc).toString(QStringLiteral("dd/MM/yy hh:mm"));
}

QString SystemErrorText(int error) {
    return QString::fromStdString(SpanishErrorText(error));
}
