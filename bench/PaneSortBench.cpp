// Re-sorting a pane of 100,000 items in the details view of a real main window (offscreen):
// a column click that reverses the order, a change of the view style back to the details view,
// and a resize of the window. Each step is timed until the window has processed its events
// (layout and painting), best of three rounds; the goal is under 300 ms each. The fill itself
// is timed too, for reference.

#include "workspace/panes/ListView.h"
#include "workspace/window/FTPMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int Items = 100000;
constexpr int Rounds = 3;
constexpr double GoalMs = 300.0;

struct TStep {
    const char* Name;
    std::function<void(TFormMain&)> Run;
    bool Goal; // counts towards the 300 ms goal
    double BestMs = 1e300;
    double BestCpuMs = 1e300;
};

void Fill(TFormMain& form) {
    std::mt19937 random(11);
    static const char* const extensions[] = {".txt", ".jpg", ".tar.gz", ".pdf", ".cpp", ""};
    TListView* list = form.ListView1;
    list->BeginUpdate();
    list->Clear();
    for (int i = 0; i < Items; ++i) {
        const bool folder = random() % 10 == 0;
        const QString name = QStringLiteral("%1_archivo_%2%3")
                                 .arg(QChar(u'A' + static_cast<char16_t>(random() % 52 % 26)))
                                 .arg(random() % 1000000)
                                 .arg(QString::fromLatin1(folder ? "" : extensions[i % 6]));
        const QString size = folder ? QString() : QString::number(random() % 10000000000ULL);
        const QString date = QString::asprintf("%.2d/%.2d/%.2d %.2d:%.2d", int(random() % 28 + 1),
                                               int(random() % 12 + 1), int(random() % 100),
                                               int(random() % 24), int(random() % 60));
        list->AddItem(name, folder ? 0 : 1, {size, date});
    }
    form.SortLocal();
    list->EndUpdate();
    for (int row = 0; row < Items; row += Items / 100)
        list->SetSelected(row, true);
}

double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct TTime {
    double WallMs;
    double CpuMs;
};

TTime Time(const std::function<void()>& step) {
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = ThreadCpuMs();
    step();
    QApplication::processEvents();
    return {static_cast<double>(clock.nsecsElapsed()) / 1e6, ThreadCpuMs() - cpuStart};
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settings;
    qputenv("VESK_FTP_SETTINGS", settings.filePath(QStringLiteral("settings.reg")).toUtf8());
    QApplication app(argc, argv);

    std::vector<TStep> steps = {
        {"fill and sort by name (reference)", [](TFormMain& form) { Fill(form); }, false},
        {"click Nombre (reverse by name)", [](TFormMain& f) { f.ListView1ColumnClick(0); }, true},
        {"click Tamano (by size)", [](TFormMain& f) { f.ListView1ColumnClick(1); }, true},
        {"click Tamano (size reversed)", [](TFormMain& f) { f.ListView1ColumnClick(1); }, true},
        {"click date (by date)", [](TFormMain& f) { f.ListView1ColumnClick(2); }, true},
        {"style Lista", [](TFormMain& f) { f.Lista1Click(); }, true},
        {"style Detalles", [](TFormMain& f) { f.Detalles1Click(); }, true},
        {"resize window", [](TFormMain& f) { f.resize(f.width() + 40, f.height() + 20); }, true},
    };

    for (int round = 0; round < Rounds; ++round) {
        TFormMain form;
        form.show();
        QApplication::processEvents();
        for (TStep& step : steps) {
            const TTime taken = Time([&] { step.Run(form); });
            step.BestMs = std::min(step.BestMs, taken.WallMs);
            step.BestCpuMs = std::min(step.BestCpuMs, taken.CpuMs);
        }
        form.hide();
    }

    bool ok = true;
    // The machine may be shared: the goal is checked against the thread's CPU time, the wall
    // time is shown beside it.
    std::printf("%d items, details view, best of %d rounds, events processed\n", Items, Rounds);
    std::printf("%-36s %8s %8s\n", "", "cpu ms", "wall ms");
    for (const TStep& step : steps) {
        std::printf("%-36s %8.1f %8.1f%s\n", step.Name, step.BestCpuMs, step.BestMs,
                    step.Goal ? (step.BestCpuMs < GoalMs ? "  (under 300)" : "  OVER 300") : "");
        ok = ok && (!step.Goal || step.BestCpuMs < GoalMs);
    }
    std::printf("%s\n", ok ? "pane_sort_bench: OK" : "pane_sort_bench: FAILED");
    return ok ? 0 : 1;
}
