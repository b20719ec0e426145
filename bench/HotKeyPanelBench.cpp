// From a global hot key to the first frame of the panel it opens, in the
// running application's own composition (the simulated Mac): the key's
// action, the panel's model and activity, and the island panel's frame.
#include <benchmark/benchmark.h>

#include "BenchApp.h"

#include <filesystem>

#include "app/SettingsStore.h"
#include "controller/IslandController.h"
#include "entry/SimulatedMac.h"
#include "platform/HotKeys.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimHotKeys.h"
#include "rt/VirtualLoop.h"

namespace {

// Each iteration times one key press up to the drawn frame. The check and the closing run with the
// timer paused, so they do not count towards the figure.
void openAndClose(benchmark::State& state, uint32_t keyCode, uint32_t modifiers) {
    bench::ensureApp();
    rt::VirtualLoop loop;
    entry::SimulatedMac mac(loop, false);
    platform::SimDefaults defaults;
    app::SettingsStore store(defaults, std::filesystem::temp_directory_path() / "velka-bench-keep");
    // The style is copied, changed and stored back as a whole, before the controller is built, so
    // the controller starts with the clipboard history on.
    app::StatusStyle style = *store.style;
    style.clipboardHistory = true;
    store.style = style;
    island::IslandController controller(mac.islandServices(store));
    loop.advance(std::chrono::seconds(1));
    // A cast to a reference throws std::bad_cast if the simulated Mac ever supplies another kind
    // of hot key service.
    auto& keys = dynamic_cast<platform::SimHotKeys&>(mac.hotKeys());
    auto& scene = controller.panel().scene();
    // Draws once before the loop, so the first iteration does not pay for the scene's first frame.
    scene.renderNow();
    for (auto _ : state) {
        keys.press(keyCode, modifiers);
        loop.runPending();
        scene.renderNow();
        benchmark::DoNotOptimize(scene.image().constBits());
        state.PauseTiming();
        if (!controller.model().hub->has_value()) {
            state.SkipWithError("the panel did not open");
            break;
        }
        // The same key again puts the panel away. A second of loop time and one more frame let it
        // settle before the next timed press.
        keys.press(keyCode, modifiers);
        loop.runPending();
        loop.advance(std::chrono::seconds(1));
        scene.renderNow();
        state.ResumeTiming();
    }
}

void SearchPanelHotKeyToFirstFrame(benchmark::State& state) {
    openAndClose(state, 49, platform::HotKeyModifier::option);
}
BENCHMARK(SearchPanelHotKeyToFirstFrame)->Unit(benchmark::kMillisecond);

void ClipboardPickerHotKeyToFirstFrame(benchmark::State& state) {
    openAndClose(state, 9, platform::HotKeyModifier::shift | platform::HotKeyModifier::command);
}
BENCHMARK(ClipboardPickerHotKeyToFirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace
