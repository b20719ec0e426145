// One frame of the open hub at 2x with 200 notifications in its first lower
// tab, scrolled to the middle of the list: each frame moves the scroller by
// a point, as a trackpad gesture does, and draws.
#include <benchmark/benchmark.h>

#include "BenchApp.h"

#include <QGuiApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/Services.h"
#include "devices/BatteryMonitor.h"
#include "devices/VolumeMonitor.h"
#include "hub/HubIsland.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimFolders.h"
#include "platform/sim/SimSystemInfo.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"
#include "ui/drawing/Shape.h"
#include "ui/hosting/Scene.h"
#include "ui/stacks/Stack.h"

using namespace ui;

namespace {

using bench::ensureApp;

// Members are built in the order declared and destroyed in reverse: the loop comes first because
// the monitors take it, and the scene last because its closure reads the activity through this.
// That captured pointer also means an OpenHub must stay where it was built.
struct OpenHub {
    rt::VirtualLoop loop;
    platform::SimWorkspace workspace;
    island::SliderDragState sliders;
    devices::VolumeMonitor volume{loop, nullptr};
    devices::BatteryMonitor battery{loop, nullptr};
    hub::HubState state;
    island::IslandActivity activity;
    std::unique_ptr<Scene> scene;

    OpenHub() {
        std::vector<notifications::NotificationMonitor::Item> items;
        for (int i = 0; i < 200; ++i) {
            notifications::NotificationMonitor::Item item;
            // Ids fall from 1000 to 801 while the dates step back three minutes an item, so the
            // list runs from newest to oldest, the last one 597 minutes ago.
            item.id = 1000 - i;
            item.bundleID = "com.example.app" + std::to_string(i % 7);
            item.title = "Sender " + std::to_string(i);
            // Items 0, 3, 6 and so on get a subtitle, 67 of the 200, so both kinds of row are
            // drawn.
            item.subtitle = i % 3 ? "" : "Subject line";
            item.body = "A message body that is long enough to be cut at the end of the row";
            item.date = loop.wallNow() - std::chrono::minutes(3 * i);
            items.push_back(std::move(item));
        }
        state.notifications = std::move(items);
        hub::HubIsland::Actions actions;
        // One empty function serves all four actions, so each can be called without effect.
        actions.close = actions.showBattery = actions.showNowPlaying = actions.openSettings = [] {};
        activity =
            hub::HubIsland::activity({state, volume, battery, sliders, workspace, loop}, actions);
        // The expanded island: header row over the 228-point body, 433 wide.
        scene = std::make_unique<Scene>(
            loop,
            [this] {
                return VStack({.spacing = 10},
                              {HStack({activity.leading, Spacer(), activity.trailing})
                                   .frame({.height = 22}),
                               activity.expanded.frame({.height = 228})})
                    .padding(EdgeInsets{12, 22, 16, 22})
                    .background(Color::black, RoundedRectangle(24));
            },
            Size{433, 32 + 228 + 38}, SceneOptions{.scale = 2});
        // Work that the first frame queues on the loop runs in between, and the second frame draws
        // its outcome.
        scene->renderNow();
        loop.runPending();
        scene->renderNow();
    }
};

void BM_OpenHubNotificationsMiddleFrame2x(benchmark::State& s) {
    ensureApp();
    OpenHub hub;
    // Past the home part and the lower header, then 100 rows of 48 points, 4800 in all: half of
    // the 200 items lie above.
    const double middle = hub.state.homeOffset() + hub.state.lowerHeaderHeight + 100 * 48;
    hub.state.motion.scrollOffset = middle;
    hub.scene->renderNow();
    double step = 1;
    for (auto _ : s) {
        // The offset is an optional, so it must hold a value before the loop reads it. The step
        // changes sign each time, so the offset goes middle + 1, middle, middle + 1 and never
        // drifts, however many iterations run.
        hub.state.motion.scrollOffset = *hub.state.motion.scrollOffset + step;
        step = -step;
        hub.scene->renderNow();
    }
}
BENCHMARK(BM_OpenHubNotificationsMiddleFrame2x)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

}  // namespace
