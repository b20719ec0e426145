// One frame of the expanded now-playing island at 2x while the record spins
// and synced lyrics run: the island view as the panel hosts it, advanced by
// one 30 fps frame each iteration (what a playing track costs per frame).
// And one display frame of the compact island playing with the music glow
// breathing behind it, as the panel shows it on a screen of one pixel per
// point: the glow's layer at 60 frames a second, the record and the bars at
// 30, both pictures composed where they changed. And one whole second of
// that glow as the sound server's levels reach it.
#include <benchmark/benchmark.h>

#include <ctime>

#include "Allocations.h"
#include "BenchApp.h"
#include "MusicLevels.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/Services.h"
#include "devices/VolumeMonitor.h"
#include "island/IslandGlow.h"
#include "island/IslandModel.h"
#include "island/IslandView.h"
#include "island/LevelMeter.h"
#include "media/LyricsStore.h"
#include "media/MediaAppControl.h"
#include "media/NowPlayingIsland.h"
#include "media/NowPlayingMonitor.h"
#include "platform/HttpClient.h"
#include "platform/sim/SimBundle.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimDistributedNotifications.h"
#include "platform/sim/SimFolders.h"
#include "platform/sim/SimScriptRunner.h"
#include "platform/sim/SimSystemInfo.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"
#include "ui/drawing/Raster.h"
#include "ui/hosting/Scene.h"

namespace {

using bench::ensureApp;

struct Player {
    // Compact: the island closed, its glow in a layer of its own (the
    // panel's arrangement outside the glass theme).
    explicit Player(bool compact = false) {
        ensureApp();
        QImage art(300, 300, QImage::Format_RGB32);
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x)
                art.setPixelColor(x, y, QColor(200 - x / 2, 40 + y / 2, 140));
        media::NowPlayingMonitor::Media m;
        m.title = "Gesi Bağları";
        m.artist = "Ayşe Kaya";
        m.duration = 240;
        m.elapsed = 30;
        m.elapsedAt = loop.wallNow();
        m.isPlaying = true;
        m.controllable = true;
        m.app = media::NowPlayingMonitor::SourceApp{"com.apple.Music", "Music", std::nullopt};
        monitor.override(m, art, {});
        std::vector<media::LyricsStore::Line> lines;
        for (int i = 0; i < 120; ++i) lines.push_back({i * 2.0, "Satır " + std::to_string(i)});
        lyrics.state = media::LyricsStore::State::synced(lines);
        model.start(media::NowPlayingIsland::activity(monitor, volume, panel, lyrics, sliders,
                                                      model, control));
        const ui::Size max = model.maximumSize();
        const ui::Size size{max.width + 120, max.height + 60};
        if (compact) {
            glow.music = true;
            glow.musicColor = ui::Color::pink;
            const ui::SceneOptions options{.scale = 1, .displayRate = true};
            scene = std::make_unique<ui::Scene>(
                loop, [this] { return island::IslandView(model, nullptr); }, size, options);
            backdrop = std::make_unique<ui::Scene>(
                loop,
                [this] {
                    return island::IslandGlowLayer{model, glow}.body();
                },
                size, options);
            backdrop->renderNow();
        } else {
            model.isPinned = true;
            scene = std::make_unique<ui::Scene>(
                loop, [this] { return island::IslandView(model, &glow); }, size,
                ui::SceneOptions{.scale = 2});
        }
        scene->renderNow();
        loop.advance(rt::seconds(2));  // expanded and settled; the record keeps turning
    }
    rt::VirtualLoop loop;
    platform::SimWorkspace workspace;
    platform::SimBundle bundle;
    platform::SimDistributedNotifications distributed{loop};
    platform::SimScriptRunner scripts{loop};
    platform::HttpClient http{loop};
    media::NowPlayingMonitor monitor{{loop, workspace, bundle, distributed, scripts}};
    devices::VolumeMonitor volume{loop, nullptr};
    media::NowPlayingPanelState panel;
    media::LyricsStore lyrics{http, {}};
    island::SliderDragState sliders;
    island::IslandModel model{loop};
    media::MediaAppControl control{loop, workspace, scripts};
    island::IslandGlow glow;
    std::unique_ptr<ui::Scene> scene;
    std::unique_ptr<ui::Scene> backdrop;
};

