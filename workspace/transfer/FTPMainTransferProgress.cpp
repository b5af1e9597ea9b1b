// The engine's progress events, shown in the progress dialog while a transfer command runs.

#include "workspace/window/FTPMain.h"

#include "workspace/dialogs/Progress.h"
#include "workspace/dialogs/ProgressFigures.h"

void TFormMain::NMFTP1TransactionStart() {
    if (ProgressForm)
        ProgressForm->StartTransfer(NMFTP1.TransferTotal);
    TransferStartTick = TickCount();
}

void TFormMain::NMFTP1TransactionStop() {}

void TFormMain::NMFTP1PacketRecvd() {
    if (!ProgressForm)
        return;
    ProgressForm->SetProgress(NMFTP1.BytesReceivedCount(), NMFTP1.TransferTotal,
                              TickCount() - TransferStartTick);
    ShowStatusRate(NMFTP1.BytesReceivedCount(), TickCount() - TransferStartTick);
}

void TFormMain::NMFTP1PacketSent() {
    if (!ProgressForm)
        return;
    ProgressForm->SetProgress(NMFTP1.BytesSentCount(), NMFTP1.TransferTotal,
                              TickCount() - TransferStartTick);
    ShowStatusRate(NMFTP1.BytesSentCount(), TickCount() - TransferStartTick);
}
