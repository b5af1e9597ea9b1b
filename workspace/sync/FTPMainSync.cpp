// "Sincronizar...": the two current folders' trees read in one pass, the plan shown in its
// dialog, and once "Sincronizar" is pressed (and the deletions confirmed once more with their
// count) the checked rows run: the folders and files through a transfer job (several sessions,
// ".part" files, kept dates, "Cancelar"), then the deletions. One box names every failure at the
// end; both panes are refilled.

#include "workspace/window/FTPMain.h"

#include "engine/SyncRemoteTree.h"
#include "platform/SyncLocalTree.h"
#include "workspace/dialogs/MessageBoxes.h"
#include "workspace/sync/SyncDeletions.h"
#include "workspace/sync/SyncForm.h"
#include "workspace/transfer/FTPMainTransferSteps.h"
#include "workspace/transfer/TransferJob.h"
#include "workspace/transfer/TransferReport.h"
#include "workspace/window/WindowInput.h"

#include <QDir>
#include <QFile>

#include <exception>
#include <memory>
#include <optional>

namespace {

// The trees as read once, and their checksums once asked for.
struct TSyncTrees {
    TSyncTree Local;
    TSyncTree Remote;
    // Set once both trees hold their checksums, so a later plan does not read the contents again.
    bool Summed = false;
};

// A transfer job's failures kept for the one box at the end, with the deletions'.
class TSyncTransferUi : public TWindowTransferUi {
public:
    using TWindowTransferUi::TWindowTransferUi;
    // Adds to the list instead of replacing it, so several reports from one job are all kept.
    void Failures(const QList<TTransferFailure>& failures) override { Kept += failures; }
    QList<TTransferFailure> Kept;
};

// Size and time come from the side the file is read from: the local one for an upload, the
// server's otherwise. A time that is not known becomes -1.
TListedFile ListedOf(const TSyncAction& action) {
    TListedFile file;
    file.Path = action.Path;
    file.Folder = action.Folder;
    const bool up = action.Kind == TSyncActionKind::Upload;
    file.Size = up ? action.LocalSize : action.RemoteSize;
    const std::optional<std::time_t>& modified = up ? action.LocalModified : action.RemoteModified;
    file.Modified = modified ? *modified : -1;
    return file;
}

// What both sides hold now, read again, is what the next "Ambos" compares with: a file the
// plan left alone or that failed is not written down as in step.
void KeepSyncRecord(TFormMain& form, const std::string& root, const std::string& key,
                    const std::vector<std::string>& unsettled) {
    TSyncTree local = ReadLocalTree(root);
    TSyncTree remote;
    // Without a full remote tree nothing is written, and the record file stays as it was.
    if (!form.RunEngineCall([&] { remote = ReadRemoteTree(form.NMFTP1); }))
        return;
    // The synchronisation itself is already done here, so a record that cannot be written gets a
    // log line and does not count as a failure of the run.
    try {
        WriteSyncRecordFile(root, key, MakeSyncRecord(local, remote, unsettled));
    } catch (const std::exception& error) {
        form.AddLogLine(QStringLiteral("No se puede guardar el estado de la sincronización: %1")
                            .arg(QString::fromStdString(error.what())));
    }
}

} // namespace

void TFormMain::SincronizarClick() {
    if (EngineCallRunning() || !EnsureSession())
        return;
    // Taken once and used to the end: the plan, the transfers' failures, the deletions and the
    // record all belong to this folder.
    const std::string root = QFile::encodeName(QDir::currentPath()).toStdString();
    std::string remoteFolder;
    // Shared, because makePlan captures the pointer by value: each copy of the function then sees
    // the same trees, and checksums added by one call are there for the next.
    auto trees = std::make_shared<TSyncTrees>();
    {
        // Both objects end with this block, before the dialog opens.
        const TBusyShown busy(*this, QStringLiteral("Comparando carpetas"));
        const TWindowInputOff inputOff(*this);
        // A cancel left from an earlier command would make the check after the reading return at
        // once.
        AbortRequested = false;
        NMFTP1.ClearCommandCancel();
        TRemoteTreeOptions options;
        options.OnLog = [this](const std::string& line) {
            AddLogLine(QString::fromStdString(line));
        };
        trees->Local = ReadLocalTree(root);
        bool read = RunEngineCall([&] { remoteFolder = NMFTP1.CurrentRemoteDir(); });
        // The remote tree is read only when the folder's name could be read, since the deletions
        // and the record key need that name.
        read = read && RunEngineCall([&] { trees->Remote = ReadRemoteTree(NMFTP1, options); });
        NMFTP1.ClearCommandCancel();
        if (!read || AbortRequested)
            return;
    }
    // User "u", host "h", port 21 and folder "/web" give "u@h:21/web", so the same local folder
    // paired with another account or server folder has a key of its own.
    const std::string recordKey =
        Session.UserID + "@" + Session.Host + ":" + std::to_string(Session.Port) + remoteFolder;
    auto record = std::make_shared<TSyncRecord>(ReadSyncRecordFile(root, recordKey));
    const TChecksumKind checksum = RemoteChecksumKind(NMFTP1);

    // The dialog calls this once when it is built and again for each change of the options. The
    // trees are not read again for that; only the first plan that compares contents goes back to
    // the disk and the server.
    const auto makePlan = [this, trees, record, root, checksum](const TSyncOptions& options) {
        if (options.CompareContent && !trees->Summed) {
            const TBusyShown busy(*this, QStringLiteral("Comparando contenido"));
            AddLogLine(QStringLiteral("Se compara el contenido por la suma %1")
                           .arg(QString::fromLatin1(ChecksumKindName(checksum))));
            const std::vector<std::string> paths =
                SyncChecksumCandidates(trees->Local, trees->Remote);
            AddLocalChecksums(root, checksum, paths, trees->Local);
            // The exception reaches TSyncForm::OptionsChanged, which puts the former options back.
            if (!RunEngineCall([&] { AddRemoteChecksums(NMFTP1, checksum, paths, trees->Remote); }))
                throw std::runtime_error("No se han podido leer las sumas del servidor");
            // Set last, so that after a failed attempt the next one reads the checksums again.
            trees->Summed = true;
        }
        return MakeSyncPlan(trees->Local, trees->Remote, options, record.get());
    };
    // An empty name tells the form that there is no checksum, and it disables "Comparar
    // contenido".
    TSyncForm form(this, makePlan,
                   checksum == TChecksumKind::None
                       ? QString()
                       : QString::fromLatin1(ChecksumKindName(checksum)));
    if (form.exec() != QDialog::Accepted)
        return;
    const std::vector<TSyncAction> actions = form.CheckedActions();
    std::vector<TListedFile> uploads;
    std::vector<TListedFile> downloads;
    std::vector<TSyncAction> deletions;
    // An action of another kind, such as a skipped row, goes into none of the lists.
    for (const TSyncAction& action : actions) {
        if (action.Kind == TSyncActionKind::Upload)
            uploads.push_back(ListedOf(action));
        else if (action.Kind == TSyncActionKind::Download)
            downloads.push_back(ListedOf(action));
        else if (action.Kind == TSyncActionKind::DeleteLocal ||
                 action.Kind == TSyncActionKind::DeleteRemote)
            deletions.push_back(action);
    }
    // The dialog may have been open for long, so the session is checked again before anything is
    // changed.
    if (EngineCallRunning() || !EnsureSession())
        return;

    AbortRequested = false;
    NMFTP1.ClearCommandCancel();
    QList<TTransferFailure> failures;
    // Holds an exception until the panes are refilled, because part of the work may already be
    // done by then.
    std::exception_ptr escaped;
    {
        const TBusyShown busy(*this, QStringLiteral("Sincronizando"));
        const TProgressShown progress(*this, QStringLiteral("Sincronizando"));
        try {
            // Declared outside the job's block: the job uses it and must end first, and Kept is
            // read after that.
            TSyncTransferUi ui(*this);
            {
                TTransferSetup setup = TransferSetupOf(*this);
                setup.SendWhole = true;
                TTransferJob job(NMFTP1, ui, setup);
                job.TransferList(uploads, downloads);
            }
            failures = ui.Kept;
            // Deletions come after the transfers and are left out after a cancel or a lost
            // connection. Failed transfers alone do not hold them back.
            if (!AbortRequested && NMFTP1.IsConnected)
                failures += RunSyncDeletions(*this, root, remoteFolder, deletions);
            // Failures are not traced back to their rows here, so a single one makes Unsettled
            // return the path of every row.
            if (!AbortRequested && NMFTP1.IsConnected)
                KeepSyncRecord(*this, root, recordKey, form.Unsettled(!failures.isEmpty()));
        } catch (...) {
            escaped = std::current_exception();
        }
    }
    // Cleared again so that a cancel of the run does not carry over into the listing of the panes.
    NMFTP1.ClearCommandCancel();
    ListLocalDir();
    ListRemoteDir();
    if (escaped)
        std::rethrow_exception(escaped);
    if (!failures.isEmpty())
        ShowPlainMessage(this, FailureReportText(failures));
}
