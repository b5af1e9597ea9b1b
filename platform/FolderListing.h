#pragma once

// Reads a local folder: each entry's name, kind, size and last-write time.

#include <QString>

#include <cstdint>
#include <ctime>
#include <vector>

struct TFolderEntry {
    QString Name;
    bool Folder = false;      // a folder, or a link to one
    int64_t Size = 0;         // bytes, the full 64-bit size
    std::time_t Modified = 0; // last write, seconds since the epoch (UTC)
};

// The entries of the folder `path` in the order the file system gives them. Names that begin
// with "." are left out: the program hides them everywhere. A link is described by what it
// points to; a broken link by the link itself. False when the folder cannot be read.
bool ReadFolder(const QString& path, std::vector<TFolderEntry>& entries);
