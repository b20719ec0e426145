// One menu-bar image at 2x, as the status item draws it when the label
// changes (target: at most 0.3 ms), for the default look and the busiest
// one (text items on two lines, digits knocked out of the level). And the
// release-note items of an update's notes as large as a feed may be (1 MiB),
// the worst case being items that open and never close: linear, a few
// milliseconds, not seconds.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchApp.h"
#include "statusitem/StatusRenderer.h"
#include "statusitem/WhatsNew.h"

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

// 1 MiB of notes made of one repeated piece.
std::string notesOf(const std::string& piece) {
    std::string out;
    while (out.size() + piece.size() <= (size_t(1) << 20)) out += piece;
    return out;
}

void ReleaseNotesWhole(benchmark::State& state) {
    const std::string notes = notesOf("<li data-symbol=\"star\"><b>Lyrics</b> \xE2\x80\x94 On the island.</li>\n");
    for (auto _ : state) benchmark::DoNotOptimize(statusitem::WhatsNew::itemsFromHTML(notes));
}
BENCHMARK(ReleaseNotesWhole)->Unit(benchmark::kMillisecond);

void ReleaseNotesNeverClosed(benchmark::State& state) {
    const std::string notes = notesOf("<li data-symbol=\"a\"><b>");
    for (auto _ : state) benchmark::DoNotOptimize(statusitem::WhatsNew::itemsFromHTML(notes));
}
BENCHMARK(ReleaseNotesNeverClosed)->Unit(benchmark::kMillisecond);

}  // namespace
