/*
 * Feeds single listing lines to the directory list models and checks the texts and exact values
 * they store. Tables of rows drive parameterised tests: one for Unix style lines, one for machine
 * listings made of facts, and one for the field splitting of the base model. Every accepted line
 * adds one element to each of several parallel vectors, so an entry is found at the same index in
 * all of them. The plain tests cover what single rows cannot: order, counting over many lines, the
 * limits of dates and sizes, and lines altered by stray characters.
 */
#include "engine/FTPList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace {

// The four texts as the model stores them. The date is put together with single blanks, so "Jan 12
// 1999" in a line is expected as "Jan 12 1999".
struct Entry {
    std::string attributes, name, size, date;
};

struct ListingRow {
    // Used as the test's name suffix, so labels must be unique in their table and contain only
    // letters, digits and underscores.
    const char* label;
    std::string line;
    std::optional<Entry> expected; // nullopt: the line is not an entry
};

void PrintTo(const ListingRow& row, std::ostream* os) {
    *os << row.label;
}

// Zero or a negative count gives an empty string.
std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Size and name are placed by the date: the size stands before it, the name one blank after it, so
// a second blank belongs to the name. Two rows rule out simple searches: in "1 Jan 12 2000 Dec 31
// 23:59 f" the first date-like group is wrong, in "5 Apr 5 2001 Jan 12 10:30 x" the last one is.
// Without a valid date, as with "Jan 32", the last field is the name and the three before it the
// date. An entry needs at least eight fields. A link's target is cut off only when the attributes
// start with l.
const std::vector<ListingRow> ListingRows = {
    // The usual long forms.
    {"nine_fields", "drwxr-xr-x 2 owner group 4096 Jan 12 10:30 docs",
     Entry{"drwxr-xr-x", "docs", "4096", "Jan 12 10:30"}},
    {"eight_fields_without_group", "drwxr-xr-x 2 owner 4096 Jan 12 10:30 docs",
     Entry{"drwxr-xr-x", "docs", "4096", "Jan 12 10:30"}},
    {"year_instead_of_time", "-rw-r--r-- 1 owner group 1234 Jan 12  1999 old.txt",
     Entry{"-rw-r--r--", "old.txt", "1234", "Jan 12 1999"}},
    {"padded_columns", "-rw-r--r--    1 1000     1000           12 Feb  3 09:05 a.bin",
     Entry{"-rw-r--r--", "a.bin", "12", "Feb 3 09:05"}},
    {"leading_blank_gives_empty_attributes", " -rw-r--r-- 1 o g 12 Feb 3 9:05 a",
     Entry{"", "a", "12", "Feb 3 9:05"}},
    {"owner_and_group_named_like_a_date", "-rw-r--r-- 1 Jan 12 2000 Dec 31 23:59 f",
     Entry{"-rw-r--r--", "f", "2000", "Dec 31 23:59"}},
    {"upper_case_month", "-rw-r--r-- 1 o g 7 MAY 6 2003 f",
     Entry{"-rw-r--r--", "f", "7", "MAY 6 2003"}},
    // Names that are not a single word.
    {"name_with_inner_blank", "-rw-r--r-- 1 owner group 2048 Mar 4 11:00 my file.txt",
     Entry{"-rw-r--r--", "my file.txt", "2048", "Mar 4 11:00"}},
    {"name_with_repeated_blanks", "-rw-r--r-- 1 owner 2048 Mar 4 11:00 a  b   c",
     Entry{"-rw-r--r--", "a  b   c", "2048", "Mar 4 11:00"}},
    {"name_with_trailing_blank", "-rw-r--r-- 1 owner group 5 Mar 4 11:00 x ",
     Entry{"-rw-r--r--", "x ", "5", "Mar 4 11:00"}},
    {"name_with_leading_blank", "-rw-r--r-- 1 owner group 5 Mar 4 11:00  lead",
     Entry{"-rw-r--r--", " lead", "5", "Mar 4 11:00"}},
    {"name_that_looks_like_a_date", "-rw-r--r-- 1 o g 5 Apr 5 2001 Jan 12 10:30 x",
     Entry{"-rw-r--r--", "Jan 12 10:30 x", "5", "Apr 5 2001"}},
    {"name_of_more_words_than_the_field_table", "-rw-r--r-- 1 o g 5 Apr 5 2001" + Repeat(" w", 30),
     Entry{"-rw-r--r--", Repeat("w ", 29) + "w", "5", "Apr 5 2001"}},
    {"name_with_tab", "-rw-r--r-- 1 o g 5 Apr 5 2001 a\tb",
     Entry{"-rw-r--r--", "a\tb", "5", "Apr 5 2001"}},
    {"symbolic_link_loses_target", "lrwxrwxrwx 1 owner group 11 Apr 5 2001 latest -> release-1.2",
     Entry{"lrwxrwxrwx", "latest", "11", "Apr 5 2001"}},
    {"symbolic_link_with_blanks", "lrwxrwxrwx 1 o g 9 Apr 5 10:00 my link -> my target",
     Entry{"lrwxrwxrwx", "my link", "9", "Apr 5 10:00"}},
    {"arrow_in_a_plain_file_name", "-rw-r--r-- 1 o g 5 Apr 5 2001 a -> b",
     Entry{"-rw-r--r--", "a -> b", "5", "Apr 5 2001"}},
    // No recognisable date: columns counted from the end of the line.
    {"foreign_month_counts_from_the_end", "-rw-r--r-- 1 o g 100 ene 12 10:30 f",
     Entry{"-rw-r--r--", "f", "100", "ene 12 10:30"}},
    {"bad_day_counts_from_the_end", "-rw-r--r-- 1 o g 100 Jan 32 10:30 f",
     Entry{"-rw-r--r--", "f", "100", "Jan 32 10:30"}},
    {"long_fields_are_cut", "-rw-r--r-- 1 o g 1 x y z " + std::string(300, 'n'),
     Entry{"-rw-r--r--", std::string(255, 'n'), "1", "x y z"}},
    // Not entries.
    {"total_line", "total 12", std::nullopt},
    {"empty_line", "", std::nullopt},
    {"seven_fields", "drwxr-xr-x 2 owner group 4096 Jan docs", std::nullopt},
    {"dos_style_line", "01-12-99  10:30AM       <DIR>          docs", std::nullopt},
    {"blanks_only", "       ", std::nullopt},
};

