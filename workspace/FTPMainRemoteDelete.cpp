// The remote delete command: the selected files, each confirmed, then the selected folders with
// everything in them, each folder confirmed as a whole. The names are taken before the first
// question: the pane is refilled or emptied (a lost connection) under a running command. A long
// command shows its progress and can be cancelled there.

#include "workspace/FTPMain.h"

#include "workspace/DeleteF.h"
#include "workspace/ListView.h"
#include "workspace/TransferPaths.h"
#include "workspace/WindowInput.h"

namespace {

// The command goes on while nobody stopped it and the session is open; without a session
// every further call would only raise the engine's "connection required" box.
bool GoingOn(const TFormMain& form) {
    return !form.AbortRequested && form.Connected;
}

// One engine call that succeeded; none is made without a session.
bool Step(TFormMain& form, const std::function<void()>& call) {
    return form.Connected && form.RunEngineCall(call) && form.LastCommandOk;
}

void DeleteFile(TFormMain& form, const QString& name) {
    if (!form.ConfirmDelete(name))
        return;
    if (form.DeleteProgress)
        form.DeleteProgress->Deleting(name);
    if (form.Connected)
        form.RunEngineCall([&] { form.NMFTP1.DeleteRemote(name.toStdString()); });
}

} // namespace

void TFormMain::EliminarRClick() {
    const QList<int> rows = ListView2->SelectedRows();
    if (rows.isEmpty() || EngineCallRunning())
        return;
    QStringList files;
    QStringList folders;
    for (int row : rows)
        (ListView2->ImageIndex(row) > 0 ? files : folders).append(ListView2->Caption(row));

    AbortRequested = false;
    YesToAll = false;
    BeginBusy(QStringLiteral("Borrando archivos remotos"));
    const TBusyEnd busyEnd(*this);
    {
        const TWindowInputOff inputOff(*this);
        // What a folder holds is not known before it is listed: the progress counts only.
        TDeleteProgressForm progress(this, [this] { AbortRequested = true; });
        DeleteProgress = &progress;
        struct TProgressEnd {
            TFormMain& Form;
            ~TProgressEnd() { Form.DeleteProgress = nullptr; }
        } progressEnd{*this};
        DeleteRemoteSelection(files, folders);
    }
    ListRemoteDir();
}

void TFormMain::DeleteRemoteSelection(const QStringList& files, const QStringList& folders) {
    for (const QString& file : files) {
        if (!GoingOn(*this))
            return;
        DeleteFile(*this, file);
    }
    for (const QString& folder : folders) {
        if (!GoingOn(*this))
            return;
        DeleteFolderIfConfirmed(folder, std::nullopt, [&] { DeleteRemoteTree(folder); });
    }
}

void TFormMain::DeleteRemoteTree(const QString& name) {
    // A name with a folder separator would take the way back by ".." somewhere else.
    if (!IsSafeRemoteName(name)) {
        AddLogLine(QStringLiteral("Se omite \"%1\": no es un nombre de carpeta valido").arg(name));
        return;
    }
    const std::string folder = name.toStdString();
    if (!Step(*this, [&] { NMFTP1.ChangeRemoteDir(folder); }))
        return;

    const bool listed = Step(*this, [this] { NMFTP1.ListRemote(); }) && !AbortRequested;
    if (listed) {
        // Every further engine call refills the shared listing model.
        const TRemoteEntries entries =
            NMFTP1.DirectoryList
                ? SplitRemoteListing(NMFTP1.DirectoryList->Attributes, NMFTP1.DirectoryList->Names)
                : TRemoteEntries();
        for (const QString& refused : entries.Refused)
            AddLogLine(QStringLiteral("Se omite \"%1\": no es un nombre valido").arg(refused));
        for (const QString& file : entries.Files) {
            if (!GoingOn(*this))
                break;
            DeleteFile(*this, file);
        }
        for (const QString& sub : entries.Folders) {
            if (!GoingOn(*this))
                break;
            DeleteRemoteTree(sub);
        }
    }

    // Whatever stopped the work inside, the callers go on with names relative to the folder
    // this started in: deleting there from anywhere else could hit files of the same name.
    if (!Step(*this, [this] { NMFTP1.ChangeRemoteDir(".."); })) {
        if (Connected)
            AddLogLine(QStringLiteral("No se puede volver a la carpeta remota anterior; se "
                                      "detiene el borrado"));
        AbortRequested = true;
        return;
    }
    if (listed)
        RunEngineCall([&] { NMFTP1.RemoveRemoteDir(folder); });
}
