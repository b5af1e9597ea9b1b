// The remote delete command: the selected files, each confirmed, then the selected folders with
// everything in them, each folder confirmed as a whole. The names are taken before the first
// question: the pane is refilled or emptied (a lost connection) under a running command. A long
// command shows its progress and can be cancelled there. Names are the bytes the server sent;
// the questions, the progress and the log show their text.

#include "workspace/window/FTPMain.h"

#include "workspace/dialogs/DeleteF.h"
#include "workspace/panes/ListView.h"
#include "workspace/transfer/TransferPaths.h"
#include "workspace/window/WindowInput.h"

#include <algorithm>
#include <string>
#include <vector>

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

void DeleteFile(TFormMain& form, const std::string& name) {
    const QString shown = form.ShownName(name);
    if (!form.ConfirmDelete(shown))
        return;
    if (form.DeleteProgress)
        form.DeleteProgress->Deleting(shown);
    if (form.Connected)
        form.RunEngineCall([&] { form.NMFTP1.DeleteRemote(name); });
}

struct TRemoteNames {
    std::vector<std::string> Files, Folders, Refused;
};

// The entries of a listing inside the tree: "." and ".." and hidden folders left out, and
// names that would lead elsewhere (a folder separator) refused.
TRemoteNames SplitListing(const TFormMain& form, const TFTPDirectoryList& list) {
    TRemoteNames names;
    const std::size_t rows = std::min(list.Attributes.size(), list.Names.size());
    for (std::size_t row = 0; row < rows; ++row) {
        const std::string& name = list.Names[row];
        const bool folder = !list.Attributes[row].empty() && list.Attributes[row][0] == 'd';
        if (folder && !name.empty() && name.front() == '.')
            continue;
        if (!IsSafeRemoteName(form.ShownName(name)))
            names.Refused.push_back(name);
        else
            (folder ? names.Folders : names.Files).push_back(name);
    }
    return names;
}

} // namespace

void TFormMain::EliminarRClick() {
    const QList<int> rows = ListView2->SelectedRows();
    if (rows.isEmpty() || EngineCallRunning())
        return;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    for (int row : rows)
        (ListView2->ImageIndex(row) > 0 ? files : folders).push_back(RemoteNameBytes(row));
    if (!EnsureSession())
        return;

    AbortRequested = false;
    NMFTP1.ClearCommandCancel();
    YesToAll = false;
    BeginBusy(QStringLiteral("Borrando archivos remotos"));
    const TBusyEnd busyEnd(*this);
    {
        const TWindowInputOff inputOff(*this);
        // What a folder holds is not known before it is listed: the progress counts only.
        TDeleteProgressForm progress(this, [this] { AbortAll(); });
        DeleteProgress = &progress;
        struct TProgressEnd {
            TFormMain& Form;
            ~TProgressEnd() { Form.DeleteProgress = nullptr; }
        } progressEnd{*this};
        DeleteRemoteSelection(files, folders);
    }
    NMFTP1.ClearCommandCancel();
    ListRemoteDir();
}

void TFormMain::DeleteRemoteSelection(const std::vector<std::string>& files,
                                      const std::vector<std::string>& folders) {
    for (const std::string& file : files) {
        if (!GoingOn(*this))
            return;
        DeleteFile(*this, file);
    }
    for (const std::string& folder : folders) {
        if (!GoingOn(*this))
            return;
        DeleteFolderIfConfirmed(ShownName(folder), std::nullopt, [&] { DeleteRemoteTree(folder); });
    }
}

void TFormMain::DeleteRemoteTree(const std::string& folder) {
    // A name with a folder separator would take the way back by ".." somewhere else.
    if (!IsSafeRemoteName(ShownName(folder))) {
        AddLogLine(QStringLiteral("Se omite \"%1\": no es un nombre de carpeta válido")
                       .arg(ShownName(folder)));
        return;
    }
    if (!Step(*this, [&] { NMFTP1.ChangeRemoteDir(folder); }))
        return;

    const bool listed = Step(*this, [this] { NMFTP1.ListRemote(); }) && !AbortRequested;
    if (listed) {
        // Every further engine call refills the shared listing model.
        const TRemoteNames entries =
            NMFTP1.DirectoryList ? SplitListing(*this, *NMFTP1.DirectoryList) : TRemoteNames();
        for (const std::string& refused : entries.Refused)
            AddLogLine(
                QStringLiteral("Se omite \"%1\": no es un nombre válido").arg(ShownName(refused)));
        for (const std::string& file : entries.Files) {
            if (!GoingOn(*this))
                break;
            DeleteFile(*this, file);
        }
        for (const std::string& sub : entries.Folders) {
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
