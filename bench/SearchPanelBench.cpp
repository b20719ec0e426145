// One keystroke in the search panel, from the key press in the query field
// to the rendered panel at 2x: 400 applications and 200 clipboard items
// behind it (the model refresh, the layout and the drawing).
#include <benchmark/benchmark.h>

#include "BenchApp.h"

#include <QGuiApplication>

#include "SearchBenchSetup.h"
#include "platform/sim/SimWorkspace.h"
#include "tools/SearchIsland.h"
#include "ui/drawing/Shape.h"
#include "ui/hosting/Scene.h"
#include "ui/stacks/Stack.h"

namespace {

using namespace ui;

void SearchPanelKeystroke(benchmark::State& state) {
    searchbench::Setup setup;
    bench::ensureApp();
    if (setup.apps->apps().size() != 400) {
        state.SkipWithError("fixture did not load");
        return;
    }
    tools::SearchModel& model = *setup.model;
    // The island's expanded body as the panel hosts it.
    Scene scene(setup.loop,
                [&] {
                    auto a = tools::SearchIsland::activity(model, setup.workspace);
                    return a.expanded.frame(316, a.expandedHeight)
                        .padding(22)
                        .background(Color::black, RoundedRectangle(24));
                },
                {360, 260}, {.scale = 2});
    scene.renderNow();
    setup.loop.runPending();  // the field takes the keyboard after its first frame
    scene.renderNow();
    if (!scene.keyboard().acceptsText()) {
        state.SkipWithError("the query field has no focus");
        return;
    }
    // Typing "s", "a" and then erasing them again, one key per iteration.
    const KeyEvent keys[] = {{Qt::Key_S, false, false, false, "s"},
                             {Qt::Key_A, false, false, false, "a"},
                             {Qt::Key_Backspace, false, false, false, ""},
                             {Qt::Key_Backspace, false, false, false, ""}};
    size_t i = 0;
    for (auto _ : state) {
        scene.keyboard().keyPressed(keys[i++ % 4]);
        scene.renderNow();
        benchmark::DoNotOptimize(scene.image().constBits());
    }
}
BENCHMARK(SearchPanelKeystroke)->Unit(benchmark::kMicrosecond);

}  // namespace
