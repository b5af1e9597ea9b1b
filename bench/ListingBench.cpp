/*
 * Times TFTPUnixList on a generated Unix listing of 100,000 entries, which is built before the
 * timed loop so that only the list's own work is measured. Lines go in one at a time through
 * ParseLine. One benchmark clears and refills a single list, the other constructs a list in each
 * iteration, so comparing them shows what reuse changes.
 */
#include "engine/FTPList.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// A listing as a Unix server writes it: mostly files, some folders, links,
// names with blanks and old files shown with a year.
std::vector<std::string> MakeUnixListing(int lines) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::vector<std::string> listing;
    // One extra slot for the "total" line, so the vector never reallocates while it is filled.
    listing.reserve(lines + 1);
    listing.push_back("total " + std::to_string(lines * 4));
    for (int i = 0; i < lines; ++i) {
        const std::string month = months[i % 12];
        const std::string day = std::to_string(1 + i % 28);
        // Both forms are five characters wide, which keeps the names aligned: entry 5 gets "
        // 1995", entry 6 gets "16:16". Starting hours and minutes at 10 avoids padding.
        const std::string when =
            i % 5 == 0 ? " " + std::to_string(1990 + i % 30)
                       : std::to_string(10 + i % 14) + ":" + std::to_string(10 + i % 50);
        std::string line;
        // Of each eight entries one is a folder, one a link, one a name with blanks and five are
        // plain files. Everything derives from i, so each run parses the same text.
        switch (i % 8) {
        case 0:
            line = "drwxr-xr-x    2 ftpuser  ftpgroup     4096 " + month + " " + day + " " + when +
                   " folder_" + std::to_string(i);
            break;
        case 1:
            line = "lrwxrwxrwx    1 ftpuser  ftpgroup       11 " + month + " " + day + " " + when +
                   " link_" + std::to_string(i) + " -> target";
            break;
        case 2:
            line = "-rw-r--r--    1 ftpuser  ftpgroup   123456 " + month + " " + day + " " + when +
                   " holiday photo " + std::to_string(i) + ".jpg";
            break;
        default:
            line = "-rw-r--r--    1 ftpuser  ftpgroup " + std::to_string(1000 + i * 37) + " " +
                   month + " " + day + " " + when + " report-" + std::to_string(i) + ".txt";
        }
        listing.push_back(std::move(line));
    }
    return listing;
}

void BM_UnixListParseLine(benchmark::State& state) {
    const auto listing = MakeUnixListing(static_cast<int>(state.range(0)));
    TFTPUnixList list;
    for (auto _ : state) {
        list.Clear();
        for (const std::string& line : listing)
            list.ParseLine(line);
        // Nothing else uses the parsed names, so this keeps the optimizer from dropping the work.
        benchmark::DoNotOptimize(list.Names.data());
    }
    // The "total" line counts as an item too: 100,001 per iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(listing.size()));
    state.counters["lines_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations() * listing.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UnixListParseLine)->Arg(100000)->Unit(benchmark::kMillisecond);

// The model is built anew for each listing in a new session.
void BM_UnixListFreshModel(benchmark::State& state) {
    const auto listing = MakeUnixListing(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Construction and destruction fall inside the timed loop and are part of the result.
        TFTPUnixList list;
        for (const std::string& line : listing)
            list.ParseLine(line);
        benchmark::DoNotOptimize(list.Names.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(listing.size()));
}
BENCHMARK(BM_UnixListFreshModel)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
