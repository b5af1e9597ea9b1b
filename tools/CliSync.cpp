/*
 * Brings a local folder and a server folder into line, in the direction the options give. Run
 * opens the local root, has MakePlan read both trees and compare them, and then prints and
 * performs the plan's actions one by one in the plan's order. Time passes between comparison and
 * action, so the steps that read, replace or delete a planned local file first check it against
 * what the plan recorded. A failed action is reported and counted, and the run goes on while the
 * session lives. Local paths are resolved from the opened RootFolder, which must therefore be set
 * before the first action.
 */
#include "tools/CliSync.h"

#include "engine/NMFtp.h"
#include "engine/SyncRemoteTree.h"
#include "platform/LocalTarget.h"
#include "platform/SyncLocalTree.h"
#include "tools/CliText.h"
#include "tools/LocalDownload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <stdexcept>

namespace {

// The temporary name an upload is sent under before it is renamed into place.
constexpr const char* UploadSuffix = ".vesk-part";

std::string SystemText(int error) {
    return std::strerror(error);
}

// Error texts may end in a line break, as server replies do; "550 No.\r\n" becomes "550 No." and
// so stays on one line in the report.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// A failure of one action found before anything was sent: the sync goes on with the next.
class EActionFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The folder that holds `path` below the root, and the last name; no link is followed on the
// way. With `make`, missing folders are made.
std::shared_ptr<TOpenFolder> ParentOf(const std::shared_ptr<TOpenFolder>& root,
                                      const std::string& path, std::string& leaf, bool make) {
    // Walks one name at a time, each opened relative to the folder before it. For "a/b/c.txt" it
    // opens "a" in the root, then "b" in "a", and leaves "c.txt" in leaf. A path without a slash
    // returns the root itself.
    std::shared_ptr<TOpenFolder> folder = root;
    std::size_t start = 0;
    for (std::size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', start)) {
        const std::string name = path.substr(start, slash - start);
        folder = make ? TOpenFolder::MakeIn(*folder, name) : TOpenFolder::OpenIn(*folder, name);
        if (!folder)
            throw EActionFailed("no se puede abrir la carpeta " + path.substr(0, slash) + ": " +
                                SystemText(errno));
        start = slash + 1;
    }
    leaf = path.substr(start);
    return folder;
}

// The file as the plan saw it, or the reason it is not any more.
void RequireUnchanged(const TLocalEntry& entry, const TSyncAction& action) {
    if (entry.Kind == TLocalEntryKind::Link)
        throw EActionFailed("es un enlace simbólico; no se sigue");
    if (entry.Kind == TLocalEntryKind::Missing)
        throw EActionFailed("ya no existe");
    if (entry.Kind != TLocalEntryKind::File)
        throw EActionFailed("ya no es un archivo");
    // The size must match in every case, the time only when the plan recorded one.
    if (entry.Size != action.LocalSize ||
        (action.LocalModified && entry.Modified != *action.LocalModified))
        throw EActionFailed("el archivo local cambió después de la comparación");
}

} // namespace

TCliSync::TCliSync(TNMFTP& ftp, const TCliOptions& options, std::ostream& out, std::ostream& err)
    : Ftp(ftp), Options(options), Out(out), Err(err) {}

void TCliSync::Log(const std::string& line) {
    Err << Escaped(line) << '\n';
}

TSyncPlan TCliSync::MakePlan() {
    TRemoteTreeOptions remoteOptions;
    if (Options.Log)
        remoteOptions.OnLog = [this](const std::string& line) { Log(line); };
    // Both trees are read in full before anything is changed, so the plan compares two finished
    // pictures.
    TSyncTree remote = ReadRemoteTree(Ftp, remoteOptions);
    TSyncTree local = ReadLocalTree(Root);
    TSyncOptions options;
    options.Direction = Options.SyncDown ? TSyncDirection::Down : TSyncDirection::Up;
    options.DeleteExtras = Options.SyncDelete;
    // Without a checksum kind offered by the server, CompareContent stays unset and the plan falls
    // back to size and date. Otherwise both sides are summed with the same kind, since sums of
    // different kinds could not be compared, and only for the paths picked as candidates from the
    // two trees.
    if (Options.Checksum) {
        const TChecksumKind kind = RemoteChecksumKind(Ftp);
        if (kind == TChecksumKind::None) {
            Log("El servidor no ofrece sumas de comprobación: se compara por tamaño y fecha");
        } else {
            Log(std::string("Se compara el contenido con ") + ChecksumKindName(kind) +
                (Ftp.HasFeature("HASH") ? " (HASH)" : ""));
            const std::vector<std::string> paths = SyncChecksumCandidates(local, remote);
            AddRemoteChecksums(Ftp, kind, paths, remote);
            AddLocalChecksums(Root, kind, paths, local);
            options.CompareContent = true;
        }
    }
    return MakeSyncPlan(local, remote, options);
}

