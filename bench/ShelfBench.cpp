// A drop of thousands of files on the shelf: the store's work runs on the
// main thread, between two frames of the island.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimSharing.h"
#include "platform/sim/SimWorkspace.h"
#include "tools/ShelfStore.h"

namespace {

std::vector<std::string> droppedUrls(int64_t count, bool distinct) {
    std::vector<std::string> urls;
    urls.reserve(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        urls.push_back("file:///home/velka/Pictures/Trip%202026/IMG_" + std::to_string(distinct ? i : i % 24) +
                       ".jpg");
    return urls;
}

void shelfDrop(benchmark::State& state, bool distinct) {
    platform::SimDefaults defaults;
    platform::SimWorkspace workspace;
    platform::SimSharing sharing;
    tools::ShelfStore store(defaults.standard(), workspace, sharing);
    const auto urls = droppedUrls(state.range(0), distinct);
    for (auto _ : state) {
        state.PauseTiming();
        store.clear();
        state.ResumeTiming();
        store.add(urls);
        benchmark::DoNotOptimize(store.items()->size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Every file new: the shelf fills with the first 24.
void BM_ShelfDropDistinctFiles(benchmark::State& state) { shelfDrop(state, true); }
BENCHMARK(BM_ShelfDropDistinctFiles)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The same 24 files over and over: every URL is read and found again.
void BM_ShelfDropRepeatedFiles(benchmark::State& state) { shelfDrop(state, false); }
BENCHMARK(BM_ShelfDropRepeatedFiles)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
