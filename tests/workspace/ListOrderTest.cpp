// The pane orders as plain functions: one row per pair of items, mode and expected placement.

#include "workspace/panes/ListOrder.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

// One listed item as plain literals, so that rows can be built at compile time. ImageIndex tells
// the kind: Folder uses 0, File uses 1 unless told otherwise, and one row uses 2 for a text file.
struct TItem {
    const char* Caption;
    int ImageIndex;
    const char* Size;
    const char* Date;
};

// after: A goes after B (a positive value); otherwise it does not (zero or negative).
struct TCompareRow {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores, as GoogleTest requires.
    const char* Name;
    int Mode;
    TItem A;
    TItem B;
    bool After;
};

class CompareItemsTest : public testing::TestWithParam<TCompareRow> {};

TEST_P(CompareItemsTest, PlacesAAfterBExactlyWhenExpected) {
    const TCompareRow& row = GetParam();
    // The captions are read as UTF-8 because some hold accented letters; sizes and dates are plain
    // ASCII. The arrays last until the end of the test, so the items stay valid even if they only
    // refer to these texts.
    const QString a[] = {QString::fromUtf8(row.A.Caption), QString::fromLatin1(row.A.Size),
                         QString::fromLatin1(row.A.Date)};
    const QString b[] = {QString::fromUtf8(row.B.Caption), QString::fromLatin1(row.B.Size),
                         QString::fromLatin1(row.B.Date)};
    const TOrderItem itemA{a[0], row.A.ImageIndex, a[1], a[2]};
    const TOrderItem itemB{b[0], row.B.ImageIndex, b[1], b[2]};
    // Only the sign counts, and a result of zero or less means "not after". Equality therefore
    // takes two rows, one each way round, both expecting false.
    EXPECT_EQ(CompareItems(row.Mode, itemA, itemB) > 0, row.After);
}

// The size is left empty, as a folder has none. Both helpers share one default date, so only the
// fields a row spells out can decide.
constexpr TItem Folder(const char* name, const char* date = "01/01/00 00:00") {
    return {name, 0, "", date};
}
constexpr TItem File(const char* name, const char* size = "0", const char* date = "01/01/00 00:00",
                     int image = 1) {
    return {name, image, size, date};
}

// Modes come in pairs, ascending then reversed: 0 and 1 by name, 2 and 3 by size, 4 and 5 by date.
// The two-digit years turn between 79 and 80: 79 counts as 2079 and so comes after 85, which is
// 1985. Sizes go past 32 bits, 5368709120 against 4294967295, and one is too long for a 64-bit
// integer yet must still be the largest. A size that is no number sorts before even an empty file.
const TCompareRow CompareRows[] = {
    // Kinds in the name modes.
    {"Mode0FileAfterFolder", 0, File("a"), Folder("z"), true},
    {"Mode0FolderBeforeFile", 0, Folder("z"), File("a"), false},
    {"Mode0TextFileAmongFiles", 0, File("b", "0", "", 2), File("a"), true},
    {"Mode0FoldersByName", 0, Folder("b"), Folder("a"), true},
    {"Mode1FolderAfterFile", 1, Folder("a"), File("z"), true},
    {"Mode1FileBeforeFolder", 1, File("z"), Folder("a"), false},
    {"Mode1NamesZToA", 1, File("a"), File("b"), true},
    {"Mode1FoldersZToA", 1, Folder("b"), Folder("a"), false},
    // Letter case and the underscore.
    {"CaseOfLettersIgnoredOneWay", 0, File("README.txt"), File("readme.TXT"), false},
    {"CaseOfLettersIgnoredOtherWay", 0, File("readme.TXT"), File("README.txt"), false},
    {"UnderscoreAfterLowerCaseLetter", 0, File("_tmp"), File("zeta"), true},
    {"UnderscoreAfterUpperCaseLetter", 0, File("_tmp"), File("ZETA"), true},
    {"DigitBeforeLetter", 0, File("9"), File("a"), false},
    {"AccentedLetterNotFolded", 0, File("é"), File("É"), true},
    {"PrefixFirst", 0, File("abc"), File("ab"), true},
    // Sizes: folders count as 0, among the empty files.
    {"Mode2Ascending", 2, File("a", "10"), File("b", "9"), true},
    {"Mode2FolderNotAfterEmptyFile", 2, Folder("d"), File("e", "0"), false},
    {"Mode2EmptyFileNotAfterFolder", 2, File("e", "0"), Folder("d"), false},
    {"Mode2FolderBeforeNonEmptyFile", 2, File("f", "1"), Folder("d"), true},
    {"Mode3FolderAfterNonEmptyFile", 3, Folder("d"), File("f", "1"), true},
    {"Mode3Descending", 3, File("a", "9"), File("b", "10"), true},
    {"SizesPast32Bits", 2, File("big", "5368709120"), File("small", "4294967295"), true},
    {"SizesPast32BitsDescending", 3, File("small", "4294967296"), File("big", "5368709120"), true},
    {"SizeTooLongForAnyIntegerStillLargest", 2, File("a", "99999999999999999999999"),
     File("b", "9223372036854775806"), true},
    {"SizeNotANumberBeforeEmpty", 2, File("a", "0"), File("b", "12 KB"), true},
    {"SizeNotANumberNeverAfter", 2, File("b", "12 KB"), File("a", "0"), false},
    // Dates and the two-digit years; kinds mixed.
    {"Year00AfterYear99", 4, File("a", "0", "03/01/00 10:00"), File("b", "0", "31/12/99 23:59"),
     true},
    {"Year79AfterYear85", 4, File("a", "0", "01/01/79 00:00"), File("b", "0", "01/01/85 00:00"),
     true},
    {"Year80BeforeYear79", 4, File("a", "0", "01/01/80 00:00"), File("b", "0", "01/01/79 00:00"),
     false},
    {"MonthBeforeDay", 4, File("a", "0", "01/02/20 00:00"), File("b", "0", "31/01/20 23:59"), true},
    {"MinuteDecides", 4, Folder("a", "01/02/20 10:31"), File("b", "0", "01/02/20 10:30"), true},
    {"Mode5NewestFirst", 5, File("a", "0", "01/01/20 10:00"), File("b", "0", "01/01/21 10:00"),
     true},
    {"DateNotANumberBeforeAnyDate", 4, File("a", "0", "01/01/80 00:00"), File("b", "0", "ayer"),
     true},
    {"TimeWithOneDigitHourNeverFails", 4, File("a", "0", "01/01/20 9:05"),
     File("b", "0", "01/01/20 09:05"), false},
};

