#pragma once

// Shared by the transfer commands (internal to FTPMainTransfer*.cpp): the window's side of a
// transfer job.

#include "workspace/transfer/TransferUi.h"
#include "workspace/window/FTPMain.h"

#include <QPointer>

struct TTransferSetup;
class TProgressForm;

// Answers a transfer job's questions with dialogs, shows its figures in the progress dialog,
// its log lines in the protocol log and its failures in one box at the end.
class TWindowTransferUi : public TTransferUi {
public:
    explicit TWindowTransferUi(TFormMain& form) : Form(form) {}

    void Call(const std::function<void()>& call) override;
    bool AbortRequested() const override;
    TExistingChoice AskExisting(const TExistingQuestion& question) override;
    bool AskWholeTransfer(const QString& name, const QString& reply) override;
    void FileStarted(const QString& name, int number, int count, int session) override;
    void CommandBytes(const TCommandFigures& figures) override;
    void Log(const QString& line) override;
    void Failures(const QList<TTransferFailure>& failures) override;
    void SessionLost(const QString& name, const QString& reason) override;
    bool OpenSession(TNMFTP& engine, int number) override;
    void FilesInFlight(const QStringList& names) override;

private:
    // One question at a time, whichever session asks.
    void WaitForTurnToAsk() const;

    TFormMain& Form;
    bool Asking = false;
};

// The progress dialog is open and the window takes no input for the life of this object.
class TProgressShown {
public:
    TProgressShown(TFormMain& form, const QString& caption);
    ~TProgressShown();
    TProgressShown(const TProgressShown&) = delete;
    TProgressShown& operator=(const TProgressShown&) = delete;

private:
    TFormMain& Form;
    QPointer<QWidget> Focus;
    TProgressForm* Dialog;
};

class TBusyShown {
public:
    TBusyShown(TFormMain& form, const QString& text) : Form(form) { Form.BeginBusy(text); }
    ~TBusyShown() { Form.EndBusy(); }
    TBusyShown(const TBusyShown&) = delete;
    TBusyShown& operator=(const TBusyShown&) = delete;

private:
    TFormMain& Form;
};

// The transfer settings of the window's session and modes.
TTransferSetup TransferSetupOf(TFormMain& form);
