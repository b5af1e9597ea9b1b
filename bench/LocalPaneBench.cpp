// Lists a folder of 100,000 files in the local pane of a real main window (offscreen): read,
// given icons, sorted and shown in the details view. Goal: under 1.5 s, with the whole
// program's peak memory under 200 MB; then each re-sort (column click, style change, resize)
// under 0.3 s.
//
// The folder is made once (not timed) in a temporary place, with files of a dozen kinds. The
// listing is timed three times with a fresh window; the best time counts (the usual estimate
// of a cost on a shared machine), and every time is printed.

#include "workspace/FTPMain.h"
#include "workspace/ListView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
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

template <class TStep> double TimeMs(TStep step) {
    QElapsedTimer clock;
    clock.start();
    step();
    QApplication::processEvents(); // the view lays out and paints what it shows
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

struct TRound {
    double ListMs = 0;
    double ColumnClickMs = 0;
    double StyleChangeMs = 0;
    double ResizeMs = 0;
};

TRound RunRound(const QString& folder) {
    TRound round;
    TFormMain form;
    form.resize(1000, 700);
    form.show();
    QApplication::processEvents();

    round.ListMs = TimeMs([&] { form.ChangeLocalDir(folder); });
    if (form.ListView1->Count() != FileCount)
        std::fprintf(stderr, "listed %d rows, expected %d\n", form.ListView1->Count(), FileCount);
    round.ColumnClickMs = TimeMs([&] { form.ListView1ColumnClick(1); });
    round.StyleChangeMs = TimeMs([&] { form.Iconospequeos1->trigger(); });
    form.Detalles1->trigger();
    QApplication::processEvents();
    round.ResizeMs = TimeMs([&] { form.resize(1100, 700); });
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
        std::printf("round %d: list %.0f ms, column click %.0f ms, style change %.0f ms, "
                    "resize %.0f ms\n",
                    i + 1, r.ListMs, r.ColumnClickMs, r.StyleChangeMs, r.ResizeMs);
    }
    const auto best = [&](double TRound::*field) {
        double value = rounds.front().*field;
        for (const TRound& r : rounds)
            value = std::min(value, r.*field);
        return value;
    };
    const double listMs = best(&TRound::ListMs);
    const double resortMs = std::max(
        {best(&TRound::ColumnClickMs), best(&TRound::StyleChangeMs), best(&TRound::ResizeMs)});
    const double peakMb = PeakMegabytes();
    std::printf("%d files: best listing %.0f ms (goal 1500), slowest re-sort %.0f ms (goal 300), "
                "peak memory %.0f MB (goal 200; %.0f MB before the first listing)\n",
                FileCount, listMs, resortMs, peakMb, setupMb);
    const bool met = listMs < 1500 && resortMs < 300 && peakMb < 200;
    std::printf("%s\n", met ? "goals met" : "GOALS MISSED");
    QDir::setCurrent(QDir::tempPath());
    return met ? 0 : 1;
}
