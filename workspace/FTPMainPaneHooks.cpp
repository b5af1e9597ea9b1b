// Services of the two panes that other jobs call before the panes exist. Each is replaced by
// the pane that owns it (the remote pane: ListRemoteDir), which then removes it from here.

#include "workspace/FTPMain.h"

// Would list the server's current folder into the remote pane; nothing to fill yet.
void TFormMain::ListRemoteDir() {}
