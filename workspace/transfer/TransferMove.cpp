// One decided file moved by one session: into the file's remote folder first where the session
// is elsewhere, then the transfer, its kept date and, for a download, the ".part" put in place.

#include "workspace/transfer/TransferJob.h"

#include "engine/NMFtp.h"
#include "platform/FileOps.h"
#include "platform/PsockReasons.h"
#include "platform/SystemErrors.h"
#include "workspace/transfer/LocalFacts.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ErrorText(const std::exception& error) {
    return QString::fromStdString(ReasonText(error)).trimmed();
}

} // namespace

TTransferJob::TStepEnd TTransferJob::Move(TSession& session, const TFileMove& move) {
    TStepEnd end = EnterFolder(session, move);
    if (end == TStepEnd::Done) {
        Ui.FileStarted(move.Shown, move.Number, move.Count, session.Number);
        ShowInFlight(move.Shown, true);
        end = move.Upload ? MoveUp(session, move) : MoveDown(session, move);
        ShowInFlight(move.Shown, false);
    }
    // A file given back is counted by the session that moves it in the end.
    if (end != TStepEnd::Lost)
        Ended(move.Size, session.Number);
    else
        ReportCommand(session.Number);
    return end;
}

TTransferJob::TStepEnd TTransferJob::MoveUp(TSession& session, const TFileMove& move) {
    const std::string local = QFile::encodeName(move.Local).toStdString();
    const std::string sent = Setup.SendWhole ? move.Remote + ".vesk-part" : move.Remote;
    const TStepEnd end = RunStep(session, move.Shown, [&] {
        SelectType(session, move.Type);
        session.Engine->StoreFile(local, sent, move.Options);
        if (sent != move.Remote)
            PlaceSent(*session.Engine, sent, move.Remote);
    });
    if (end == TStepEnd::Done)
        KeepSentDate(session, move.Shown, move.Remote, move.Modified);
    return end;
}

// Some servers rename only onto a free name: then the old file goes first, the moment the name
// stands empty being the shortest the protocol allows.
void TTransferJob::PlaceSent(TNMFTP& engine, const std::string& sent, const std::string& target) {
    try {
        engine.RenameRemote(sent, target);
    } catch (const FTPException& refused) {
        try {
            engine.DeleteRemote(target);
        } catch (const FTPException&) {
            throw refused; // the rename's reason is the one that tells
        }
        engine.RenameRemote(sent, target);
    }
}

// The file a download writes: our partial file of an earlier try when it is resumed, else a new
// one (a copy of the target where the resume starts from it). -1 with errno set.
int TTransferJob::OpenDownloadFile(const TFileMove& move) {
    const TOpenFolder& folder = *move.LocalFolder;
    if (move.PartExists && move.Options.RestartAt > 0)
        return OpenPartial(folder, move.PartName, move.TargetName);
    if (move.PartExists && !RemoveOwnPartial(folder, move.PartName, move.TargetName))
        return -1;
    const int file = CreatePartial(folder, move.PartName, move.TargetName);
    if (file >= 0 && move.ResumeFromTarget && !CopyIntoPartial(folder, move.TargetName, file)) {
        const int error = errno;
        ::close(file);
        ::unlinkat(folder.Fd(), move.PartName.c_str(), 0);
        errno = error;
        return -1;
    }
    return file;
}

TTransferJob::TStepEnd TTransferJob::MoveDown(TSession& session, const TFileMove& move) {
    const int file = OpenDownloadFile(move);
    if (file < 0) {
        const int error = errno;
        const bool resuming = move.PartExists && move.Options.RestartAt > 0;
        // The box names the file among the others of the command: the folder is the one the
        // pane shows, and a path would crowd the line.
        const QString where = QFileInfo(move.Local).fileName();
        return Fail(
            session, move.Shown,
            error == ELOOP
                ? QStringLiteral("No se puede crear «%1»: es un enlace simbólico").arg(where)
                : QString::fromStdString(
                      FileErrorText(resuming ? TFileOperation::Open : TFileOperation::Create,
                                    QFile::encodeName(where).toStdString(), error)));
    }
    bool dropPart = false;
    const TStepEnd end = Retrieve(session, move, file, dropPart);
    if (end == TStepEnd::Done)
        KeepFetchedDate(session, move.Entry, file);
    struct stat written {};
    // An empty partial file offers nothing to resume.
    if (end != TStepEnd::Done && ::fstat(file, &written) == 0 && written.st_size == 0)
        dropPart = true;
    ::close(file);
    if (end != TStepEnd::Done) {
        if (dropPart)
            RemoveOwnPartial(*move.LocalFolder, move.PartName, move.TargetName);
        return end;
    }
    if (!PlacePartial(*move.LocalFolder, move.PartName, move.TargetName, move.Replace))
        return Fail(session, move.Shown,
                    QStringLiteral("No se puede cambiar el nombre de \"%1\" a \"%2\": %3")
                        .arg(move.Local, move.Target,
                             errno == ELOOP ? QStringLiteral("hay un enlace simbólico en su lugar")
                                            : SystemErrorText(errno)));
    return TStepEnd::Done;
}

