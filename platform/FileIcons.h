#pragma once

// The icon of a file by its type: the type from its name (the shared MIME database), the
// picture from the desktop's icon theme. Files of one type share one icon, so a caller keeps
// one picture per distinct Key.

#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QString>

#include <vector>

struct TFileIcon {
    QString Key;       // the same for every file that shows the same icon
    QString Type;      // the MIME type's name
    QIcon Icon;        // null when the icon theme has no picture for the type
    bool Text = false; // a text type, for the caller's own picture when Icon is null
};

class TFileIcons {
public:
    TFileIcons();

    // The icon of a file named `fileName` (a name, not a path; the file is not read).
    TFileIcon For(const QString& fileName);

private:
    // A name pattern of the database that does not begin with "*" (or that looks before the
    // name's first dot), lower case: only names that begin with Lead and end with Tail can
    // match it.
    struct TNamePattern {
        QString Lead;
        QString Tail;
    };

    QMimeDatabase Types;
    std::vector<TNamePattern> NamePatterns;
    int SuffixLength = 0; // the longest fixed-length suffix pattern without a dot ("*~", "*,v")
    QHash<QString, TFileIcon> BySuffix; // by the part of the name that decides its type
    QHash<QString, TFileIcon> ByType;   // by MIME type name

    void LearnPatterns();
    QString SuffixKey(const QString& fileName) const;
    TFileIcon ForType(const QMimeType& type);
    TFileIcon Resolve(const QMimeType& type) const;
};
