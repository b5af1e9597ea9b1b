/*
 * Turns two folder trees and an optional record of the last sync into an ordered list of actions
 * with totals. Both trees are first sorted by path and stripped of ambiguous names, then walked in
 * step, so that a path is judged once with whatever the two sides hold for it. The judgement
 * depends on the direction and drops actions into four queues, while two shared sets note which
 * paths must be left alone and which folders must survive. The queues are joined at the end,
 * because a folder's deletion can be decided only when the whole walk is known. Nothing here
 * touches a disk or a server.
 */
#include "engine/SyncCompare.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

// These reasons are text shown to the user, in Spanish like the rest of the plan.
constexpr const char* DuplicateReason = "nombre repetido en el listado";
constexpr const char* CaseTwinReason = "otro nombre solo difiere en mayúsculas y minúsculas";
constexpr const char* KindReason = "un lado es archivo y el otro carpeta";
constexpr const char* KeptReason = "la carpeta guarda algo que se conserva";

// Used as the position in TSyncPlan::Totals, so the enumerators must stay numbered from 0 and
// SyncActionKinds must grow with them.
std::size_t Index(TSyncActionKind kind) {
    return static_cast<std::size_t>(kind);
}

// One side's entries by path, each path once; what cannot be told apart is skipped.
struct TSide {
    // Points into the caller's tree, which must outlive this object and not be changed meanwhile.
    std::vector<const TSyncEntry*> Sorted;
    std::vector<TSyncSkipped> Skipped;
};

// Folds A to Z alone and passes other bytes through, so the result does not depend on the locale.
std::string Folded(std::string_view path) {
    std::string folded(path);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// Works in two passes: repeated paths go first, then names that differ by case. The order matters,
// since the second pass counts entries per folded name and a repeated path would look like its own
// twin.
TSide SideOf(const TSyncTree& tree) {
    TSide side;
    side.Skipped = tree.Skipped;
    std::vector<const TSyncEntry*> all;
    all.reserve(tree.Entries.size());
    for (const TSyncEntry& entry : tree.Entries)
        all.push_back(&entry);
    // The same byte order that Make uses to step through both sides; sorting by another rule here
    // would break the pairing there.
    std::sort(all.begin(), all.end(),
              [](const TSyncEntry* a, const TSyncEntry* b) { return a->Path < b->Path; });
    // Same path twice: neither can be trusted to be the one the server would act on.
    std::vector<const TSyncEntry*> unique;
    unique.reserve(all.size());
    // Entries i to j - 1 share one path. For a, b, b, c the second round has i = 1 and j = 3, so b
    // is reported once, neither entry is kept, and c comes next.
    for (std::size_t i = 0; i < all.size();) {
        std::size_t j = i + 1;
        while (j < all.size() && all[j]->Path == all[i]->Path)
            ++j;
        if (j - i > 1)
            side.Skipped.push_back({all[i]->Path, DuplicateReason});
        else
            unique.push_back(all[i]);
        i = j;
    }
    // Paths that a case-blind file system would make one: a copy would overwrite its twin.
    std::unordered_map<std::string, int> folds;
    folds.reserve(unique.size());
    for (const TSyncEntry* entry : unique)
        ++folds[Folded(entry->Path)];
    side.Sorted.reserve(unique.size());
    for (const TSyncEntry* entry : unique) {
        // "Foto.jpg" and "foto.jpg" both count under "foto.jpg", which reaches 2, so both are
        // skipped. Entries inside a skipped folder may stay in Sorted; IsBlocked holds them back
        // later.
        if (folds[Folded(entry->Path)] > 1)
            side.Skipped.push_back({entry->Path, CaseTwinReason});
        else
            side.Sorted.push_back(entry);
    }
    return side;
}

// Every folder that holds `path`, nearest last.
template <typename F> void ForEachParent(std::string_view path, F&& f) {
    // For "a/b/c.txt" this calls f with "a" and then "a/b". The path itself is not passed, and a
    // path without a slash gives no call.
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1))
        f(path.substr(0, slash));
}

class TPlanner {
public:
    // Keeps references to the options and pointers into both trees and the record, so all of them
    // must live until Make returns. The plan itself holds copies.
    TPlanner(const TSyncTree& local, const TSyncTree& remote, const TSyncOptions& options,
             const TSyncRecord* record)
        : Options(options), Record(record), Local(SideOf(local)), Remote(SideOf(remote)) {
        // A path skipped on one side is blocked for both: if the local side has the twins
        // "Foto.jpg" and "foto.jpg", a remote "Foto.jpg" is neither overwritten nor deleted. The
        // folders above it are kept as well, since something in them stays.
        for (const TSide* side : {&Local, &Remote})
            for (const TSyncSkipped& skipped : side->Skipped) {
                Blocked.insert(skipped.Path);
                ForEachParent(skipped.Path,
                              [&](std::string_view parent) { Kept.insert(std::string(parent)); });
            }
    }

    // Merges two sorted lists of unique paths. With a, c on the local side and b, c on the remote
    // one, the pairs are (a, none), (none, b), (c, c). Run it once per object, as the queues are
    // filled here and emptied in Finish.
    TSyncPlan Make() {
        std::size_t l = 0, r = 0;
        while (l < Local.Sorted.size() || r < Remote.Sorted.size()) {
            const TSyncEntry* a = l < Local.Sorted.size() ? Local.Sorted[l] : nullptr;
            const TSyncEntry* b = r < Remote.Sorted.size() ? Remote.Sorted[r] : nullptr;
            if (a && b && a->Path == b->Path) {
                Pair(a, b);
                ++l, ++r;
            } else if (a && (!b || a->Path < b->Path)) {
                Pair(a, nullptr);
                ++l;
            } else {
                Pair(nullptr, b);
                ++r;
            }
        }
        return Finish();
    }

private:
    // Time difference `a - b` beyond what the two precisions and the tolerance allow; 0 when the
    // times count as the same or one is unknown.
    int64_t Newer(const TSyncEntry& a, const TSyncEntry& b) const {
        // The optional is tested for presence, so a known time of 0, the epoch itself, still
        // counts as known.
        if (!a.ModifiedUtc || !b.ModifiedUtc)
            return 0;
        // A time cut to a precision of P seconds can lie up to P - 1 seconds before the real one.
        // With a tolerance of 2, two exact times may differ by 2 seconds, while a listing by the
        // minute allows 2 + 60 - 1 = 61.
        const int64_t slack =
            Options.ToleranceSeconds + std::max(a.ModifiedPrecision, b.ModifiedPrecision) - 1;
        const int64_t difference = int64_t{*a.ModifiedUtc} - int64_t{*b.ModifiedUtc};
        return std::llabs(difference) > slack ? difference : 0;
    }

    // Empty when the target is the same as the source for this plan's purpose, else the reason.
    std::string Difference(const TSyncEntry& source, const TSyncEntry& target) const {
        // When both checksums are present they decide alone, and sizes and times are not looked
        // at. If one is missing, the comparison falls back to those.
        if (Options.CompareContent && !source.Checksum.empty() && !target.Checksum.empty())
            return source.Checksum == target.Checksum ? std::string() : "contenido distinto";
        if (source.Size >= 0 && target.Size >= 0 && source.Size != target.Size)
            return "tamaños distintos";
        if (Newer(source, target) > 0)
            return "más reciente en el origen";
        return {};
    }

    // A skipped folder blocks its whole content, hence the look at the parents as well as at the
    // path.
    bool IsBlocked(std::string_view path) const {
        if (Blocked.empty())
            return false;
        if (Blocked.count(std::string(path)))
            return true;
        bool inside = false;
        ForEachParent(path, [&](std::string_view parent) {
            inside = inside || Blocked.count(std::string(parent)) > 0;
        });
        return inside;
    }

    // At least one of the two entries must be given. Where both are, the path and the Folder flag
    // come from the local one, which matters for a conflict between a file and a folder.
    TSyncAction ActionOf(TSyncActionKind kind, const TSyncEntry* local, const TSyncEntry* remote,
                         std::string reason) const {
        TSyncAction action;
        action.Kind = kind;
        action.Path = local ? local->Path : remote->Path;
        action.Folder = (local ? local->Kind : remote->Kind) == TSyncEntryKind::Folder;
        if (local) {
            action.LocalSize = local->Size;
            action.LocalModified = local->ModifiedUtc;
        }
        if (remote) {
            action.RemoteSize = remote->Size;
            action.RemoteModified = remote->ModifiedUtc;
        }
        action.Reason = std::move(reason);
        return action;
    }

