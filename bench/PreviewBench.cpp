// The whole preview export (goal: at most 60 s for every image, memory under
// 1 GB), into a fresh folder, once per run: the images written and the
// process's peak memory are reported beside the time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <sstream>

#include "BenchApp.h"
#include "preview/PreviewExporter.h"

namespace {

void PreviewExportAll(benchmark::State& state) {
    bench::ensureApp();
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "velka-preview-bench";
    size_t images = 0;
    for (auto _ : state) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        std::ostringstream out, err;
        benchmark::DoNotOptimize(preview::PreviewExporter::run(folder, out, err));
        images = 0;
        for (const auto& e : fs::directory_iterator(folder, ec)) images += e.path().extension() == ".png";
    }
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["images"] = double(images);
    state.counters["peakMB"] = double(usage.ru_maxrss) / 1024.0;
    std::error_code ec;
    fs::remove_all(folder, ec);
}
BENCHMARK(PreviewExportAll)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