// A local write that failed (a full disk, a file past the size allowed) undoes what this try
// wrote: a partial file it made is dropped (`dropPart`), one it resumed is cut back. A partial
// file whose transfer the network or the user broke off keeps its bytes for "Reanudar".
TTransferJob::TStepEnd TTransferJob::Retrieve(TSession& session, const TFileMove& move, int file,
                                              bool& dropPart) {
    TTransferOptions options = move.Options;
    (move.Entry.ExactSize ? options.KnownSize : options.ListedSize) = move.Entry.Size;
    options.LocalFile = file;
    options.AskModified = Setup.KeepDates && move.Entry.Modified < 0;
    // The name the engine's reasons give, as the box names the partial file.
    const std::string local = QFile::encodeName(QFileInfo(move.Local).fileName()).toStdString();
    QString refusal;
    bool resumeFailed = false;
    bool writeFailed = false;
    const auto step = [&] {
        SelectType(session, move.Type);
        try {
            session.Engine->RetrieveFile(move.Entry.Bytes, local, options);
        } catch (const ERestartRefused& error) {
            refusal = ErrorText(error);
        } catch (const ETransferIncomplete&) {
            resumeFailed = options.RestartAt > 0;
            throw;
        } catch (const EFileError&) {
            writeFailed = true;
            throw;
        }
    };
    TStepEnd end = RunStep(session, move.Shown, step);
    const bool resumedOwnPart = move.PartExists && options.RestartAt > 0;
    // A resume that went wrong leaves the partial file as it was, to try again.
    if (resumeFailed || (writeFailed && resumedOwnPart))
        CutPartial(file, options.RestartAt);
    else if (writeFailed)
        dropPart = true;
    if (end != TStepEnd::Done || refusal.isEmpty())
        return end;
    Ui.Log(QStringLiteral("No se puede reanudar \"%1\": %2").arg(move.Shown, refusal));
    if (!Ui.AskWholeTransfer(move.Shown, refusal))
        return Fail(session, move.Shown, refusal);
    options.RestartAt = 0;
    refusal.clear();
    const TStepEnd whole = RunStep(session, move.Shown, step);
    // The whole file was being written from its first byte.
    dropPart = writeFailed;
    return whole == TStepEnd::Done && !refusal.isEmpty() ? Fail(session, move.Shown, refusal)
                                                         : whole;
}

// A session other than the walk's goes to the file's folder by its whole path, from the folder
// the command started in.
TTransferJob::TStepEnd TTransferJob::EnterFolder(TSession& session, const TFileMove& move) {
    if (session.FolderKnown && session.Folder == move.Folder)
        return TStepEnd::Done;
    std::string path = Setup.StartFolder;
    if (!move.Folder.empty())
        path += (path.ends_with('/') ? "" : "/") + move.Folder;
    session.FolderKnown = false;
    const TStepEnd end =
        RunStep(session, move.Shown, [&] { session.Engine->ChangeRemoteDir(path); });
    if (end == TStepEnd::Done) {
        session.Folder = move.Folder;
        session.FolderKnown = true;
    }
    return end;
}

// One session at a time has FileStarted name its file; only several need the list.
void TTransferJob::ShowInFlight(const QString& name, bool started) {
    if (!Queueing)
        return;
    if (started)
        InFlight.append(name);
    else
        InFlight.removeOne(name);
    Ui.FilesInFlight(InFlight);
}
