#pragma once

// Comparing two folder trees, a local one and a remote one, into a plan of what to send, fetch
// or delete so that the target side matches the source. Plain data in, plain data out: the trees
// are read elsewhere (engine/SyncRemoteTree.h, platform/SyncLocalTree.h) and the plan is run
// elsewhere (the command-line driver, the window's transfer job).

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

// A tree walk goes this many levels deep, the compared folder being the first: a server whose
// folder "a" always lists a folder "a" would otherwise lead it on without end.
inline constexpr int SyncMaxDepth = 64;

enum class TSyncEntryKind { File, Folder };

// The checksums a server may offer ("HASH", "XSHA256", "XSHA1", "XMD5", "XCRC"), best first.
enum class TChecksumKind { None, Sha256, Sha1, Md5, Crc32 };

// "SHA-256", "SHA-1", "MD5", "CRC32" (what the log names), "" for None.
const char* ChecksumKindName(TChecksumKind kind);

// One entry of a tree, by its path relative to the compared folder: the names as the side knows
// them (the server's bytes, the local file system's bytes), joined with "/".
struct TSyncEntry {
    std::string Path;
    TSyncEntryKind Kind = TSyncEntryKind::File;
    int64_t Size = -1;                      // bytes; -1 unknown (folders: -1)
    std::optional<std::time_t> ModifiedUtc; // seconds since the epoch, UTC; empty when unknown
    // How exact ModifiedUtc is, in seconds: 1 for a file system or a machine listing, 60 for a
    // Unix listing's "Mon d hh:mm", 86400 for its "Mon d yyyy".
    int ModifiedPrecision = 1;
    std::string Checksum; // lower-case hex; empty when none
};

// An entry the walk left out, shown in the plan as "Omitido" with the reason (Spanish).
struct TSyncSkipped {
    std::string Path;
    std::string Reason;
};

struct TSyncTree {
    std::vector<TSyncEntry> Entries; // any order; a folder's entries need not follow it
    std::vector<TSyncSkipped> Skipped;
};

// Files on both sides with the same size: the only ones whose checksums can tell anything.
std::vector<std::string> SyncChecksumCandidates(const TSyncTree& local, const TSyncTree& remote);

enum class TSyncDirection {
    Up,   // "Local → servidor": the local tree is the source
    Down, // "Servidor → local"
    Both  // "Ambos": the newer side wins; a change on both sides is a conflict
};

struct TSyncOptions {
    TSyncDirection Direction = TSyncDirection::Up;
    // "Borrar en el destino lo que no está en el origen". In "Ambos" it deletes only a file the
    // record shows was deleted on the other side since the last sync, unchanged on this one.
    bool DeleteExtras = false;
    // A source newer than the target by at most this many seconds counts as the same time:
    // file systems and servers keep times at different precisions.
    int ToleranceSeconds = 2;
    // "Comparar contenido": where both entries carry a checksum, equal checksums mean equal
    // files and different ones mean different files, whatever the times say.
    bool CompareContent = false;
};

enum class TSyncActionKind {
    Upload,       // "Subir": a file sent, or a folder made on the server
    Download,     // "Bajar": a file fetched, or a folder made locally
    DeleteLocal,  // "Borrar" on the local side
    DeleteRemote, // "Borrar" on the server
    Conflict,     // "Conflicto": both sides changed, or a file faces a folder; not acted on
    Skip          // "Omitido": left out by the walk or by the comparison, with the reason
};
inline constexpr std::size_t SyncActionKinds = 6;

// The word a plan shows for the kind: "Subir", "Bajar", "Borrar", "Conflicto", "Omitido".
const char* SyncActionText(TSyncActionKind kind);
// The word the command line prints for it: "subir", "bajar", "borrar", "conflicto", "omitido".
const char* SyncActionWord(TSyncActionKind kind);

struct TSyncAction {
    TSyncActionKind Kind = TSyncActionKind::Skip;
    std::string Path;
    bool Folder = false; // the action makes or deletes a folder
    // Each side's entry as the plan saw it (-1 / empty where the side has none): the action
    // checks them again before it acts, so a file changed since the listing is not sent blindly.
    int64_t LocalSize = -1;
    int64_t RemoteSize = -1;
    std::optional<std::time_t> LocalModified;
    std::optional<std::time_t> RemoteModified;
    std::string Reason; // why (Spanish), for the plan's rows and the log
};

struct TSyncTotal {
    int64_t Count = 0;
    int64_t Bytes = 0; // the bytes the action moves (uploads, downloads) or frees (deletes)
};

// Actions in this order: folders to make before the files in them (parents first), files,
// deletions (a folder's content before the folder), then conflicts and skipped entries.
struct TSyncPlan {
    std::vector<TSyncAction> Actions;
    std::array<TSyncTotal, SyncActionKinds> Totals{};
    const TSyncTotal& Total(TSyncActionKind kind) const {
        return Totals[static_cast<std::size_t>(kind)];
    }
};

// What both sides held after the last sync of this pair of folders, per file path: only with it
// can "Ambos" tell "changed on one side" from "changed on both".
struct TSyncRecordEntry {
    std::string Path;
    int64_t LocalSize = -1;
    std::time_t LocalModified = 0;
    int64_t RemoteSize = -1;
    std::time_t RemoteModified = 0;
};
struct TSyncRecord {
    std::vector<TSyncRecordEntry> Entries; // sorted by Path (ReadSyncRecord keeps them so)
};

// The plan that makes the target match the source. Duplicate paths on one side (a listing that
// names a file twice) and paths that differ from another only by letter case (a case-blind file
// system would make them one) are left out as "Omitido", with the reason. `record` (may be null)
// serves only "Ambos".
TSyncPlan MakeSyncPlan(const TSyncTree& local, const TSyncTree& remote, const TSyncOptions& options,
                       const TSyncRecord* record = nullptr);

// The record after a sync: the files on both sides with the same size, as `localAfter` and
// `remoteAfter` hold them when the plan has run (read again, or the plan's trees with what the
// actions did), less the paths in `unsettled` (conflicts left alone, actions that failed): a
// file recorded as in step would later lose to the other side's change without a conflict.
TSyncRecord MakeSyncRecord(const TSyncTree& localAfter, const TSyncTree& remoteAfter,
                           const std::vector<std::string>& unsettled);

// The record as text (one line per file, path percent-encoded) and back; a line that cannot be
// read is left out.
std::string SyncRecordText(const TSyncRecord& record);
TSyncRecord ParseSyncRecord(const std::string& text);
