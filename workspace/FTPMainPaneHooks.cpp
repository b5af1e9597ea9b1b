// Services of the two panes that other jobs call before the panes exist. Each is replaced by
// the pane that owns it (the local pane: ChangeLocalDir and ListLocalDir; the remote pane:
// ListRemoteDir), which then removes it from here.

#include "workspace/FTPMain.h"

// Would change the process's current folder and refill the local pane; nothing to refill yet.
void TFormMain::ChangeLocalDir(const QString&) {}

// Would refill the local pane from the process's current folder; nothing to refill yet.
void TFormMain::ListLocalDir() {}