    // Folders are queued apart from files so that Finish can place them before the files that go
    // into them.
    void Copy(const TSyncEntry* local, const TSyncEntry* remote, bool up, std::string reason) {
        const TSyncActionKind kind = up ? TSyncActionKind::Upload : TSyncActionKind::Download;
        TSyncAction action = ActionOf(kind, local, remote, std::move(reason));
        (action.Folder ? Makes : Copies).push_back(std::move(action));
    }

    // Expects exactly one entry, and the side that has it is the side that loses it.
    void Delete(const TSyncEntry* local, const TSyncEntry* remote) {
        const TSyncActionKind kind =
            local ? TSyncActionKind::DeleteLocal : TSyncActionKind::DeleteRemote;
        Deletes.push_back(ActionOf(kind, local, remote, "no está en el origen"));
    }

    // The target's entry stays: its folders must too.
    void Keep(const TSyncEntry* entry) {
        if (entry)
            ForEachParent(entry->Path,
                          [&](std::string_view parent) { Kept.insert(std::string(parent)); });
    }

    // A binary search, so the record must be sorted by Path in byte order. The pointer leads into
    // the caller's record.
    const TSyncRecordEntry* RecordOf(const std::string& path) const {
        if (!Record)
            return nullptr;
        const auto it = std::lower_bound(
            Record->Entries.begin(), Record->Entries.end(), path,
            [](const TSyncRecordEntry& entry, const std::string& p) { return entry.Path < p; });
        return it != Record->Entries.end() && it->Path == path ? &*it : nullptr;
    }

    // An unknown size or time is no evidence of a change, so an entry with neither counts as
    // unchanged.
    bool Changed(const TSyncEntry& entry, int64_t size, std::time_t modified) const {
        if (entry.Size >= 0 && entry.Size != size)
            return true;
        if (!entry.ModifiedUtc)
            return false;
        // The entry's own precision widens the margin: a file recorded at 15:30 and later listed
        // with its day alone shows 00:00, 55800 seconds off, but 2 + 86400 - 1 = 86401 are
        // allowed.
        const int64_t slack = Options.ToleranceSeconds + entry.ModifiedPrecision - 1;
        return std::llabs(int64_t{*entry.ModifiedUtc} - int64_t{modified}) > slack;
    }

    void Pair(const TSyncEntry* local, const TSyncEntry* remote) {
        const std::string& path = local ? local->Path : remote->Path;
        if (IsBlocked(path)) {
            Keep(local);
            Keep(remote);
            // The path is added too, because Keep adds the folders above it and not the entry
            // itself, which may be a folder.
            Kept.insert(path);
            return;
        }
        if (Options.Direction == TSyncDirection::Both)
            PairBoth(local, remote);
        else
            PairOneWay(local, remote);
    }

    void PairOneWay(const TSyncEntry* local, const TSyncEntry* remote) {
        const bool up = Options.Direction == TSyncDirection::Up;
        const TSyncEntry* source = up ? local : remote;
        const TSyncEntry* target = up ? remote : local;
        if (source && !target) {
            Copy(local, remote, up, "no está en el destino");
            return;
        }
        if (!source) {
            if (Options.DeleteExtras) {
                Delete(local, remote);
            } else {
                Keep(target);
                // Keep covers the folders above; this line covers the entry itself.
                Kept.insert(target->Path);
            }
            return;
        }
        // Matters when the source lists "a/b" but not "a": the target's folder "a" is then queued
        // for deletion, and this mark makes Finish refuse it.
        Keep(target);
        if (source->Kind != target->Kind) {
            Kept.insert(target->Path);
            Conflicts.push_back(ActionOf(TSyncActionKind::Conflict, local, remote, KindReason));
            return;
        }
        // Folders present on both sides need nothing; their times and sizes are not compared.
        if (source->Kind == TSyncEntryKind::Folder)
            return;
        std::string reason = Difference(*source, *target);
        if (!reason.empty())
            Copy(local, remote, up, std::move(reason));
    }

