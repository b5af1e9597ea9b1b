// Lists a folder of 100,000 files in the local pane of a real main window (offscreen): read,
// given icons, sorted and shown in the details view. Goal: under 1.5 s, with the whole
// program's peak memory under 200 MB; then each re-sort (column click, style change, resize)
// under 0.3 s.
//
// The folder is made once (not timed) in a temporary place, with files of a dozen kinds. The
// listing is timed three times with a fresh window; the best time counts (the usual estimate
// of a cost on a shared machine), and every time is printed. Each step is timed in wall time
// and in CPU time of the process, which a loaded machine inflates less.

#include "workspace/panes/ListView.h"
#include "workspace/window/FTPMain.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int FileCount = 100000;
constexpr int Rounds = 3;

const char* const Kinds[] = {"txt", "png", "jpg", "zip",    "pdf", "html",
                             "cpp", "mp3", "odt", "tar.gz", "iso", "dat"};

bool MakeFolder(const QString& path) {
    const QByteArray base = QFile::encodeName(path);
    for (int i = 0; i < FileCount; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/archivo%06d.%s", (i * 7919) % FileCount,
                      Kinds[i % (sizeof Kinds / sizeof *Kinds)]);
        const int fd = open((base + name).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        if (i % 3 == 0 && write(fd, name, 16) != 16) {
            close(fd);
            return false;
        }
        close(fd);
    }
    return true;
}

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double ProcessCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct TTime {
    double WallMs = 0;
    double CpuMs = 0;
};

template <class TStep> TTime TimeMs(TStep step) {
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = ProcessCpuMs();
    step();
    QApplication::processEvents(); // the view lays out and paints what it shows
    return {static_cast<double>(clock.nsecsElapsed()) / 1e6, ProcessCpuMs() - cpuStart};
}

struct TRound {
    TTime List;
    TTime ColumnClick;
    TTime StyleChange;
    TTime Resize;
};

TRound RunRound(const QString& folder) {
    TRound round;
    TFormMain form;
    form.resize(1000, 700);
    form.show();
    QApplication::processEvents();

    round.List = TimeMs([&] { form.ChangeLocalDir(folder); });
    if (form.ListView1->Count() != FileCount)
        std::fprintf(stderr, "listed %d rows, expected %d\n", form.ListView1->Count(), FileCount);
    round.ColumnClick = TimeMs([&] { form.ListView1ColumnClick(1); });
    round.StyleChange = TimeMs([&] { form.Iconospequeos1->trigger(); });
    form.Detalles1->trigger();
    QApplication::processEvents();
    round.Resize = TimeMs([&] { form.resize(1100, 700); });
    return round;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("VESK_FTP_SETTINGS", settings.filePath(QStringLiteral("settings.reg")).toUtf8());
    QApplication app(argc, argv);

    QTemporaryDir dir;
    if (!dir.isValid() || !MakeFolder(dir.path())) {
        std::fprintf(stderr, "could not make the folder of %d files\n", FileCount);
        return 1;
    }
    const double setupMb = PeakMegabytes();

    std::vector<TRound> rounds;
    for (int i = 0; i < Rounds; ++i) {
        rounds.push_back(RunRound(dir.path()));
        const TRound& r = rounds.back();
        std::printf("round %d (wall/CPU ms): list %.0f/%.0f, column click %.0f/%.0f, style change "
                    "%.0f/%.0f, resize %.0f/%.0f\n",
                    i + 1, r.List.WallMs, r.List.CpuMs, r.ColumnClick.WallMs, r.ColumnClick.CpuMs,
                    r.StyleChange.WallMs, r.StyleChange.CpuMs, r.Resize.WallMs, r.Resize.CpuMs);
    }
    const auto best = [&](TTime TRound::*step, double TTime::*clock) {
        double value = (rounds.front().*step).*clock;
        for (const TRound& r : rounds)
            value = std::min(value, (r.*step).*clock);
        return value;
    };
    const auto slowestResort = [&](double TTime::*clock) {
        return std::max({best(&TRound::ColumnClick, clock), best(&TRound::StyleChange, clock),
                         best(&TRound::Resize, clock)});
    };
    const double listMs = best(&TRound::List, &TTime::WallMs);
    const double resortMs = slowestResort(&TTime::WallMs);
    const double peakMb = PeakMegabytes();
    std::printf("%d files: best listing %.0f ms wall, %.0f ms CPU (goal 1500); slowest re-sort "
                "%.0f ms wall, %.0f ms CPU (goal 300); peak memory %.0f MB (goal 200; %.0f MB "
                "before the first listing)\n",
                FileCount, listMs, best(&TRound::List, &TTime::CpuMs), resortMs,
                slowestResort(&TTime::CpuMs), peakMb, setupMb);
    const bool met = listMs < 1500 && resortMs < 300 && peakMb < 200;
    std::printf("%s\n", met ? "goals met" : "GOALS MISSED");
    QDir::setCurrent(QDir::tempPath());
    return met ? 0 : 1;
}
