// A transfer of an explicit list of files (a synchronisation's plan): the files are grouped by
// folder, each folder entered on both sides part by part from where the command started, its
// files moved as a folder walk moves them, and both sides brought back. The list has been
// decided already: a target that exists is replaced without a question.

#include "workspace/transfer/TransferJob.h"

#include "engine/NMFtp.h"
#include "workspace/transfer/LocalFacts.h"
#include "workspace/transfer/TransferPaths.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> PartsOf(const std::string& folder) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < folder.size() && parts.size() <= MaxTreeDepth) {
        const std::size_t slash = std::min(folder.find('/', start), folder.size());
        parts.push_back(folder.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// A part that would lead out of the folder the command started in, or nowhere.
bool IsSafePart(const std::string& part) {
    return !part.empty() && part != "." && part != ".." && part.find('\0') == std::string::npos &&
           part.find('\\') == std::string::npos;
}

// The local folder `name` of the current one made current, never through a link; made first
// where it is missing and `make` says so.
bool EnterLocal(const std::string& name, bool make) {
    if (make && ::mkdirat(AT_FDCWD, name.c_str(), 0777) != 0 && errno != EEXIST)
        return false;
    const int fd =
        ::openat(AT_FDCWD, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool entered = ::fchdir(fd) == 0;
    ::close(fd);
    return entered;
}

} // namespace

void TTransferJob::TransferList(const std::vector<TListedFile>& uploads,
                                const std::vector<TListedFile>& downloads) {
    Policy.Take({TExistingAnswer::Overwrite, true});
    Queueing = UsesSessions(uploads.size() + downloads.size() > 1);
    RunList(uploads, true);
    RunList(downloads, false);
    FinishCommand();
}

// Folder by folder, each entered once, in the order of their paths: a folder before those
// inside it.
void TTransferJob::RunList(const std::vector<TListedFile>& files, bool upload) {
    std::map<std::string, std::vector<const TListedFile*>> byFolder;
    for (const TListedFile& file : files) {
        if (file.Folder)
            byFolder.try_emplace(file.Path); // entering it makes it
        else
            byFolder[FolderOf(file.Path)].push_back(&file);
    }
    for (const auto& [folder, inside] : byFolder) {
        if (!GoesOn())
            break;
        RunListFolder(folder, inside, upload);
    }
}

void TTransferJob::RunListFolder(const std::string& folder,
                                 const std::vector<const TListedFile*>& files, bool upload) {
    const TLocalFolderMark back;
    if (!back.Valid()) {
        StopWalk(QStringLiteral("local"));
        return;
    }
    const std::vector<std::string> parts =
        folder.empty() ? std::vector<std::string>{} : PartsOf(folder);
    std::size_t entered = 0;
    bool reached = parts.size() <= MaxTreeDepth;
    for (std::size_t i = 0; reached && i < parts.size() && GoesOn(); ++i) {
        reached = EnterListFolder(parts[i], upload);
        entered += reached ? 1 : 0;
    }
    if (!GoesOn()) {
        // Stopped on the way: nothing of this folder has been tried.
    } else if (!reached) {
        const QString shown = QFile::decodeName(QByteArray::fromStdString(folder));
        Fail(shown, QStringLiteral("No se puede entrar en la carpeta ni crearla"));
    } else {
        ListFolderFiles(files, upload);
    }
    for (; entered > 0 && Engine.IsConnected; --entered)
        if (!ReturnRemote())
            break;
    if (!back.Return())
        StopWalk(QStringLiteral("local"));
}

// One part of a listed file's folder, on both sides: the local one first, so that a download
// never reaches a remote folder it has nowhere to put.
bool TTransferJob::EnterListFolder(const std::string& part, bool upload) {
    if (!IsSafePart(part))
        return false;
    // Entered on both sides or on neither: the way back counts the remote parts entered.
    const TLocalFolderMark here;
    if (!here.Valid() || !EnterLocal(part, !upload))
        return false;
    std::string remote = part;
    try {
        if (upload) {
            if (!RemoteNameOf(QFile::decodeName(QByteArray::fromStdString(part)), remote, false)) {
                here.Return();
                return false;
            }
            try {
                Ui.Call([&] { Engine.MakeRemoteDir(remote); });
            } catch (const std::exception&) {
                // It exists already, or the change of folder below says why not.
            }
        }
        Ui.Call([&] { Engine.ChangeRemoteDir(remote); });
    } catch (const std::exception&) {
        here.Return();
        return false;
    }
    EnterWalkFolder(remote);
    return true;
}

void TTransferJob::ListFolderFiles(const std::vector<const TListedFile*>& files, bool upload) {
    if (upload) {
        QStringList names;
        for (const TListedFile* file : files) {
            const QString name = QFile::decodeName(QByteArray::fromStdString(NameOf(file->Path)));
            TFileFacts now;
            QString error;
            if (!ReadLocalFacts(name, now, error)) {
                Fail(name, error);
                continue;
            }
            if ((file->Size >= 0 && now.Size != file->Size) ||
                (file->Modified >= 0 && now.Modified != file->Modified)) {
                Fail(name, QStringLiteral("Ha cambiado desde que se hizo el plan"));
                continue;
            }
            names.append(name);
        }
        // The targets are known from the plan: no look-up, and what exists is replaced.
        TRemoteTargets targets;
        targets.Listed = true;
        UploadFiles(names, targets);
        return;
    }
    std::vector<TRemoteEntry> entries;
    for (const TListedFile* file : files) {
        TRemoteEntry entry;
        entry.Bytes = NameOf(file->Path);
        entry.Shown = ShownRemoteName(entry.Bytes, Setup.Charset);
        entry.Size = file->Size;
        entry.Modified = file->Modified;
        entries.push_back(std::move(entry));
    }
    DownloadFiles(entries);
}
