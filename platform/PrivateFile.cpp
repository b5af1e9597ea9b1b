/*
 * Reads and writes small private files, creates their folders, moves files out of the way and
 * takes lock files. The writers share one path: bytes go to a new file, are flushed and closed,
 * and where a temporary file is used, it gets its final name only after that. The folder is then
 * flushed so that the new name also lasts through a crash. Errors travel through errno into
 * ThrowErrno, and a write that fails removes the file it created.
 */
#include "platform/PrivateFile.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MaxFileBytes = MaxPrivateFileBytes;

// It reports whatever errno holds at the call, so a check without a failed system call, such as
// the size limit, has to set errno first.
[[noreturn]] void ThrowErrno(const std::string& what, const fs::path& path) {
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

class TFd {
public:
    explicit TFd(int fd) : Fd(fd) {}
    ~TFd() {
        if (Fd >= 0)
            ::close(Fd);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return Fd; }
    // Gives up ownership: the destructor then finds -1 and does not close the descriptor a second
    // time.
    int Release() { return std::exchange(Fd, -1); }

private:
    int Fd;
};

void WriteAll(int fd, std::string_view bytes, const fs::path& path) {
    // write may take just part of the data, so the view shrinks by what was taken until nothing is
    // left; empty input writes nothing.
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ThrowErrno("cannot write", path);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void WriteAndClose(TFd& fd, std::string_view bytes, const fs::path& path) {
    WriteAll(fd.Get(), bytes, path);
    // The flush comes before the caller's rename or link; otherwise a crash could leave the final
    // name on a file whose data had not reached the disk.
    if (::fsync(fd.Get()) != 0)
        ThrowErrno("cannot flush", path);
    // close can report a late write error, so it is checked here instead of being left to the
    // destructor.
    if (::close(fd.Release()) != 0)
        ThrowErrno("cannot close", path);
}

void SyncFolder(const fs::path& dir) {
    TFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0)
        ::fsync(fd.Get()); // best effort: the rename itself is already atomic
}

fs::path FolderOf(const fs::path& file) {
    // A bare name such as "settings" has an empty parent, which open would refuse.
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

} // namespace

void MakePrivateDirs(const fs::path& dir) {
    if (dir.empty() || fs::is_directory(dir))
        return;
    // Parents come first. The root is its own parent, and the comparison ends the recursion there.
    if (dir.has_parent_path() && dir.parent_path() != dir)
        MakePrivateDirs(dir.parent_path());
    // EEXIST covers a folder another process made in the meantime, and a trailing slash: for
    // "a/b/" the parent "a/b" is created first, so the second mkdir finds it.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        ThrowErrno("cannot create folder", dir);
}

void TightenPrivateDir(const fs::path& dir) {
    TFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    // Owner and mode are read from the open descriptor, so the folder checked is the one whose
    // mode changes.
    if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || info.st_uid != ::geteuid())
        return;
    // Bits are only removed: 0755 becomes 0700 and 0555 becomes 0500, while 0700 needs no call.
    if ((info.st_mode & 07077) != 0)
        ::fchmod(fd.Get(), info.st_mode & 0700);
}

