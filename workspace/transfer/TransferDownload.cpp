// The download walk: server files to the local current folder, and whole folder trees. Each
// file is written to "NOMBRE.part" and put in place of the target only once it is complete, so a
// failed or cancelled download never leaves a truncated file where the original was. The local
// folder may hold links planted by anyone: folders are entered and files made and renamed only
// relative to an open folder, never through a link (platform/LocalTarget.h), and the targets and
// partial files of one command never share a name.

#include "workspace/transfer/TransferJob.h"

#include "engine/NMFtp.h"
#include "platform/FileOps.h"
#include "platform/PsockReasons.h"
#include "workspace/transfer/LocalFacts.h"
#include "workspace/transfer/TransferPaths.h"

#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace {

// A partial file of an earlier try may stand under any of these names; more than that many
// taken names is a folder made to stop us, and the file fails.
constexpr int PartialTries = 10;

QString ErrorText(const std::exception& error) {
    return QString::fromStdString(ReasonText(error)).trimmed();
}

std::string Bytes(const QString& name) {
    return QFile::encodeName(name).toStdString();
}

QString NameOf(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

// Why an entry in the target's place is not a file to write to; empty for a file or nothing.
QString InTheWay(const TLocalEntry& entry) {
    switch (entry.Kind) {
    case TLocalEntryKind::Missing:
    case TLocalEntryKind::File:
        return {};
    case TLocalEntryKind::Link:
        return QStringLiteral("Hay un enlace simbólico con ese nombre; no se sigue");
    case TLocalEntryKind::Folder:
        return QStringLiteral("Ya existe una carpeta con ese nombre");
    case TLocalEntryKind::Other:
        return QStringLiteral("Ya existe algo que no es un archivo con ese nombre");
    case TLocalEntryKind::Unreadable:
        break;
    }
    return SystemErrorText(entry.Error);
}

} // namespace

void TTransferJob::Download(const std::vector<TRemoteEntry>& files,
                            const std::vector<TRemoteEntry>& folders) {
    Queueing = UsesSessions(files.size() + folders.size() > 1 || !folders.empty());
    DownloadFiles(files);
    for (const TRemoteEntry& folder : folders)
        if (GoesOn())
            DownloadFolder(folder, 1);
    FinishCommand();
}

void TTransferJob::DownloadFiles(const std::vector<TRemoteEntry>& files) {
    std::vector<TRemoteEntry> safe;
    for (const TRemoteEntry& entry : files) {
        if (IsSafeRemoteBytes(entry.Bytes))
            safe.push_back(entry);
        else
            Ui.Log(QStringLiteral("Se omite \"%1\": no es un nombre de archivo válido")
                       .arg(EscapedRemoteName(entry.Shown)));
    }
    // Every target of the folder is known before the first is decided: a file's partial name
    // must not be another file's own name, whichever comes first.
    for (const TRemoteEntry& entry : safe)
        Reserved.insert(NameKey(LocalNameOfRemote(entry.Shown)));
    // One handle for the folder, shared by its files: over several sessions the files wait in a
    // queue, and a handle each would run out of descriptors in a folder of thousands.
    const std::shared_ptr<TOpenFolder> folder = TOpenFolder::Current();
    const int folderError = errno;
    EachInTypeOrder(
        static_cast<int>(safe.size()), [&](int index) { return safe[index].Shown; },
        [&](int index) { return safe[index].Size; },
        [&](int index, int number, int count) {
            return DownloadFile(folder, folderError, safe[index], number, count);
        });
    // Every file of the folder is decided, its names claimed: the reservations have done their
    // work, and a tree of thousands of files would hold them all to the end.
    Reserved.clear();
}

// The partial file of move.TargetName: the names are tried in order, the first that is free or
// our own partial file of an earlier try wins. A name another file of this command has, or an
// entry that is not ours, is passed over.
bool TTransferJob::ChoosePartial(const TOpenFolder& folder, TFileMove& move, TLocalEntry& found) {
    const std::size_t nameMax = NameMaxOf(folder);
    for (int tryNo = 0; tryNo < PartialTries; ++tryNo) {
        const std::string name = PartialName(move.TargetName, tryNo, nameMax);
        if (NameInUse(NameOf(name)))
            continue;
        const TLocalEntry entry = LookUpAt(folder, name);
        const bool own =
            entry.Kind == TLocalEntryKind::File && IsOwnPartial(folder, name, move.TargetName);
        if (entry.Kind == TLocalEntryKind::Missing || own) {
            move.PartName = name;
            move.PartExists = own;
            found = entry;
            return true;
        }
    }
    return false;
}

