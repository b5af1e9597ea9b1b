// Comparing two trees of 100,000 files each, as a sync does once both listings have arrived:
// 100 folders of 1,000 files, one file in 100 changed, one in 200 only on one side or the other.
// The goal is under 2 s on the development machine.

#include "engine/SyncCompare.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int Folders = 100;
constexpr int FilesPerFolder = 1000;
constexpr std::time_t Base = 1'700'000'000;

void MakeTrees(TSyncTree& local, TSyncTree& remote) {
    local.Entries.reserve(Folders * (FilesPerFolder + 1));
    remote.Entries.reserve(Folders * (FilesPerFolder + 1));
    for (int folder = 0; folder < Folders; ++folder) {
        const std::string name = "carpeta " + std::to_string(folder);
        TSyncEntry entry;
        entry.Path = name;
        entry.Kind = TSyncEntryKind::Folder;
        local.Entries.push_back(entry);
        remote.Entries.push_back(entry);
        for (int file = 0; file < FilesPerFolder; ++file) {
            const int n = folder * FilesPerFolder + file;
            TSyncEntry item;
            item.Path = name + "/informe-" + std::to_string(n) + ".html";
            item.Size = 1000 + n % 5000;
            item.ModifiedUtc = Base + n;
            if (n % 200 != 7)
                local.Entries.push_back(item);
            if (n % 100 == 3)
                item.ModifiedUtc = Base - 3600; // changed locally since it was sent
            if (n % 200 != 11)
                remote.Entries.push_back(item);
        }
    }
    // Listings come in the server's order, not sorted.
    std::swap(remote.Entries.front(), remote.Entries[remote.Entries.size() / 2]);
}

void BM_Compare100000(benchmark::State& state) {
    TSyncTree local, remote;
    MakeTrees(local, remote);
    TSyncOptions options;
    options.DeleteExtras = true;
    std::size_t actions = 0;
    for (auto _ : state) {
        const TSyncPlan plan = MakeSyncPlan(local, remote, options);
        actions = plan.Actions.size();
        benchmark::DoNotOptimize(plan.Actions.data());
    }
    state.counters["files"] = static_cast<double>(local.Entries.size());
    state.counters["actions"] = static_cast<double>(actions);
}
BENCHMARK(BM_Compare100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