// Instantiated tests run under the suite name Lines/ListingParse, so the plain tests named
// ListingParse further down form a separate suite and may use another fixture.
class ListingParse : public testing::TestWithParam<ListingRow> {};

// A rejected line must leave all four vectors empty; if one of them kept an element, every later
// entry would be shifted against the others.
TEST_P(ListingParse, GivesTheFourTexts) {
    const ListingRow& row = GetParam();
    TFTPUnixList list;
    list.ParseLine(row.line);
    if (!row.expected) {
        EXPECT_TRUE(list.Names.empty());
        EXPECT_TRUE(list.Attributes.empty() && list.Sizes.empty() && list.Dates.empty());
        return;
    }
    // These are assertions and not expectations because the reads of element 0 below would be out
    // of range on an empty vector.
    ASSERT_EQ(list.Names.size(), 1u);
    ASSERT_EQ(list.Attributes.size(), 1u);
    ASSERT_EQ(list.Sizes.size(), 1u);
    ASSERT_EQ(list.Dates.size(), 1u);
    EXPECT_EQ(list.Attributes[0], row.expected->attributes);
    EXPECT_EQ(list.Names[0], row.expected->name);
    EXPECT_EQ(list.Sizes[0], row.expected->size);
    EXPECT_EQ(list.Dates[0], row.expected->date);
}

INSTANTIATE_TEST_SUITE_P(Lines, ListingParse, testing::ValuesIn(ListingRows),
                         [](const auto& info) { return std::string(info.param.label); });

