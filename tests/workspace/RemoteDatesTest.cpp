// The server's listing dates as the remote pane shows them: one row per date text, with the
// year and month the program started in.

#include "workspace/panes/RemoteDates.h"

#include <gtest/gtest.h>

namespace {

struct TDateRow {
    const char* Name;
    const char* Date;
    int StartYear;
    int StartMonth;
    const char* Shown;
};

class RemoteDateTextTest : public testing::TestWithParam<TDateRow> {};

TEST_P(RemoteDateTextTest, ShowsTheListedDate) {
    const TDateRow& row = GetParam();
    EXPECT_EQ(RemoteDateText(row.Date, row.StartYear, row.StartMonth).toStdString(),
              std::string(row.Shown));
}

const TDateRow DateRows[] = {
    // With a time: this year, or the one before when the month is six or more months away.
    {"TimeInStartYear", "Jan 5 12:00", 26, 3, "05/01/26 12:00"},
    {"SixMonthsAheadIsLastYear", "Sep 30 08:15", 26, 3, "30/09/25 08:15"},
    {"FiveMonthsAheadIsThisYear", "Aug 30 08:15", 26, 3, "30/08/26 08:15"},
    {"SeptemberFromMarch", "Sep 1 10:00", 26, 3, "01/09/25 10:00"},
    {"AugustFromMarch", "Aug 1 10:00", 26, 3, "01/08/26 10:00"},
    {"SixMonthsBackIsLastYear", "Apr 1 10:00", 26, 10, "01/04/25 10:00"},
    {"FiveMonthsBackIsThisYear", "May 1 10:00", 26, 10, "01/05/26 10:00"},
    {"YearBefore00Is99", "Dec 31 23:59", 0, 1, "31/12/99 23:59"},
    {"Year00Kept", "Feb 2 01:02", 0, 1, "02/02/00 01:02"},
    // With a year: its last two digits, and midnight.
    {"YearOfLastCentury", "Dec 24 1999", 26, 3, "24/12/99 00:00"},
    {"MonthNameInLowerCase", "jan 5 2001", 26, 3, "05/01/01 00:00"},
    {"MonthNameInUpperCase", "MAR 15 2010", 26, 3, "15/03/10 00:00"},
    // What cannot be read.
    {"UnknownMonthIs13", "Foo 5 2001", 26, 3, "05/13/01 00:00"},
    {"UnknownMonthWithTime", "Foo 5 10:00", 26, 3, "05/13/25 10:00"},
    {"UnreadableDayIs00", "Jan x5 2001", 26, 3, "00/01/01 00:00"},
    {"UnreadableYearIs00", "Jan 5 19x9", 26, 3, "05/01/00 00:00"},
    {"NoBlankLeftDayIs00", "Jan 2001", 26, 3, "00/01/01 00:00"},
    {"EmptyText", "", 26, 3, "00/13/00 00:00"},
};

INSTANTIATE_TEST_SUITE_P(Dates, RemoteDateTextTest, testing::ValuesIn(DateRows),
                         [](const testing::TestParamInfo<TDateRow>& info) {
                             return std::string(info.param.Name);
                         });

} // namespace
