// Keystroke to first file results with 300,000 files in the home folder (as
// a browser's or a toolkit's cache holds them), and how long the main thread
// is held while that search runs.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/FolderFileSearch.h"
#include "rt/VirtualLoop.h"
#include "tools/FileSearch.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The static is filled on the first call and kept, so the tree is made once however often the
// library calls the benchmark. It holds 300 × 1000 cached pictures, 30 × 100 notes and one PDF,
// 303,001 files in all.
const fs::path& homeWithManyFiles() {
    static const fs::path home = [] {
        std::string pattern = (fs::temp_directory_path() / "velka-filesearch-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in place, so it needs the writable string
        // and not a temporary's c_str().
        fs::path root = ::mkdtemp(pattern.data());
        for (int d = 0; d < 300; ++d) {
            const fs::path folder = root / ".cache" / "thumbnails" / std::to_string(d);
            fs::create_directories(folder);
            for (int f = 0; f < 1000; ++f) std::ofstream(folder / ("report-" + std::to_string(f) + ".png"));
        }
        for (int d = 0; d < 30; ++d) {
            const fs::path folder = root / "Documents" / ("Project " + std::to_string(d));
            fs::create_directories(folder);
            for (int f = 0; f < 100; ++f)
                std::ofstream(folder / ("notes-" + std::to_string(f) + ".txt"));
        }
        // The only name that contains "report-2026": the cached pictures stop at report-999.png.
        std::ofstream(root / "Documents" / "report-2026.pdf");
        std::atexit([] { fs::remove_all(homeWithManyFiles()); });
        return root;
    }();
    return home;
}

void FileSearchKeystrokeToResults(benchmark::State& state) {
    rt::VirtualLoop loop;
    platform::FolderFileSearch service{loop, homeWithManyFiles(),
                                    platform::FolderFileSearch::Gathering::onWorker};
    tools::FileSearch files{loop, service};
    int changes = 0;
    files.onChange = [&] { ++changes; };
    double longestMainStep = 0;
    int round = 0;
    for (auto _ : state) {
        // Taken before the search, so a change delivered while the debounce runs counts as well.
        const int before = changes;
        // Alternate texts, so every keystroke starts a query of its own.
        const auto start = Clock::now();
        files.search(++round % 2 ? "report" : "report-2026");
        loop.advance(tools::FileSearch::debounce);
        // Covers the call and the debounce step but not the wait for results below, which belongs
        // only to the iteration time.
        const double held = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        loop.runUntil([&] { return changes > before; }, std::chrono::milliseconds(10'000));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        longestMainStep = std::max(longestMainStep, held);
        if (files.results().empty()) state.SkipWithError("no results");
    }
    state.counters["main_thread_held_ms"] = longestMainStep;
}
// With manual time the library reports what SetIterationTime was given, not its own measurement of
// the loop body.
BENCHMARK(FileSearchKeystrokeToResults)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
