// The window's side of a transfer job: the engine call under the window's gate, the questions
// as dialogs, the figures in the progress dialog and the report boxes.

#include "workspace/transfer/FTPMainTransferSteps.h"

#include "workspace/dialogs/MessageBoxes.h"
#include "workspace/dialogs/Progress.h"
#include "workspace/dialogs/PumpedDialog.h"
#include "workspace/transfer/ExistingFileDialog.h"
#include "workspace/transfer/TransferReport.h"
#include "workspace/window/NameText.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <exception>

namespace {

// Lowers the flag on every way out of a question, an exception included; otherwise every later
// question would wait in WaitForTurnToAsk without end.
struct TAsking {
    explicit TAsking(bool& asking) : Asking(asking) { Asking = true; }
    ~TAsking() { Asking = false; }
    TAsking(const TAsking&) = delete;
    TAsking& operator=(const TAsking&) = delete;
    bool& Asking;
};

} // namespace

void TWindowTransferUi::Call(const std::function<void()>& call) {
    // RunEngineCall keeps the gate and drops the error, which the job needs.
    std::exception_ptr failure;
    // The handler sits inside the function passed on, so RunEngineCall sees a call that ended
    // normally, while the exception stays alive in failure.
    Form.RunEngineCall([&] {
        try {
            call();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // Thrown again once RunEngineCall has returned, with its original type, so the job's own catch
    // blocks work as if the engine had been called directly.
    if (failure)
        std::rethrow_exception(failure);
}

bool TWindowTransferUi::AbortRequested() const {
    return Form.AbortRequested;
}

// Returns at once when no question is open. The caller must raise Asking straight afterwards, with
// no pumping in between, or two waiting sessions could both go ahead.
void TWindowTransferUi::WaitForTurnToAsk() const {
    while (Asking)
        TPowersock::Pump(2);
}

TExistingChoice TWindowTransferUi::AskExisting(const TExistingQuestion& question) {
    WaitForTurnToAsk();
    // Raised only after the wait: the other way round, this call would wait for its own flag.
    const TAsking asking(Asking);
    TExistingFileForm dialog(&Form, question);
    return dialog.Ask();
}

bool TWindowTransferUi::AskWholeTransfer(const QString& name, const QString& reply) {
    WaitForTurnToAsk();
    const TAsking asking(Asking);
    // Both texts go into one arg call, so a "%2" inside a file name is not filled in with the
    // reply.
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(ApplicationTitle),
                    QStringLiteral("No se puede reanudar \"%1\":\n%2\n¿Transferir el "
                                   "archivo entero?")
                        .arg(IsolatedName(name), reply),
                    QMessageBox::Yes | QMessageBox::No, &Form);
    box.setObjectName(QStringLiteral("WholeTransferQuestion"));
    // The name and the reply may look like markup, which a message box would render under its
    // default text format.
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Sí"));
    box.setDefaultButton(QMessageBox::No);
    ExecPumped(box);
    // Any outcome but the Yes button counts as a refusal.
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

void TWindowTransferUi::FileStarted(const QString& name, int number, int count, int session) {
    // With no progress dialog open the event is dropped; the transfer does not depend on it.
    if (TProgressForm* dialog = Form.ProgressForm)
        dialog->ShowFile(name, number, count, session);
}

void TWindowTransferUi::CommandBytes(const TCommandFigures& figures) {
    if (TProgressForm* dialog = Form.ProgressForm)
        dialog->SetCommand(figures.Files, figures.Finished, figures.Done, figures.Total,
                           figures.EndedBy);
}

void TWindowTransferUi::Log(const QString& line) {
    Form.AddLogLine(line);
}

void TWindowTransferUi::Failures(const QList<TTransferFailure>& failures) {
    ShowPlainMessage(&Form, FailureReportText(failures));
}

void TWindowTransferUi::SessionLost(const QString& name, const QString& reason) {
    ShowPlainMessage(&Form, SessionLostText(name, reason));
}

// A further session logs beside the window's own, its lines marked with its number. Its
// certificate must be the one this connection trusts: nobody is asked about another.
bool TWindowTransferUi::OpenSession(TNMFTP& engine, int number) {
    // Session 2 gets "[2] ". The handler below holds its own copy, since it runs after this
    // function has returned.
    const QString mark = QStringLiteral("[%1] ").arg(number);
    engine.ReportLevel = Form.NMFTP1.ReportLevel;
    engine.OnStatus = [this, mark](const std::string& status) {
        Form.AddSessionLogLine(mark, status);
    };
    // Log and progress handlers are in place before the session opens, so that what the engine
    // reports while connecting is not lost.
    Form.WatchTransfers(engine, number);
    Form.OpenSession(engine);
    return true;
}

void TWindowTransferUi::FilesInFlight(const QStringList& names) {
    if (TProgressForm* dialog = Form.ProgressForm)
        dialog->ShowFiles(names);
}
