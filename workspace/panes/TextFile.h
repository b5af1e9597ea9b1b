#pragma once

#include <QString>
#include <QStringList>

// The text after the last "." of a file name: the whole name when it holds no ".", the empty
// text when it ends in ".".
QString FileExtension(const QString& name);

// True when the name's extension is one of the text extensions, compared without regard to
// letter case. The automatic transfer mode and the remote pane's icons both ask this.
bool IsTextFileName(const QString& name, const QStringList& textExtensions);
