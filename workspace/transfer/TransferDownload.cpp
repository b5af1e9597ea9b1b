// The download walk: server files to the local current folder, and whole folder trees. Each
// file is written to "NOMBRE.part" and put in place of the target only once it is complete, so a
// failed or cancelled download never leaves a truncated file where the original was.

#include "workspace/transfer/TransferJob.h"

#include "engine/NMFtp.h"
#include "platform/FileOps.h"
#include "workspace/TransferPaths.h"
#include "workspace/transfer/LocalFacts.h"

#include <QDir>
#include <QFile>

#include <cerrno>

namespace {

QString PartName(const QString& target) {
    return target + QStringLiteral(".part");
}

bool LocalTaken(const QString& name) {
    TFileFacts facts;
    QString error;
    return LookUpLocal(name, facts, error) != TLocalKind::Missing;
}

QString ErrorText(const std::exception& error) {
    return QString::fromStdString(error.what()).trimmed();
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
            Ui.Log(QStringLiteral("Se omite \"%1\": no es un nombre de archivo valido")
                       .arg(entry.Shown));
    }
    EachInTypeOrder(
        static_cast<int>(safe.size()), [&](int index) { return safe[index].Shown; },
        [&](int index) { return safe[index].Size; },
        [&](int index, int number, int count) { return DownloadFile(safe[index], number, count); });
}

std::optional<TFileMove> TTransferJob::DownloadFile(const TRemoteEntry& entry, int number,
                                                    int count) {
    const QString& shown = entry.Shown;
    QString target = shown;
    const TFileFacts source{entry.Size, -1, RemoteDateText(entry.Date)};
    TFileFacts existing;
    QString error;
    const TLocalKind kind = LookUpLocal(target, existing, error);
    if (kind == TLocalKind::Folder || kind == TLocalKind::Other) {
        Fail(shown, error.isEmpty() ? QStringLiteral("Ya existe una carpeta o algo que no es un "
                                                     "archivo con ese nombre")
                                    : error);
        return std::nullopt;
    }
    QString part = PartName(target);
    TFileFacts partFacts;
    const bool partExists = LookUpLocal(part, partFacts, error) == TLocalKind::File;
    int64_t restartAt = 0;
    bool replace = kind == TLocalKind::File;
    if (kind == TLocalKind::File || partExists) {
        // A ".part" left by an earlier try is what a resume goes on from.
        const TFileFacts have = partExists ? partFacts : existing;
        const bool resumable =
            TypeFor(shown) == 0 && source.Size >= 0 && have.Size >= 0 && have.Size < source.Size;
        const auto fetch = [&](TFileFacts& facts) { FetchRemoteDate(entry.Bytes, facts); };
        switch (Resolve({shown, false, source, have, resumable}, fetch)) {
        case TFileAction::Skip:
        case TFileAction::Cancel:
            return std::nullopt;
        case TFileAction::Resume:
            restartAt = have.Size;
            // The target itself stays as it is until the whole file is there.
            if (!partExists && !CopyFileNoReplace(target, part)) {
                Fail(shown, QStringLiteral("No se puede copiar \"%1\" a \"%2\": %3")
                                .arg(target, part, SystemErrorText(errno)));
                return std::nullopt;
            }
            break;
        case TFileAction::Rename:
            target = FreeName(target, [this](const QString& name) {
                return LocalTaken(name) || Claimed.contains(LocalPath(name));
            });
            if (target.isEmpty()) {
                Fail(shown, QStringLiteral("No queda ningun nombre libre"));
                return std::nullopt;
            }
            part = PartName(target);
            replace = false;
            break;
        case TFileAction::Replace:
            break;
        }
    }
    if (!GoesOn())
        return std::nullopt;
    // Two files of one command written to one name at once would mix in its ".part".
    if (Queueing && !ClaimLocal(LocalPath(target))) {
        Fail(shown, QStringLiteral("Otro archivo de esta orden se guarda ya con ese nombre"));
        return std::nullopt;
    }
    TFileMove move;
    move.Shown = shown;
    move.Local = LocalPath(part);
    move.Target = LocalPath(target);
    move.Replace = replace;
    move.Remote = entry.Bytes;
    move.Entry = entry;
    move.Options.RestartAt = restartAt;
    move.Type = TypeFor(shown);
    move.Number = number;
    move.Count = count;
    return move;
}

void TTransferJob::DownloadFolder(const TRemoteEntry& entry, int depth) {
    if (!IsSafeRemoteBytes(entry.Bytes)) {
        Ui.Log(
            QStringLiteral("Se omite \"%1\": no es un nombre de carpeta valido").arg(entry.Shown));
        return;
    }
    if (depth > MaxTreeDepth) {
        Ui.Log(LevelBoundText(entry.Shown));
        return;
    }
    try {
        Ui.Call([&] { Engine.ChangeRemoteDir(entry.Bytes); });
        EnterWalkFolder(entry.Bytes);
    } catch (const std::exception& error) {
        Fail(entry.Shown, ErrorText(error));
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
        Fail(entry.Shown, ErrorText(error));
    }
    if (listed && GoesOn())
        DownloadInto(entry.Shown, entries, depth);
    if (Engine.IsConnected)
        ReturnRemote();
}

// Creates and enters the local folder `name`, fetches the entries into it and comes back.
void TTransferJob::DownloadInto(const QString& name, const std::vector<TRemoteEntry>& entries,
                                int depth) {
    const TLocalFolderMark back;
    QDir().mkdir(name); // an existing folder is entered
    if (!back.Valid() || !QDir::setCurrent(name)) {
        // Fetching into the current folder instead would mix the trees and replace files.
        Ui.Log(QStringLiteral("No se puede crear la carpeta local \"%1\"; se omite").arg(name));
        Fail(name, QStringLiteral("No se puede crear la carpeta local"));
        return;
    }
    std::vector<TRemoteEntry> files;
    std::vector<TRemoteEntry> folders;
    for (const TRemoteEntry& entry : entries) {
        if (entry.Folder && entry.Bytes.starts_with('.'))
            continue; // ".", ".." and hidden folders
        if (!IsSafeRemoteBytes(entry.Bytes))
            Ui.Log(QStringLiteral("Se omite \"%1\": no es un nombre de archivo valido")
                       .arg(entry.Shown));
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
