#pragma once

// TTransferJob: one transfer command ("Enviar archivos", "Recibir archivos", a drop) from its
// selection to its report: the walk over names and folder trees, the question for each target
// that exists and its answers, the ".part" file of a download, and the list of failures.
// It drives the engine through a TTransferUi, so it runs the same with or without a window.
// Files and folders are named relative to the process's current folder and the server's current
// folder; both are where they started when a command ends, also after a cancel.

#include "workspace/transfer/RemoteEntry.h"
#include "workspace/transfer/TransferDecisions.h"
#include "workspace/transfer/TransferUi.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class TNMFTP;
struct TFolderId;

struct TTransferSetup {
    int Mode = 0; // 0 binary, 1 ASCII, 2 automatic ("Auto": text files by extension in ASCII)
    QStringList TextExtensions;
    // The session's type: 0 binary, 1 ASCII, anything else unknown. Kept by the caller for the
    // session, so a type command is sent only when the type changes.
    int* CurrentType = nullptr;
    int StartYear = 0; // for the listing dates shown in the question
    int StartMonth = 1;
    TCharset Charset = TCharset::Auto; // shown text of names that are not UTF-8
    // A file fetched gets the server's modification time, a file sent keeps its own ("MFMT").
    bool KeepDates = true;
};

class TTransferJob {
public:
    TTransferJob(TNMFTP& engine, TTransferUi& ui, TTransferSetup setup);

    // Local files and folders to the server's current folder. `listed`: that folder's entries
    // as the remote pane holds them, or null when the pane shows another folder; the targets
    // of a folder not listed are looked up with "SIZE" and "MDTM".
    void Upload(const QStringList& files, const QStringList& folders,
                const std::vector<TRemoteEntry>* listed);
    // Server entries of its current folder to the local current folder.
    void Download(const std::vector<TRemoteEntry>& files, const std::vector<TRemoteEntry>& folders);

    const QList<TTransferFailure>& Failures() const { return FailureList; }
    // "Cancelar" answered, or a side could not go back up.
    bool Stopped() const { return Halted; }
    bool Lost() const { return SessionGone; }

private:
    // The state of a remote folder for the look-up of targets.
    struct TRemoteTargets {
        bool Listed = false; // Entries is the folder's whole content
        std::vector<TRemoteEntry> Entries;
    };
    enum class TStepEnd { Done, Failed, Cancelled, Lost };

    TNMFTP& Engine;
    TTransferUi& Ui;
    TTransferSetup Setup;
    int OwnType = 3;
    TExistingPolicy Policy;
    QList<TTransferFailure> FailureList;
    bool Halted = false;
    bool SessionGone = false;
    int CommandFiles = 0;
    int64_t CommandTotal = 0; // -1: unknown
    int64_t CommandDone = 0;

    // TransferJob.cpp: shared steps.
    bool GoesOn() const;
    bool IsBinary() const;
    int TypeFor(const QString& name) const;
    void SelectType(int type);
    // Items 0 to count-1 through `transfer` (index, number in transfer order, count), each in
    // its type selected first; in automatic mode the text files go first, so at most two type
    // commands are sent. `sizeOf` (-1: unknown) adds to the command's figures.
    void EachInTypeOrder(int count, const std::function<QString(int index)>& nameOf,
                         const std::function<int64_t(int index)>& sizeOf,
                         const std::function<void(int index, int number, int count)>& transfer);
    TStepEnd RunStep(const QString& name, const std::function<void()>& step);
    TStepEnd Fail(const QString& name, const QString& reason);
    void FinishCommand();
    TFileAction Resolve(TExistingQuestion question,
                        const std::function<void(TFileFacts&)>& fetchRemoteDate);
    void FetchRemoteDate(const std::string& name, TFileFacts& facts);
    // Modification times kept across a transfer (TransferDates.cpp).
    void KeepFetchedDate(const TRemoteEntry& entry, const QString& local);
    void KeepSentDate(const QString& name, const std::string& remote, std::time_t modified);
    QString RemoteDateText(const std::string& listed) const;
    bool ReturnRemote();
    void StopWalk(const QString& side);

    // TransferUpload.cpp.
    void UploadFiles(const QStringList& files, const TRemoteTargets& targets);
    void UploadFile(const QString& name, const TRemoteTargets& targets, int number, int count);
    bool RemoteNameOf(const QString& name, std::string& bytes, bool report = true);
    std::optional<TFileFacts> RemoteTarget(const std::string& name, const TRemoteTargets& targets);
    void UploadFolder(const QString& name, std::vector<TFolderId>& way, int depth);

    // TransferDownload.cpp.
    void DownloadFiles(const std::vector<TRemoteEntry>& files);
    void DownloadFile(const TRemoteEntry& entry, int number, int count);
    TStepEnd Retrieve(const TRemoteEntry& entry, const QString& part, int64_t restartAt);
    void DownloadFolder(const TRemoteEntry& entry, int depth);
    void DownloadInto(const QString& name, const std::vector<TRemoteEntry>& entries, int depth);
};
