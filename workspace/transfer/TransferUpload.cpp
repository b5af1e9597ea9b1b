// The upload walk: files of the local current folder to the server's current folder, and
// whole folder trees, each target looked up before it is sent.

#include "workspace/transfer/TransferJob.h"

#include "engine/NMFtp.h"
#include "platform/PsockReasons.h"
#include "workspace/transfer/LocalFacts.h"
#include "workspace/transfer/TransferPaths.h"

#include <QFile>

#include <algorithm>

void TTransferJob::Upload(const QStringList& files, const QStringList& folders,
                          const std::vector<TRemoteEntry>* listed) {
    Queueing = UsesSessions(files.size() + folders.size() > 1 || !folders.isEmpty());
    TRemoteTargets targets;
    std::vector<std::string> names;
    if (listed) {
        targets.Listed = true;
        targets.Entries = *listed;
        for (const TRemoteEntry& entry : *listed)
            names.push_back(entry.Bytes);
    }
    UploadNames = NewNameCharset({}, names, Engine.NameCharset, Engine.HasFeature("UTF8"));
    UploadFiles(files, targets);
    for (const QString& folder : folders) {
        if (!GoesOn())
            break;
        std::vector<TFolderId> way;
        TFolderId start;
        if (CurrentFolderId(start))
            way.push_back(start);
        UploadFolder(folder, way, 1);
    }
    FinishCommand();
}

void TTransferJob::UploadFiles(const QStringList& files, const TRemoteTargets& targets) {
    EachInTypeOrder(
        static_cast<int>(files.size()), [&](int index) { return files[index]; },
        [&](int index) {
            // A file that cannot be read fails on its own; it leaves the total known.
            TFileFacts facts;
            QString error;
            return ReadLocalFacts(files[index], facts, error) ? std::max<int64_t>(facts.Size, 0)
                                                              : int64_t{0};
        },
        [&](int index, int number, int count) {
            return UploadFile(files[index], targets, number, count);
        });
}

std::optional<TFileMove> TTransferJob::UploadFile(const QString& name,
                                                  const TRemoteTargets& targets, int number,
                                                  int count) {
    std::string remote;
    if (!RemoteNameOf(name, remote))
        return std::nullopt;
    TFileFacts source;
    QString error;
    if (!ReadLocalFacts(name, source, error)) {
        Fail(name, error);
        return std::nullopt;
    }
    TTransferOptions options;
    const int type = TypeFor(name);
    if (std::optional<TFileFacts> target = RemoteTarget(remote, targets)) {
        TExistingQuestion question{name, true, source, *target,
                                   type == 0 && target->Size >= 0 && target->Size < source.Size};
        const auto fetch = [&](TFileFacts& facts) { FetchRemoteDate(remote, facts); };
        switch (Resolve(question, fetch)) {
        case TFileAction::Skip:
        case TFileAction::Cancel:
            return std::nullopt;
        case TFileAction::Resume:
            options.RestartAt = target->Size;
            break;
        case TFileAction::Rename: {
            const QString free = FreeName(name, [&](const QString& candidate) {
                std::string bytes;
                return !RemoteNameOf(candidate, bytes, false) ||
                       RemoteTarget(bytes, targets).has_value();
            });
            if (free.isEmpty()) {
                Fail(name, QStringLiteral("No queda ningún nombre libre"));
                return std::nullopt;
            }
            if (!RemoteNameOf(free, remote))
                return std::nullopt;
            break;
        }
        case TFileAction::Replace:
            break;
        }
    }
    if (!GoesOn())
        return std::nullopt;
    TFileMove move;
    move.Upload = true;
    move.Shown = name;
    move.Local = LocalPath(name);
    move.Remote = remote;
    move.Options = options;
    move.Type = type;
    move.Modified = source.Modified;
    move.Number = number;
    move.Count = count;
    return move;
}

// From the listing when the folder is listed; otherwise "SIZE", and "MDTM" for a server that
// will not tell a size (some refuse "SIZE" in ASCII mode).
std::optional<TFileFacts> TTransferJob::RemoteTarget(const std::string& name,
                                                     const TRemoteTargets& targets) {
    if (targets.Listed) {
        const TRemoteEntry* entry = FindBytes(targets.Entries, name);
        // A folder of that name refuses the file by itself, with the server's reply.
        if (!entry || entry->Folder)
            return std::nullopt;
        return TFileFacts{entry->Size, -1, RemoteDateText(entry->Date)};
    }
    TFileFacts facts;
    try {
        Ui.Call([&] { facts.Size = Engine.RemoteSize(name); });
        std::time_t modified = -1;
        bool known = false;
        Ui.Call([&] { known = Engine.RemoteModified(name, modified); });
        if (known) {
            facts.Modified = modified;
            facts.Date = LocalDateText(modified);
        }
    } catch (const std::exception&) {
        // Not known: the transfer itself will say what is wrong with the session.
        return std::nullopt;
    }
    if (facts.Size < 0 && facts.Modified < 0)
        return std::nullopt;
    return facts;
}

void TTransferJob::UploadFolder(const QString& name, std::vector<TFolderId>& way, int depth) {
    if (depth > MaxTreeDepth) {
        Ui.Log(LevelBoundText(name));
        return;
    }
    const TLocalFolderMark back;
    if (!back.Valid())
        return;
    const TEnterResult entered = EnterLocalFolder(name, way);
    if (entered == TEnterResult::OnTheWay)
        Ui.Log(QStringLiteral("Se omite la carpeta \"%1\": ya se está enviando (enlace en bucle)")
                   .arg(name));
    if (entered == TEnterResult::Failed)
        Fail(name, QStringLiteral("No se puede abrir la carpeta local"));
    if (entered != TEnterResult::Entered)
        return;

    const TLocalEntries entries = ReadLocalFolder();
    std::string remote;
    if (!RemoteNameOf(name, remote)) {
        way.pop_back();
        if (!back.Return())
            StopWalk(QStringLiteral("local"));
        return;
    }
    // A folder that exists is entered, never asked about; only a new one is known to be empty.
    bool made = false;
    try {
        Ui.Call([&] { Engine.MakeRemoteDir(remote); });
        made = true;
    } catch (const std::exception&) {
    }
    bool inside = false;
    try {
        Ui.Call([&] { Engine.ChangeRemoteDir(remote); });
        EnterWalkFolder(remote);
        inside = true;
    } catch (const std::exception& error) {
        Fail(name, QString::fromStdString(ReasonText(error)).trimmed());
    }
    if (inside && GoesOn()) {
        TRemoteTargets targets;
        targets.Listed = made;
        UploadFiles(entries.Files, targets);
        for (const QString& folder : entries.Folders)
            if (GoesOn())
                UploadFolder(folder, way, depth + 1);
    }
    way.pop_back();
    if (!back.Return())
        StopWalk(QStringLiteral("local"));
    if (inside && Engine.IsConnected)
        ReturnRemote();
}

// The bytes a local name is sent as: in the set of the folder's names (UploadNames). A name the
// set cannot write is named as failed when `report`.
bool TTransferJob::RemoteNameOf(const QString& name, std::string& bytes, bool report) {
    try {
        bytes = EncodeName(QFile::encodeName(name).toStdString(), UploadNames);
        return true;
    } catch (const ECharsetError& error) {
        if (report)
            Fail(name, QString::fromStdString(ReasonText(error)));
        return false;
    }
}