void TCliSync::Print(const TSyncAction& action, const std::string& note) {
    Out << SyncActionWord(action.Kind) << ' ' << Escaped(action.Path);
    // The trailing slash marks folders, and only for actions that create or delete something.
    if (action.Folder &&
        (action.Kind == TSyncActionKind::Upload || action.Kind == TSyncActionKind::Download ||
         action.Kind == TSyncActionKind::DeleteLocal ||
         action.Kind == TSyncActionKind::DeleteRemote))
        Out << '/';
    if (!note.empty())
        Out << ": " << Escaped(note);
    Out << '\n';
}

int TCliSync::Run(const std::string& localRoot) {
    Root = localRoot;
    // Opened before the trees are read, so a wrong local folder ends the run without a listing
    // being asked of the server.
    RootFolder = TOpenFolder::Open(Root);
    if (!RootFolder)
        throw std::runtime_error("no se puede abrir la carpeta " + Root + ": " + SystemText(errno));
    const TSyncPlan plan = MakePlan();
    int failed = 0;
    // The order of the plan matters: a folder can be removed locally only once it is empty, so the
    // deletions of its contents have to come before its own.
    for (std::size_t i = 0; i < plan.Actions.size(); ++i) {
        const TSyncAction& action = plan.Actions[i];
        if (action.Kind == TSyncActionKind::Skip) {
            Print(action, action.Reason);
            continue;
        }
        if (action.Kind == TSyncActionKind::Conflict) {
            // In a dry run a conflict is only printed and does not count as a failure, so the
            // result can still be 0.
            Print(action, action.Reason);
            // Not done, and a deploy must hear of it.
            if (!Options.DryRun) {
                Err << "error: " << Escaped(action.Path) << ": " << Escaped(action.Reason) << '\n';
                ++failed;
            }
            continue;
        }
        Print(action);
        if (Options.DryRun)
            continue;
        try {
            Perform(action);
        } catch (const std::exception& e) {
            Err << "error: " << SyncActionWord(action.Kind) << ' ' << Escaped(action.Path) << ": "
                << Escaped(Trimmed(e.what())) << '\n';
            ++failed;
            // A failure that leaves the session connected costs only this action. Otherwise the
            // rest is given up: with 10 actions and a break at index 3, 10 - 3 - 1 = 6 are
            // reported as not done, later skips and conflicts included.
            if (!Ftp.IsConnected) {
                // The session is gone: no later action can be done either.
                Err << "sincronización interrumpida; " << plan.Actions.size() - i - 1
                    << " acciones sin hacer\n";
                break;
            }
        }
    }
    Out.flush();
    Err.flush();
    return failed == 0 ? 0 : 1;
}

void TCliSync::Perform(const TSyncAction& action) {
    switch (action.Kind) {
    case TSyncActionKind::Upload:
        Upload(action);
        break;
    case TSyncActionKind::Download:
        Download(action);
        break;
    case TSyncActionKind::DeleteLocal:
        DeleteLocal(action);
        break;
    case TSyncActionKind::DeleteRemote:
        DeleteRemote(action);
        break;
    case TSyncActionKind::Conflict:
    case TSyncActionKind::Skip:
        break;
    }
}

// Called right before each file transfer, because the session may be in another type by then; the
// switch is made only when it is needed.
void TCliSync::BinaryType() {
    if (Ftp.SessionTransferType() != 2)
        Ftp.SetTransferType(2);
}

