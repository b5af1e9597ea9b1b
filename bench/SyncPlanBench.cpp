// The "Sincronizar" dialog with a plan of 100,000 files (offscreen): the two trees made in
// memory, the plan made and shown in the dialog's lists, the direction changed once (a second
// plan replaces the first). Goal: the whole program's peak memory under 200 MB. The times are
// printed for information: wall time and CPU time of the process, which a loaded machine
// inflates less.

#include "engine/SyncCompare.h"
#include "workspace/sync/SyncForm.h"
#include "workspace/sync/SyncPlanModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QTreeView>

#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace {

constexpr int FileCount = 100000;
constexpr int FolderCount = 1000;

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double CpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// Every file on both sides; one in two differs in size, one in ten is only local, one in ten
// only remote.
void MakeTrees(TSyncTree& local, TSyncTree& remote) {
    const std::time_t when = 1'700'000'000;
    for (int folder = 0; folder < FolderCount; ++folder) {
        char name[32];
        std::snprintf(name, sizeof name, "carpeta%04d", folder);
        local.Entries.push_back({name, TSyncEntryKind::Folder, -1, when, 1, {}});
        remote.Entries.push_back({name, TSyncEntryKind::Folder, -1, when, 1, {}});
    }
    for (int file = 0; file < FileCount; ++file) {
        char path[64];
        std::snprintf(path, sizeof path, "carpeta%04d/archivo%06d.dat", file % FolderCount, file);
        const int64_t size = 1000 + file;
        if (file % 10 != 9)
            local.Entries.push_back({path, TSyncEntryKind::File, size, when + 60, 1, {}});
        if (file % 10 != 8)
            remote.Entries.push_back(
                {path, TSyncEntryKind::File, file % 2 ? size + 1 : size, when, 1, {}});
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TSyncTree local;
    TSyncTree remote;
    MakeTrees(local, remote);
    const double before = PeakMegabytes();

    QElapsedTimer wall;
    wall.start();
    double cpu = CpuSeconds();
    TSyncForm form(
        nullptr, [&](const TSyncOptions& options) { return MakeSyncPlan(local, remote, options); },
        QString());
    form.show();
    QApplication::processEvents();
    std::printf("plan of %d rows shown: %.2f s wall, %.2f s CPU\n", form.Transfers().rowCount(),
                wall.elapsed() / 1000.0, CpuSeconds() - cpu);

    wall.restart();
    cpu = CpuSeconds();
    form.Both->click();
    QApplication::processEvents();
    form.PlanView->scrollToBottom();
    QApplication::processEvents();
    std::printf("\"Ambos\": %d rows, %.2f s wall, %.2f s CPU\n", form.Transfers().rowCount(),
                wall.elapsed() / 1000.0, CpuSeconds() - cpu);

    const double peak = PeakMegabytes();
    std::printf("peak memory: %.0f MB (the trees alone: %.0f MB); goal: under 200 MB\n", peak,
                before);
    return peak < 200.0 ? 0 : 1;
}
