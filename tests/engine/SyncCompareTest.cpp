// The comparison of two trees: one table of local/remote pairs run in both directions, the
// "Ambos" rules with and without a record, and the listings a hostile server or folder holds.

#include "engine/SyncCompare.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// A fixed base: the tests write times as offsets from it in seconds, so no result depends on the
// clock.
constexpr std::time_t T0 = 1'700'000'000;

TSyncEntry File(const std::string& path, int64_t size, std::optional<std::time_t> modified,
                int precision = 1) {
    // Kind is not set here, so the helper relies on a new entry being a file by default. An empty
    // time means the listing gave none.
    TSyncEntry entry;
    entry.Path = path;
    entry.Size = size;
    entry.ModifiedUtc = modified;
    entry.ModifiedPrecision = precision;
    return entry;
}

TSyncEntry Folder(const std::string& path) {
    TSyncEntry entry;
    entry.Path = path;
    entry.Kind = TSyncEntryKind::Folder;
    return entry;
}

// "kind path" per action, in plan order.
std::vector<std::string> Lines(const TSyncPlan& plan) {
    std::vector<std::string> lines;
    for (const TSyncAction& action : plan.Actions) {
        // The word alone does not tell the two deletions apart, so the side is added below.
        // Without the suffix, a plan deleting on the wrong side would still match.
        std::string kind = SyncActionWord(action.Kind);
        if (action.Kind == TSyncActionKind::DeleteLocal)
            kind += "-local";
        if (action.Kind == TSyncActionKind::DeleteRemote)
            kind += "-remoto";
        lines.push_back(kind + " " + action.Path);
    }
    return lines;
}

using TLines = std::vector<std::string>;

struct TPairRow {
    const char* Name;
    std::optional<TSyncEntry> Source; // the side the direction copies from
    std::optional<TSyncEntry> Target;
    bool DeleteExtras;
    TLines Expected; // with "X" for the direction's copy word and "D" for the target's delete
};

// Turns a row's direction-neutral lines into real ones. For "X a" going up, the first character is
// cut and "subir" put before the remaining " a". Lines without either prefix, such as "conflicto
// a", pass unchanged.
TLines Expand(const TLines& pattern, bool up) {
    TLines lines;
    for (std::string line : pattern) {
        if (line.rfind("X ", 0) == 0)
            line = std::string(up ? "subir" : "bajar") + line.substr(1);
        else if (line.rfind("D ", 0) == 0)
            line = std::string(up ? "borrar-remoto" : "borrar-local") + line.substr(1);
        lines.push_back(line);
    }
    return lines;
}

// A local static is built on first use, so the instantiation can ask for the size whenever it
// runs. The time rows pin the limits: with a precision of 1, a source 2 s newer counts as equal
// and 3 s newer is copied; with 60, 59 s is equal and 62 s is copied. A different size is copied
// even when the source is older.
const std::vector<TPairRow>& PairRows() {
    static const std::vector<TPairRow> rows = {
        {"missing_on_target", File("a", 5, T0), std::nullopt, false, {"X a"}},
        {"missing_on_source_kept", std::nullopt, File("a", 5, T0), false, {}},
        {"missing_on_source_deleted", std::nullopt, File("a", 5, T0), true, {"D a"}},
        {"source_newer", File("a", 5, T0 + 60), File("a", 5, T0), false, {"X a"}},
        {"source_older", File("a", 5, T0), File("a", 5, T0 + 60), false, {}},
        {"equal", File("a", 5, T0), File("a", 5, T0), false, {}},
        {"size_differs_older", File("a", 6, T0), File("a", 5, T0 + 60), false, {"X a"}},
        {"within_tolerance", File("a", 5, T0 + 2), File("a", 5, T0), false, {}},
        {"just_past_tolerance", File("a", 5, T0 + 3), File("a", 5, T0), false, {"X a"}},
        // A Unix listing's "hh:mm" drops the seconds: 59 s later is still that minute.
        {"minute_listing_same_minute", File("a", 5, T0 + 59), File("a", 5, T0, 60), false, {}},
        {"minute_listing_next_minute", File("a", 5, T0 + 62), File("a", 5, T0, 60), false, {"X a"}},
        {"time_unknown_same_size", File("a", 5, std::nullopt), File("a", 5, T0), false, {}},
        {"folder_vs_file", Folder("a"), File("a", 5, T0), false, {"conflicto a"}},
        {"file_vs_folder", File("a", 5, T0), Folder("a"), true, {"conflicto a"}},
        {"folder_missing_on_target", Folder("a"), std::nullopt, false, {"X a"}},
        {"folder_both", Folder("a"), Folder("a"), true, {}},
        {"extra_folder_deleted", std::nullopt, Folder("a"), true, {"D a"}},
    };
    return rows;
}

