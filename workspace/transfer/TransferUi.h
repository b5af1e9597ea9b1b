#pragma once

// What a transfer job asks of whoever runs it: the window answers with dialogs and shows its
// figures; tests answer from a table. Nothing here knows of widgets.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <ctime>
#include <functional>

class TNMFTP;

// What is known of one side of a file: -1 where unknown. `Date` is the text shown for it.
struct TFileFacts {
    int64_t Size = -1;
    std::time_t Modified = -1; // UTC seconds, exact
    QString Date;
};

// The answers of the "Archivo existente" question.
enum class TExistingAnswer { Overwrite, IfNewer, Resume, Rename, Skip, Cancel };

struct TExistingChoice {
    TExistingAnswer Answer = TExistingAnswer::Cancel;
    bool ApplyToAll = false;
};

struct TExistingQuestion {
    QString Name; // as shown
    bool Upload = false;
    TFileFacts Source;
    TFileFacts Target;
    bool ResumeAllowed = false; // the target is smaller than the source and the type is binary
};

struct TTransferFailure {
    QString Name;
    QString Reason;
};

class TTransferUi {
public:
    virtual ~TTransferUi() = default;

    // Runs one engine call; its error passes through to the job. The window puts its
    // one-call-at-a-time gate around it.
    virtual void Call(const std::function<void()>& call) { call(); }
    // The user asked to stop ("Cancelar" of the progress dialog).
    virtual bool AbortRequested() const = 0;
    virtual TExistingChoice AskExisting(const TExistingQuestion& question) = 0;
    // The server refused to resume `name`; true to download or send the whole file instead.
    virtual bool AskWholeTransfer(const QString& name, const QString& reply) = 0;
    // A file's transfer starts: its name, its place in the list it belongs to, the list's size.
    virtual void FileStarted(const QString& name, int number, int count) = 0;
    // The whole command as far as the walk has reached: `files` files, `total` their bytes (-1:
    // one of them has no known size), `done` the bytes of those ended (moved, skipped or failed).
    // A folder tree's files add to both as the walk enters the folder, so the total may grow.
    virtual void CommandBytes(int /*files*/, int64_t /*done*/, int64_t /*total*/) {}
    virtual void Log(const QString& line) = 0;
    // Once at the end of a command that had failures.
    virtual void Failures(const QList<TTransferFailure>& failures) = 0;
    // The session ended while `name` was being transferred; the command stops.
    virtual void SessionLost(const QString& name, const QString& reason) = 0;

    // Opens `engine` as another session to the same server for this command's files (connected
    // and logged in); false where the runner has none to give. An error is the server's refusal.
    // `number` tells it from the others in the log (the command's own engine is 1). It is asked
    // on a strand (platform/Strand.h), so the other sessions go on while it connects; so may
    // AskWholeTransfer be, and Log and the figures.
    virtual bool OpenSession(TNMFTP& /*engine*/, int /*number*/) { return false; }
    // The files being moved right now, in the order they started; FileStarted still comes for
    // each.
    virtual void FilesInFlight(const QStringList& /*names*/) {}
};