std::optional<TFileMove> TTransferJob::DownloadFile(const std::shared_ptr<TOpenFolder>& folder,
                                                    int folderError, const TRemoteEntry& entry,
                                                    int number, int count) {
    const QString shown = EscapedRemoteName(entry.Shown);
    if (!folder) {
        Fail(shown, SystemErrorText(folderError));
        return std::nullopt;
    }
    QString target = LocalNameOfRemote(entry.Shown);
    if (target != entry.Shown)
        Ui.Log(QStringLiteral("\"%1\" se guarda como \"%2\"").arg(shown, target));
    TFileMove move;
    move.LocalFolder = folder;
    move.TargetName = Bytes(target);
    const TFileFacts source{entry.Size, -1, RemoteDateText(entry.Date)};
    const TLocalEntry existing = LookUpAt(*folder, move.TargetName);
    if (const QString reason = InTheWay(existing); !reason.isEmpty()) {
        Fail(shown, reason);
        return std::nullopt;
    }
    TLocalEntry partial;
    if (!ChoosePartial(*folder, move, partial)) {
        Fail(shown, QStringLiteral("No queda ningún nombre libre para el archivo parcial"));
        return std::nullopt;
    }
    int64_t restartAt = 0;
    bool replace = existing.Kind == TLocalEntryKind::File;
    if (replace || move.PartExists) {
        // Our partial file of an earlier try is what a resume goes on from.
        const TLocalEntry& have = move.PartExists ? partial : existing;
        const TFileFacts haveFacts{have.Size, have.Modified, LocalDateText(have.Modified)};
        const bool resumable = TypeFor(entry.Shown) == 0 && source.Size >= 0 && have.Size >= 0 &&
                               have.Size < source.Size;
        const auto fetch = [&](TFileFacts& facts) { FetchRemoteDate(entry.Bytes, facts); };
        switch (Resolve({shown, false, source, haveFacts, resumable}, fetch)) {
        case TFileAction::Skip:
        case TFileAction::Cancel:
            return std::nullopt;
        case TFileAction::Resume:
            restartAt = have.Size;
            // The target itself stays as it is until the whole file is there.
            move.ResumeFromTarget = !move.PartExists;
            break;
        case TFileAction::Rename:
            target = FreeName(target, [&](const QString& name) {
                return LookUpAt(*folder, Bytes(name)).Kind != TLocalEntryKind::Missing ||
                       NameInUse(name);
            });
            if (target.isEmpty()) {
                Fail(shown, QStringLiteral("No queda ningún nombre libre"));
                return std::nullopt;
            }
            move.TargetName = Bytes(target);
            if (!ChoosePartial(*folder, move, partial)) {
                Fail(shown, QStringLiteral("No queda ningún nombre libre para el archivo parcial"));
                return std::nullopt;
            }
            replace = false;
            break;
        case TFileAction::Replace:
            break;
        }
    }
    if (!GoesOn())
        return std::nullopt;
    // Two files of one command written to one name would mix in it.
    const QString part = NameOf(move.PartName);
    if (!ClaimLocal(NameKey(target))) {
        Fail(shown, QStringLiteral("Otro archivo de esta orden se guarda ya con ese nombre"));
        return std::nullopt;
    }
    Claimed.insert(NameKey(part));
    move.Shown = shown;
    move.Local = LocalPath(part);
    move.Target = LocalPath(target);
    move.Replace = replace;
    move.Remote = entry.Bytes;
    move.Entry = entry;
    move.Options.RestartAt = restartAt;
    move.Type = TypeFor(entry.Shown);
    move.Number = number;
    move.Count = count;
    return move;
}

void TTransferJob::DownloadFolder(const TRemoteEntry& entry, int depth) {
    const QString shown = EscapedRemoteName(entry.Shown);
    if (!IsSafeRemoteBytes(entry.Bytes)) {
        Ui.Log(QStringLiteral("Se omite \"%1\": no es un nombre de carpeta válido").arg(shown));
        return;
    }
    if (depth > MaxTreeDepth) {
        Ui.Log(LevelBoundText(shown));
        return;
    }
    try {
        Ui.Call([&] { Engine.ChangeRemoteDir(entry.Bytes); });
        EnterWalkFolder(entry.Bytes);
    } catch (const std::exception& error) {
        Fail(shown, ErrorText(error));
        return;
    }
    std::vector<TRemoteEntry> entries;
    bool listed = false;
    try {
        Ui.Call([&] { Engine.ListRemote(); });
        // Every further engine call may refill the shared listing model.
        if (Engine.DirectoryList)
            entries = RemoteEntriesOf(*Engine.DirectoryList, Setup.Charset);
        listed = true;
    } catch (const std::exception& error) {
        Fail(shown, ErrorText(error));
    }
    if (listed && GoesOn())
        DownloadInto(entry.Shown, entries, depth);
    if (Engine.IsConnected)
        ReturnRemote();
}

// Makes and enters the local folder for the remote folder `remote` (its shown name), fetches
// the entries into it and comes back. The folder is entered only when it is one: a link in its
// place, planted or not, is not followed.
void TTransferJob::DownloadInto(const QString& remote, const std::vector<TRemoteEntry>& entries,
                                int depth) {
    const QString shown = EscapedRemoteName(remote);
    const QString name = LocalNameOfRemote(remote);
    const TLocalFolderMark back;
    const std::shared_ptr<TOpenFolder> here = TOpenFolder::Current();
    const std::shared_ptr<TOpenFolder> inside =
        here ? TOpenFolder::MakeIn(*here, Bytes(name)) : nullptr;
    if (!back.Valid() || !inside || ::fchdir(inside->Fd()) != 0) {
        // Fetching into the current folder instead would mix the trees and replace files.
        const QString reason = here ? InTheWay(LookUpAt(*here, Bytes(name))) : QString();
        Ui.Log(QStringLiteral("No se puede crear la carpeta local \"%1\"; se omite").arg(name));
        Fail(shown, reason.isEmpty() || reason.startsWith(QStringLiteral("Ya existe una carpeta"))
                        ? QStringLiteral("No se puede crear la carpeta local")
                        : reason);
        return;
    }
    std::vector<TRemoteEntry> files;
    std::vector<TRemoteEntry> folders;
    for (const TRemoteEntry& entry : entries) {
        if (entry.Folder && entry.Bytes.starts_with('.'))
            continue; // ".", ".." and hidden folders
        if (!IsSafeRemoteBytes(entry.Bytes))
            Ui.Log(QStringLiteral("Se omite \"%1\": no es un nombre de archivo válido")
                       .arg(EscapedRemoteName(entry.Shown)));
        else
            (entry.Folder ? folders : files).push_back(entry);
    }
    DownloadFiles(files);
    for (const TRemoteEntry& folder : folders)
        if (GoesOn())
            DownloadFolder(folder, depth + 1);
    if (!back.Return())
        StopWalk(QStringLiteral("local"));
}
