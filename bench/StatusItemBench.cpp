// One menu-bar image at 2x, as the status item draws it when the label
// changes (target: at most 0.3 ms), for the default look and the busiest
// one (text items on two lines, digits knocked out of the level).
#include <benchmark/benchmark.h>

#include "BenchApp.h"
#include "statusitem/StatusRenderer.h"

namespace {

using statusitem::StatusLabel;
using statusitem::StatusRenderer;

devices::BatterySnapshot reading() {
    devices::BatterySnapshot s;
    s.hasBattery = true;
    s.percent = 57;
    s.minutesToEmpty = 192;
    s.temperature = 31.6;
    s.systemPower = 8.4;
    return s;
}

void MenuBarImageDefault(benchmark::State& state) {
    bench::ensureApp();
    const StatusLabel label(reading(), app::StatusStyle{});
    for (auto _ : state) benchmark::DoNotOptimize(StatusRenderer::image(label, false, true, 2));
}
BENCHMARK(MenuBarImageDefault)->Unit(benchmark::kMicrosecond);

void MenuBarImageItemsCharging(benchmark::State& state) {
    bench::ensureApp();
    app::StatusStyle style;
    style.showTime = style.showTemperature = style.showPower = true;
    style.percentMode = app::StatusStyle::PercentMode::always;
    style.appleGlyphOnAC = false;
    auto s = reading();
    s.onAC = s.isCharging = true;
    s.minutesToFull = 65;
    const StatusLabel label(s, style);
    for (auto _ : state) benchmark::DoNotOptimize(StatusRenderer::image(label, true, false, 2));
}
BENCHMARK(MenuBarImageItemsCharging)->Unit(benchmark::kMicrosecond);

}  // namespace
