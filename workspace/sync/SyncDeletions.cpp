/*
 * Deletes the planned entries one after the other in the order given, so a folder's content has to
 * come before the folder. Each path is split into parts and checked first; a local entry is then
 * removed through a descriptor of its parent folder, a remote one by its bare name after the
 * engine has changed to its folder. A failure becomes a text in the returned list and the work
 * goes on with the next entry.
 */
#include "workspace/sync/SyncDeletions.h"

#include "workspace/dialogs/DeleteF.h"
#include "workspace/transfer/LocalFacts.h"
#include "workspace/window/FTPMain.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Empty parts are kept so that IsInside can refuse them: "a/" gives "a" and "", and an empty path
// gives one empty part. The loop stops at SyncMaxDepth + 1 parts, which is enough to show that the
// path is too deep.
std::vector<std::string> PartsOf(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size() && parts.size() <= SyncMaxDepth) {
        // The minimum turns "no slash found" into the end of the path, so the last part is cut
        // like the others.
        const std::size_t slash = std::min(path.find('/', start), path.size());
        parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Every part a name of the folder it is in: nothing leads out of the compared folder.
bool IsInside(const std::vector<std::string>& parts) {
    if (parts.empty() || parts.size() > SyncMaxDepth)
        return false;
    // A zero byte would end the name early in the system calls, which would then act on another,
    // shorter name.
    for (const std::string& part : parts)
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos)
            return false;
    return true;
}

QString Shown(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// One engine call; the engine's error text when it raised.
QString Step(TFormMain& form, const std::function<void()>& call) {
    // An empty reason means success to the callers. That is why an exception with a blank message
    // gets a text of its own below.
    QString reason;
    form.RunEngineCall([&] {
        try {
            call();
        } catch (const std::exception& error) {
            reason = QString::fromStdString(error.what()).trimmed();
            if (reason.isEmpty())
                reason = QStringLiteral("El servidor lo ha rechazado");
        }
    });
    return reason;
}

// The folder of the local entry, opened part by part from the root without following a link;
// -1 with errno set.
int OpenLocalParent(const std::string& root, const std::vector<std::string>& parts) {
    // The root itself may be a link, as O_NOFOLLOW is set only for the parts below it.
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Stops before the last part: for "a/b/c.txt" it opens "a", then "b", and the caller handles
    // "c.txt". With a single part the root's own descriptor is returned. The caller closes what it
    // gets.
    for (std::size_t i = 0; fd >= 0 && i + 1 < parts.size(); ++i) {
        const int next =
            ::openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // close may change errno, and the caller needs the error of openat.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        fd = next;
    }
    return fd;
}

QString DeleteLocal(const std::string& root, const TSyncAction& action,
                    const std::vector<std::string>& parts) {
    const int parent = OpenLocalParent(root, parts);
    if (parent < 0)
        return SystemErrorText(errno);
    struct stat facts {};
    QString reason;
    // The entry is looked at without following a link, so a link is neither a folder nor a regular
    // file and is refused as changed.
    if (::fstatat(parent, parts.back().c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0) {
        reason = SystemErrorText(errno);
    } else if (action.Folder ? !S_ISDIR(facts.st_mode) : !S_ISREG(facts.st_mode)) {
        reason = QStringLiteral("Ha cambiado desde que se hizo el plan");
    } else if (!action.Folder &&
               ((action.LocalSize >= 0 && facts.st_size != action.LocalSize) ||
                (action.LocalModified && facts.st_mtime != *action.LocalModified))) {
        // Size and time must still be those of the plan. A negative size or a missing time in the
        // plan is not compared, and for folders neither is.
        reason = QStringLiteral("Ha cambiado desde que se hizo el plan");
    } else if (::unlinkat(parent, parts.back().c_str(), action.Folder ? AT_REMOVEDIR : 0) != 0) {
        // The system refuses to remove a folder that is not empty, and POSIX allows either of
        // these two error codes for it.
        reason = errno == ENOTEMPTY || errno == EEXIST ? QStringLiteral("La carpeta no está vacía")
                                                       : SystemErrorText(errno);
    }
    ::close(parent);
    return reason;
}

} // namespace

QList<TTransferFailure> RunSyncDeletions(TFormMain& form, const std::string& root,
                                         const std::string& remoteFolder,
                                         const std::vector<TSyncAction>& deletions) {
    QList<TTransferFailure> failures;
    // Empty stands for remoteFolder itself, so the engine must already be there when this function
    // is called.
    std::string remoteAt; // the remote folder the engine is in, relative to remoteFolder
    for (const TSyncAction& action : deletions) {
        // Ends the local deletions too. Entries not reached are not listed as failures.
        if (form.AbortRequested || !form.NMFTP1.IsConnected)
            break;
        const QString shown = Shown(action.Path);
        const std::vector<std::string> parts = PartsOf(action.Path);
        if (!IsInside(parts)) {
            failures.append({shown, QStringLiteral("No está dentro de la carpeta comparada")});
            continue;
        }
        if (form.DeleteProgress)
            form.DeleteProgress->Deleting(shown);
        if (action.Kind == TSyncActionKind::DeleteLocal) {
            if (const QString reason = DeleteLocal(root, action, parts); !reason.isEmpty())
                failures.append({shown, reason});
            continue;
        }
        const std::size_t slash = action.Path.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : action.Path.substr(0, slash);
        // Neighbouring entries of one folder share the change of folder: "a/x" followed by "a/y"
        // needs it once.
        if (folder != remoteAt) {
            // From the compared folder each time: no way back by ".." that a link could bend.
            QString reason = Step(form, [&] { form.NMFTP1.ChangeRemoteDir(remoteFolder); });
            remoteAt.clear();
            if (reason.isEmpty() && !folder.empty())
                reason = Step(form, [&] { form.NMFTP1.ChangeRemoteDir(folder); });
            if (!reason.isEmpty()) {
                failures.append({shown, reason});
                continue;
            }
            remoteAt = folder;
        }
        const std::string& name = parts.back();
        // The name is sent without its path, which is why the engine has to be in the entry's
        // folder first.
        const QString reason = Step(form, [&] {
            if (action.Folder)
                form.NMFTP1.RemoveRemoteDir(name);
            else
                form.NMFTP1.DeleteRemote(name);
        });
        if (!reason.isEmpty())
            failures.append({shown, reason});
    }
    if (!remoteAt.empty() && form.NMFTP1.IsConnected)
        if (const QString reason = Step(form, [&] { form.NMFTP1.ChangeRemoteDir(remoteFolder); });
            !reason.isEmpty())
            failures.append({Shown(remoteFolder), reason});
    return failures;
}
