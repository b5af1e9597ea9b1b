// The figures of a transfer command as the progress dialog adds them up over its sessions: the
// files finished and moving, the bytes done, the smoothed speed and the time left. The time is
// passed in, so nothing here waits.

#include "workspace/dialogs/ProgressFigures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One report to the figures, at `At` ms.
struct TStep {
    // Chooses the call that Apply makes, and with it the fields below that count. The others keep
    // their zeros.
    enum TKind { Command, File, Start, Bytes, Stop, InFlight } Kind;
    int Session = 0;
    int64_t A = 0; // Command: files; Start: total; Bytes, Stop: bytes; InFlight: count
    int Finished = 0;
    int64_t Done = 0;
    int64_t Total = 0;
    // The session whose file this Command report closes, or 0 when no session moved it, as with
    // skipped files.
    int EndedBy = 0;
    int64_t At = 0;
};

// The order of the arguments has to follow the fields of TStep, with 0 standing in for Session, as
// a Command report is about no single session.
TStep CommandStep(int files, int finished, int64_t done, int64_t total, int endedBy = 0) {
    return {TStep::Command, 0, files, finished, done, total, endedBy};
}
TStep FileStep(int session) {
    return {TStep::File, session};
}
TStep StartStep(int session, int64_t total) {
    return {TStep::Start, session, total};
}
TStep BytesStep(int session, int64_t bytes) {
    return {TStep::Bytes, session, bytes};
}
TStep StopStep(int session, int64_t bytes) {
    return {TStep::Stop, session, bytes};
}
TStep InFlightStep(int count) {
    return {TStep::InFlight, 0, count};
}

// The expected figures after the last step. RunningBytes and RunningTotal cover just the files
// still moving, while Done also includes the finished ones.
struct TFiguresCase {
    std::string Name;
    std::vector<TStep> Steps;
    int64_t Done;
    int RunningCount;
    int64_t RunningBytes;
    int64_t RunningTotal; // 0 with none running
    std::string CountLine;
};

// GoogleTest finds this by argument lookup and prints the row's name on a failure, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const TFiguresCase& row, std::ostream* out) {
    *out << row.Name;
}

// Turns a step into its call and then takes a sample, so that the speed is fed after every report.
// A is 64 bits wide for the byte counts and is narrowed where it holds a number of files.
void Apply(TCommandProgress& figures, const TStep& step, int64_t now) {
    switch (step.Kind) {
    case TStep::Command:
        figures.Command(static_cast<int>(step.A), step.Finished, step.Done, step.Total,
                        step.EndedBy);
        break;
    case TStep::File:
        figures.FileStarted(step.Session);
        break;
    case TStep::Start:
        figures.TransferStarted(step.Session, step.A, now);
        break;
    case TStep::Bytes:
        figures.TransferBytes(step.Session, step.A);
        break;
    case TStep::Stop:
        figures.TransferStopped(step.Session, step.A);
        break;
    case TStep::InFlight:
        figures.InFlight(static_cast<int>(step.A));
        break;
    }
    figures.Sample(now);
}

class CommandFiguresTest : public testing::TestWithParam<TFiguresCase> {};

TEST_P(CommandFiguresTest, AddsUp) {
    const TFiguresCase& row = GetParam();
    TCommandProgress figures;
    int64_t now = 0;
    int64_t done = 0;
    for (const TStep& step : row.Steps) {
        // Reports are 100 ms apart, the first one at 100.
        Apply(figures, step, now += 100);
        // Whatever comes, the command's bytes never go back nor past its total.
        EXPECT_GE(figures.Done(), done);
        // A negative total means that the size is unknown, which leaves no upper limit to check.
        if (figures.Total() >= 0) {
            EXPECT_LE(figures.Done(), figures.Total());
        }
        done = figures.Done();
    }
    const TCommandProgress::TRunning running = figures.Running();
    EXPECT_EQ(figures.Done(), row.Done);
    EXPECT_EQ(running.Count, row.RunningCount);
    EXPECT_EQ(running.Bytes, row.RunningBytes);
    EXPECT_EQ(running.Total, row.RunningTotal);
    EXPECT_EQ(
        FileCountText(figures.Finished(), figures.Files(), figures.InFlightCount()).toStdString(),
        row.CountLine);
}

// In the first row the finished 1000 bytes and the 400 moving make 1400, while the running total
// is the second file's 2000. A file that grew counts 1000 towards Done although 1600 is reported
// as running. After an unknown size Done stays at 700: the next file's 100 bytes would give less,
// and the figure may not go back.
const TFiguresCase FiguresCases[] = {
    {"OneSessionSecondFileStartsWhereTheFirstEnded",
     {CommandStep(2, 0, 0, 3000), FileStep(1), StartStep(1, 1000), BytesStep(1, 1000),
      StopStep(1, 1000), CommandStep(2, 1, 1000, 3000, 1), FileStep(1), StartStep(1, 2000),
      BytesStep(1, 400)},
     1400,
     1,
     400,
     2000,
     "Archivo 1 de 2"},
    {"ThreeSessionsAddUp",
     {CommandStep(6, 0, 0, 6000), FileStep(1), FileStep(2), FileStep(3), StartStep(2, 1000),
      StartStep(1, 1000), StartStep(3, 1000), InFlightStep(3), BytesStep(1, 500), BytesStep(2, 700),
      BytesStep(3, 300)},
     1500,
     3,
     1500,
     3000,
     "Archivo 0 de 6 (3 en curso)"},
    {"ASessionEndsItsFileWhileTheOthersMove",
     {CommandStep(6, 0, 0, 6000), FileStep(1), FileStep(2), StartStep(1, 1000), StartStep(2, 1000),
      InFlightStep(2), BytesStep(1, 500), BytesStep(2, 1000), StopStep(2, 1000),
      CommandStep(6, 1, 1000, 6000, 2), InFlightStep(1)},
     1500,
     1,
     500,
     1000,
     "Archivo 1 de 6"},
    {"SizeUnknownThenKnown",
     {CommandStep(2, 0, 0, -1), FileStep(1), StartStep(1, -1), BytesStep(1, 700)},
     700,
     1,
     700,
     -1,
     "Archivo 0 de 2"},
    {"SizeKnownAfterAnUnknownOne",
     {CommandStep(2, 0, 0, -1), FileStep(1), StartStep(1, -1), StopStep(1, 700),
      CommandStep(2, 1, 0, -1, 1), FileStep(1), StartStep(1, 2000), BytesStep(1, 100)},
     700,
     1,
     100,
     2000,
     "Archivo 1 de 2"},
    {"AListingOfTheWalkIsNoPartOfTheCommand",
     {CommandStep(3, 0, 0, 3000), StartStep(1, 0), BytesStep(1, 5000), StopStep(1, 5000)},
     0,
     0,
     0,
     0,
     "Archivo 0 de 3"},
    {"AFileThatGrewStopsAtItsSize",
     {CommandStep(2, 0, 0, 2000), FileStep(1), StartStep(1, 1000), BytesStep(1, 1600)},
     1000,
     1,
     1600,
     1000,
     "Archivo 0 de 2"},
    {"AWholeTransferAfterARefusedResumeDoesNotGoBack",
     {CommandStep(2, 0, 0, 2000), FileStep(1), StartStep(1, 1000), BytesStep(1, 600),
      StartStep(1, 1000), BytesStep(1, 200)},
     600,
     1,
     200,
     1000,
     "Archivo 0 de 2"},
    {"ALostSessionsBytesLeaveWithIt",
     {CommandStep(2, 0, 0, 2000), FileStep(2), StartStep(2, 1000), BytesStep(2, 600),
      CommandStep(2, 0, 0, 2000, 2), FileStep(1), StartStep(1, 1000), BytesStep(1, 700)},
     700,
     1,
     700,
     1000,
     "Archivo 0 de 2"},
    {"SkippedFilesCountAsFinished",
     {CommandStep(3, 0, 0, 3000), CommandStep(3, 1, 1000, 3000), CommandStep(3, 2, 2000, 3000)},
     2000,
     0,
     0,
     0,
     "Archivo 2 de 3"},
    {"AHostileSessionNumberIsIgnored",
     {CommandStep(2, 0, 0, 2000), FileStep(0), FileStep(-3), FileStep(100000),
      StartStep(100000, 10), BytesStep(-1, 5), StopStep(0, 5)},
     0,
     0,
     0,
     0,
     "Archivo 0 de 2"},
};

// The row names become parts of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Rows, CommandFiguresTest, testing::ValuesIn(FiguresCases),
                         [](const auto& info) { return info.param.Name; });

