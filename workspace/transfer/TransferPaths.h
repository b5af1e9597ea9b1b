#pragma once

// The path rules of the folder transfers, apart from the window: what a folder walk enters,
// what it sends or fetches, and how it gets back to where it started.

#include <QString>
#include <QStringList>

#include <string>
#include <sys/types.h>
#include <vector>

// A folder tree transfer goes this many levels deep, the selected folder being the first: a
// server whose folder "a" always lists a folder "a" would otherwise lead it on until the process
// runs out of file handles.
inline constexpr int MaxTreeDepth = 64;

// The log line for a folder left out by that bound.
QString LevelBoundText(const QString& folder);

// --- Local side ---

// A folder as the file system knows it, whatever name or link led to it.
struct TFolderId {
    dev_t Device = 0;
    ino_t Inode = 0;
    bool operator==(const TFolderId&) const = default;
};

// The process's current folder at construction; Return() makes it current again, even when it
// was renamed meanwhile or was reached through a link.
class TLocalFolderMark {
public:
    TLocalFolderMark();
    ~TLocalFolderMark();
    TLocalFolderMark(const TLocalFolderMark&) = delete;
    TLocalFolderMark& operator=(const TLocalFolderMark&) = delete;

    bool Valid() const { return Fd >= 0; }
    bool Return() const;

private:
    int Fd = -1;
};

// The current folder's identity; false when it cannot be read.
bool CurrentFolderId(TFolderId& id);

enum class TEnterResult { Entered, Failed, OnTheWay };

// Makes the folder `name` of the current folder (a link to a folder is followed) the current
// folder, unless it is one of the folders on `way`; when entered, it is added to `way`.
TEnterResult EnterLocalFolder(const QString& name, std::vector<TFolderId>& way);

struct TLocalEntries {
    QStringList Files;   // regular files (through links too), dot files included, by name
    QStringList Folders; // folders (through links too) whose names do not begin with "."
};

// The entries of the current folder. What is neither a regular file nor a folder (a broken
// link, a pipe, a device) is in neither list: reading a pipe would wait for a writer forever.
TLocalEntries ReadLocalFolder();

// --- Remote side ---

// A name from the server that is safe to create in the local current folder: not empty, not
// "." or "..", no folder separator of either system, no NUL.
bool IsSafeRemoteName(const QString& name);
// The same for the bytes the server sent, which may also hold NUL: the local path would end
// there, and two names could land on one file.
bool IsSafeRemoteBytes(const std::string& name);

// The local name a remote name is fetched under: each control character (C0, DEL, C1) and each
// character no local name can hold replaced by "_", so a server cannot plant names meant for a
// terminal. `shown` is the name as decoded for showing (valid text).
QString LocalNameOfRemote(const QString& shown);
// The remote name for the log and the failure box: control characters written as "\x1B" or
// "\u009B", direction controls as "\u202E" (see EscapedName), so the original is named without
// acting on whoever reads it.
QString EscapedRemoteName(const QString& shown);

struct TRemoteEntries {
    QStringList Files;   // every row that is not a folder, dot files included
    QStringList Folders; // folder rows (attribute text beginning with "d") not beginning with "."
    QStringList Refused; // names that are not safe, in neither list
};

// Splits a listing model's rows (parallel attribute and name lists) for a folder download.
TRemoteEntries SplitRemoteListing(const std::vector<std::string>& attributes,
                                  const std::vector<std::string>& names);
