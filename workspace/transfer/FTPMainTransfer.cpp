// Transfers: the transfer modes, the type switch, the text-file test and the abort.

#include "workspace/window/FTPMain.h"

#include "workspace/dialogs/MessageBoxes.h"
#include "workspace/panes/TextFile.h"

#include <QAction>

void TFormMain::WireTransfers() {
    connect(Abortar, &QAction::triggered, this, Guarded([this] { AbortarClick(); }));
    connect(ToolButton5, &QAction::triggered, this, Guarded([this] { ToolButton5Click(); }));
    connect(ToolButton6, &QAction::triggered, this, Guarded([this] { ToolButton6Click(); }));
    connect(ToolButton1, &QAction::triggered, this, Guarded([this] { ToolButton1Click(); }));
    for (QAction* command : {Upload, Transferir2, Transferir1})
        connect(command, &QAction::triggered, this, Guarded([this] { UploadClick(); }));
    for (QAction* command : {Download, Bajar2, Bajar1})
        connect(command, &QAction::triggered, this, Guarded([this] { DownloadClick(); }));

    NMFTP1.OnTransactionStart = [this] { NMFTP1TransactionStart(); };
    NMFTP1.OnTransactionStop = [this] { NMFTP1TransactionStop(); };
    NMFTP1.OnPacketRecvd = [this] { NMFTP1PacketRecvd(); };
    NMFTP1.OnPacketSent = [this] { NMFTP1PacketSent(); };
}

void TFormMain::ToolButton5Click() {
    TransferMode = 0;
}

void TFormMain::ToolButton6Click() {
    TransferMode = 1;
}

void TFormMain::ToolButton1Click() {
    TransferMode = 2;
}

bool TFormMain::IsTextFile(const QString& name) const {
    return IsTextFileName(name, TextExtensions);
}

// Every wait of the command ends, on every session it has opened: control replies as well as
// data. The mark stays until the command has ended.
void TFormMain::AbortAll() {
    AbortRequested = true;
    NMFTP1.CancelCommand();
}

void TFormMain::AbortarClick() {
    AbortAll();
}