void BM_ExpandedPlayerFrame2x(benchmark::State& state) {
    static Player player;
    const auto first = player.scene->frameCount();
    int iterations = 0;
    for (auto _ : state) {
        player.loop.advance(rt::seconds(1.0 / 30));
        benchmark::DoNotOptimize(player.scene->image().constBits());
        ++iterations;
    }
    state.counters["frames_per_iteration"] =
        static_cast<double>(player.scene->frameCount() - first) / std::max(1, iterations);
    if (const char* out = std::getenv("VELKA_BENCH_PNG")) player.scene->image().save(out);
}
BENCHMARK(BM_ExpandedPlayerFrame2x)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// Display frames of the playing compact island at 60 a second, the music's
// levels pushed before each: `show` puts the damage of each frame on the
// window (the backdrop's too when `backdropDamage`; else the backdrop's
// frames are the caller's to watch). Counts the frames drawn.
template <class Show>
void runGlowFrames(benchmark::State& state, Player& player, bool backdropDamage, Show show) {
    QRegion damage;
    player.scene->onFrame = [&] { damage += player.scene->damageRegion(); };
    if (backdropDamage)
        player.backdrop->onFrame = [&] { damage += player.backdrop->damageRegion(); };
    static int frame = 0;
    const auto first = player.backdrop->frameCount() + player.scene->frameCount();
    int iterations = 0;
    for (auto _ : state) {
        bench::pushMusicLevels(frame++, -24, -20, player.loop.wallNow());
        player.loop.advance(rt::seconds(1.0 / 60));
        show(damage);
        damage = QRegion();
        ++iterations;
    }
    player.scene->onFrame = nullptr;
    player.backdrop->onFrame = nullptr;
    state.counters["frames_per_iteration"] =
        static_cast<double>(player.backdrop->frameCount() + player.scene->frameCount() - first) /
        std::max(1, iterations);
}

void BM_CompactPlayerGlowDisplayFrame(benchmark::State& state) {
    static Player player(true);
    // What a window shows: the glow, the island over it, where either drew.
    QImage window(player.scene->image().size(), QImage::Format_ARGB32_Premultiplied);
    window.fill(Qt::transparent);
    runGlowFrames(state, player, true, [&](const QRegion& damage) {
        QPainter p(&window);
        for (const QRect& r : damage) {
            p.setCompositionMode(QPainter::CompositionMode_Source);
            ui::drawImageInBands(p, QRectF(r), player.backdrop->image(), QRectF(r));
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            ui::drawImageInBands(p, QRectF(r), player.scene->image(), QRectF(r));
        }
        p.end();
        benchmark::DoNotOptimize(window.constBits());
    });
    if (const char* out = std::getenv("VELKA_BENCH_PNG")) window.save(out);
}
BENCHMARK(BM_CompactPlayerGlowDisplayFrame)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// The same frames where the window's server blends the glow: its frames are
// recorded as faded pictures, and the window's pixels take only the
// island's.
void BM_CompactPlayerGlowRecordedFrame(benchmark::State& state) {
    static Player player(true);
    player.backdrop->setRecordsLayers(true);
    QImage window(player.scene->image().size(), QImage::Format_ARGB32_Premultiplied);
    window.fill(Qt::transparent);
    size_t layers = 0;
    player.backdrop->onFrame = [&] {
        if (player.backdrop->layers()) layers += player.backdrop->layers()->size();
    };
    runGlowFrames(state, player, false, [&](const QRegion& damage) {
        for (const QRect& r : damage) ui::copyPixels(window, r, player.scene->image());
        benchmark::DoNotOptimize(window.constBits());
    });
    state.counters["layers_per_iteration"] =
        static_cast<double>(layers) / std::max<double>(1, double(state.iterations()));
}
BENCHMARK(BM_CompactPlayerGlowRecordedFrame)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