// The parameter is a row index and a direction, true for up, so each row runs both ways without
// being written twice.
class SyncPairTest : public ::testing::TestWithParam<std::tuple<std::size_t, bool>> {};

TEST_P(SyncPairTest, PlanMatchesTheRowInThatDirection) {
    const auto [index, up] = GetParam();
    const TPairRow& row = PairRows()[index];
    TSyncTree local, remote;
    // MakeSyncPlan takes local before remote in both directions. These references put the row's
    // source on the local side going up and on the remote side going down, leaving the rest of the
    // body the same.
    TSyncTree& source = up ? local : remote;
    TSyncTree& target = up ? remote : local;
    if (row.Source)
        source.Entries.push_back(*row.Source);
    if (row.Target)
        target.Entries.push_back(*row.Target);
    TSyncOptions options;
    options.Direction = up ? TSyncDirection::Up : TSyncDirection::Down;
    options.DeleteExtras = row.DeleteExtras;
    EXPECT_EQ(Lines(MakeSyncPlan(local, remote, options)), Expand(row.Expected, up));
}

INSTANTIATE_TEST_SUITE_P(Rows, SyncPairTest,
                         ::testing::Combine(::testing::Range<std::size_t>(0, PairRows().size()),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             // The suffix keeps names unique, since each row is instantiated
                             // twice.
                             return std::string(PairRows()[std::get<0>(info.param)].Name) +
                                    (std::get<1>(info.param) ? "_up" : "_down");
                         });

TEST(SyncCompareTest, PlanOrdersFoldersBeforeTheirFilesAndDeletesContentFirst) {
    TSyncTree local, remote;
    // Files are listed before their folders on purpose of the check: the plan has to find its own
    // order. A folder must exist before its content is copied and be empty before it is deleted,
    // so "n" comes first among the copies and "old" last among the deletions.
    local.Entries = {File("n/m/f", 3, T0), Folder("n/m"), Folder("n"), File("top", 10, T0)};
    remote.Entries = {File("old/x/y", 4, T0), Folder("old"), Folder("old/x"), File("old/z", 6, T0),
                      File("top", 9, T0)};
    TSyncOptions options;
    options.DeleteExtras = true;
    const TSyncPlan plan = MakeSyncPlan(local, remote, options);
    EXPECT_EQ(Lines(plan),
              (TLines{"subir n", "subir n/m", "subir n/m/f", "subir top", "borrar-remoto old/z",
                      "borrar-remoto old/x/y", "borrar-remoto old/x", "borrar-remoto old"}));
    EXPECT_EQ(plan.Total(TSyncActionKind::Upload).Count, 4);
    // Folders count as actions but add no bytes: 3 + 10 for the uploads here, and 4 + 6 for the
    // deletions below.
    EXPECT_EQ(plan.Total(TSyncActionKind::Upload).Bytes, 13);
    EXPECT_EQ(plan.Total(TSyncActionKind::DeleteRemote).Count, 4);
    EXPECT_EQ(plan.Total(TSyncActionKind::DeleteRemote).Bytes, 10);
    const TSyncAction& top = plan.Actions[3];
    EXPECT_EQ(top.LocalSize, 10);
    EXPECT_EQ(top.RemoteSize, 9);
    EXPECT_EQ(top.Reason, "tamaños distintos");
}

// A folder is deleted only when nothing inside it stays.
TEST(SyncCompareTest, FolderHoldingSomethingKeptIsNotDeleted) {
    TSyncTree local, remote;
    remote.Entries = {Folder("x"), File("x/a", 1, T0), Folder("x/y"), File("x/y/b", 1, T0)};
    // The kept link blocks "x/y", and that in turn blocks "x", so the skip has to climb more than
    // one level. The files beside it are still extras and are deleted.
    remote.Skipped = {{"x/y/enlace", "enlace simbólico"}};
    TSyncOptions options;
    options.DeleteExtras = true;
    const TSyncPlan plan = MakeSyncPlan(local, remote, options);
    EXPECT_EQ(Lines(plan), (TLines{"borrar-remoto x/y/b", "borrar-remoto x/a", "omitido x/y/enlace",
                                   "omitido x/y", "omitido x"}));
    EXPECT_EQ(plan.Actions[4].Reason, "la carpeta guarda algo que se conserva");
}