// The line "total 8" adds nothing, and the other three give b, a, b: the model neither sorts nor
// merges equal names. Clear has to empty all four vectors together.
TEST(ListingModel, KeepsListingOrderAndDuplicatesUntilCleared) {
    TFTPUnixList list;
    for (const char* line :
         {"total 8", "-rw-r--r-- 1 o g 1 Jan 1 10:00 b", "-rw-r--r-- 1 o g 2 Jan 1 10:00 a",
          "-rw-r--r-- 1 o g 1 Jan 1 10:00 b"})
        list.ParseLine(line);
    EXPECT_EQ(list.Names, (std::vector<std::string>{"b", "a", "b"}));
    EXPECT_EQ(list.Sizes, (std::vector<std::string>{"1", "2", "1"}));
    list.Clear();
    EXPECT_TRUE(list.Names.empty() && list.Sizes.empty() && list.Dates.empty() &&
                list.Attributes.empty());
}

// Machine listings, listed at 2024-06-15 00:00:00 UTC.
constexpr std::time_t ListedAt = 1718409600;

// Pairs the display texts with the exact facts of the same entry. Where a fact is absent the text
// is empty, the size is -1 and the time has no value.
struct MlsdEntry {
    std::string attributes, name, size, date;
    TFTPEntryType type;
    // -1 when the line gives no size or one past 2^62; in both cases the size text is empty too.
    int64_t exactSize;
    // Seconds since 1970 in UTC, with a fraction of a second dropped.
    std::optional<std::time_t> modified;
};

struct MlsdRow {
    const char* label;
    std::string line;
    std::optional<MlsdEntry> expected; // nullopt: no entry
    // Separates two ways of giving no entry: the listed folder, its parent and an empty line leave
    // 0, while a line that cannot be read gives 1.
    int64_t skipped = 0;               // counted as unreadable
};

void PrintTo(const MlsdRow& row, std::ostream* os) {
    *os << row.label;
}

