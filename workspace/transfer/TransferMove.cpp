// One decided file moved by one session: into the file's remote folder first where the session
// is elsewhere, then the transfer, its kept date and, for a download, the ".part" put in place.

#include "workspace/transfer/TransferJob.h"

#include "engine/NMFtp.h"
#include "platform/FileOps.h"
#include "workspace/transfer/LocalFacts.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace {

QString ErrorText(const std::exception& error) {
    return QString::fromStdString(error.what()).trimmed();
}

} // namespace

TTransferJob::TStepEnd TTransferJob::Move(TSession& session, const TFileMove& move) {
    TStepEnd end = EnterFolder(session, move);
    if (end == TStepEnd::Done) {
        Ui.FileStarted(move.Shown, move.Number, move.Count);
        ShowInFlight(move.Shown, true);
        end = move.Upload ? MoveUp(session, move) : MoveDown(session, move);
        ShowInFlight(move.Shown, false);
    }
    // A file given back is counted by the session that moves it in the end.
    if (end != TStepEnd::Lost)
        Ended(move.Size);
    return end;
}

TTransferJob::TStepEnd TTransferJob::MoveUp(TSession& session, const TFileMove& move) {
    const std::string local = QFile::encodeName(move.Local).toStdString();
    const TStepEnd end = RunStep(session, move.Shown, [&] {
        SelectType(session, move.Type);
        session.Engine->StoreFile(local, move.Remote, move.Options);
    });
    if (end == TStepEnd::Done)
        KeepSentDate(session, move.Shown, move.Remote, move.Modified);
    return end;
}

TTransferJob::TStepEnd TTransferJob::MoveDown(TSession& session, const TFileMove& move) {
    const TStepEnd end = Retrieve(session, move);
    if (end != TStepEnd::Done)
        return end;
    KeepFetchedDate(session, move.Entry, move.Local);
    const QFileInfo target(move.Target);
    const QString folder = Queueing ? target.absolutePath() : QString();
    if (!(move.Replace
              ? RenameOver(move.Local, move.Target)
              : RenameNoReplaceIn(folder, QFileInfo(move.Local).fileName(), target.fileName())))
        return Fail(session, move.Shown,
                    QStringLiteral("No se puede cambiar el nombre de \"%1\" a \"%2\": %3")
                        .arg(move.Local, move.Target, SystemErrorText(errno)));
    return TStepEnd::Done;
}

TTransferJob::TStepEnd TTransferJob::Retrieve(TSession& session, const TFileMove& move) {
    TTransferOptions options = move.Options;
    options.KnownSize = move.Entry.Size;
    const std::string local = QFile::encodeName(move.Local).toStdString();
    QString refusal;
    const auto step = [&] {
        SelectType(session, move.Type);
        try {
            session.Engine->RetrieveFile(move.Entry.Bytes, local, options);
        } catch (const ERestartRefused& error) {
            refusal = ErrorText(error);
        }
    };
    const TStepEnd end = RunStep(session, move.Shown, step);
    if (end != TStepEnd::Done || refusal.isEmpty())
        return end;
    Ui.Log(QStringLiteral("El servidor no permite reanudar \"%1\": %2").arg(move.Shown, refusal));
    if (!Ui.AskWholeTransfer(move.Shown, refusal))
        return Fail(session, move.Shown, refusal);
    options.RestartAt = 0;
    refusal.clear();
    const TStepEnd whole = RunStep(session, move.Shown, step);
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
