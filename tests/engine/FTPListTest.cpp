#include "engine/FTPList.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string attributes, name, size, date;
};

struct ListingRow {
    const char* label;
    std::string line;
    std::optional<Entry> expected; // nullopt: the line is not an entry
};

void PrintTo(const ListingRow& row, std::ostream* os) {
    *os << row.label;
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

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

class ListingParse : public testing::TestWithParam<ListingRow> {};

TEST_P(ListingParse, GivesTheFourTexts) {
    const ListingRow& row = GetParam();
    TFTPUnixList list;
    list.ParseLine(row.line);
    if (!row.expected) {
        EXPECT_TRUE(list.Names.empty());
        EXPECT_TRUE(list.Attributes.empty() && list.Sizes.empty() && list.Dates.empty());
        return;
    }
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

struct SplitRow {
    const char* label;
    std::string line;
    std::vector<std::string> fields;
};

void PrintTo(const SplitRow& row, std::ostream* os) {
    *os << row.label;
}

class FieldSplit : public testing::TestWithParam<SplitRow> {};

TEST_P(FieldSplit, SplitsAtRunsOfBlanksOnly) {
    const SplitRow& row = GetParam();
    TFTPDirectoryList list;
    list.ParseLine(row.line);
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
                     std::vector<std::string> f(24, "w");
                     f.push_back("last  of   line");
                     return f;
                 }()}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ListingParse, SurvivesControlCharactersAtEveryPosition) {
    TFTPUnixList list;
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
                ASSERT_LE(list.FieldCount, TFTPDirectoryList::MaxFields);
                for (int i = 1; i <= list.FieldCount; ++i)
                    ASSERT_LE(list.Fields[i].size(), TFTPDirectoryList::MaxFieldLength);
                ASSERT_EQ(list.Attributes.size(), list.Names.size());
                ASSERT_EQ(list.Dates.size(), list.Names.size());
                ASSERT_EQ(list.Sizes.size(), list.Names.size());
            }
        }
    }
    EXPECT_GT(list.Names.size(), parsed / 2) << "most altered lines are still entries";
}

} // namespace
