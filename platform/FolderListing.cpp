#include "platform/FolderListing.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TDirCloser {
    DIR* Dir;
    ~TDirCloser() {
        if (Dir)
            closedir(Dir);
    }
};

} // namespace

bool ReadFolder(const QString& path, std::vector<TFolderEntry>& entries) {
    entries.clear();
    TDirCloser folder{opendir(QFile::encodeName(path).constData())};
    if (!folder.Dir)
        return false;
    const int folderFd = dirfd(folder.Dir);
    while (const dirent* entry = readdir(folder.Dir)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat info {};
        if (fstatat(folderFd, entry->d_name, &info, 0) != 0 &&
            fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone since it was read
        TFolderEntry item;
        item.Name = QFile::decodeName(entry->d_name);
        item.Folder = S_ISDIR(info.st_mode);
        item.Size = static_cast<int64_t>(info.st_size);
        item.Modified = info.st_mtim.tv_sec;
        entries.push_back(std::move(item));
    }
    return true;
}
