/*
 * Moves the process's current folder down a local tree and back, and sorts local and remote names
 * into those to transfer, enter or refuse. The walk's state is that current folder plus the
 * caller's list of folder ids. A caller takes a TLocalFolderMark first, then calls
 * EnterLocalFolder, reads with ReadLocalFolder, and at the end pops the id and calls Return().
 */
#include "workspace/transfer/TransferPaths.h"

#include "workspace/window/NameText.h"

#include <QFile>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray LocalName(const QString& name) {
    return QFile::encodeName(name);
}

} // namespace

TLocalFolderMark::TLocalFolderMark() : Fd(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

TLocalFolderMark::~TLocalFolderMark() {
    if (Fd >= 0)
        ::close(Fd);
}

bool TLocalFolderMark::Return() const {
    return Fd >= 0 && ::fchdir(Fd) == 0;
}

bool CurrentFolderId(TFolderId& id) {
    struct stat info {};
    if (::stat(".", &info) != 0)
        return false;
    id = {info.st_dev, info.st_ino};
    return true;
}

TEnterResult EnterLocalFolder(const QString& name, std::vector<TFolderId>& way) {
    // Opened once, so the folder that is checked is the folder that is entered.
    const int fd = ::open(LocalName(name).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return TEnterResult::Failed;
    struct stat info {};
    TEnterResult result = TEnterResult::Failed;
    if (::fstat(fd, &info) == 0) {
        const TFolderId id{info.st_dev, info.st_ino};
        // Only the folders above the current one count, as UploadFolder pops each id on leaving. A
        // link in a/b that leads back to a matches a's id, while two sibling links to one folder
        // are both entered.
        if (std::find(way.begin(), way.end(), id) != way.end()) {
            result = TEnterResult::OnTheWay;
        } else if (::fchdir(fd) == 0) {
            // Added only once fchdir has worked, so the caller owes one pop_back for Entered and
            // none for the other results.
            way.push_back(id);
            result = TEnterResult::Entered;
        }
    }
    ::close(fd);
    return result;
}

TLocalEntries ReadLocalFolder() {
    TLocalEntries entries;
    DIR* folder = ::opendir(".");
    // A folder that cannot be opened gives the same empty lists as an empty one.
    if (!folder)
        return entries;
    while (const dirent* entry = ::readdir(folder)) {
        struct stat info {};
        if (::stat(entry->d_name, &info) != 0)
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (S_ISDIR(info.st_mode)) {
            // This also drops "." and "..", which readdir lists as folders.
            if (!name.startsWith(QLatin1Char('.')))
                entries.Folders.append(name);
        } else if (S_ISREG(info.st_mode)) {
            entries.Files.append(name);
        }
    }
    ::closedir(folder);
    // readdir promises no order; sorting makes the transfer order repeatable.
    entries.Files.sort();
    entries.Folders.sort();
    return entries;
}

QString LevelBoundText(const QString& folder) {
    return QStringLiteral("Se omite la carpeta \"%1\": pasa de %2 niveles de profundidad")
        .arg(folder)
        .arg(MaxTreeDepth);
}

bool IsSafeRemoteName(const QString& name) {
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(u'\0'));
}

bool IsSafeRemoteBytes(const std::string& name) {
    // The length 3 keeps the NUL in the set; without it the view would end after the backslash.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

namespace {

bool IsControl(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// A surrogate without its pair and the replacement of undecodable bytes name nothing.
bool IsUnwritable(QChar c, bool paired) {
    return c == QChar::ReplacementCharacter || (c.isSurrogate() && !paired);
}

template <typename TEach> void EachCharacter(const QString& text, TEach each) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool paired =
            c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        if (paired) {
            each(text.mid(i, 2), false);
            // Steps over the low half, which would otherwise come up next as an unpaired surrogate
            // and be marked bad.
            ++i;
            continue;
        }
        each(QString(c), IsControl(c.unicode()) || IsUnwritable(c, false));
    }
}

} // namespace

// Different names can come out equal: "a" followed by ESC and "a" followed by BEL both give "a_".
// Separators pass through unchanged, so IsSafeRemoteName remains a separate check.
QString LocalNameOfRemote(const QString& shown) {
    QString local;
    local.reserve(shown.size());
    EachCharacter(
        shown, [&](const QString& part, bool bad) { local += bad ? QStringLiteral("_") : part; });
    return local;
}

QString EscapedRemoteName(const QString& shown) {
    return EscapedName(shown);
}

TRemoteEntries SplitRemoteListing(const std::vector<std::string>& attributes,
                                  const std::vector<std::string>& names) {
    TRemoteEntries entries;
    const std::size_t rows = std::min(attributes.size(), names.size());
    for (std::size_t row = 0; row < rows; ++row) {
        const QString name = QString::fromStdString(names[row]);
        const bool folder = !attributes[row].empty() && attributes[row][0] == 'd';
        // Comes before the name check, or the "." and ".." rows of a listing would be reported as
        // refused.
        if (folder && name.startsWith(QLatin1Char('.')))
            continue; // ".", ".." and hidden folders
        if (!IsSafeRemoteName(name))
            entries.Refused.append(name);
        else
            (folder ? entries.Folders : entries.Files).append(name);
    }
    return entries;
}
