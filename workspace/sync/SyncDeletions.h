#pragma once

// The deletions of a synchronisation's plan, run after its transfers: each file or folder by its
// path from the compared folders, remote ones through the engine from the folder the plan was
// made in, local ones through folder descriptors, never through a link. A folder is removed only
// when empty: one that still holds something (a row left unchecked, a file that came meanwhile)
// stays, and is named as failed.

#include "engine/SyncCompare.h"
#include "workspace/transfer/TransferUi.h"

#include <QList>

#include <string>
#include <vector>

class TFormMain;

// `root`: the local compared folder; `remoteFolder`: the server's compared folder, from its
// root. The server's current folder is `remoteFolder` again at the end. Stops at "Cancelar".
QList<TTransferFailure> RunSyncDeletions(TFormMain& form, const std::string& root,
                                         const std::string& remoteFolder,
                                         const std::vector<TSyncAction>& deletions);