// A steady source sampled every 100 ms: `rates` gives the bytes per second from each time on.
struct TRateCase {
    std::string Name;
    // Sorted by time, since the last entry that has begun wins. Before the first one the source is
    // silent.
    std::vector<std::pair<int64_t, double>> Rates; // from ms, bytes per second
    int64_t SampleUntilMs;
    bool Ready;
    // Not looked at when Ready is false.
    double Expected; // bytes per second, within 3 %
};

void PrintTo(const TRateCase& row, std::ostream* out) {
    *out << row.Name;
}

class RateMeterTest : public testing::TestWithParam<TRateCase> {};

TEST_P(RateMeterTest, Smooths) {
    const TRateCase& row = GetParam();
    TRateMeter meter;
    // Kept as a double because a tenth of a MiB is 104857.6 bytes. Cutting the fraction off at
    // each step would lose bytes all the way.
    double bytes = 0;
    for (int64_t now = 0; now <= row.SampleUntilMs; now += 100) {
        double rate = 0;
        // Finds the rate for the 100 ms that end at now. The strict comparison leaves the tick at
        // exactly 3000 with the old rate, and the new one first counts at 3100.
        for (const auto& [from, perSecond] : row.Rates)
            if (now > from)
                rate = perSecond;
        // A step of 100 ms carries a tenth of the bytes per second.
        bytes += rate / 10;
        meter.Sample(static_cast<int64_t>(bytes), now);
    }
    EXPECT_EQ(meter.Ready(), row.Ready);
    if (row.Ready) {
        EXPECT_NEAR(meter.BytesPerSecond(), row.Expected, row.Expected * 0.03);
    }
}

constexpr double MiB = 1024 * 1024;

// The meter becomes ready 3 s after the bytes begin, hence the pairs 2900 and 3000, 7900 and 8000.
// Five idle seconds leave e^-1, about 37 %, of the speed, so the smoothing time is 5 s. From 1 to
// 4 MiB/s, 20 s are four such times: 4 - 3 * e^-4 is about 3.95, which is 1.4 % short and within
// the 3 % allowed.
const TRateCase RateCases[] = {
    {"NothingBeforeItsWarmUp", {{0, MiB}}, 2900, false, 0},
    {"ThePlainAverageOnceWarm", {{0, MiB}}, 3000, true, MiB},
    {"AWaitBeforeTheFirstByteIsNoPartOfIt", {{5000, MiB}}, 7900, false, 0},
    {"WarmThreeSecondsAfterTheFirstByte", {{5000, MiB}}, 8000, true, MiB},
    {"AStallFadesWithinSeconds", {{0, MiB}, {3000, 0}}, 8000, true, MiB* std::exp(-1.0)},
    {"ANewPaceIsTakenWithinSeconds", {{0, MiB}, {3000, 4 * MiB}}, 23000, true, 4 * MiB},
};

INSTANTIATE_TEST_SUITE_P(Rows, RateMeterTest, testing::ValuesIn(RateCases),
                         [](const auto& info) { return info.param.Name; });

// Many small files after a slow start (logins, the first listings): the time left is the
// time the rest takes at the pace of the bytes, not of the whole time since the start.
TEST(CommandTimeLeft, FollowsThePaceOfTheBytesNotTheStart) {
    TCommandProgress figures;
    constexpr int Files = 5000;
    constexpr int64_t Size = 10000;
    figures.Command(Files, 0, 0, Files * Size, 0);
    // 3 s with no file, then 9 s for all of them, in three sessions.
    int finished = 0;
    std::vector<std::string> shown;
    for (int64_t now = 0; now <= 12000; now += 100) {
        // The number of files that should be finished by now. At 6000 that is 5000 * 3000 / 9000 =
        // 1666, and at 12000 all 5000.
        const int due = now <= 3000 ? 0 : static_cast<int>(int64_t{Files} * (now - 3000) / 9000);
        // Between two ticks 55 or 56 files become due, so a whole batch goes through at the same
        // moment.
        while (finished < due) {
            const int session = 1 + finished % 3;
            figures.FileStarted(session);
            figures.TransferStarted(session, Size, now);
            // No TransferBytes comes in between: a small file reports all its bytes as it stops.
            figures.TransferStopped(session, Size);
            ++finished;
            // Follows the stop and names the session, so the file's bytes pass from the moving
            // ones to the finished ones and are not counted twice.
            figures.Command(Files, finished, finished * Size, Files * Size, session);
        }
        figures.Sample(now);
        // Two seconds after the first bytes the meter is not ready yet, and no time is shown
        // rather than a wild guess.
        if (now == 5000) {
            EXPECT_EQ(figures.TimeLeft().toStdString(), "") << "before its warm-up";
        }
        // About 16.7 of 50 MB are done in 3 s of transfer, so the remaining 33.3 MB take 6 s more.
        // Measured over all 6 s since the start, the answer would be 12 s.
        if (now == 6000) {
            EXPECT_EQ(figures.TimeLeft().toStdString(), "Tiempo restante: 0:00:06");
        }
        if (now == 9000) {
            EXPECT_EQ(figures.TimeLeft().toStdString(), "Tiempo restante: 0:00:03");
        }
    }
    EXPECT_EQ(figures.TimeLeft().toStdString(), "Tiempo restante: 0:00:00");
    EXPECT_EQ(figures.Done(), Files * Size);
    // The speed is what every session moved together: 50 MB in 9 s.
    EXPECT_NEAR(figures.Speed().BytesPerSecond(), Files * Size / 9.0, Files * Size / 9.0 * 0.03);
}

