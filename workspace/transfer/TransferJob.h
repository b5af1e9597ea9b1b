#pragma once

// TTransferJob: one transfer command ("Enviar archivos", "Recibir archivos", a drop) from its
// selection to its report: the walk over names and folder trees, the question for each target
// that exists and its answers, the ".part" file of a download, and the list of failures.
// It drives the engine through a TTransferUi, so it runs the same with or without a window.
// Files and folders are named relative to the process's current folder and the server's current
// folder; both are where they started when a command ends, also after a cancel.
//
// With more than one session allowed, the walk still runs on the caller's engine, folder by
// folder, and makes each folder before any of its files is queued; the files are moved by
// whichever session is free: the walk's own once it is over, and further sessions to the same
// server, opened through the TTransferUi when a second file is queued and closed at the end.
// They all take turns at the one pump (platform/Strand.h).

#include "engine/NMFtp.h"
#include "platform/LocalTarget.h"
#include "workspace/transfer/RemoteEntry.h"
#include "workspace/transfer/TransferDecisions.h"
#include "workspace/transfer/TransferUi.h"

#include <QList>
#include <QSet>
#include <QStringList>

#include <ctime>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TStrand;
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
    // Sessions the command may use at once, the engine's own included.
    int Sessions = 1;
    // Files are sent under a temporary name and renamed into place, so a cancel or a lost
    // session leaves each file on the server whole, old or new.
    bool SendWhole = false;
    // The server's current folder as a path from its root (its bytes), where further sessions
    // go; asked of the server ("PWD") when empty and a command has several files to move.
    std::string StartFolder = {};
};

// One file's transfer as the walk decided it.
struct TFileMove {
    bool Upload = false;
    QString Shown;
    QString Local;  // the file sent, or the ".part" a download writes (shown in messages)
    QString Target; // a download's own name, which the ".part" becomes (shown in messages)
    bool Replace = false;
    // A download's local end: its folder, held open, and the names in it (local bytes). Nothing
    // is reached through a path, so a link planted meanwhile leads nowhere.
    std::shared_ptr<TOpenFolder> LocalFolder;
    std::string PartName;
    std::string TargetName;
    bool PartExists = false;       // our partial file of an earlier try: resumed or replaced
    bool ResumeFromTarget = false; // a resume that starts from a copy of the target
    std::string Folder; // the remote folder, relative to where the command started ("": there)
    std::string Remote; // the remote name's bytes
    TRemoteEntry Entry; // a download's row
    TTransferOptions Options;
    int Type = 0;              // 0 binary, 1 ASCII
    std::time_t Modified = -1; // an upload's local time
    int64_t Size = 0;          // in the command's figures
    int Number = 0;
    int Count = 0;
    bool GivenBack = false; // a lost session has handed it back once
};

// One file of an explicit list: its path from where the command starts ("a/b/name", "/"
// between the parts, no "." or ".." part), in the bytes both sides name it by, and the source's
// size and time when the list was made (-1: not known). A file sent whose size or time is no
// longer that fails with its reason: it is not what the list was made from.
struct TListedFile {
    std::string Path;
    bool Folder = false; // a folder to make where it is missing, with nothing moved into it
    int64_t Size = -1;
    std::time_t Modified = -1;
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
    // Explicit lists of files to send and to fetch, folder by folder; the folders on the way
    // are made where they are missing. Whoever made the lists has decided: a target that exists
    // is replaced without a question. No local folder on the way is entered through a link.
    // One report of failures at the end, for both lists.
    void TransferList(const std::vector<TListedFile>& uploads,
                      const std::vector<TListedFile>& downloads);

    ~TTransferJob();
    TTransferJob(const TTransferJob&) = delete;
    TTransferJob& operator=(const TTransferJob&) = delete;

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
    // A session moving files: where it is and in which type.
    struct TSession {
        TNMFTP* Engine = nullptr;
        int* Type = nullptr;
        std::string Folder; // relative to the command's start
        bool FolderKnown = true;
        QString LostReason; // why it ended, once it has
        int Number = 1;     // as the log marks its lines
    };
    // A further session and the strand it runs on.
    struct TWorker {
        int Number = 0;
        std::unique_ptr<TNMFTP> Engine;
        int Type = 3; // unknown: the first file sets it
        TSession Session;
        bool Opened = false;
        bool Busy = false;
        std::unique_ptr<TStrand> Strand;
    };

    TNMFTP& Engine;
    TTransferUi& Ui;
    TTransferSetup Setup;
    // The set an upload's names go out in, chosen once from the target folder's names, so the
    // files of a tree land in the encoding of the folder they join.
    TCharset UploadNames = TCharset::Utf8;
    int OwnType = 3;
    TExistingPolicy Policy;
    QList<TTransferFailure> FailureList;
    bool Halted = false;
    bool SessionGone = false;
    int CommandFiles = 0;
    int CommandFinished = 0;
    int64_t CommandTotal = 0; // -1: unknown
    int64_t CommandDone = 0;
    TSession Main;
    // Further sessions (TransferSessions.cpp).
    std::deque<TFileMove> Queue;
    std::vector<std::unique_ptr<TWorker>> Workers;
    std::unique_ptr<TStrand> Watcher;
    bool Queueing = false; // files go to the queue rather than straight to Main
    bool WalkOver = false;
    bool RefusalLogged = false;
    bool Closing = false; // sessions still connecting are being cut off
    int Queued = 0;
    QString LastLoss;
    QStringList InFlight;
    // The local names of this command's downloads: targets and partial files are one set, so no
    // two files ever pass through one name. Reserved holds every target of the folder's entries
    // being decided, before any is decided; Claimed the targets and partial files decided.
    QSet<QString> Reserved;
    QSet<QString> Claimed;
    std::exception_ptr WorkerError;

    // TransferJob.cpp: shared steps.
    bool GoesOn() const;
    bool WorkGoesOn(const TSession& session) const;
    bool UsesSessions(bool severalFiles);
    bool IsBinary() const;
    int TypeFor(const QString& name) const;
    void SelectType(TSession& session, int type);
    // Items 0 to count-1 through `transfer` (index, number in transfer order, count), each in
    // its type selected first; in automatic mode the text files go first, so at most two type
    // commands are sent. `sizeOf` (-1: unknown) adds to the command's figures.
    // `decide` gives the move of a file, or nothing where it is skipped or has failed.
    void EachInTypeOrder(
        int count, const std::function<QString(int index)>& nameOf,
        const std::function<int64_t(int index)>& sizeOf,
        const std::function<std::optional<TFileMove>(int index, int number, int count)>& decide);
    TStepEnd RunStep(TSession& session, const QString& name, const std::function<void()>& step);
    TStepEnd Fail(const QString& name, const QString& reason);
    TStepEnd Fail(TSession& session, const QString& name, const QString& reason);
    TStepEnd Record(TSession& session, const QString& name, const QString& reason);
    void Ended(int64_t size, int session = 0);
    void ReportCommand(int endedBy);
    QString LocalPath(const QString& name) const;
    static QString NameKey(const QString& name);
    bool NameInUse(const QString& name) const;
    bool ClaimLocal(const QString& path);
    void EnterWalkFolder(const std::string& bytes);
    void LeaveWalkFolder();
    void FinishCommand();
    TFileAction Resolve(TExistingQuestion question,
                        const std::function<void(TFileFacts&)>& fetchRemoteDate);
    void FetchRemoteDate(const std::string& name, TFileFacts& facts);
    // Modification times kept across a transfer (TransferDates.cpp).
    void KeepFetchedDate(TSession& session, const TRemoteEntry& entry, int local);
    void KeepSentDate(TSession& session, const QString& name, const std::string& remote,
                      std::time_t modified);
    QString RemoteDateText(const std::string& listed) const;
    bool ReturnRemote();
    void StopWalk(const QString& side);

    // TransferMove.cpp: one decided file on one session.
    TStepEnd Move(TSession& session, const TFileMove& move);
    TStepEnd Cancelled(const TSession& session, const QString& name);
    TStepEnd MoveUp(TSession& session, const TFileMove& move);
    static void PlaceSent(TNMFTP& engine, const std::string& sent, const std::string& target);
    TStepEnd MoveDown(TSession& session, const TFileMove& move);
    TStepEnd Retrieve(TSession& session, const TFileMove& move, int file, bool& dropPart);
    int OpenDownloadFile(const TFileMove& move);
    TStepEnd EnterFolder(TSession& session, const TFileMove& move);
    void ShowInFlight(const QString& name, bool started);

    // TransferSessions.cpp: the queue and the further sessions.
    void Dispatch(TFileMove move);
    void StartWorkers();
    void Work(TWorker& worker);
    void OpenWorkerSession(TWorker& worker);
    void WatchForCancel();
    void FinishWalk();
    bool AnyWorkerBusy() const;
    bool AnyWorkerAlive() const;
    void GiveBack(TFileMove move, const QString& reason);
    void StopWorkers(bool cutOff);

    // TransferUpload.cpp.
    void UploadFiles(const QStringList& files, const TRemoteTargets& targets);
    std::optional<TFileMove> UploadFile(const QString& name, const TRemoteTargets& targets,
                                        int number, int count);
    bool RemoteNameOf(const QString& name, std::string& bytes, bool report = true);
    std::optional<TFileFacts> RemoteTarget(const std::string& name, const TRemoteTargets& targets);
    void UploadFolder(const QString& name, std::vector<TFolderId>& way, int depth);

    // TransferList.cpp.
    void RunList(const std::vector<TListedFile>& files, bool upload);
    void RunListFolder(const std::string& folder, const std::vector<const TListedFile*>& files,
                       bool upload);
    bool EnterListFolder(const std::string& part, bool upload);
    void ListFolderFiles(const std::vector<const TListedFile*>& files, bool upload);

    // TransferDownload.cpp.
    void DownloadFiles(const std::vector<TRemoteEntry>& files);
    // `folder`, the current local folder, is null where it could not be opened (folderError).
    std::optional<TFileMove> DownloadFile(const std::shared_ptr<TOpenFolder>& folder,
                                          int folderError, const TRemoteEntry& entry, int number,
                                          int count);
    bool ChoosePartial(const TOpenFolder& folder, TFileMove& move, TLocalEntry& found);
    void DownloadFolder(const TRemoteEntry& entry, int depth);
    void DownloadInto(const QString& name, const std::vector<TRemoteEntry>& entries, int depth);
};
