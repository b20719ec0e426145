// Frames of the island view as the island panel draws them, at 2x: the
// expanded island playing music, without and with the music glow breathing
// at 60 frames a second.
#include <benchmark/benchmark.h>

#include "BenchApp.h"
#include "MusicLevels.h"

#include <QGuiApplication>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/Services.h"
#include "island/GlassSlider.h"
#include "island/IslandGlow.h"
#include "island/IslandModel.h"
#include "island/IslandView.h"
#include "island/LevelMeter.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimFolders.h"
#include "platform/sim/SimSystemInfo.h"
#include "rt/VirtualLoop.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Renderer.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/hosting/Scene.h"
#include "ui/stacks/Stack.h"

using namespace ui;

namespace {

using bench::ensureApp;

// A gradient in place of a cover picture. The corner radius follows the size: 5 at 20 points, 14
// at 56.
View artwork(double size) {
    return RoundedRectangle(size / 4)
        .fill(LinearGradient{Gradient::colors({Color::indigo, Color::pink}), UnitPoint::topLeading,
                             UnitPoint::bottomTrailing})
        .frame(size, size);
}

// Five bars with fixed, uneven heights: 5, 10, 15, 9 and 14 points for i from 0 to 4.
View bars() {
    std::vector<View> v;
    for (int i = 0; i < 5; ++i)
        v.push_back(Capsule().fill(Color::white.opacity(0.85)).frame(2.5, 5 + (i * 5) % 11));
    return HStack({.spacing = 2}, std::move(v));
}

// Builds the activity from fixed content, so each run draws the same picture. The drag state goes
// to the progress slider by reference; Panel passes its own member, which lives as long as the
// model that holds the activity.
island::IslandActivity nowPlaying(island::SliderDragState& drag) {
    island::IslandActivity a;
    a.id = "now-playing";
    a.priority = 10;
    a.leading = artwork(20);
    a.trailing = bars();
    a.minimal = artwork(22);
    std::vector<View> queue;
    // Two queue rows, "Track 1" at 3:10 and "Track 2" at 3:11, told apart by the hue of their
    // squares.
    for (int i = 0; i < 2; ++i) {
        queue.push_back(
            HStack({.spacing = 8},
                   {RoundedRectangle(5).fill(Color::hsb(i * 0.13, 0.5, 0.8)).frame(22, 22),
                    VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                           {Text("Track " + std::to_string(i + 1)).font(11, FontWeight::semibold),
                            Text("Artist name").font(10).foregroundStyle(ShapeStyle::secondary())}),
                    Spacer(4), Text("3:1" + std::to_string(i)).font(10).monospacedDigit()}));
    }
    // Three parts from top to bottom: the track with its controls, the progress row and the queue.
    // The slider's 0.28 agrees with the times beside it: 74 seconds played of 74 + 188 is about
    // 0.28.
    a.expanded = VStack(
        {.alignment = HorizontalAlignment::leading, .spacing = 8},
        {HStack({.spacing = 12},
                {artwork(56),
                 VStack({.alignment = HorizontalAlignment::leading, .spacing = 2},
                        {Text("Lumen Field").font(15, FontWeight::semibold).lineLimit(1),
                         Text("Neon Tide").font(12).foregroundStyle(ShapeStyle::secondary())})
                     .layoutPriority(1),
                 Spacer(0), Image("backward.fill").font(15, FontWeight::semibold),
                 Image("pause.fill").font(20, FontWeight::semibold),
                 Image("forward.fill").font(15, FontWeight::semibold)}),
         HStack({Text("1:14").font(10).monospacedDigit(),
                 View(island::GlassSlider("now-playing-progress", 0.28, Color::white, drag, true)),
                 Text("-3:08").font(10).monospacedDigit()}),
         VStack({.spacing = 2}, std::move(queue))});
    a.expandedHeight = 196;
    a.showsLeadingWhenExpanded = true;
    return a;
}

// An expanded island hosted as the panel hosts it.
struct Panel {
    // The members declared below are already built when this body runs. The activity is started
    // before the model is asked for its maximum size, which fixes the scene's size. Both kinds of
    // panel hand the glow to the view; only its music flag differs.
    explicit Panel(bool glowing) {
        ensureApp();
        model.start(nowPlaying(drag));
        model.isHovering = true;
        glow.music = glowing;
        glow.musicColor = Color::pink;
        const Size max = model.maximumSize();
        scene = std::make_unique<Scene>(
            loop, [this] { return island::IslandView(model, &glow); },
            Size{max.width + 120, max.height + 60}, SceneOptions{.scale = 2});
        scene->renderNow();
        loop.advance(rt::seconds(2));  // the expansion has settled
    }
    // The loop stands first because the model takes it when built. The scene stands last, so it is
    // destroyed before the model and the glow that its closure reads.
    rt::VirtualLoop loop;
    island::IslandModel model{loop};
    island::IslandGlow glow;
    island::SliderDragState drag;
    std::unique_ptr<Scene> scene;
};

// The panels live for the whole run: setting one up (fonts, the expansion
// settling) is not what is measured.
Panel& plainPanel() {
    // Built on the first call and reused when the library calls the benchmark again to find its
    // iteration count. The glowing panel is a separate object, so its loop and levels do not touch
    // this one.
    static Panel panel(false);
    return panel;
}
Panel& glowingPanel() {
    static Panel panel(true);
    return panel;
}

// One whole frame (build, layout, drawing) of the settled expanded island.
void BM_ExpandedIslandFrame2x(benchmark::State& state) {
    Panel& panel = plainPanel();
    for (auto _ : state) {
        // The loop is not advanced here, so the panel's time stands still and each pass draws the
        // same state again.
        panel.scene->renderNow();
        benchmark::DoNotOptimize(panel.scene->image().constBits());
    }
}
BENCHMARK(BM_ExpandedIslandFrame2x)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// One display frame while the music glow breathes with a changing level:
// the audio meter pushes a buffer every frame and the glow's timeline draws.
void BM_MusicGlowFrame2x(benchmark::State& state) {
    Panel& panel = glowingPanel();
    // Kept across calls, as the panel is, so the levels carry on where the last call stopped and
    // do not jump back to the start.
    static int frame = 0;
    const int startFrame = frame;
    const auto first = panel.scene->frameCount();
    for (auto _ : state) {
        // Pushed before the loop moves, so the frame drawn in this step can use it, and stamped
        // with the panel's own clock, not the machine's.
        bench::pushMusicLevels(frame++, -30, -30, panel.loop.wallNow());
        panel.loop.advance(rt::seconds(1.0 / 60));
        benchmark::DoNotOptimize(panel.scene->image().constBits());
    }
    // The frame number grows by one an iteration, so the divisor is this call's iteration count.
    // For example, 600 steps that draw 300 frames give 0.5, while 1 means a frame for each step.
    state.counters["frames_per_iteration"] =
        static_cast<double>(panel.scene->frameCount() - first) / (frame - startFrame);
    // When the variable is set, the last frame is written to that path, to check by eye what was
    // measured. This happens after the timed loop.
    if (const char* out = std::getenv("VELKA_BENCH_PNG")) savePng(panel.scene->image(), out);
}
BENCHMARK(BM_MusicGlowFrame2x)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace
