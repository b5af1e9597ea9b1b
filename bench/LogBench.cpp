// Appends 100,000 lines to the protocol log of a real main window (offscreen) and checks that
// appending does not slow down as the log grows: lines 90,001-100,000 may take at most 1.5
// times as long as lines 1-10,000, and all 100,000 lines under 10 seconds.
//
// Then a greeting of 200 reply lines of 60 KB each (within the engine's reply bounds) goes into
// a fresh log: under 2 seconds of CPU time, best of three.
//
// The machine may be shared, so each block is timed in CPU time of this thread as well as in
// wall time, the whole run is made three times with a fresh window, and each block's best
// time counts (the usual estimate of a cost under noise).

#include "workspace/window/FTPMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

namespace {

constexpr int TotalLines = 100000;
constexpr int BlockLines = 10000;
constexpr int Blocks = TotalLines / BlockLines;
constexpr int Rounds = 3;
// The window's messages are processed now and then, as they are between a server's replies.
constexpr int LinesBetweenEvents = 100;

const QString SampleLines[] = {
    QStringLiteral("USER anonymous"),
    QStringLiteral("331 Anonymous login ok, send your complete email address as your password\r\n"),
    QStringLiteral("PORT 127,0,0,1,195,80"),
    QStringLiteral("150 Opening BINARY mode data connection for listing.txt (12 bytes)\r\n"),
    QStringLiteral("Received 12 Bytes"),
    QStringLiteral("550 No such file or directory\r\n"),
};

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct TRound {
    std::array<double, Blocks> CpuMs{};
    std::array<double, Blocks> WallMs{};
    double TotalWallMs = 0;
};

TRound AppendAll() {
    TRound round;
    TFormMain form;
    form.show();
    QApplication::processEvents();
    QElapsedTimer total;
    total.start();
    for (int block = 0; block < Blocks; ++block) {
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = ThreadCpuMs();
        for (int i = 0; i < BlockLines; ++i) {
            form.AddLogLine(SampleLines[i % std::size(SampleLines)]);
            if (i % LinesBetweenEvents == LinesBetweenEvents - 1)
                QApplication::processEvents();
        }
        form.FlushLog(); // the block's lines shown, so each block pays for its own
        round.CpuMs[block] = ThreadCpuMs() - cpuStart;
        round.WallMs[block] = static_cast<double>(wall.nsecsElapsed()) / 1e6;
    }
    round.TotalWallMs = static_cast<double>(total.nsecsElapsed()) / 1e6;
    return round;
}

constexpr int LongLines = 200;
constexpr int LongLineBytes = 60 * 1024;

double LongGreetingCpuMs() {
    TFormMain form;
    form.show();
    QApplication::processEvents();
    const QString line =
        QStringLiteral("220-") + QString(LongLineBytes, u'g') + QStringLiteral("\r\n");
    const double cpuStart = ThreadCpuMs();
    for (int i = 0; i < LongLines; ++i) {
        form.AddLogLine(line);
        form.FlushLog(); // each line shown on its own: the costliest case
        QApplication::processEvents();
    }
    return ThreadCpuMs() - cpuStart;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("VESK_FTP_SETTINGS", settings.filePath(QStringLiteral("settings.reg")).toUtf8());
    QApplication app(argc, argv);

    std::array<TRound, Rounds> rounds;
    for (TRound& round : rounds)
        round = AppendAll();

    std::array<double, Blocks> bestCpu{}, bestWall{};
    bestCpu.fill(1e300);
    bestWall.fill(1e300);
    double bestTotal = 1e300;
    for (const TRound& round : rounds) {
        for (int b = 0; b < Blocks; ++b) {
            bestCpu[b] = std::min(bestCpu[b], round.CpuMs[b]);
            bestWall[b] = std::min(bestWall[b], round.WallMs[b]);
        }
        bestTotal = std::min(bestTotal, round.TotalWallMs);
    }

    std::printf("best of %d rounds       cpu ms    wall ms\n", Rounds);
    for (int b = 0; b < Blocks; ++b)
        std::printf("lines %6d-%6d: %9.1f %9.1f\n", b * BlockLines + 1, (b + 1) * BlockLines,
                    bestCpu[b], bestWall[b]);
    const double cpuRatio = bestCpu[Blocks - 1] / bestCpu[0];
    const double wallRatio = bestWall[Blocks - 1] / bestWall[0];
    std::printf("last block / first block: %.2f cpu, %.2f wall (at most 1.50)\n", cpuRatio,
                wallRatio);
    std::printf("all %d lines: %.1f ms wall, best round (under 10000 ms)\n", TotalLines, bestTotal);

    double bestLong = 1e300;
    for (int round = 0; round < Rounds; ++round)
        bestLong = std::min(bestLong, LongGreetingCpuMs());
    std::printf("%d lines of %d bytes: %.1f ms cpu (under 2000 ms)\n", LongLines, LongLineBytes,
                bestLong);

    const bool ok = cpuRatio <= 1.5 && bestTotal < 10000.0 && bestLong < 2000.0;
    std::printf("%s\n", ok ? "log_bench: OK" : "log_bench: FAILED");
    return ok ? 0 : 1;
}