    void PairBoth(const TSyncEntry* local, const TSyncEntry* remote) {
        if (!local || !remote) {
            const TSyncEntry* present = local ? local : remote;
            const TSyncRecordEntry* known = RecordOf(present->Path);
            // The entry is compared with its own side's half of the record. If it still matches,
            // the other side must have dropped the file since; without a record, or after a change
            // here, it counts as new and is copied. Folders never qualify, so this direction
            // deletes files alone.
            const bool deletedElsewhere =
                known && present->Kind == TSyncEntryKind::File &&
                !Changed(*present, local ? known->LocalSize : known->RemoteSize,
                         local ? known->LocalModified : known->RemoteModified);
            if (deletedElsewhere && Options.DeleteExtras)
                Delete(local, remote);
            else
                Copy(local, remote, local != nullptr,
                     deletedElsewhere ? "borrado en el otro lado; se conserva"
                                      : "no está en el otro lado");
            return;
        }
        Keep(local);
        if (local->Kind != remote->Kind) {
            Conflicts.push_back(ActionOf(TSyncActionKind::Conflict, local, remote, KindReason));
            return;
        }
        if (local->Kind == TSyncEntryKind::Folder)
            return;
        // Sizes and checksums give the same answer either way round, but times do not: the first
        // call notices a newer local file, the second a newer remote one.
        if (Difference(*local, *remote).empty() && Difference(*remote, *local).empty())
            return;
        if (const TSyncRecordEntry* known = RecordOf(local->Path)) {
            const bool localChanged = Changed(*local, known->LocalSize, known->LocalModified);
            const bool remoteChanged = Changed(*remote, known->RemoteSize, known->RemoteModified);
            if (localChanged && remoteChanged) {
                Conflicts.push_back(
                    ActionOf(TSyncActionKind::Conflict, local, remote,
                             "cambiado en los dos lados desde la última sincronización"));
                return;
            }
            // Just one side moved on, so that side is the source: localChanged doubles as the
            // upload flag, even if the other file bears a later time.
            if (localChanged != remoteChanged) {
                Copy(local, remote, localChanged, "cambiado desde la última sincronización");
                return;
            }
            // As they were when last in step: a server that cannot set an upload's time shows it
            // newer than its source, and that is no reason to fetch it back.
            return;
        }
        // Without a record the later time wins. Files that differ in size or checksum but have
        // equal or unknown times give 0 and become a conflict.
        const int64_t newer = Newer(*local, *remote);
        if (newer != 0)
            Copy(local, remote, newer > 0, "más reciente");
        else
            Conflicts.push_back(ActionOf(TSyncActionKind::Conflict, local, remote,
                                         "distintos y ninguno es más reciente"));
    }

    // Moves the queued actions into the plan, so the queues are spent afterwards. Makes needs no
    // sort: the walk filled it in path order, where "a" comes before "a/b".
    TSyncPlan Finish() {
        TSyncPlan plan;
        // Refused deletions come out of Deletes, so this sum is the exact number of rows.
        plan.Actions.reserve(Makes.size() + Copies.size() + Deletes.size() + Conflicts.size() +
                             Local.Skipped.size() + Remote.Skipped.size());
        const auto add = [&](TSyncAction action) {
            TSyncTotal& total = plan.Totals[Index(action.Kind)];
            ++total.Count;
            // Folders add to the count but not to the bytes. An unknown size, -1, adds nothing
            // either.
            if (!action.Folder) {
                const bool local = action.Kind == TSyncActionKind::Upload ||
                                   action.Kind == TSyncActionKind::DeleteLocal;
                const bool remote = action.Kind == TSyncActionKind::Download ||
                                    action.Kind == TSyncActionKind::DeleteRemote;
                if (local && action.LocalSize > 0)
                    total.Bytes += action.LocalSize;
                if (remote && action.RemoteSize > 0)
                    total.Bytes += action.RemoteSize;
            }
            plan.Actions.push_back(std::move(action));
        };
        for (TSyncAction& action : Makes)
            add(std::move(action));
        for (TSyncAction& action : Copies)
            add(std::move(action));
        // A folder's content before the folder: a path sorts after every folder that holds it.
        std::sort(Deletes.begin(), Deletes.end(),
                  [](const TSyncAction& a, const TSyncAction& b) { return a.Path > b.Path; });
        std::vector<TSyncAction> refused;
        for (TSyncAction& action : Deletes) {
            // Refusing a folder keeps its parents too. They sort after it in this descending
            // order, so the mark is set before their turn: when "a/b" stays, "a" is refused next.
            if (action.Folder && Kept.count(action.Path)) {
                action.Kind = TSyncActionKind::Skip;
                action.Reason = KeptReason;
                ForEachParent(action.Path,
                              [&](std::string_view parent) { Kept.insert(std::string(parent)); });
                refused.push_back(std::move(action));
            } else {
                add(std::move(action));
            }
        }
        for (TSyncAction& action : Conflicts)
            add(std::move(action));
        // A path skipped on both sides gets a row for each side.
        for (const TSide* side : {&Local, &Remote})
            for (const TSyncSkipped& skipped : side->Skipped) {
                TSyncAction action;
                action.Kind = TSyncActionKind::Skip;
                action.Path = skipped.Path;
                action.Reason = skipped.Reason;
                add(std::move(action));
            }
        for (TSyncAction& action : refused)
            add(std::move(action));
        return plan;
    }