void TCliSync::Upload(const TSyncAction& action) {
    if (action.Folder) {
        Ftp.MakeRemoteDir(action.Path);
        return;
    }
    std::string leaf;
    const std::shared_ptr<TOpenFolder> folder = ParentOf(RootFolder, action.Path, leaf, false);
    // O_NOFOLLOW makes a link in the last name fail with ELOOP. O_NONBLOCK keeps the open from
    // waiting for a writer if a pipe now bears the name; the file type check below then refuses
    // it.
    const int file =
        ::openat(folder->Fd(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        throw EActionFailed(errno == ELOOP ? "es un enlace simbólico; no se sigue"
                                           : SystemText(errno));
    // Closes the descriptor on every way out, exceptions included. It has to stay open until
    // StoreFile is done, since the path given there refers to it.
    struct TClose {
        int Fd;
        ~TClose() { ::close(Fd); }
    } closer{file};
    struct stat info {};
    // Asks the open descriptor rather than the name, so the checks apply to the very file that
    // will be sent.
    if (::fstat(file, &info) != 0)
        throw EActionFailed(SystemText(errno));
    TLocalEntry entry;
    entry.Kind = S_ISREG(info.st_mode) ? TLocalEntryKind::File : TLocalEntryKind::Other;
    entry.Size = info.st_size;
    entry.Modified = info.st_mtim.tv_sec;
    RequireUnchanged(entry, action);
    // Sent under a temporary name and renamed into place: the server's file stays whole, old or
    // new, whatever breaks the upload off.
    const std::string temporary = action.Path + UploadSuffix;
    BinaryType();
    try {
        // The path under /proc/self/fd leads to the file already open and checked, even if another
        // file has taken its name in the folder meanwhile.
        Ftp.StoreFile("/proc/self/fd/" + std::to_string(file), temporary);
    } catch (const FTPException&) {
        throw;
    } catch (...) {
        if (Ftp.IsConnected) {
            // A refusal to delete is swallowed here, so the error that broke off the upload is the
            // one passed on below.
            try {
                Ftp.DeleteRemote(temporary);
            } catch (const FTPException&) {
                // The temporary file stays; its name says what it is.
            }
        }
        throw;
    }
    try {
        Ftp.RenameRemote(temporary, action.Path);
    } catch (const FTPException&) {
        // With no remote size in the plan there is no known old file that could be in the way, so
        // the refused rename is final.
        if (action.RemoteSize < 0)
            throw;
        // A server that renames only onto a free name: the old file goes first.
        Ftp.DeleteRemote(action.Path);
        Ftp.RenameRemote(temporary, action.Path);
    }
    // Set after the rename, on the final name, so that a later comparison by size and date can
    // find the two files equal.
    if (action.LocalModified)
        Ftp.SetRemoteModified(action.Path, *action.LocalModified);
}

void TCliSync::Download(const TSyncAction& action) {
    std::string leaf;
    if (action.Folder) {
        const std::shared_ptr<TOpenFolder> parent = ParentOf(RootFolder, action.Path, leaf, true);
        if (!TOpenFolder::MakeIn(*parent, leaf))
            throw EActionFailed("no se puede crear la carpeta: " + SystemText(errno));
        return;
    }
    const std::shared_ptr<TOpenFolder> folder = ParentOf(RootFolder, action.Path, leaf, true);
    // A negative size means the plan holds no local file to check against.
    if (action.LocalSize >= 0)
        RequireUnchanged(LookUpAt(*folder, leaf), action);
    // The server's file as the plan saw it: a size that moved means a file being written.
    if (Ftp.HasFeature("SIZE") && action.RemoteSize >= 0) {
        const int64_t size = Ftp.RemoteSize(action.Path);
        // A negative answer gives no size to compare, so the download goes ahead.
        if (size >= 0 && size != action.RemoteSize)
            throw EActionFailed("el archivo del servidor cambió después de la comparación");
    }
    TLocalDownload download(folder, leaf, action.Path);
    BinaryType();
    TTransferOptions options;
    options.LocalFile = download.Fd();
    options.KnownSize = action.RemoteSize;
    Ftp.RetrieveFile(action.Path, action.Path, options);
    // The time recorded in the plan comes first; the server is asked only when there is none and
    // it offers MDTM. If neither gives a time, none is set.
    std::time_t modified = 0;
    if (action.RemoteModified)
        download.SetModified(*action.RemoteModified);
    else if (Ftp.HasFeature("MDTM") && Ftp.RemoteModified(action.Path, modified))
        download.SetModified(modified);
    // Comes last, so the file is put in place complete and with its time already set; an exception
    // in any step above leaves before this point.
    download.Place();
}

void TCliSync::DeleteLocal(const TSyncAction& action) {
    std::string leaf;
    const std::shared_ptr<TOpenFolder> folder = ParentOf(RootFolder, action.Path, leaf, false);
    const TLocalEntry entry = LookUpAt(*folder, leaf);
    if (action.Folder) {
        // A link to a folder has its own kind and is refused here as well, so it is not mistaken
        // for the folder.
        if (entry.Kind != TLocalEntryKind::Folder)
            throw EActionFailed("ya no es una carpeta");
        // Only an empty folder goes: anything put there since the comparison stays.
        if (::unlinkat(folder->Fd(), leaf.c_str(), AT_REMOVEDIR) != 0)
            throw EActionFailed(SystemText(errno));
        return;
    }
    RequireUnchanged(entry, action);
    if (::unlinkat(folder->Fd(), leaf.c_str(), 0) != 0)
        throw EActionFailed(SystemText(errno));
}

void TCliSync::DeleteRemote(const TSyncAction& action) {
    if (action.Folder)
        Ftp.RemoveRemoteDir(action.Path);
    else
        Ftp.DeleteRemote(action.Path);
}
