// The banner watcher scans the notification process's windows every 40 ms
// for 12 s after each new window, on the main thread: one scan of a banner
// window (walk, hiding check, the already-published banner skipped) must
// stay far below that period. Also one parse of a banner among 60 running
// applications, which each new banner costs once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "notifications/SystemBannerWatcher.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimNotificationCenter.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"

namespace {

using namespace notifications;

struct BannerScene {
    rt::VirtualLoop loop;
    platform::SimAccessibility ax{loop};
    platform::SimWorkspace workspace;
    platform::SimNotificationCenter center{ax, workspace};
    SystemBannerWatcher watcher{loop,
                                ax,
                                workspace,
                                "/nonexistent",
                                [](const std::string&) {},
                                [](const std::string&) { return std::nullopt; }};
    platform::SimNotificationCenter::Banner banner;

    BannerScene() {
        ax.setTrusted(true);
        for (int i = 0; i < 60; ++i)
            workspace.launch(
                {0, "com.example.app" + std::to_string(i), "App " + std::to_string(i)});
        workspace.launch({0, "com.example.chat", "Chat"});
        watcher.hiddenApps = {"com.example.other"};
        watcher.start();
        banner = center.show({"Chat", "Ada Lovelace", "See you at five, bring the slides"});
        loop.runPending();
    }
};

void BM_BannerScanTick(benchmark::State& state) {
    BannerScene scene;
    for (auto _ : state) scene.loop.advance(std::chrono::milliseconds(40));
}
BENCHMARK(BM_BannerScanTick)->Iterations(250);  // within the 12 s scanning period

void BM_BannerParse(benchmark::State& state) {
    BannerScene scene;
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.watcher.parse(scene.banner.element, "k", {}));
}
BENCHMARK(BM_BannerParse);

}  // namespace