// Names each case after its row, so a failure shows the rule it broke instead of an index.
INSTANTIATE_TEST_SUITE_P(Rows, CompareItemsTest, testing::ValuesIn(CompareRows),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(CompareDateTexts, SameMinuteIsEqual) {
    EXPECT_EQ(CompareDateTexts(u"14/07/99 12:30", u"14/07/99 12:30"), 0);
}

// The value is the difference of the first field that differs, year first.
TEST(CompareDateTexts, FirstDifferingFieldGivesTheValue) {
    // Year 00 against 99 gives 2000 - 1999 = 1, whatever the days are. In the third line the years
    // match and the months give 3 - 1 = 2; in the last one only the minutes differ, 7 - 47 = -40.
    EXPECT_EQ(CompareDateTexts(u"01/01/00 00:00", u"31/12/99 23:59"), 1);
    EXPECT_EQ(CompareDateTexts(u"31/12/99 23:59", u"01/01/00 00:00"), -1);
    EXPECT_EQ(CompareDateTexts(u"05/03/21 10:00", u"05/01/21 23:00"), 2);
    EXPECT_EQ(CompareDateTexts(u"05/03/21 10:07", u"05/03/21 10:47"), -40);
}

// Zero for names that differ only in letter case. The underscore (code 95) lies after Z (90) but
// before z (122), so placing it after the letters in either case fits a comparison in upper case.
TEST(CompareNames, CaseOfLettersOnly) {
    EXPECT_EQ(CompareNames(u"Informe_2024.TXT", u"informe_2024.txt"), 0);
    EXPECT_GT(CompareNames(u"_a", u"Z"), 0);
}

// Texts that are no numbers at any place never fail and keep one order.
TEST(CompareItems, ArbitraryTextsNeverFail) {
    // Nine texts: empty, signed, exponent, outside the basic plane, shaped like a date but
    // impossible, blank, and 2 to the power 64, one more than a 64-bit integer can hold.
    const char16_t* texts[] = {u"",
                               u"x",
                               u"-5",
                               u"1e9",
                               u"\U0001F600",
                               u"99/99/99 99:99",
                               u"  /  /     :  ",
                               u"18446744073709551616",
                               u"+7"};
    for (const char16_t* a : texts)
        for (const char16_t* b : texts)
            for (int mode = 0; mode < 6; ++mode) {
                // The same text serves as caption, size and date, so each mode meets it in the
                // field it reads. The image index is the same on both sides, so the kind does not
                // decide.
                const TOrderItem itemA{a, 1, a, a};
                const TOrderItem itemB{b, 1, b, b};
                const bool aAfterB = CompareItems(mode, itemA, itemB) > 0;
                const bool bAfterA = CompareItems(mode, itemB, itemA) > 0;
                // Two items that each come after the other would break the ordering a sort relies
                // on. The loops also pair each text with itself, which must not come after itself
                // either.
                EXPECT_FALSE(aAfterB && bAfterA) << mode;
            }
}

TEST(SortModeAfterColumnClick, EachColumnTogglesItsPair) {
    // Column c owns modes 2c and 2c + 1. A click gives 2c, unless that is already the mode, when
    // it gives 2c + 1: column 1 turns 2 into 3, 3 back into 2, and 5, which belongs to another
    // column, into 2.
    const struct {
        uint8_t Mode;
        int Column;
        uint8_t Expected;
    } rows[] = {{0, 0, 1}, {1, 0, 0}, {4, 0, 0}, {0, 1, 2}, {2, 1, 3},
                {3, 1, 2}, {5, 1, 2}, {0, 2, 4}, {4, 2, 5}, {5, 2, 4}};
    // The mode is cast to int for the message because a uint8_t would be printed as a character.
    for (const auto& row : rows)
        EXPECT_EQ(SortModeAfterColumnClick(row.Mode, row.Column), row.Expected)
            << int(row.Mode) << " column " << row.Column;
}

} // namespace