// What the source side skips is not an extra on the target: deleting it there would destroy the
// very file the walk could not read.
TEST(SyncCompareTest, PathSkippedOnTheSourceIsNotDeletedOnTheTarget) {
    TSyncTree local, remote;
    // A skip covers everything below its path: "carpeta/f" gets no action or line of its own.
    local.Skipped = {{"enlace", "enlace simbólico"}, {"carpeta", "enlace simbólico"}};
    remote.Entries = {File("enlace", 1, T0), Folder("carpeta"), File("carpeta/f", 1, T0)};
    TSyncOptions options;
    options.DeleteExtras = true;
    EXPECT_EQ(Lines(MakeSyncPlan(local, remote, options)),
              (TLines{"omitido enlace", "omitido carpeta"}));
}

struct THostileRow {
    const char* Name;
    std::vector<TSyncEntry> Remote;
    TLines Expected;
    const char* Reason; // of the first skipped row
};

class SyncHostileListingTest : public ::testing::TestWithParam<THostileRow> {};

TEST_P(SyncHostileListingTest, ShowsAsSkippedAndIsNotActedOn) {
    const THostileRow& row = GetParam();
    TSyncTree local, remote;
    // "a" is newer locally, so going up it would be uploaded if one of the remote entries were
    // taken at face value; going down, ignoring them would make it an extra to delete. "keep"
    // matches on both sides and must add no line.
    local.Entries = {File("a", 1, T0 + 100), File("keep", 1, T0)};
    remote.Entries = row.Remote;
    remote.Entries.push_back(File("keep", 1, T0));
    for (const TSyncDirection direction : {TSyncDirection::Up, TSyncDirection::Down}) {
        SCOPED_TRACE(direction == TSyncDirection::Up ? "up" : "down");
        TSyncOptions options;
        options.Direction = direction;
        options.DeleteExtras = true;
        const TSyncPlan plan = MakeSyncPlan(local, remote, options);
        TLines lines = Lines(plan);
        EXPECT_EQ(lines, row.Expected);
        // Only the first skipped row's reason is checked. A plan with no skip at all has already
        // failed the comparison of lines above.
        for (const TSyncAction& action : plan.Actions)
            if (action.Kind == TSyncActionKind::Skip) {
                EXPECT_EQ(action.Reason, row.Reason);
                break;
            }
    }
}

