/*
 * Works on files and folders through open folder handles, so that a path is not resolved again
 * between steps. A download creates or reopens a partial file, whose extended attribute holds its
 * target's name, and PlacePartial later drops that mark and renames the file to the target.
 * TOpenFolder owns the descriptor that the other functions work from. Descriptors returned by
 * CreatePartial and OpenPartial belong to the caller. Clean-up calls can change errno, so the
 * first error is saved or set again after them.
 */
#include "platform/LocalTarget.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The mark of a partial file: the name of the target it is for.
constexpr const char* PartialMark = "user.vesk-ftp.partial";

bool NoAttributes(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP;
}

// FNV-1a: the same short tag for the same name, on every run.
std::string NameTag(const std::string& name) {
    // The arithmetic wraps at 32 bits, and the result prints as exactly eight hex digits; text has
    // a ninth byte for the terminator.
    uint32_t hash = 2166136261u;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    char text[9] = {};
    std::snprintf(text, sizeof text, "%08x", hash);
    return text;
}

// The first `length` bytes of a name, not ending inside a UTF-8 sequence.
std::string CutAtCharacter(const std::string& name, std::size_t length) {
    if (length >= name.size())
        return name;
    // name[length] is the first byte dropped. If it continues a character, the cut moves back to
    // that character's start: "aé" is 61 C3 A9, so a cut at 2 sees A9, moves to 1, sees C3 and
    // leaves "a".
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
        --length;
    return name.substr(0, length);
}

void KeepErrno(int error) {
    errno = error;
}

// Opened without following a link and without waiting on a pipe; -1 unless a regular file.
int OpenRegularAt(int folder, const std::string& name, int access) {
    // Without O_NONBLOCK, opening a named pipe could hang until its other end is opened, before
    // fstat can reject it.
    const int file = ::openat(folder, name.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return -1;
    struct stat info {};
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(file);
        KeepErrno(EINVAL);
        return -1;
    }
    return file;
}

bool MarkedFor(int file, const std::string& target) {
    // The spare byte lets a longer mark show: it either gives a length other than the target's or
    // fails with ERANGE, and neither matches. It also keeps the size above zero, since a zero size
    // would only ask for the mark's length.
    std::string mark(target.size() + 1, '\0');
    const ssize_t length = ::fgetxattr(file, PartialMark, mark.data(), mark.size());
    if (length < 0)
        return NoAttributes(errno);
    return static_cast<std::size_t>(length) == target.size() &&
           mark.compare(0, target.size(), target) == 0;
}

bool RenameNoReplaceAt(int folder, const std::string& from, const std::string& to) {
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // These two errors mean that the file system or the kernel lacks the flag. Others, EEXIST
    // among them, are real answers and go to the caller.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link also refuses an existing name in one step.
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0)
        return false;
    // Between the link and this unlink the file has both names. If the old name cannot be removed,
    // the new one is taken away again, so a failure leaves the folder as it was.
    if (::unlinkat(folder, from.c_str(), 0) != 0) {
        const int error = errno;
        ::unlinkat(folder, to.c_str(), 0);
        KeepErrno(error);
        return false;
    }
    return true;
}

} // namespace

std::shared_ptr<TOpenFolder> TOpenFolder::Current() {
    return Open(".");
}

std::shared_ptr<TOpenFolder> TOpenFolder::Open(const std::string& path) {
    const int handle = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return nullptr;
    return std::shared_ptr<TOpenFolder>(new TOpenFolder(handle));
}

std::shared_ptr<TOpenFolder> TOpenFolder::MakeIn(const TOpenFolder& parent,
                                                 const std::string& name) {
    // EEXIST is no failure here, because OpenIn then decides whether what stands there is a real
    // folder.
    if (::mkdirat(parent.Fd(), name.c_str(), 0777) != 0 && errno != EEXIST)
        return nullptr;
    return OpenIn(parent, name);
}

std::shared_ptr<TOpenFolder> TOpenFolder::OpenIn(const TOpenFolder& parent,
                                                 const std::string& name) {
    const int handle =
        ::openat(parent.Fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0)
        return nullptr;
    return std::shared_ptr<TOpenFolder>(new TOpenFolder(handle));
}

TOpenFolder::~TOpenFolder() {
    if (Handle >= 0)
        ::close(Handle);
}

