// Several sessions for one command: the files the walk has decided wait in a queue, and each
// session takes the next one as it comes free. The further sessions are opened once a second
// file is queued, so a single file never pays for them, and are closed ("QUIT") at the end. A
// server that turns one away costs the command nothing but a line in the log.

#include "workspace/transfer/TransferJob.h"

#include "engine/NMFtp.h"
#include "platform/PsockReasons.h"
#include "platform/Strand.h"

#include <algorithm>
#include <chrono>

// The command is over: its cancel must not end the next one.
TTransferJob::~TTransferJob() {
    StopWorkers(true);
    Engine.ClearCommandCancel();
}

void TTransferJob::Dispatch(TFileMove move) {
    if (!Queueing) {
        Move(Main, move);
        return;
    }
    Queue.push_back(std::move(move));
    if (++Queued == 2)
        StartWorkers();
}

void TTransferJob::StartWorkers() {
    for (int number = 2; number <= Setup.Sessions; ++number) {
        auto worker = std::make_unique<TWorker>();
        worker->Number = number;
        worker->Engine = std::make_unique<TNMFTP>();
        // One "Cancelar" reaches every session of the command, also one still logging in.
        worker->Engine->ShareCommandCancel(Engine);
        worker->Session.Engine = worker->Engine.get();
        worker->Session.Number = number;
        worker->Session.Type = &worker->Type;
        worker->Session.FolderKnown = false;
        TWorker& own = *worker;
        worker->Strand = std::make_unique<TStrand>([this, &own] { Work(own); });
        Workers.push_back(std::move(worker));
    }
    if (!Workers.empty())
        Watcher = std::make_unique<TStrand>([this] { WatchForCancel(); });
}

// A strand's body: nothing may leave it, so an unexpected error waits for the main stack.
void TTransferJob::Work(TWorker& worker) {
    try {
        OpenWorkerSession(worker);
        while (worker.Opened && WorkGoesOn(worker.Session)) {
            if (Queue.empty()) {
                if (WalkOver)
                    break;
                TPowersock::Pump(2); // the walk has more to come
                continue;
            }
            TFileMove move = std::move(Queue.front());
            Queue.pop_front();
            worker.Busy = true;
            const TStepEnd end = Move(worker.Session, move);
            worker.Busy = false;
            if (end == TStepEnd::Lost) {
                GiveBack(std::move(move), worker.Session.LostReason);
                break;
            }
        }
        if (worker.Engine->IsConnected) {
            try {
                Ui.Call([&] { worker.Engine->Disconnect(); });
            } catch (const std::exception&) {
                // Ended either way: a goodbye the server does not answer changes nothing.
            }
        }
    } catch (...) {
        worker.Busy = false;
        Halted = true;
        if (!WorkerError)
            WorkerError = std::current_exception();
    }
}

void TTransferJob::OpenWorkerSession(TWorker& worker) {
    QString refusal;
    try {
        worker.Opened = Ui.OpenSession(*worker.Engine, worker.Number);
        if (worker.Opened && !worker.Engine->IsConnected) {
            worker.Opened = false;
            refusal = QStringLiteral("la sesión se ha cerrado");
        }
    } catch (const std::exception& error) {
        refusal = QString::fromStdString(ReasonText(error)).trimmed();
    }
    if (worker.Opened || Closing || refusal.isEmpty())
        return;
    if (Ui.AbortRequested()) {
        Ui.Log(QStringLiteral("Sesión %1 cancelada mientras se abría").arg(worker.Number));
        return;
    }
    if (!RefusalLogged)
        Ui.Log(QStringLiteral("No se ha podido abrir otra sesión con el servidor: %1; la "
                              "transferencia sigue con las sesiones que tiene")
                   .arg(refusal));
    RefusalLogged = true;
}

// A cancel the window asked for without the engine (a question answered "Cancelar") reaches
// every session within a pump pass, as the window's own does; the sessions share the mark.
void TTransferJob::WatchForCancel() {
    while (AnyWorkerAlive()) {
        if (Ui.AbortRequested())
            Engine.CancelCommand();
        TPowersock::Pump(2);
    }
}

// The walk is over: the walk's own session moves files too, until none is left and every
// further session has ended.
void TTransferJob::FinishWalk() {
    if (!Queueing)
        return;
    WalkOver = true;
    bool mainMoves = true;
    for (;;) {
        mainMoves = mainMoves && WorkGoesOn(Main);
        if (mainMoves && !Queue.empty()) {
            TFileMove move = std::move(Queue.front());
            Queue.pop_front();
            if (Move(Main, move) == TStepEnd::Lost) {
                GiveBack(std::move(move), Main.LostReason);
                mainMoves = false;
            }
            continue;
        }
        if (Queue.empty() && !AnyWorkerBusy())
            break;
        if (!mainMoves && !AnyWorkerAlive())
            break;
        TPowersock::Pump(2);
    }
    StopWorkers(false);
    // Left over after a cancel or a stop, nothing more is said; otherwise every session that
    // could have moved these has ended.
    const bool stopped = Halted || SessionGone || Ui.AbortRequested();
    const QString reason =
        LastLoss.isEmpty() ? QStringLiteral("Se ha perdido la conexión") : LastLoss;
    for (const TFileMove& move : Queue) {
        if (stopped)
            continue;
        FailureList.append({move.Shown, reason});
        Ui.Log(QStringLiteral("No se ha podido transferir \"%1\": %2").arg(move.Shown, reason));
    }
    Queue.clear();
    if (Engine.IsConnected && !(Main.FolderKnown && Main.Folder.empty())) {
        try {
            Ui.Call([&] { Engine.ChangeRemoteDir(Setup.StartFolder); });
        } catch (const std::exception&) {
            StopWalk(QStringLiteral("remota"));
        }
    }
}

bool TTransferJob::AnyWorkerBusy() const {
    return std::any_of(Workers.begin(), Workers.end(),
                       [](const auto& worker) { return worker->Busy; });
}

bool TTransferJob::AnyWorkerAlive() const {
    return std::any_of(Workers.begin(), Workers.end(),
                       [](const auto& worker) { return !worker->Strand->Finished(); });
}

// A lost session hands its file to the others once; lost a second time, it is reported.
void TTransferJob::GiveBack(TFileMove move, const QString& reason) {
    LastLoss = reason;
    if (move.GivenBack) {
        FailureList.append({move.Shown, reason});
        Ui.Log(QStringLiteral("No se ha podido transferir \"%1\": %2").arg(move.Shown, reason));
        Ended(move.Size);
        return;
    }
    Ui.Log(QStringLiteral("Se ha perdido una sesión durante \"%1\" (%2); lo transfiere otra")
               .arg(move.Shown, reason));
    move.GivenBack = true;
    Queue.push_front(std::move(move));
}

// Every further session ends before the job does: their strands hold its objects. One still
// connecting is cut off, and so is every one when `cutOff` (an error left the command);
// otherwise they end by themselves once nothing is left for them.
void TTransferJob::StopWorkers(bool cutOff) {
    Closing = true;
    WalkOver = true;
    for (const auto& worker : Workers)
        if ((cutOff || !worker->Opened) && !worker->Strand->Finished())
            worker->Engine->CancelAndClose();
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while ((AnyWorkerAlive() || (Watcher && !Watcher->Finished())) &&
           std::chrono::steady_clock::now() < end)
        TPowersock::Pump(2);
}