// Two equal names give one line, while names differing only in case give one each. The doubled
// folder also silences "a/x", whose parent is ambiguous.
INSTANTIATE_TEST_SUITE_P(
    Rows, SyncHostileListingTest,
    ::testing::Values(THostileRow{"duplicate_name",
                                  {File("a", 1, T0), File("a", 2, T0)},
                                  {"omitido a"},
                                  "nombre repetido en el listado"},
                      THostileRow{"case_twins",
                                  {File("A", 1, T0), File("a", 2, T0)},
                                  {"omitido A", "omitido a"},
                                  "otro nombre solo difiere en mayúsculas y minúsculas"},
                      THostileRow{"duplicate_folder_hides_its_content",
                                  {Folder("a"), Folder("a"), File("a/x", 1, T0)},
                                  {"omitido a"},
                                  "nombre repetido en el listado"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(SyncCompareTest, BothWithoutRecordNewerWinsAndUnclearIsAConflict) {
    TSyncTree local, remote;
    // "unclear" differs in size, but its times are 1 s apart, within the 2 s tolerance, so neither
    // side counts as newer and it becomes a conflict.
    local.Entries = {File("l-newer", 5, T0 + 100), File("r-newer", 5, T0), File("unclear", 6, T0),
                     File("only-local", 1, T0), File("same", 3, T0)};
    remote.Entries = {File("l-newer", 5, T0), File("r-newer", 5, T0 + 100),
                      File("unclear", 7, T0 + 1), File("only-remote", 1, T0), File("same", 3, T0)};
    TSyncOptions options;
    options.Direction = TSyncDirection::Both;
    // Has no effect without a record: a file on one side may be new there or deleted on the other,
    // so it is copied across.
    options.DeleteExtras = true;
    EXPECT_EQ(Lines(MakeSyncPlan(local, remote, options)),
              (TLines{"subir l-newer", "subir only-local", "bajar only-remote", "bajar r-newer",
                      "conflicto unclear"}));
}

// With the record, what changed where decides, not which side is newer.
TEST(SyncCompareTest, BothWithRecordTellsOneSidedChangesFromConflicts) {
    TSyncRecord record;
    // Each entry holds the path, then size and time for the local side, then the same for the
    // remote side, which is why an unchanged pair may differ by 30 s.
    for (const char* path : {"both", "gone-remote", "in-step", "local-changed", "remote-changed"})
        record.Entries.push_back({path, 5, T0, 5, T0 + 30});
    TSyncTree local, remote;
    // Changed locally but older than the server's copy: still the local change goes up.
    // "in-step": the server shows the time of the upload, not the file's, as when last in step.
    local.Entries = {File("both", 6, T0 + 10), File("gone-remote", 5, T0), File("in-step", 5, T0),
                     File("local-changed", 8, T0 + 10), File("remote-changed", 5, T0)};
    remote.Entries = {File("both", 7, T0 + 40), File("in-step", 5, T0 + 30),
                      File("local-changed", 5, T0 + 30), File("remote-changed", 9, T0 + 50)};
    TSyncOptions options;
    options.Direction = TSyncDirection::Both;
    // DeleteExtras is still off, so "gone-remote" is uploaded again although the record shows that
    // the server once had it.
    const TSyncPlan kept = MakeSyncPlan(local, remote, options, &record);
    EXPECT_EQ(Lines(kept), (TLines{"subir gone-remote", "subir local-changed",
                                   "bajar remote-changed", "conflicto both"}));
    EXPECT_EQ(kept.Actions[3].Reason, "cambiado en los dos lados desde la última sincronización");
    // Now the record turns the absence into a deletion: the local copy is unchanged since the last
    // sync, so it is removed.
    options.DeleteExtras = true;
    EXPECT_EQ(Lines(MakeSyncPlan(local, remote, options, &record)),
              (TLines{"subir local-changed", "bajar remote-changed", "borrar-local gone-remote",
                      "conflicto both"}));
}

TEST(SyncCompareTest, CompareContentLetsChecksumsDecide) {
    TSyncTree local, remote;
    local.Entries = {File("same-sum", 5, T0 + 100), File("other-sum", 5, T0)};
    remote.Entries = {File("same-sum", 5, T0), File("other-sum", 5, T0)};
    // The sums contradict the dates on purpose: "same-sum" has a newer local time but equal
    // content, "other-sum" equal times but different content. The first plan must ignore the sums,
    // the second must follow them.
    local.Entries[0].Checksum = remote.Entries[0].Checksum = "aa";
    local.Entries[1].Checksum = "bb";
    remote.Entries[1].Checksum = "cc";
    TSyncOptions options;
    EXPECT_EQ(Lines(MakeSyncPlan(local, remote, options)), (TLines{"subir same-sum"}));
    options.CompareContent = true;
    const TSyncPlan plan = MakeSyncPlan(local, remote, options);
    EXPECT_EQ(Lines(plan), (TLines{"subir other-sum"}));
    EXPECT_EQ(plan.Actions[0].Reason, "contenido distinto");
    // Both pairs exist on each side with the same size, so only a checksum could settle them. The
    // result keeps the order of the listings.
    EXPECT_EQ(SyncChecksumCandidates(local, remote),
              (std::vector<std::string>{"same-sum", "other-sum"}));
}

TEST(SyncRecordTest, TextRoundTripsHostilePathsAndDropsBrokenLines) {
    TSyncRecord record;
    record.Entries = {{"a%b\tc\nd\re", 1, T0, 2, T0 + 1}, {"plain/path", 0, 0, 0, -5}};
    const std::string text = SyncRecordText(record);
    // The appended lines fail in turn for too few fields, a bad escape, too many fields and a
    // value that is not a number. The text has to end in a newline, or "broken" would join the
    // last good line and spoil it.
    const TSyncRecord back = ParseSyncRecord(text + "broken\t1\n%zz\t1\t2\t3\t4\nx\t1\t2\t3\t4\t5\n"
                                                    "y\t1\t2\tthree\t4\n");
    ASSERT_EQ(back.Entries.size(), 2u);
    EXPECT_EQ(back.Entries[0].Path, "a%b\tc\nd\re");
    EXPECT_EQ(back.Entries[0].RemoteModified, T0 + 1);
    EXPECT_EQ(back.Entries[1].Path, "plain/path");
    // A negative time is a valid value, not a sign of a broken line.
    EXPECT_EQ(back.Entries[1].RemoteModified, -5);
}

TEST(SyncRecordTest, RecordsFilesInStepButNotUnsettledOnes) {
    TSyncTree local, remote;
    // Only "ok" qualifies: "conflict" is named as unsettled in the call, "size" differs (5 against
    // 6), and folders are not recorded.
    local.Entries = {File("ok", 5, T0), File("conflict", 5, T0), File("size", 5, T0),
                     Folder("dir")};
    remote.Entries = {File("ok", 5, T0 + 7), File("conflict", 5, T0), File("size", 6, T0),
                      Folder("dir")};
    const TSyncRecord record = MakeSyncRecord(local, remote, {"conflict"});
    ASSERT_EQ(record.Entries.size(), 1u);
    EXPECT_EQ(record.Entries[0].Path, "ok");
    // The 7 s gap does not keep the pair out. The server's own time is stored, so a later run can
    // compare each side with its own past.
    EXPECT_EQ(record.Entries[0].RemoteModified, T0 + 7);
}

} // namespace