// The levels of a playing track, as one of the sound server's fragments
// (30 a second) brings them.
void pushPlayingLevels(Player& player) {
    static int push = 0;
    const double phase = push++ * 0.42;
    const auto amp = [](double db) { return float(std::pow(10.0, db / 20)); };
    island::LevelMeter::shared().push(amp(-24 + 12 * std::sin(phase)),
                                      {amp(-20 + 14 * std::sin(phase * 1.7)), amp(-34), amp(-38), amp(-44)},
                                      1.0 / 30, player.loop.wallNow());
}

double cpuSeconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A playing second's set-up: the glow recorded as layers, the island's
// scene shown unless `glowAlone`, and `shown` raised by a display frame that
// showed anything (what a window sends to its server). Undone when it goes.
struct PlayingSecond {
    PlayingSecond(Player& p, bool glowAlone) : player(p) {
        player.backdrop->setRecordsLayers(true);
        player.scene->setVisible(!glowAlone);
        player.scene->onFrame = [this] { shown = shown || !player.scene->damageRegion().isEmpty(); };
        player.backdrop->onFrame = [this] {
            shown = shown || !player.backdrop->damageRegion().isEmpty();
        };
    }
    ~PlayingSecond() {
        player.scene->onFrame = nullptr;
        player.backdrop->onFrame = nullptr;
        player.scene->setVisible(true);
    }
    // One display frame, the levels pushed on every other; true when it
    // showed anything.
    bool frame(int step) {
        if (step % 2 == 0) pushPlayingLevels(player);
        shown = false;
        player.loop.advance(rt::seconds(1.0 / 60));
        return shown;
    }
    Player& player;
    bool shown = false;
};

// One second of the compact island playing, its glow breathing: the levels
// arrive 30 times a second (as the sound server's fragments bring them) and
// the loop runs the display's 60 frames. Counts per second the scenes'
// frames, the display frames that showed anything, the process's CPU time
// per such frame and the allocations.
// Argument 1: the glow alone (the island's scene hidden).
void BM_PlayingGlowSecond(benchmark::State& state) {
    static Player player(true);
    PlayingSecond second(player, state.range(0) == 1);
    uint64_t frames = 0, presents = 0, allocations = 0;
    double cpu = 0;
    for (auto _ : state) {
        const uint64_t framesBefore = player.backdrop->frameCount() + player.scene->frameCount();
        const uint64_t allocationsBefore = bench::allocations();
        const double cpuBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        for (int step = 0; step < 60; ++step) presents += second.frame(step);
        cpu += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore;
        allocations += bench::allocations() - allocationsBefore;
        frames += player.backdrop->frameCount() + player.scene->frameCount() - framesBefore;
    }
    const double seconds = std::max<double>(1, double(state.iterations()));
    state.counters["frames"] = double(frames) / seconds;
    state.counters["presents"] = double(presents) / seconds;
    state.counters["cpu_us_per_present"] = presents ? cpu * 1e6 / double(presents) : 0;
    state.counters["allocations"] = double(allocations) / seconds;
}
BENCHMARK(BM_PlayingGlowSecond)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// The same second as a window lives it: the thread sleeps between display
// frames, so each frame starts with what other work left in the caches and
// the address translations, as in the running application, where a frame
// costs several times what it costs back to back. Counts the thread's CPU
// time per frame that showed anything. Argument 1: the glow alone.
void BM_PlayingGlowSecondAsleep(benchmark::State& state) {
    static Player player(true);
    PlayingSecond second(player, state.range(0) == 1);
    uint64_t presents = 0;
    double cpu = 0;
    for (auto _ : state) {
        for (int step = 0; step < 60; ++step) {
            const double before = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            const bool shown = second.frame(step);
            cpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - before;
            presents += shown;
            if (shown) std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
    }
    state.counters["cpu_us_per_present"] = presents ? cpu * 1e6 / double(presents) : 0;
}
BENCHMARK(BM_PlayingGlowSecondAsleep)->Arg(0)->Arg(1)->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace
