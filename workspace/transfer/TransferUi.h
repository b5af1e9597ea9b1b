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

// The whole command as far as the walk has reached: `Files` files, `Total` their bytes (-1: one
// of them has no known size), `Finished` of them over (moved, skipped or failed) and `Done` the
// bytes of those. A folder tree's files add to both as the walk enters the folder, so the total
// may grow. `EndedBy`: the session whose file has just ended (0: none), so its running figures
// give way to the file's place in `Done`.
struct TCommandFigures {
    int Files = 0;
    int Finished = 0;
    int64_t Done = 0;
    int64_t Total = 0;
    int EndedBy = 0;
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
    // A file's transfer starts on session `session` (the command's own engine is 1): its name,
    // its place in the list it belongs to, the list's size.
    virtual void FileStarted(const QString& name, int number, int count, int session) = 0;
    virtual void CommandBytes(const TCommandFigures& /*figures*/) {}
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
