// One keystroke in the search panel: `refresh` over 400 applications, the 35
// settings panes, 50 shortcuts and 200 clipboard items.
#include <benchmark/benchmark.h>

#include "SearchBenchSetup.h"

namespace {

using searchbench::Setup;

void SearchRefreshKeystroke(benchmark::State& state) {
    Setup setup;
    if (setup.apps->apps().size() != 400 || setup.shortcuts->names().size() != 50) {
        state.SkipWithError("fixture did not load");
        return;
    }
    const char* queries[] = {"sa", "saf"};
    size_t i = 0;
    for (auto _ : state) {
        setup.model->setQuery(queries[i++ % 2]);
        benchmark::DoNotOptimize(setup.model->results().value().size());
    }
}
BENCHMARK(SearchRefreshKeystroke)->Unit(benchmark::kMicrosecond);

}  // namespace
