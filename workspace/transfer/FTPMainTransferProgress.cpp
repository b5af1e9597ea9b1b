// The engine's progress events, shown in the progress dialog while a transfer command runs.
// Every session of the command reports its own transfers; the dialog adds them up.

#include "workspace/window/FTPMain.h"

#include "workspace/dialogs/Progress.h"
#include "workspace/dialogs/ProgressFigures.h"

namespace {

// The size of the transfer starting: the one the server's reply announced, else the one the
// engine expects from the listing or "SIZE" (-1: unknown).
int64_t TransferSize(const TNMFTP& engine) {
    return engine.TransferTotal > 0 ? engine.TransferTotal : engine.ExpectedBytes();
}

int64_t BytesMoved(const TNMFTP& engine) {
    return engine.BytesReceivedCount() + engine.BytesSentCount();
}

} // namespace

void TFormMain::NMFTP1TransactionStart() {
    if (ProgressForm)
        ProgressForm->StartTransfer(1, TransferSize(NMFTP1));
    TransferStartTick = TickCount();
}

// The bytes that came with the end of the data, and a file too small for a progress event.
void TFormMain::NMFTP1TransactionStop() {
    if (ProgressForm)
        ProgressForm->StopTransfer(1, BytesMoved(NMFTP1));
}

void TFormMain::NMFTP1PacketRecvd() {
    if (!ProgressForm)
        return;
    ProgressForm->SetProgress(1, NMFTP1.BytesReceivedCount());
    ShowStatusRate(NMFTP1.BytesReceivedCount(), TickCount() - TransferStartTick);
}

void TFormMain::NMFTP1PacketSent() {
    if (!ProgressForm)
        return;
    ProgressForm->SetProgress(1, NMFTP1.BytesSentCount());
    ShowStatusRate(NMFTP1.BytesSentCount(), TickCount() - TransferStartTick);
}

void TFormMain::WatchTransfers(TNMFTP& engine, int session) {
    engine.OnTransactionStart = [this, &engine, session] {
        if (ProgressForm)
            ProgressForm->StartTransfer(session, TransferSize(engine));
    };
    engine.OnTransactionStop = [this, &engine, session] {
        if (ProgressForm)
            ProgressForm->StopTransfer(session, BytesMoved(engine));
    };
    engine.OnPacketRecvd = [this, &engine, session] {
        if (ProgressForm)
            ProgressForm->SetProgress(session, engine.BytesReceivedCount());
    };
    engine.OnPacketSent = [this, &engine, session] {
        if (ProgressForm)
            ProgressForm->SetProgress(session, engine.BytesSentCount());
    };
}
