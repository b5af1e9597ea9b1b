#pragma once

// The local end of a download, where a hostile folder may have planted links: every name is
// looked up, created and renamed relative to an open folder, and no link is ever followed.
// - a folder is entered only when it is one (O_DIRECTORY|O_NOFOLLOW);
// - a partial file is made new (O_CREAT|O_EXCL|O_NOFOLLOW) and marked as ours for its target,
//   so a later try resumes it and nothing else;
// - the finished partial file takes its target's place with renameat in the same folder.
// Names are the local bytes. Failures give false or -1 with errno set.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

// A folder held open for the life of the object.
class TOpenFolder {
public:
    // The process's current folder.
    static std::shared_ptr<TOpenFolder> Current();
    // The folder `path` names (links in it are the user's own choice and followed); null with
    // errno set when it cannot be opened.
    static std::shared_ptr<TOpenFolder> Open(const std::string& path);
    // The folder `name` of `parent`, made when missing, never through a link; null with errno set
    // (ELOOP or ENOTDIR where something else stands there).
    static std::shared_ptr<TOpenFolder> MakeIn(const TOpenFolder& parent, const std::string& name);
    // The existing folder `name` of `parent`, never through a link; null with errno set.
    static std::shared_ptr<TOpenFolder> OpenIn(const TOpenFolder& parent, const std::string& name);

    ~TOpenFolder();
    TOpenFolder(const TOpenFolder&) = delete;
    TOpenFolder& operator=(const TOpenFolder&) = delete;

    int Fd() const { return Handle; }

private:
    friend std::size_t NameMaxOf(const TOpenFolder& folder);
    explicit TOpenFolder(int handle) : Handle(handle) {}
    int Handle = -1;
    mutable std::size_t NameMax = 0; // asked of the file system once
};

enum class TLocalEntryKind { Missing, File, Folder, Link, Other, Unreadable };

struct TLocalEntry {
    TLocalEntryKind Kind = TLocalEntryKind::Missing;
    int64_t Size = -1;
    std::time_t Modified = -1;
    int Error = 0; // errno for Unreadable
};

// The entry `name` of the folder, a link as the link itself.
TLocalEntry LookUpAt(const TOpenFolder& folder, const std::string& name);

// The longest name the folder's file system takes, in bytes.
std::size_t NameMaxOf(const TOpenFolder& folder);

// The partial file's name for `target`, try 0 first: "<target>.part", or "<target>~<n>.part"
// from try 1 on. Where that would pass `nameMax`, the target is cut (at a character's start) and
// a checksum of the whole name added, so the name stays the same for the same target.
std::string PartialName(const std::string& target, int tryNo, std::size_t nameMax);

// Whether `name` is a regular file (not a link) that this program made as the partial file of
// `target`. On a file system without extended attributes the mark cannot be read, and a regular
// file counts.
bool IsOwnPartial(const TOpenFolder& folder, const std::string& name, const std::string& target);

// Creates the partial file `name` for `target` (it must not exist), open for writing; -1 with
// errno set.
int CreatePartial(const TOpenFolder& folder, const std::string& name, const std::string& target);

// Opens our partial file `name` of `target` for writing, to resume it; -1 with errno set (ELOOP
// for a link, EPERM when it is not ours).
int OpenPartial(const TOpenFolder& folder, const std::string& name, const std::string& target);

// Copies the regular file `source` of the folder into the open partial file; false with errno.
bool CopyIntoPartial(const TOpenFolder& folder, const std::string& source, int partial);

// Cuts the partial file back to `size` bytes, as it was before a failed resume.
bool CutPartial(int partial, int64_t size);

// Puts the finished partial file in the target's place: over an existing regular file when
// `replace`, else only where no entry has the name. A link or anything but a regular file in the
// target's place is refused (ELOOP, EISDIR or EEXIST), never written through.
bool PlacePartial(const TOpenFolder& folder, const std::string& partial, const std::string& target,
                  bool replace);

// Deletes the entry `name` of the folder when it is our partial file of `target`.
bool RemoveOwnPartial(const TOpenFolder& folder, const std::string& name,
                      const std::string& target);
