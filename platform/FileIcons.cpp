#include "platform/FileIcons.h"

#include <QStandardPaths>

namespace {

// Sessions without a desktop (no theme set, or only the bare fallback theme, and no system
// folders to search) use the icon theme the program installs.
void ChooseIconTheme() {
    static const bool chosen = [] {
        QStringList paths = QIcon::themeSearchPaths();
        for (const QString& dir :
             QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                       QStandardPaths::LocateDirectory))
            if (!paths.contains(dir))
                paths.append(dir);
        QIcon::setThemeSearchPaths(paths);
        const QString name = QIcon::themeName();
        if (name.isEmpty() || name == QLatin1String("hicolor"))
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    (void)chosen;
}

bool IsWildcard(QChar c) {
    return c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[');
}

// Characters a pattern without "*" matches, or -1 when it has a "*".
int FixedLength(const QString& pattern) {
    int length = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == QLatin1Char('*'))
            return -1;
        if (pattern[i] == QLatin1Char('[')) {
            const qsizetype end = pattern.indexOf(QLatin1Char(']'), i + 1);
            if (end < 0)
                return -1;
            i = end;
        }
        ++length;
    }
    return length;
}

} // namespace

TFileIcons::TFileIcons() {
    ChooseIconTheme();
    LearnPatterns();
}

// Looking a name up in the database costs several microseconds, too much for a folder of
// 100,000 files, but for nearly every name the type is decided by the part from its first dot
// on. Patterns that look further back are learnt here, and names they could match are looked
// up one by one.
void TFileIcons::LearnPatterns() {
    for (const QMimeType& type : Types.allMimeTypes()) {
        for (const QString& glob : type.globPatterns()) {
            const QString pattern = glob.toLower();
            if (pattern.startsWith(QLatin1String("*.")))
                continue; // decided by the part from a dot on
            const QString rest = pattern.mid(1);
            if (pattern.startsWith(QLatin1Char('*')) && !rest.contains(QLatin1Char('.'))) {
                const int length = FixedLength(rest);
                if (length >= 0) {
                    SuffixLength = std::max(SuffixLength, length);
                    continue;
                }
            }
            qsizetype lead = 0;
            while (lead < pattern.size() && !IsWildcard(pattern[lead]))
                ++lead;
            qsizetype tail = pattern.size();
            while (tail > 0 && !IsWildcard(pattern[tail - 1]) && pattern[tail - 1] != ']')
                --tail;
            NamePatterns.push_back({pattern.left(lead), pattern.mid(tail)});
        }
    }
}

// The part of the name that decides its type, or empty when the whole name may matter.
QString TFileIcons::SuffixKey(const QString& fileName) const {
    const QString lower = fileName.toLower();
    for (const TNamePattern& pattern : NamePatterns)
        if (lower.startsWith(pattern.Lead) && lower.endsWith(pattern.Tail))
            return {};
    qsizetype start = fileName.indexOf(QLatin1Char('.'));
    if (start < 0)
        start = fileName.size();
    start = std::max<qsizetype>(0, std::min(start, fileName.size() - SuffixLength));
    // Suffixes are compared with their letter case: some patterns are case-sensitive.
    return QLatin1Char('/') + fileName.mid(start);
}

TFileIcon TFileIcons::For(const QString& fileName) {
    const QString key = SuffixKey(fileName);
    if (!key.isEmpty()) {
        auto known = BySuffix.constFind(key);
        if (known != BySuffix.constEnd())
            return *known;
    }
    const TFileIcon icon = ForType(Types.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension));
    if (!key.isEmpty())
        BySuffix.insert(key, icon);
    return icon;
}

TFileIcon TFileIcons::ForType(const QMimeType& type) {
    auto known = ByType.constFind(type.name());
    if (known != ByType.constEnd())
        return *known;
    const TFileIcon icon = Resolve(type);
    ByType.insert(type.name(), icon);
    return icon;
}

TFileIcon TFileIcons::Resolve(const QMimeType& type) const {
    TFileIcon result;
    result.Type = type.name();
    result.Text = type.inherits(QStringLiteral("text/plain"));
    for (const QString& name : {type.iconName(), type.genericIconName()}) {
        if (name.isEmpty() || !QIcon::hasThemeIcon(name))
            continue;
        result.Key = name;
        result.Icon = QIcon::fromTheme(name);
        return result;
    }
    result.Key = result.Text ? QStringLiteral(":text") : QStringLiteral(":blank");
    return result;
}