std::optional<std::string> ReadFileBytes(const fs::path& file, TLinks links) {
    const int noFollow = links == TLinks::Refuse ? O_NOFOLLOW : 0;
    TFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | noFollow));
    if (fd.Get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        ThrowErrno("cannot open", file);
    }
    struct stat info {};
    // The early check spares reading a regular file that is plainly too big. The check in the loop
    // covers a file that grows meanwhile, and pipes or devices, whose st_size says nothing useful.
    if (::fstat(fd.Get(), &info) == 0 && S_ISREG(info.st_mode)) {
        if (static_cast<std::uint64_t>(info.st_size) > MaxFileBytes) {
            errno = EFBIG;
            ThrowErrno("too large:", file);
        }
    }
    std::string bytes;
    char buffer[16384];
    while (true) {
        ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ThrowErrno("cannot read", file);
        if (n == 0)
            return bytes;
        if (bytes.size() + static_cast<std::size_t>(n) > MaxFileBytes) {
            errno = EFBIG;
            ThrowErrno("too large:", file);
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

void WriteNewPrivateFile(const fs::path& file, std::string_view bytes) {
    TFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.Get() < 0)
        ThrowErrno("cannot create", file);
    // O_EXCL made this file new, so the clean-up cannot delete one that was there before.
    try {
        WriteAndClose(fd, bytes, file);
    } catch (...) {
        ::unlink(file.c_str());
        throw;
    }
}

void ReplaceFileAtomically(const fs::path& file, std::string_view bytes) {
    // mkstemp overwrites the X's in place, so temp holds the real name afterwards. The same folder
    // means the same file system, which rename requires. If file is a symbolic link, the link
    // itself is replaced, not what it points to.
    std::string temp = file.string() + ".XXXXXX";
    TFd fd(::mkstemp(temp.data())); // mkstemp creates the file 0600
    if (fd.Get() < 0)
        ThrowErrno("cannot create a temporary file beside", file);
    try {
        WriteAndClose(fd, bytes, temp);
        if (::rename(temp.c_str(), file.c_str()) != 0)
            ThrowErrno("cannot replace", file);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    SyncFolder(FolderOf(file));
}

bool PublishPrivateFileOnce(const fs::path& file, std::string_view bytes) {
    std::string temp = file.string() + ".XXXXXX";
    TFd fd(::mkstemp(temp.data()));
    if (fd.Get() < 0)
        ThrowErrno("cannot create a temporary file beside", file);
    bool created = false;
    try {
        WriteAndClose(fd, bytes, temp);
        // link() refuses to replace an existing name, unlike rename().
        created = ::link(temp.c_str(), file.c_str()) == 0;
        // Losing the race to another writer is a normal outcome, reported as false. Either way the
        // temporary name goes, and after a successful link the content stays reachable under the
        // final one.
        if (!created && errno != EEXIST)
            ThrowErrno("cannot create", file);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    ::unlink(temp.c_str());
    SyncFolder(FolderOf(file));
    return created;
}

fs::path AsideName(const fs::path& file, const std::string& tag, int tryNo) {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char time[32];
    std::strftime(time, sizeof time, "%Y%m%d-%H%M%S", &local);
    std::string name = file.string() + tag + "-" + time;
    if (tryNo > 0)
        name += "-" + std::to_string(tryNo);
    return name;
}

fs::path MoveAside(const fs::path& file, const std::string& tag) {
    constexpr int MaxTries = 100;
    for (int n = 0; n < MaxTries; ++n) {
        fs::path aside = AsideName(file, tag, n);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        // Only a taken name leads to another try, with the time read afresh and the next number:
        // none at first, then "-1" up to "-99".
        if (errno != EEXIST)
            ThrowErrno("cannot move aside", file);
    }
    errno = EEXIST;
    ThrowErrno("no free name to move aside", file);
}

fs::path XdgFolder(const char* variable, const char* fallbackBelowHome) {
    const char* value = std::getenv(variable);
    // An unset, empty or relative value is passed over.
    if (value && *value && fs::path(value).is_absolute())
        return value;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* user = ::getpwuid(::getuid());
        home = user && user->pw_dir ? user->pw_dir : "/";
    }
    // The fallback must be relative, since joining an absolute path would discard the home folder.
    return fs::path(home) / fallbackBelowHome;
}

TFileLock::TFileLock(const fs::path& lockFile) {
    Fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (Fd < 0)
        ThrowErrno("cannot open", lockFile);
    // Waits without a time limit, and a signal just restarts the wait. The lock belongs to this
    // open of the file, so a second TFileLock on the same file in one thread would wait for itself
    // forever.
    while (::flock(Fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            int error = errno;
            ::close(Fd);
            errno = error;
            ThrowErrno("cannot lock", lockFile);
        }
    }
}

TFileLock::~TFileLock() {
    ::close(Fd); // closing releases the lock
}
