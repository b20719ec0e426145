// One step of the Full Disk Access guide's waiting spinner, as a fresh
// user's first launch shows it for as long as the permission is missing: the
// guide's panel on a screen of one pixel per point, advanced by one spinner
// step (a twelfth of a second) each iteration. This is nearly all the
// application does while it waits, so its idle cost follows this figure.
#include <benchmark/benchmark.h>

#include "BenchApp.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "app/Services.h"
#include "focus/FullDiskAccessHelper.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"
#include "ui/drawing/Shape.h"
#include "ui/hosting/Scene.h"

namespace {

// Cold: the caches swept between two steps, as 83 ms of other work would.
void BM_FullDiskAccessGuideSpinnerStep(benchmark::State& state) {
    const bool cold = state.range(0) != 0;
    static std::vector<char> sweep(64 << 20);
    bench::ensureApp();
    rt::VirtualLoop loop;
    platform::SimDefaults defaults;
    platform::SimWorkspace workspace;
    focus::FullDiskAccessHelper helper{
        {loop, defaults, workspace, "/Applications/Velka Notch.app", {}, {}, {}}};
    using Helper = focus::FullDiskAccessHelper;
    ui::SceneOptions options{.scale = 1, .displayRate = true};
    options.environment.colorScheme = ui::ColorScheme::dark;
    ui::Scene scene(
        loop,
        [&] {
            return helper.view()
                .frame(Helper::width, Helper::height, ui::Alignment::top)
                .background(ui::Color::ofWhite(0.12), ui::RoundedRectangle(12));
        },
        {Helper::width, Helper::height}, options);
    scene.renderNow();
    loop.advance(rt::seconds(1));
    const auto first = scene.frameCount();
    int iterations = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            for (size_t i = 0; i < sweep.size(); i += 64)
                sweep[i] = static_cast<char>(sweep[i] + 1);
            benchmark::ClobberMemory();
            state.ResumeTiming();
        }
        loop.advance(rt::seconds(1.0 / 12));
        benchmark::DoNotOptimize(scene.image().constBits());
        ++iterations;
    }
    state.counters["frames_per_iteration"] =
        static_cast<double>(scene.frameCount() - first) / std::max(1, iterations);
    if (const char* out = std::getenv("VELKA_BENCH_PNG")) scene.image().save(out);
}
BENCHMARK(BM_FullDiskAccessGuideSpinnerStep)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

}  // namespace
