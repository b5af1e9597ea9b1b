// The marks of "Comparar carpetas" for each kind of pair, seen from both panes.

#include "workspace/panes/CompareMarks.h"

#include <gtest/gtest.h>

namespace {

using M = TCompareMark;

// One row of the table: two listings given to CompareMarks and the marks expected back for each.
// Marks pair with entries by position, so LocalMarks is as long as Local, and an empty listing
// expects an empty list of marks.
struct TPairCase {
    const char* Name;
    std::vector<TMarkEntry> Local;
    std::vector<TMarkEntry> Remote;
    std::vector<M> LocalMarks;
    std::vector<M> RemoteMarks;
};

// Rows write their times as offsets from this fixed value, so no result hangs on the clock. An
// entry holding -1 instead is one whose date is unknown.
const std::time_t T = 1'700'000'000;

class CompareMarksTest : public testing::TestWithParam<TPairCase> {};

// Whole vectors are compared, so a missing or extra mark fails just as a wrong one does. EXPECT
// lets the remote side be reported even when the local side has already failed.
TEST_P(CompareMarksTest, MarksBothSides) {
    const TPairCase& pair = GetParam();
    const TCompareMarks marks = CompareMarks(pair.Local, pair.Remote);
    EXPECT_EQ(marks.Local, pair.LocalMarks);
    EXPECT_EQ(marks.Remote, pair.RemoteMarks);
}

// A mark is relative to its pane: T + 60 facing T gives Newer on the later side and Differs on the
// other, while sizes 5 and 6 at one time give Differs on both. The lambda at the end turns Name
// into part of the test's name, so a new row needs a unique one made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Pairs, CompareMarksTest,
    testing::Values(
        TPairCase{"equal", {{"a", false, 5, T}}, {{"a", false, 5, T}}, {M::None}, {M::None}},
        TPairCase{"onlyLocal", {{"a", false, 5, T}}, {}, {M::OnlyHere}, {}},
        TPairCase{"onlyRemote", {}, {{"a", false, 5, T}}, {}, {M::OnlyHere}},
        TPairCase{"localNewer",
                  {{"a", false, 5, T + 60}},
                  {{"a", false, 5, T}},
                  {M::Newer},
                  {M::Differs}},
        TPairCase{"remoteNewer",
                  {{"a", false, 5, T}},
                  {{"a", false, 5, T + 60}},
                  {M::Differs},
                  {M::Newer}},
        // Clocks and file systems round: two seconds apart is the same time, three is not.
        TPairCase{"withinTolerance",
                  {{"a", false, 5, T + 2}},
                  {{"a", false, 5, T}},
                  {M::None},
                  {M::None}},
        TPairCase{"pastTolerance",
                  {{"a", false, 5, T + 3}},
                  {{"a", false, 5, T}},
                  {M::Newer},
                  {M::Differs}},
        TPairCase{
            "sizeDiffers", {{"a", false, 5, T}}, {{"a", false, 6, T}}, {M::Differs}, {M::Differs}},
        TPairCase{"sizeDiffersDateUnknown",
                  {{"a", false, 5, T}},
                  {{"a", false, 6, -1}},
                  {M::Differs},
                  {M::Differs}},
        TPairCase{"sameSizeDateUnknown",
                  {{"a", false, 5, T}},
                  {{"a", false, 5, -1}},
                  {M::None},
                  {M::None}},
        TPairCase{"folderFacingFile",
                  {{"a", true, -1, T}},
                  {{"a", false, 5, T}},
                  {M::Differs},
                  {M::Differs}},
        TPairCase{
            "foldersBoth", {{"a", true, -1, T}}, {{"a", true, -1, T + 99}}, {M::None}, {M::None}},
        // Names meet exactly: letter case makes another file.
        TPairCase{
            "caseTwins", {{"A", false, 5, T}}, {{"a", false, 5, T}}, {M::OnlyHere}, {M::OnlyHere}},
        // A hostile listing names a file twice: the first is compared, the second is alone.
        TPairCase{"duplicateRemote",
                  {{"a", false, 5, T}},
                  {{"a", false, 5, T}, {"a", false, 9, T}},
                  {M::None},
                  {M::None, M::OnlyHere}}),
    [](const testing::TestParamInfo<TPairCase>& info) { return std::string(info.param.Name); });

} // namespace
