// The steps a transfer job shares between its two ways: the type of each file, one engine step
// and how it ended, the question over an existing target, the way back up a remote folder.

#include "workspace/transfer/TransferJob.h"

#include "engine/NMFtp.h"
#include "platform/PsockReasons.h"
#include "platform/Strand.h"
#include "workspace/panes/RemoteDates.h"
#include "workspace/panes/TextFile.h"

#include <QDir>

#include <algorithm>
#include <exception>

TTransferJob::TTransferJob(TNMFTP& engine, TTransferUi& ui, TTransferSetup setup)
    : Engine(engine), Ui(ui), Setup(std::move(setup)) {
    Main.Engine = &Engine;
    Main.Type = Setup.CurrentType ? Setup.CurrentType : &OwnType;
}

bool TTransferJob::GoesOn() const {
    // A session that has ended stops the walk: every item left would fail alike.
    return !Halted && !SessionGone && !Ui.AbortRequested() && Engine.IsConnected;
}

bool TTransferJob::WorkGoesOn(const TSession& session) const {
    return !Halted && !SessionGone && !Ui.AbortRequested() && session.Engine->IsConnected;
}

// Further sessions find the folder by its whole path; a server that does not give one from its
// root keeps the command to one session, and so does a command of one file.
bool TTransferJob::UsesSessions(bool severalFiles) {
    if (Setup.Sessions < 2 || !severalFiles)
        return false;
    if (Setup.StartFolder.empty()) {
        try {
            Ui.Call([&] { Setup.StartFolder = Engine.CurrentRemoteDir(); });
        } catch (const std::exception&) {
            return false;
        }
    }
    return Setup.StartFolder.starts_with('/');
}

int TTransferJob::TypeFor(const QString& name) const {
    if (Setup.Mode == 2)
        return IsTextFileName(name, Setup.TextExtensions) ? 1 : 0;
    return Setup.Mode == 1 ? 1 : 0;
}

bool TTransferJob::IsBinary() const {
    return Setup.Mode == 0;
}

// The engine knows whether its session has had this type: one opened again starts in ASCII.
void TTransferJob::SelectType(TSession& session, int type) {
    const int engineType = type == 0 ? 2 : 1;
    if (type == *session.Type && session.Engine->SessionTransferType() == engineType)
        return;
    Ui.Call([&] { session.Engine->SetTransferType(engineType); });
    *session.Type = type;
}

void TTransferJob::EachInTypeOrder(
    int count, const std::function<QString(int index)>& nameOf,
    const std::function<int64_t(int index)>& sizeOf,
    const std::function<std::optional<TFileMove>(int index, int number, int count)>& decide) {
    std::vector<int> order;
    for (const int type : Setup.Mode == 2 ? std::vector<int>{1, 0} : std::vector<int>{TypeFor({})})
        for (int index = 0; index < count; ++index)
            if (Setup.Mode != 2 || TypeFor(nameOf(index)) == type)
                order.push_back(index);
    const int total = static_cast<int>(order.size());
    std::vector<int64_t> sizes;
    for (const int index : order) {
        sizes.push_back(sizeOf(index));
        CommandTotal = CommandTotal < 0 || sizes.back() < 0 ? -1 : CommandTotal + sizes.back();
    }
    CommandFiles += total;
    if (total > 0)
        ReportCommand(0);
    for (int number = 0; number < total && GoesOn(); ++number) {
        std::optional<TFileMove> move = decide(order[number], number + 1, total);
        if (!move) {
            Ended(sizes[number]);
            continue;
        }
        move->Size = sizes[number];
        move->Folder = Main.Folder;
        Dispatch(std::move(*move));
    }
}

// A file is over (moved, skipped or failed): its bytes count as done.
void TTransferJob::Ended(int64_t size, int session) {
    CommandDone += std::max<int64_t>(size, 0);
    ++CommandFinished;
    ReportCommand(session);
}

void TTransferJob::ReportCommand(int endedBy) {
    Ui.CommandBytes({CommandFiles, CommandFinished, CommandDone, CommandTotal, endedBy});
}

// The walk changes the process's current folder; a file moved later, by another session, must
// still find its own.
QString TTransferJob::LocalPath(const QString& name) const {
    return Queueing ? QDir::current().absoluteFilePath(name) : name;
}

QString TTransferJob::NameKey(const QString& name) {
    return QDir::current().absoluteFilePath(name);
}

// A name of the current folder that another file of this command has, or will have.
bool TTransferJob::NameInUse(const QString& name) const {
    const QString key = NameKey(name);
    return Reserved.contains(key) || Claimed.contains(key);
}

bool TTransferJob::ClaimLocal(const QString& path) {
    if (Claimed.contains(path))
        return false;
    Claimed.insert(path);
    return true;
}

void TTransferJob::EnterWalkFolder(const std::string& bytes) {
    Main.Folder += Main.Folder.empty() ? bytes : "/" + bytes;
}

