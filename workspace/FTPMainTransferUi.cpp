// The window's side of a transfer job: the engine call under the window's gate, the questions
// as dialogs, the figures in the progress dialog and the report boxes.

#include "workspace/FTPMainTransferSteps.h"

#include "workspace/MessageBoxes.h"
#include "workspace/Progress.h"
#include "workspace/transfer/ExistingFileDialog.h"
#include "workspace/transfer/TransferReport.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <exception>

void TWindowTransferUi::Call(const std::function<void()>& call) {
    // RunEngineCall keeps the gate and drops the error, which the job needs.
    std::exception_ptr failure;
    // The exception is caught inside the lambda, so to RunEngineCall the call looks like one that
    // returned normally; the original error is raised again only after RunEngineCall has come
    // back.
    Form.RunEngineCall([&] {
        try {
            call();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
}

// Reads the flag that AbortAll sets afresh on each call, so a cancel made between two calls is
// seen by the second.
bool TWindowTransferUi::AbortRequested() const {
    return Form.AbortRequested;
}

TExistingChoice TWindowTransferUi::AskExisting(const TExistingQuestion& question) {
    TExistingFileForm dialog(&Form, question);
    return dialog.Ask();
}

bool TWindowTransferUi::AskWholeTransfer(const QString& name, const QString& reply) {
    // Both values go into one arg() call, which fills the places in a single pass: a file named
    // "a%2.txt" keeps its name, where chained calls would put the reply inside it.
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(ApplicationTitle),
                    QStringLiteral("El servidor no permite reanudar \"%1\":\n%2\n¿Transferir el "
                                   "archivo entero?")
                        .arg(name, reply),
                    QMessageBox::Yes | QMessageBox::No, &Form);
    box.setObjectName(QStringLiteral("WholeTransferQuestion"));
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Sí"));
    // Enter on the untouched box refuses, and so does any way of closing it that is not the Yes
    // button, since only Yes returns true.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

// ProgressForm is null while no progress dialog is open; the figures are then dropped.
// CommandBytes keeps the same rule.
void TWindowTransferUi::FileStarted(const QString& name, int number, int count) {
    if (TProgressForm* dialog = Form.ProgressForm)
        dialog->ShowFile(name, number, count);
}

void TWindowTransferUi::CommandBytes(int files, int64_t done, int64_t total) {
    if (TProgressForm* dialog = Form.ProgressForm)
        dialog->SetCommand(files, done, total);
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
