/*
 * Renames, copies and deletes local entries by direct system calls. Both renames that refuse to
 * replace share RenameNoReplaceAt, and DeleteTree recurses through DeleteFolderIn, which reads a
 * whole folder before deleting in it. Work inside an opened folder goes through its descriptor, so
 * names keep referring to that folder even if its path changes meanwhile. RenameNoReplaceIn and
 * CopyFileNoReplace save errno around their cleanup, so the caller sees the cause of the failure.
 */
#include "platform/FileOps.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct TFolderEntries {
    std::vector<QByteArray> Files; // files and links
    std::vector<QByteArray> Folders;
};

// False also when the entry is gone or cannot be examined.
bool IsLink(int folderFd, const QByteArray& name) {
    struct stat info {};
    return fstatat(folderFd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(info.st_mode);
}

// Names beginning with "." are hidden everywhere in the program, and stay.
TFolderEntries ReadEntries(int folderFd) {
    TFolderEntries entries;
    // closedir also closes the descriptor it was given, and the caller still needs folderFd to
    // delete with.
    const int readFd = dup(folderFd);
    if (readFd < 0)
        return entries;
    DIR* folder = fdopendir(readFd);
    if (!folder) {
        // When fdopendir fails it has not taken the descriptor over, so it is closed here.
        close(readFd);
        return entries;
    }
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems do not report the type. Without asking, a folder would land among the
        // files, where unlinkat cannot remove it.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            isFolder = fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISDIR(info.st_mode);
        }
        (isFolder ? entries.Folders : entries.Files).emplace_back(entry->d_name);
    }
    closedir(folder);
    return entries;
}

void DeleteFolderIn(int parentFd, const QByteArray& name,
                    const std::function<bool(const QString&)>& confirmFile,
                    const std::function<bool()>& stopRequested) {
    // O_NOFOLLOW: a folder swapped for a link since it was read is not entered.
    const int folderFd =
        openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A link fails to open here because of O_NOFOLLOW, and only a link is then offered for
    // deletion. A folder that cannot be opened for another reason stays.
    if (folderFd < 0) {
        if (IsLink(parentFd, name) && confirmFile(QFile::decodeName(name)))
            unlinkat(parentFd, name.constData(), 0);
        return;
    }
    const TFolderEntries entries = ReadEntries(folderFd);
    for (const QByteArray& file : entries.Files) {
        // Leaves only this loop, so the descriptor is still closed below; the loop over folders
        // asks again before its first item.
        if (stopRequested())
            break;
        if (confirmFile(QFile::decodeName(file)))
            unlinkat(folderFd, file.constData(), 0);
    }
    for (const QByteArray& folder : entries.Folders) {
        if (stopRequested())
            break;
        DeleteFolderIn(folderFd, folder, confirmFile, stopRequested);
    }
    close(folderFd);
    // AT_REMOVEDIR takes only an empty folder: one refused file or one dot name keeps this folder
    // and, in turn, every folder above it.
    unlinkat(parentFd, name.constData(), AT_REMOVEDIR);
}

} // namespace

namespace {

// `to` must be a bare name, so the entry cannot move to another folder. `folder` is an open
// descriptor or AT_FDCWD.
bool RenameNoReplaceAt(int folder, const QString& from, const QString& to) {
    if (to.isEmpty() || to.contains(QLatin1Char('/')) || from.isEmpty())
        return false;
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (renameat2(folder, source.constData(), folder, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these two errors lead to the fallback. Any other, such as EEXIST for a taken name, is
    // the final answer.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link also refuses an existing name in one step.
    // Folders cannot be linked, so they are not renamed there.
    if (linkat(folder, source.constData(), folder, target.constData(), 0) != 0)
        return false;
    // The file has both names for a moment. If the old one cannot be removed, the new one is
    // withdrawn, so a failed rename does not leave two.
    if (unlinkat(folder, source.constData(), 0) != 0) {
        unlinkat(folder, target.constData(), 0);
        return false;
    }
    return true;
}

} // namespace

bool RenameNoReplace(const QString& from, const QString& to) {
    return RenameNoReplaceAt(AT_FDCWD, from, to);
}

bool RenameNoReplaceIn(const QString& folder, const QString& from, const QString& to) {
    if (folder.isEmpty())
        return RenameNoReplace(from, to);
    const int handle =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return false;
    const bool renamed = RenameNoReplaceAt(handle, from, to);
    // close may change errno, so the rename's own error is kept across it.
    const int error = errno;
    ::close(handle);
    errno = error;
    return renamed;
}

bool RenameOver(const QString& from, const QString& to) {
    if (to.isEmpty() || from.isEmpty()) {
        // No system call has run yet, so the error is set by hand.
        errno = EINVAL;
        return false;
    }
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool CopyFileNoReplace(const QString& from, const QString& to) {
    const QByteArray target = QFile::encodeName(to);
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // O_EXCL refuses any existing name, even a broken link. The unlink after a failed copy is thus
    // reached only when this call created the target.
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        errno = error;
        return false;
    }
    bool ok = true;
    ssize_t copied = 0;
    // Bounded by the file's end: copy_file_range returns 0 there.
    while ((copied = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0)) > 0) {
    }
    if (copied < 0) {
        ok = false;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS) {
            // Across file systems on older kernels: through user space.
            char buffer[1 << 16];
            ssize_t got = 0;
            // Some bytes may already have been copied, so both files go back to the start and the
            // target is emptied.
            ok = ::lseek(in, 0, SEEK_SET) == 0 && ::ftruncate(out, 0) == 0 &&
                 ::lseek(out, 0, SEEK_SET) == 0;
            while (ok && (got = ::read(in, buffer, sizeof buffer)) > 0)
                ok = ::write(out, buffer, static_cast<std::size_t>(got)) == got;
            // 0 means the end of the file was reached; -1 is a read error.
            ok = ok && got == 0;
        }
    }
    const int error = errno;
    // close comes first in the test so that it runs even after a failure; a late write error can
    // show up only here.
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok) {
        ::unlink(target.constData());
        errno = error;
    }
    return ok;
}

bool DeleteFileEntry(const QString& name) {
    return !name.isEmpty() && unlinkat(AT_FDCWD, QFile::encodeName(name).constData(), 0) == 0;
}

void DeleteTree(const QString& name, const std::function<bool(const QString&)>& confirmFile,
                const std::function<bool()>& stopRequested) {
    if (name.isEmpty())
        return;
    // AT_FDCWD stands in for the parent's descriptor, so the top folder follows the same steps as
    // those inside it.
    DeleteFolderIn(AT_FDCWD, QFile::encodeName(name), confirmFile, stopRequested);
}
