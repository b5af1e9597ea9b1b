/*
 * Lists a local folder in two passes: the names are read first, then each is described through the
 * open folder's descriptor, on two threads when there are many. Entries that could not be
 * described are dropped at the end, and the order of reading is kept.
 */
#include "platform/FolderListing.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Closes the folder on every way out of ReadFolder, and does nothing when opening failed.
struct TDirCloser {
    DIR* Dir;
    ~TDirCloser() {
        if (Dir)
            closedir(Dir);
    }
};

struct TRawEntry {
    std::string Name;
    struct stat Info {};
    bool Found = false;
};

void Describe(int folderFd, std::vector<TRawEntry>& entries, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        TRawEntry& entry = entries[i];
        // The first call follows links; the second serves broken ones, describing the link itself.
        entry.Found = fstatat(folderFd, entry.Name.c_str(), &entry.Info, 0) == 0 ||
                      fstatat(folderFd, entry.Name.c_str(), &entry.Info, AT_SYMLINK_NOFOLLOW) == 0;
    }
}

// Asking the file system about each entry is most of the time a large folder takes: spread
// over two threads when there are many.
void DescribeAll(int folderFd, std::vector<TRawEntry>& entries) {
    constexpr size_t ManyEntries = 4096;
    if (entries.size() < ManyEntries || std::thread::hardware_concurrency() < 2) {
        Describe(folderFd, entries, 0, entries.size());
        return;
    }
    const size_t half = entries.size() / 2;
    // The halves do not overlap and the vector is not resized, so no lock is needed: 5000 entries
    // split into 0-2499 and 2500-4999.
    std::thread helper([&] { Describe(folderFd, entries, half, entries.size()); });
    Describe(folderFd, entries, 0, half);
    helper.join();
}

} // namespace

bool ReadFolder(const QString& path, std::vector<TFolderEntry>& entries) {
    entries.clear();
    TDirCloser folder{opendir(QFile::encodeName(path).constData())};
    if (!folder.Dir)
        return false;
    std::vector<TRawEntry> raw;
    while (const dirent* entry = readdir(folder.Dir))
        if (entry->d_name[0] != '.')
            raw.push_back({entry->d_name, {}, false});
    // The descriptor belongs to `folder`, so it must stay open until this returns.
    DescribeAll(dirfd(folder.Dir), raw);

    entries.reserve(raw.size());
    for (const TRawEntry& entry : raw) {
        if (!entry.Found)
            continue; // gone since it was read
        TFolderEntry item;
        item.Name = QFile::decodeName(entry.Name.c_str());
        item.Folder = S_ISDIR(entry.Info.st_mode);
        item.Size = static_cast<int64_t>(entry.Info.st_size);
        item.Modified = entry.Info.st_mtim.tv_sec;
        entries.push_back(std::move(item));
    }
    return true;
}