TLocalEntry LookUpAt(const TOpenFolder& folder, const std::string& name) {
    struct stat info {};
    TLocalEntry entry;
    if (::fstatat(folder.Fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // A missing entry keeps the default kind, Missing. Other errors are kept apart, so that a
        // failed lookup is not taken for a free name.
        if (errno != ENOENT) {
            entry.Kind = TLocalEntryKind::Unreadable;
            entry.Error = errno;
        }
        return entry;
    }
    if (S_ISLNK(info.st_mode))
        entry.Kind = TLocalEntryKind::Link;
    else if (S_ISDIR(info.st_mode))
        entry.Kind = TLocalEntryKind::Folder;
    else if (!S_ISREG(info.st_mode))
        entry.Kind = TLocalEntryKind::Other;
    else
        entry = {TLocalEntryKind::File, info.st_size, info.st_mtime, 0};
    return entry;
}

std::size_t NameMaxOf(const TOpenFolder& folder) {
    // Zero means not asked yet. A failed query, no stated limit or one above NAME_MAX all give
    // NAME_MAX.
    if (folder.NameMax == 0) {
        const long limit = ::fpathconf(folder.Fd(), _PC_NAME_MAX);
        folder.NameMax = limit > 0 && limit < NAME_MAX ? static_cast<std::size_t>(limit) : NAME_MAX;
    }
    return folder.NameMax;
}

std::string PartialName(const std::string& target, int tryNo, std::size_t nameMax) {
    const std::string suffix = (tryNo > 0 ? "~" + std::to_string(tryNo) : std::string()) + ".part";
    if (target.size() + suffix.size() <= nameMax)
        return target + suffix;
    // With a 255-byte target, try 0 and nameMax 255, the tag "~xxxxxxxx.part" takes 14 bytes and
    // the target is cut to at most 241. The hash covers the whole target, so long names that
    // differ only past the cut still get different tags, barring a collision.
    const std::string tag = "~" + NameTag(target) + suffix;
    return CutAtCharacter(target, nameMax > tag.size() ? nameMax - tag.size() : 0) + tag;
}

bool IsOwnPartial(const TOpenFolder& folder, const std::string& name, const std::string& target) {
    const int file = OpenRegularAt(folder.Fd(), name, O_RDONLY);
    if (file < 0)
        return false;
    const bool own = MarkedFor(file, target);
    ::close(file);
    return own;
}

int CreatePartial(const TOpenFolder& folder, const std::string& name, const std::string& target) {
    const int file = ::openat(folder.Fd(), name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file < 0)
        return -1;
    // A file system without attributes leaves the file unmarked, which MarkedFor accepts there.
    // After any other error the file is deleted, as it could not be recognized later; O_EXCL
    // guarantees that this call made it.
    if (::fsetxattr(file, PartialMark, target.data(), target.size(), 0) != 0 &&
        !NoAttributes(errno)) {
        const int error = errno;
        ::close(file);
        ::unlinkat(folder.Fd(), name.c_str(), 0);
        KeepErrno(error);
        return -1;
    }
    return file;
}

int OpenPartial(const TOpenFolder& folder, const std::string& name, const std::string& target) {
    const int file = OpenRegularAt(folder.Fd(), name, O_WRONLY);
    if (file < 0)
        return -1;
    if (!MarkedFor(file, target)) {
        ::close(file);
        KeepErrno(EPERM);
        return -1;
    }
    // Writes go where the caller seeks; the pipe guard is not wanted on a file.
    ::fcntl(file, F_SETFL, ::fcntl(file, F_GETFL) & ~O_NONBLOCK);
    return file;
}

bool CopyIntoPartial(const TOpenFolder& folder, const std::string& source, int partial) {
    const int in = OpenRegularAt(folder.Fd(), source, O_RDONLY);
    if (in < 0)
        return false;
    // Old content goes first, since a shorter source would otherwise leave the old tail behind.
    bool ok = ::ftruncate(partial, 0) == 0 && ::lseek(partial, 0, SEEK_SET) == 0;
    char buffer[1 << 16];
    ssize_t got = 0;
    while (ok && (got = ::read(in, buffer, sizeof buffer)) > 0)
        ok = ::write(partial, buffer, static_cast<std::size_t>(got)) == got;
    // The loop also ends on a read error, with got at -1, or on a short write; a copy counts only
    // when the read reached the end of the source.
    ok = ok && got == 0;
    const int error = errno;
    ::close(in);
    KeepErrno(error);
    return ok;
}

bool CutPartial(int partial, int64_t size) {
    // The file offset stays where it was, so a caller that writes on must seek first. A size
    // beyond the end extends the file with zeros.
    return ::ftruncate(partial, size) == 0;
}

bool PlacePartial(const TOpenFolder& folder, const std::string& partial, const std::string& target,
                  bool replace) {
    // This lookup picks the errno for each kind of obstacle. An entry that appears after it is
    // still not overwritten when replace is false, because the rename itself refuses an existing
    // name.
    const TLocalEntry existing = LookUpAt(folder, target);
    switch (existing.Kind) {
    case TLocalEntryKind::Missing:
        break;
    case TLocalEntryKind::File:
        if (!replace) {
            KeepErrno(EEXIST);
            return false;
        }
        break;
    case TLocalEntryKind::Link:
        KeepErrno(ELOOP);
        return false;
    case TLocalEntryKind::Folder:
        KeepErrno(EISDIR);
        return false;
    case TLocalEntryKind::Other:
        KeepErrno(EEXIST);
        return false;
    case TLocalEntryKind::Unreadable:
        KeepErrno(existing.Error);
        return false;
    }
    const int file = OpenRegularAt(folder.Fd(), partial, O_RDONLY);
    if (file < 0)
        return false;
    // What takes the target's place is a finished file, no longer a partial one. A rename that
    // swaps in a link meanwhile only replaces that link itself.
    ::fremovexattr(file, PartialMark);
    const bool placed =
        replace ? ::renameat(folder.Fd(), partial.c_str(), folder.Fd(), target.c_str()) == 0
                : RenameNoReplaceAt(folder.Fd(), partial, target);
    const int error = errno;
    // The descriptor still refers to the partial file, so a failed rename gets its mark back and a
    // later try can find and resume it.
    if (!placed)
        ::fsetxattr(file, PartialMark, target.data(), target.size(), 0);
    ::close(file);
    KeepErrno(error);
    return placed;
}

bool RemoveOwnPartial(const TOpenFolder& folder, const std::string& name,
                      const std::string& target) {
    // The mark is checked first, so a file marked for another target is not deleted.
    return IsOwnPartial(folder, name, target) && ::unlinkat(folder.Fd(), name.c_str(), 0) == 0;
}