void TTransferJob::LeaveWalkFolder() {
    const std::size_t slash = Main.Folder.rfind('/');
    Main.Folder.erase(slash == std::string::npos ? 0 : slash);
}

TTransferJob::TStepEnd TTransferJob::RunStep(TSession& session, const QString& name,
                                             const std::function<void()>& step) {
    try {
        Ui.Call(step);
    } catch (const std::exception& error) {
        return Fail(session, name, QString::fromStdString(ReasonText(error)).trimmed());
    }
    // The server may still report success for a transfer broken off by "Cancelar".
    if (Ui.AbortRequested())
        return Cancelled(session, name);
    return TStepEnd::Done;
}

// With several sessions the line names the one that stopped, so each is seen to have heard it.
TTransferJob::TStepEnd TTransferJob::Cancelled(const TSession& session, const QString& name) {
    Ui.Log(Queueing ? QStringLiteral("Transferencia cancelada: \"%1\" (sesión %2)")
                          .arg(name)
                          .arg(session.Number)
                    : QStringLiteral("Transferencia cancelada: \"%1\"").arg(name));
    return TStepEnd::Cancelled;
}

// A step of the walk: without its session the command cannot go on.
TTransferJob::TStepEnd TTransferJob::Fail(const QString& name, const QString& reason) {
    return Record(Main, name, reason);
}

// A step of a file's move: a queued file whose session ended goes to another session, which
// the caller arranges.
TTransferJob::TStepEnd TTransferJob::Fail(TSession& session, const QString& name,
                                          const QString& reason) {
    if (Queueing && !session.Engine->IsConnected && !Ui.AbortRequested()) {
        session.LostReason = reason;
        return TStepEnd::Lost;
    }
    return Record(session, name, reason);
}

TTransferJob::TStepEnd TTransferJob::Record(TSession& session, const QString& name,
                                            const QString& reason) {
    if (Ui.AbortRequested())
        return Cancelled(session, name);
    if (!session.Engine->IsConnected) {
        if (!SessionGone) {
            SessionGone = true;
            Ui.Log(
                QStringLiteral("Se ha perdido la conexión durante \"%1\": %2").arg(name, reason));
            Ui.SessionLost(name, reason);
        }
        return TStepEnd::Lost;
    }
    FailureList.append({name, reason});
    Ui.Log(QStringLiteral("No se ha podido transferir \"%1\": %2").arg(name, reason));
    return TStepEnd::Failed;
}

void TTransferJob::FinishCommand() {
    FinishWalk();
    if (WorkerError)
        std::rethrow_exception(std::exchange(WorkerError, nullptr));
    if (!FailureList.isEmpty())
        Ui.Failures(FailureList);
}

TFileAction TTransferJob::Resolve(TExistingQuestion question,
                                  const std::function<void(TFileFacts&)>& fetchRemoteDate) {
    TExistingAnswer answer = Policy.Answer();
    if (!Policy.HasAnswer()) {
        const TExistingChoice choice = Ui.AskExisting(question);
        Policy.Take(choice);
        answer = choice.Answer;
    }
    if (answer == TExistingAnswer::IfNewer)
        fetchRemoteDate(question.Upload ? question.Target : question.Source);
    const TFileAction action =
        DecideExisting(answer, question.Source, question.Target, question.ResumeAllowed);
    if (action == TFileAction::Cancel)
        Halted = true;
    if (action == TFileAction::Skip)
        Ui.Log(QStringLiteral("Se omite \"%1\": ya existe").arg(question.Name));
    return action;
}

// The listing's dates are the server's local time, to the minute at best: a comparison asks
// "MDTM", which is exact and in UTC.
void TTransferJob::FetchRemoteDate(const std::string& name, TFileFacts& facts) {
    if (facts.Modified >= 0)
        return;
    std::time_t modified = -1;
    bool known = false;
    try {
        Ui.Call([&] { known = Engine.RemoteModified(name, modified); });
    } catch (const std::exception&) {
        known = false; // an unknown date: the sizes decide
    }
    if (known)
        facts.Modified = modified;
}

QString TTransferJob::RemoteDateText(const std::string& listed) const {
    return listed.empty() ? QString() : ::RemoteDateText(listed, Setup.StartYear, Setup.StartMonth);
}

bool TTransferJob::ReturnRemote() {
    try {
        Ui.Call([&] { Engine.ChangeRemoteDir(".."); });
        LeaveWalkFolder();
        return true;
    } catch (const std::exception&) {
        StopWalk(QStringLiteral("remota"));
        return false;
    }
}

// When a side cannot go back, nothing after it would land where the user meant it to.
void TTransferJob::StopWalk(const QString& side) {
    if (!Engine.IsConnected)
        return;
    Ui.Log(QStringLiteral("No se puede volver a la carpeta %1 anterior; se detiene la "
                          "transferencia")
               .arg(side));
    Halted = true;
}
