// Transfers: the transfer modes, the text-file test and the abort.

#include "workspace/FTPMain.h"

#include "workspace/MessageBoxes.h"
#include "workspace/TextFile.h"

#include <QAction>

void TFormMain::WireTransfers() {
    connect(Abortar, &QAction::triggered, this, Guarded([this] { AbortarClick(); }));
}

bool TFormMain::IsTextFile(const QString& name) const {
    return IsTextFileName(name, TextExtensions);
}

void TFormMain::AbortAll() {
    AbortRequested = true;
    try {
        NMFTP1.AbortTransfer();
    } catch (const std::exception&) {
        // Nothing to abort is as good as aborted: the loops stop on AbortRequested.
    }
}

void TFormMain::AbortarClick() {
    AbortAll();
}