// Example: modify=20240501130405 is 1714568645 in UTC and shows as "May 1 13:04", without the
// seconds. Sizes have three outcomes: 2^62 is kept, 2^63 - 1 is dropped while the entry stays, and
// 2^63 no longer fits in 64 bits, so the whole line is skipped. A malformed size or time also
// costs the line, but a malformed UNIX.mode is ignored. Mode 0755 on a folder gives "drwxr-xr-x";
// without a mode the type letter stands alone. The first blank ends the facts, so later semicolons
// and equals signs belong to the name.
const std::vector<MlsdRow> MlsdRows = {
    {"file", "type=file;size=1234;modify=20240501130405; report.pdf",
     MlsdEntry{"-", "report.pdf", "1234", "May 1 13:04", TFTPEntryType::File, 1234, 1714568645}},
    {"facts_in_any_order_and_case", "Modify=20240501130405;SIZE=7;Type=FILE; a",
     MlsdEntry{"-", "a", "7", "May 1 13:04", TFTPEntryType::File, 7, 1714568645}},
    {"old_file_shows_the_year", "type=file;size=5;modify=20011224120000; foto.bin",
     MlsdEntry{"-", "foto.bin", "5", "Dec 24 2001", TFTPEntryType::File, 5, 1009195200}},
    {"fraction_of_a_second_dropped", "type=file;modify=20011224120000.123; f",
     MlsdEntry{"-", "f", "", "Dec 24 2001", TFTPEntryType::File, -1, 1009195200}},
    {"leap_day", "type=file;modify=20240229000000; f",
     MlsdEntry{"-", "f", "", "Feb 29 00:00", TFTPEntryType::File, -1, 1709164800}},
    {"folder_with_unix_mode", "type=dir;modify=20240501130405;UNIX.mode=0755; docs",
     MlsdEntry{"drwxr-xr-x", "docs", "", "May 1 13:04", TFTPEntryType::Folder, -1, 1714568645}},
    {"missing_facts", "type=file; bare",
     MlsdEntry{"-", "bare", "", "", TFTPEntryType::File, -1, std::nullopt}},
    {"no_facts_at_all", " bare",
     MlsdEntry{"-", "bare", "", "", TFTPEntryType::File, -1, std::nullopt}},
    {"no_type_is_a_file", "size=3; x",
     MlsdEntry{"-", "x", "3", "", TFTPEntryType::File, 3, std::nullopt}},
    {"unknown_facts_ignored", "type=file;unique=803g2;perm=adfrw;media-type=text/plain; x",
     MlsdEntry{"-", "x", "", "", TFTPEntryType::File, -1, std::nullopt}},
    {"last_fact_without_semicolon", "type=file;size=9 x",
     MlsdEntry{"-", "x", "9", "", TFTPEntryType::File, 9, std::nullopt}},
    {"largest_size", "type=file;size=4611686018427387904; big",
     MlsdEntry{"-", "big", "4611686018427387904", "", TFTPEntryType::File, int64_t{1} << 62,
               std::nullopt}},
    // A size past 2^62 is none, and the entry stays.
    {"size_past_the_bound", "type=file;size=9223372036854775807; big",
     MlsdEntry{"-", "big", "", "", TFTPEntryType::File, -1, std::nullopt}},
    {"symlink", "type=OS.unix=symlink;size=11; latest",
     MlsdEntry{"l", "latest", "11", "", TFTPEntryType::Link, 11, std::nullopt}},
    {"slink_with_target", "type=OS.unix=slink:/srv/release-1.2;UNIX.mode=0777; latest",
     MlsdEntry{"lrwxrwxrwx", "latest", "", "", TFTPEntryType::Link, -1, std::nullopt}},
    {"other_type", "type=OS.unix=chr-17/3; tty",
     MlsdEntry{"?", "tty", "", "", TFTPEntryType::Other, -1, std::nullopt}},
    {"bad_unix_mode_ignored", "type=file;unix.mode=0x9; f",
     MlsdEntry{"-", "f", "", "", TFTPEntryType::File, -1, std::nullopt}},
    // Names are everything after the first blank.
    {"name_with_blanks", "type=file;size=1; my  file .txt",
     MlsdEntry{"-", "my  file .txt", "1", "", TFTPEntryType::File, 1, std::nullopt}},
    {"name_with_leading_blank", "type=file;size=1;  lead",
     MlsdEntry{"-", " lead", "1", "", TFTPEntryType::File, 1, std::nullopt}},
    {"name_with_semicolon_and_equals", "type=file;size=1; a;size=2;b=c",
     MlsdEntry{"-", "a;size=2;b=c", "1", "", TFTPEntryType::File, 1, std::nullopt}},
    {"name_with_tab_and_latin1", "type=file; caf\xE9\tx",
     MlsdEntry{"-", "caf\xE9\tx", "", "", TFTPEntryType::File, -1, std::nullopt}},
    {"name_that_looks_like_facts", "type=dir; type=file;size=1; x",
     MlsdEntry{"d", "type=file;size=1; x", "", "", TFTPEntryType::Folder, -1, std::nullopt}},
    // The listed folder and its parent are not entries.
    {"cdir", "type=cdir;modify=20240501130405; /home/user", std::nullopt},
    {"pdir_upper_case", "Type=PDir; ..", std::nullopt},
    {"empty_line", "", std::nullopt},
    // Unreadable lines are skipped and counted.
    {"no_name", "type=file;size=3;", std::nullopt, 1},
    {"blank_but_no_name", "type=file;size=3; ", std::nullopt, 1},
    {"fact_without_value_sign", "type=file;size; x", std::nullopt, 1},
    {"fact_without_name", "=file; x", std::nullopt, 1},
    {"empty_type", "type=;size=1; x", std::nullopt, 1},
    {"size_not_a_number", "type=file;size=12k; x", std::nullopt, 1},
    {"size_negative", "type=file;size=-1; x", std::nullopt, 1},
    {"size_empty", "type=file;size=; x", std::nullopt, 1},
    {"size_overflows", "type=file;size=9223372036854775808; x", std::nullopt, 1},
    {"modify_too_short", "type=file;modify=2024050113040; x", std::nullopt, 1},
    {"modify_month_13", "type=file;modify=20241301130405; x", std::nullopt, 1},
    {"modify_february_30", "type=file;modify=20240230000000; x", std::nullopt, 1},
    {"modify_not_leap_year", "type=file;modify=20230229000000; x", std::nullopt, 1},
    {"modify_hour_24", "type=file;modify=20240501240000; x", std::nullopt, 1},
    {"modify_letters", "type=file;modify=2024O501130405; x", std::nullopt, 1},
    {"modify_bad_fraction", "type=file;modify=20240501130405.; x", std::nullopt, 1},
    {"modify_trailing_text", "type=file;modify=20240501130405Z; x", std::nullopt, 1},
    {"unix_line", "-rw-r--r-- 1 o g 5 Apr 5 2001 a", std::nullopt, 1},
};

