// Whole folder trees, both ways. Each routine comes back to the folders it started in on both
// sides, whatever failed inside: the callers go on with names relative to those folders, and a
// file sent or fetched in the wrong folder may replace another of the same name there.

#include "workspace/FTPMain.h"

#include "workspace/TransferPaths.h"

#include <QDir>

namespace {

// When a side cannot go back, nothing after it would land where the user meant it to.
void StopCommand(TFormMain& form, const QString& side) {
    form.AddLogLine(QStringLiteral("No se puede volver a la carpeta %1 anterior; se detiene la "
                                   "transferencia")
                        .arg(side));
    form.AbortRequested = true;
}

bool ChangeRemote(TFormMain& form, const QString& dir) {
    return form.RunEngineCall([&] { form.NMFTP1.ChangeRemoteDir(dir.toStdString()); }) &&
           form.LastCommandOk;
}

void ReturnRemote(TFormMain& form) {
    if (!ChangeRemote(form, QStringLiteral("..")))
        StopCommand(form, QStringLiteral("remota"));
}

void ReturnLocal(TFormMain& form, const TLocalFolderMark& mark) {
    if (!mark.Return())
        StopCommand(form, QStringLiteral("local"));
}

void UploadTreeWalk(TFormMain& form, const QString& name, std::vector<TFolderId>& way) {
    const TLocalFolderMark back;
    if (!back.Valid())
        return;
    const TEnterResult entered = EnterLocalFolder(name, way);
    if (entered == TEnterResult::OnTheWay)
        form.AddLogLine(
            QStringLiteral("Se omite la carpeta \"%1\": ya se esta enviando (enlace en bucle)")
                .arg(name));
    if (entered != TEnterResult::Entered)
        return;

    const TLocalEntries entries = ReadLocalFolder();
    // An existing remote folder is simply reused.
    form.RunEngineCall([&] { form.NMFTP1.MakeRemoteDir(name.toStdString()); });
    const bool inside = ChangeRemote(form, name);
    if (inside) {
        form.UploadFiles(entries.Files);
        for (const QString& folder : entries.Folders)
            if (!form.AbortRequested)
                UploadTreeWalk(form, folder, way);
    }
    way.pop_back();
    ReturnLocal(form, back);
    if (inside)
        ReturnRemote(form);
}

// Creates and enters the local folder `name`, fetches the listed entries into it and comes back.
void DownloadInto(TFormMain& form, const QString& name, const TRemoteEntries& entries) {
    const TLocalFolderMark back;
    QDir().mkdir(name); // an existing folder is reused
    if (!back.Valid() || !QDir::setCurrent(name)) {
        // Fetching into the current folder instead would mix the trees and replace files.
        form.AddLogLine(
            QStringLiteral("No se puede crear la carpeta local \"%1\"; se omite").arg(name));
        return;
    }
    form.DownloadFiles(entries.Files);
    for (const QString& folder : entries.Folders)
        if (!form.AbortRequested)
            form.DownloadTree(folder);
    ReturnLocal(form, back);
}

} // namespace

void TFormMain::UploadTree(const QString& name) {
    std::vector<TFolderId> way;
    TFolderId start;
    if (CurrentFolderId(start))
        way.push_back(start);
    UploadTreeWalk(*this, name, way);
}

void TFormMain::DownloadTree(const QString& name) {
    if (!IsSafeRemoteName(name)) {
        AddLogLine(QStringLiteral("Se omite \"%1\": no es un nombre de carpeta valido").arg(name));
        return;
    }
    if (!ChangeRemote(*this, name))
        return;
    if (RunEngineCall([this] { NMFTP1.ListRemote(); }) && LastCommandOk && !AbortRequested) {
        // Every further engine call refills the shared listing model.
        TRemoteEntries entries;
        if (NMFTP1.DirectoryList)
            entries =
                SplitRemoteListing(NMFTP1.DirectoryList->Attributes, NMFTP1.DirectoryList->Names);
        for (const QString& refused : entries.Refused)
            AddLogLine(
                QStringLiteral("Se omite \"%1\": no es un nombre de archivo valido").arg(refused));
        DownloadInto(*this, name, entries);
    }
    ReturnRemote(*this);
}