struct TTextCase {
    std::string Name;
    // A function rather than a finished string, so the text is made while the test runs and not as
    // the table is built.
    std::function<QString()> Make;
    std::string Expected;
};

void PrintTo(const TTextCase& row, std::ostream* out) {
    *out << row.Name;
}

class ProgressTextTest : public testing::TestWithParam<TTextCase> {};

TEST_P(ProgressTextTest, Reads) {
    EXPECT_EQ(GetParam().Make().toStdString(), GetParam().Expected);
}

// The locales are fixed so that the decimal separator does not depend on the machine running the
// tests.
const QLocale C(QLocale::C);
const QLocale Spanish(QLocale::Spanish, QLocale::Spain);

// Units step by 1024: 15053 / 1024 is 14.7. Percentages are cut and not rounded, so 100% appears
// only with a full bar, and one below INT32_MAX would overflow if multiplied by 100 in 32 bits. A
// bar of 0 to 0 has no percentage. 2^40 bytes at 2^20 per second take 1048576 s, which is 291 h,
// 16 min and 16 s. Fewer than no bytes left count as none.
const TTextCase TextCases[] = {
    {"CountOneMoving", [] { return FileCountText(3, 6, 1); }, "Archivo 3 de 6"},
    {"CountSeveralMoving", [] { return FileCountText(3, 6, 3); }, "Archivo 3 de 6 (3 en curso)"},
    {"CountAllFinished", [] { return FileCountText(6, 6, 0); }, "Archivo 6 de 6"},
    {"AmountInKilobytes", [] { return AmountText(15053, 15053, C); }, "14.7 KB de 14.7 KB"},
    {"AmountInMegabytes", [] { return AmountText(3 << 20, 45 << 20, C); }, "3.0 MB de 45.0 MB"},
    {"AmountInGigabytes", [] { return AmountText(int64_t{1} << 30, int64_t{5} << 30, C); },
     "1.0 GB de 5.0 GB"},
    {"AmountOfAnUnknownTotal", [] { return AmountText(2 << 20, -1, C); }, "2.0 MB"},
    {"AmountInTheUsersSeparator", [] { return AmountText(1536, 3072, Spanish); },
     "1,5 KB de 3,0 KB"},
    {"RateOfSeveralSessions", [] { return RateText(2.5 * 1024, C); }, "2.5 KB/s"},
    {"PercentNeverAboveTheFill", [] { return BarPercentText(99, 100); }, "99%"},
    {"PercentOfAFullBar", [] { return BarPercentText(100, 100); }, "100%"},
    {"PercentOfAMovingBar", [] { return BarPercentText(0, 0); }, ""},
    {"PercentOfAValueBeyondTheBar", [] { return BarPercentText(250, 100); }, "100%"},
    {"PercentWithoutOverflow", [] { return BarPercentText(INT32_MAX - 1, INT32_MAX); }, "99%"},
    {"TimeLeftWithoutARate", [] { return TimeLeftText(1000, 0.0); }, ""},
    {"TimeLeftInHours", [] { return TimeLeftText(int64_t{1} << 40, MiB); },
     "Tiempo restante: 291:16:16"},
    {"TimeLeftOfNothing", [] { return TimeLeftText(-5, 100.0); }, "Tiempo restante: 0:00:00"},
};

INSTANTIATE_TEST_SUITE_P(Rows, ProgressTextTest, testing::ValuesIn(TextCases),
                         [](const auto& info) { return info.param.Name; });

} // namespace