    const TSyncOptions& Options;
    const TSyncRecord* Record;
    // Must be declared before Blocked and Kept are filled from them in the constructor body, and
    // after nothing they depend on, as SideOf reads the trees alone.
    TSide Local, Remote;
    std::unordered_set<std::string> Blocked; // skipped paths: nothing acts on them or inside
    std::unordered_set<std::string> Kept;    // target folders that hold something that stays
    std::vector<TSyncAction> Makes, Copies, Deletes, Conflicts;
};

} // namespace

const char* ChecksumKindName(TChecksumKind kind) {
    switch (kind) {
    case TChecksumKind::Sha256:
        return "SHA-256";
    case TChecksumKind::Sha1:
        return "SHA-1";
    case TChecksumKind::Md5:
        return "MD5";
    case TChecksumKind::Crc32:
        return "CRC32";
    case TChecksumKind::None:
        break;
    }
    return "";
}

// Both deletions share a word, so a caller that must tell the sides apart needs the kind itself.
const char* SyncActionText(TSyncActionKind kind) {
    switch (kind) {
    case TSyncActionKind::Upload:
        return "Subir";
    case TSyncActionKind::Download:
        return "Bajar";
    case TSyncActionKind::DeleteLocal:
    case TSyncActionKind::DeleteRemote:
        return "Borrar";
    case TSyncActionKind::Conflict:
        return "Conflicto";
    case TSyncActionKind::Skip:
        break;
    }
    return "Omitido";
}

const char* SyncActionWord(TSyncActionKind kind) {
    switch (kind) {
    case TSyncActionKind::Upload:
        return "subir";
    case TSyncActionKind::Download:
        return "bajar";
    case TSyncActionKind::DeleteLocal:
    case TSyncActionKind::DeleteRemote:
        return "borrar";
    case TSyncActionKind::Conflict:
        return "conflicto";
    case TSyncActionKind::Skip:
        break;
    }
    return "omitido";
}

TSyncPlan MakeSyncPlan(const TSyncTree& local, const TSyncTree& remote, const TSyncOptions& options,
                       const TSyncRecord* record) {
    return TPlanner(local, remote, options, record).Make();
}

// Returns paths in the order of the local tree. A local size of -1 finds no match, since unknown
// remote sizes never enter the map.
std::vector<std::string> SyncChecksumCandidates(const TSyncTree& local, const TSyncTree& remote) {
    // The keys view the strings inside the remote tree, which spares a copy and holds as long as
    // that tree is unchanged.
    std::unordered_map<std::string_view, int64_t> sizes;
    sizes.reserve(remote.Entries.size());
    for (const TSyncEntry& entry : remote.Entries)
        if (entry.Kind == TSyncEntryKind::File && entry.Size >= 0)
            sizes.emplace(entry.Path, entry.Size);
    std::vector<std::string> paths;
    for (const TSyncEntry& entry : local.Entries) {
        const auto it = sizes.find(entry.Path);
        if (entry.Kind == TSyncEntryKind::File && it != sizes.end() && it->second == entry.Size)
            paths.push_back(entry.Path);
    }
    return paths;
}
