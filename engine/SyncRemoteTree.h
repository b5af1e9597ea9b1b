#pragma once

// Reading the server's side of a comparison: a walk of the current folder's tree with the engine,
// by the rules of the folder transfers (folders whose names begin with "." are not entered, dot
// files are compared, at most SyncMaxDepth levels), with every entry the walk does not take
// (links, names no folder could hold, duplicates) kept as skipped, with the reason.

#include "engine/SyncCompare.h"

#include <functional>
#include <string>
#include <vector>

class TNMFTP;

struct TRemoteTreeOptions {
    // Log lines for the user (Spanish): how times are read, the server's measured offset, which
    // checksum command is used.
    std::function<void(const std::string&)> OnLog;
};

// Walks the tree of the engine's current folder. Times: a machine listing's "modify" (UTC); else
// the listing's date, corrected by the server's offset from UTC, measured once per session with
// "MDTM" of one listed file (without "MDTM" the listing's date is taken as UTC, and the log says
// so). The current folder is the same when it returns. Engine errors pass through.
TSyncTree ReadRemoteTree(TNMFTP& ftp, const TRemoteTreeOptions& options = {});

// The best checksum command the session offers ("HASH" in FEAT, else "XSHA256", "XSHA1",
// "XMD5", "XCRC"), None where it offers none.
TChecksumKind RemoteChecksumKind(const TNMFTP& ftp);

// Fills Checksum of the tree's files named in `paths` (relative to the engine's current folder)
// with `kind`; a file the server will not sum keeps an empty checksum.
void AddRemoteChecksums(TNMFTP& ftp, TChecksumKind kind, const std::vector<std::string>& paths,
                        TSyncTree& tree);
