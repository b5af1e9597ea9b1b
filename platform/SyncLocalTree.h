#pragma once

// Reading the local side of a comparison through folder descriptors, without ever following a
// link: a link inside the compared folder is skipped with its reason (a delete could otherwise
// reach outside it). Same walk rules as the remote side (engine/SyncRemoteTree.h). The sync
// record lives here too, in the compared folder itself, so it goes wherever the folder goes and
// the window and the command line share it.

#include "engine/SyncCompare.h"

#include <string>
#include <vector>

// The tree under `root` (the root itself may be reached through a link the user named). The
// sync record's files and our own partial files of an unfinished download are left out.
// Throws std::runtime_error (Spanish) when the root cannot be opened.
TSyncTree ReadLocalTree(const std::string& root);

// Fills Checksum of the files named in `paths` with `kind`.
void AddLocalChecksums(const std::string& root, TChecksumKind kind,
                       const std::vector<std::string>& paths, TSyncTree& tree);

// The name of the record file of the sync of `root` with the server folder `remoteKey` (e.g.
// "user@host:port/path"): ".vesk-sync-" and a hash of the key, so one local folder can be kept
// in step with several servers.
std::string SyncRecordName(const std::string& remoteKey);
bool IsSyncRecordName(const std::string& name);

// The record, empty when there is none or it cannot be read.
TSyncRecord ReadSyncRecordFile(const std::string& root, const std::string& remoteKey);
// Written to a new file and renamed into place, never through a link; throws on failure.
void WriteSyncRecordFile(const std::string& root, const std::string& remoteKey,
                         const TSyncRecord& record);