class MlsdParse : public testing::TestWithParam<MlsdRow> {};

// Checks the skip count for every row, so an entry must also leave it at 0. Facts has to be as
// long as Names even when the line gives no entry.
TEST_P(MlsdParse, GivesTextsAndExactFacts) {
    const MlsdRow& row = GetParam();
    TFTPMlsdList list;
    // Set before parsing, because the distance from this moment decides whether the date text
    // shows the time of day or the year.
    list.ListedAt = ListedAt;
    list.ParseLine(row.line);
    EXPECT_EQ(list.Skipped, row.skipped);
    ASSERT_EQ(list.Facts.size(), list.Names.size());
    if (!row.expected) {
        EXPECT_TRUE(list.Names.empty() && list.Attributes.empty() && list.Sizes.empty() &&
                    list.Dates.empty());
        return;
    }
    ASSERT_EQ(list.Names.size(), 1u);
    ASSERT_EQ(list.Attributes.size(), 1u);
    ASSERT_EQ(list.Sizes.size(), 1u);
    ASSERT_EQ(list.Dates.size(), 1u);
    const MlsdEntry& want = *row.expected;
    EXPECT_EQ(list.Attributes[0], want.attributes);
    EXPECT_EQ(list.Names[0], want.name);
    EXPECT_EQ(list.Sizes[0], want.size);
    EXPECT_EQ(list.Dates[0], want.date);
    const TFTPEntryFacts& facts = list.Facts[0];
    EXPECT_EQ(facts.Type, want.type);
    EXPECT_EQ(facts.Size, want.exactSize);
    // The time is compared only when one is expected; otherwise the flag alone says that the line
    // gave none.
    EXPECT_EQ(facts.HasModified, want.modified.has_value());
    if (want.modified) {
        EXPECT_EQ(facts.ModifiedUtc, *want.modified);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, MlsdParse, testing::ValuesIn(MlsdRows),
                         [](const auto& info) { return std::string(info.param.label); });

// Runs the whole table through one list and derives both totals from the rows, so a new row needs
// no change here. Rows such as cdir add to neither total.
TEST(MlsdParse, CountsSkippedLinesUntilCleared) {
    TFTPMlsdList list;
    for (const MlsdRow& row : MlsdRows)
        list.ParseLine(row.line);
    int64_t skipped = 0, entries = 0;
    for (const MlsdRow& row : MlsdRows) {
        skipped += row.skipped;
        entries += row.expected ? 1 : 0;
    }
    EXPECT_EQ(list.Skipped, skipped);
    EXPECT_EQ(static_cast<int64_t>(list.Names.size()), entries);
    // Clear has to reset the counter as well as the vectors, or skipped lines of one listing would
    // be counted in the next.
    list.Clear();
    EXPECT_EQ(list.Skipped, 0);
    EXPECT_TRUE(list.Names.empty() && list.Facts.empty());
}

// Both ends of the window belong to it. 2023-12-18 00:00:00 is exactly 180 * 86400 = 15,552,000
// seconds before the listing and shows the time; one second earlier shows the year. The same holds
// for 2024-12-12 on the other side.
TEST(MlsdParse, DatesTheLastHalfYearWithTheTimeOfDay) {
    struct Row {
        const char* modify;
        const char* date;
    };
    // 180 days before and after the listing, and a second past them.
    const Row rows[] = {{"20231218000000", "Dec 18 00:00"},
                        {"20231217235959", "Dec 17 2023"},
                        {"20241212000000", "Dec 12 00:00"},
                        {"20241212000001", "Dec 12 2024"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.modify);
        // A new list for each row keeps the row's date at index 0.
        TFTPMlsdList list;
        list.ListedAt = ListedAt;
        list.ParseLine(std::string("type=file;modify=") + row.modify + "; f");
        ASSERT_EQ(list.Dates.size(), 1u);
        EXPECT_EQ(list.Dates[0], row.date);
    }
}

// The first letter gives the type: d, l and - are folder, link and file, and c falls under Other.
// A size of 2^63 gives -1 but the entry stays, unlike in a machine listing, where it costs the
// line. HasModified stays false because these dates lack either the year or the time of day.
TEST(ListingParse, UnixLinesGiveTypeAndExactSizeButNoExactTime) {
    TFTPUnixList list;
    for (const char* line : {"drwxr-xr-x 2 o g 4096 Jan 12 10:30 docs",
                             "lrwxrwxrwx 1 o g 11 Apr 5 2001 latest -> release",
                             "-rw-r--r-- 1 o g 9223372036854775808 Apr 5 2001 huge",
                             "crw-r--r-- 1 o g 0 Apr 5 2001 tty"})
        list.ParseLine(line);
    ASSERT_EQ(list.Facts.size(), 4u);
    EXPECT_EQ(list.Facts[0].Type, TFTPEntryType::Folder);
    EXPECT_EQ(list.Facts[0].Size, 4096);
    EXPECT_EQ(list.Facts[1].Type, TFTPEntryType::Link);
    EXPECT_EQ(list.Facts[2].Type, TFTPEntryType::File);
    EXPECT_EQ(list.Facts[2].Size, -1) << "past 64 bits";
    // Tests both sides of the bound: 4611686018427387904 is 2^62 and is kept, one more gives -1.
    TFTPUnixList bound;
    bound.ParseLine("-rw-r--r-- 1 o g 4611686018427387904 Apr 5 2001 at");
    bound.ParseLine("-rw-r--r-- 1 o g 4611686018427387905 Apr 5 2001 past");
    ASSERT_EQ(bound.Facts.size(), 2u);
    EXPECT_EQ(bound.Facts[0].Size, int64_t{1} << 62);
    EXPECT_EQ(bound.Facts[1].Size, -1) << "past 2^62";
    EXPECT_EQ(list.Facts[3].Type, TFTPEntryType::Other);
    for (const TFTPEntryFacts& facts : list.Facts)
        EXPECT_FALSE(facts.HasModified);
    EXPECT_EQ(list.Skipped, 0);
}

struct SplitRow {
    const char* label;
    std::string line;
    // Expected fields counted from 0, while the model's Fields are counted from 1.
    std::vector<std::string> fields;
};

void PrintTo(const SplitRow& row, std::ostream* os) {
    *os << row.label;
}

class FieldSplit : public testing::TestWithParam<SplitRow> {};

// Uses the base model directly, so the split is tested without any rule about dates or names. An
// empty line still gives one field, an empty one, and blanks at the start or end give an empty
// field there.
TEST_P(FieldSplit, SplitsAtRunsOfBlanksOnly) {
    const SplitRow& row = GetParam();
    TFTPDirectoryList list;
    list.ParseLine(row.line);
    // Has to hold before the loop, which uses FieldCount to index row.fields.
    ASSERT_EQ(list.FieldCount, static_cast<int>(row.fields.size()));
    for (int i = 1; i <= list.FieldCount; ++i)
        EXPECT_EQ(list.Fields[i], row.fields[i - 1]) << "field " << i;
    EXPECT_TRUE(list.Names.empty()) << "the base model adds no entries";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FieldSplit,
    testing::Values(
        SplitRow{"empty_line", "", {""}}, SplitRow{"runs_of_blanks", "a   b c", {"a", "b", "c"}},
        SplitRow{"leading_blank", "  a", {"", "a"}}, SplitRow{"trailing_blank", "a  ", {"a", ""}},
        SplitRow{"tab_is_not_a_separator", "a\tb c", {"a\tb", "c"}},
        SplitRow{"field_cut_at_255", std::string(300, 'x') + " y", {std::string(255, 'x'), "y"}},
        SplitRow{"rest_of_a_long_line_kept_in_the_last_field", Repeat("w ", 24) + "last  of   line",
                 [] {
                     // The line has 27 words. The first 24 fill a field each and the 25th field
                     // takes the rest, with its repeated blanks unchanged.
                     std::vector<std::string> f(24, "w");
                     f.push_back("last  of   line");
                     return f;
                 }()}),
    [](const auto& info) { return std::string(info.param.label); });

// Inserts each character at each position, the end included, and keeps one list for all lines, so
// an imbalance between the vectors would show at the line that caused it.
TEST(ListingParse, SurvivesControlCharactersAtEveryPosition) {
    TFTPUnixList list;
    // The zero byte is built with a count because the literal "\0" would convert to an empty
    // string and insert nothing.
    const std::string inserts[] = {"\r", "\n", " ", "\t", std::string(1, '\0')};
    std::size_t parsed = 0;
    for (const ListingRow& row : ListingRows) {
        for (std::size_t pos = 0; pos <= row.line.size(); ++pos) {
            for (const std::string& insert : inserts) {
                std::string line = row.line;
                line.insert(pos, insert);
                list.ParseLine(line);
                ++parsed;
                ASSERT_GE(list.FieldCount, 1);
                // The bounds are checked after every line, before the loop reads Fields up to
                // FieldCount.
                ASSERT_LE(list.FieldCount, TFTPDirectoryList::MaxFields);
                for (int i = 1; i <= list.FieldCount; ++i)
                    ASSERT_LE(list.Fields[i].size(), TFTPDirectoryList::MaxFieldLength);
                ASSERT_EQ(list.Attributes.size(), list.Names.size());
                ASSERT_EQ(list.Dates.size(), list.Names.size());
                ASSERT_EQ(list.Sizes.size(), list.Names.size());
            }
        }
    }
    // A parser that rejected every altered line would pass all the checks above, so the total has
    // to show that more than half were accepted.
    EXPECT_GT(list.Names.size(), parsed / 2) << "most altered lines are still entries";
}

TEST(MlsdParse, SurvivesControlCharactersAtEveryPosition) {
    TFTPMlsdList list;
    // Adds the semicolon and the equals sign, which separate facts and their values, so an
    // insertion can split a fact, empty its name or end it early.
    const std::string inserts[] = {"\r", "\n", " ", "\t", std::string(1, '\0'), ";", "="};
    for (const MlsdRow& row : MlsdRows) {
        for (std::size_t pos = 0; pos <= row.line.size(); ++pos) {
            for (const std::string& insert : inserts) {
                std::string line = row.line;
                line.insert(pos, insert);
                // Entries and skipped lines are counted together: one line may raise the sum by
                // one at most, so it cannot be both an entry and a skipped line. The sum may also
                // stay as it was, as for an empty line or the listed folder.
                const auto before = list.Names.size() + static_cast<std::size_t>(list.Skipped);
                list.ParseLine(line);
                ASSERT_LE(list.Names.size() + static_cast<std::size_t>(list.Skipped), before + 1);
                ASSERT_EQ(list.Attributes.size(), list.Names.size());
                ASSERT_EQ(list.Dates.size(), list.Names.size());
                ASSERT_EQ(list.Sizes.size(), list.Names.size());
                // Facts is filled alongside the text vectors, so it has to keep the same length
                // after every line, skipped ones included.
                ASSERT_EQ(list.Facts.size(), list.Names.size());
            }
        }
    }
    EXPECT_GT(list.Names.size(), 0u);
}

} // namespace
