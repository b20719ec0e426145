// A flood on the desktop's notification service: another program sends
// 1,000 notifications within one second (each with a 2 KiB body, every
// tenth with a 256 × 256 picture) to the application serving on a private
// session bus. The main thread takes the service's hand-overs, keeps them in
// the recent store, shows the newest on the island and draws the island at
// 2x every frame (16 ms), as the running application does. Reported: the
// main thread's longest stall and the 99th percentile of its stalls (each
// gap between two ticks of a 1 ms timer, less the millisecond), the frames
// drawn, the growth of the process's resident memory, and what stayed held.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "BenchApp.h"
#include "island/IslandGlow.h"
#include "island/IslandModel.h"
#include "island/IslandView.h"
#include "notifications/NotificationIsland.h"
#include "notifications/NotificationMonitor.h"
#include "notifications/RecentNotifications.h"
#include "platform/desktop/notifications/DesktopNotificationServer.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/Process.h"
#include "rt/QtMainLoop.h"
#include "support/services/PrivateBus.h"
#include "support/TestEnv.h"
#include "ui/hosting/Scene.h"

namespace {

using namespace std::chrono_literals;

// The sender: python's GLib binding, a call every millisecond, none waited for.
constexpr const char* kSender = R"(
import sys, time
from gi.repository import Gio, GLib
bus = Gio.DBusConnection.new_for_address_sync(sys.argv[1],
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
loop = GLib.MainLoop()
left = [1000]
def done(conn, res, data):
    try: conn.call_finish(res)
    except Exception: pass
    left[0] -= 1
    if left[0] == 0: loop.quit()
picture = GLib.Variant('(iiibiiay)', (256, 256, 1024, True, 8, 4, bytes(256 * 1024)))
start = time.monotonic()
for i in range(1000):
    hints = {'urgency': GLib.Variant('y', 1), 'desktop-entry': GLib.Variant('s', 'org.example.Flood')}
    if i % 10 == 0: hints['image-data'] = picture
    args = GLib.Variant('(susssasa{sv}i)', ('Flood', 0, '', 'n%d' % i, '<b>x</b>' * 256,
                                              ['default', 'Open', 'inline-reply', 'Reply'], hints, -1))
    bus.call('org.freedesktop.Notifications', '/org/freedesktop/Notifications', 'org.freedesktop.Notifications',
             'Notify', args, None, Gio.DBusCallFlags.NONE, 30000, None, done, None)
    while time.monotonic() < start + (i + 1) / 1000.0:
        GLib.MainContext.default().iteration(False)
if left[0] > 0: loop.run()  # every answer may have come while sending
)";

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

void BM_NotificationFlood(benchmark::State& state) {
    bench::ensureApp();
    testsupport::TempHome home;
    testsupport::PrivateBus bus;
    if (!bus.ok()) {
        state.SkipWithError(bus.problem().c_str());
        return;
    }
    for (auto _ : state) {
        rt::QtMainLoop loop;
        platform::dbus::Bus session(loop, platform::dbus::BusKind::session, bus.address());
        loop.runUntil([&] { return session.connected().value(); }, 10s);
        platform::DesktopNotificationServer server(loop, session);
        server.start();
        loop.runUntil([&] { return server.role().value() == platform::NotificationServer::Role::server; }, 10s);
        notifications::NotificationMonitor monitor(loop, server, home.path() / "RecentNotifications.json");
        monitor.start();
        platform::SimWorkspace workspace;
        notifications::NotificationIsland::Context context{loop, workspace};

        // The island as its panel hosts it, drawn every frame.
        island::IslandModel model(loop);
        island::IslandGlow glow;
        const ui::Size max = model.maximumSize();
        ui::Scene scene(loop, [&] { return island::IslandView(model, &glow); },
                        ui::Size{max.width + 120, max.height + 60}, ui::SceneOptions{.scale = 2});
        int arrived = 0, shown = 0, frames = 0;
        std::string lastTitle;
        double longestDraw = 0, longestShow = 0;
        auto timed = [](double& longest, auto&& work) {
            const auto begun = std::chrono::steady_clock::now();
            work();
            longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count());
        };
        auto sink = monitor.arrivedTogether.publisher().sink(
            [&](const std::vector<notifications::NotificationMonitor::Item>& items) {
                arrived += int(items.size());
                ++shown;
                lastTitle = items.back().title;
                timed(longestShow, [&] {
                    model.showAlert(notifications::NotificationIsland::activity(context, items.back(), true, nullptr),
                                    5.0);
                });
            });
        {
            // One notification drawn before: the first drawing of a kind
            // (fonts, glyphs, the picture's path) is not the flood's cost.
            notifications::NotificationMonitor::Item warm;
            warm.bundleID = "org.example.Flood";
            warm.title = "Warm";
            warm.body = std::string(2048, 'x');
            warm.date = loop.wallNow();
            model.showAlert(notifications::NotificationIsland::activity(context, warm, true, nullptr), 5.0);
            loop.runUntil([] { return false; }, 500ms);
            for (int i = 0; i < 3; ++i) scene.renderNow();
            model.clearAlert();
            loop.runUntil([] { return false; }, 500ms);
            scene.renderNow();
        }
        auto frame = loop.every(16ms, [&] {
            timed(longestDraw, [&] { scene.renderNow(); });
            ++frames;
        });

        const long before = residentKiB();
        auto lastTick = std::chrono::steady_clock::now();
        std::vector<double> stalls;
        stalls.reserve(100000);
        auto ticks = loop.every(1ms, [&] {
            const auto now = std::chrono::steady_clock::now();
            // The tick's own millisecond is not a stall.
            stalls.push_back(std::chrono::duration<double, std::milli>(now - lastTick).count() - 1.0);
            lastTick = now;
        });
        rt::Command sender{"/usr/bin/python3", {"-c", kSender, bus.address()}};
        sender.stderrMode = rt::Stdio::inherit;
        bool finished = false;
        auto child = rt::Process::launch(loop, sender, {.onExit = [&](rt::ExitStatus) { finished = true; }});
        const auto begun = std::chrono::steady_clock::now();
        loop.runUntil([&] { return finished && server.pendingCount() == 0; }, 60s);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        ticks.invalidate();
        frame.invalidate();
        std::sort(stalls.begin(), stalls.end());
        state.counters["longest_stall_ms"] = stalls.empty() ? 0.0 : stalls.back();
        state.counters["p99_stall_ms"] =
            stalls.empty() ? 0.0 : stalls[std::min(stalls.size() - 1, stalls.size() * 99 / 100)];
        state.counters["arrived"] = arrived;
        state.counters["hand_overs"] = shown;
        state.counters["frames_drawn"] = frames;
        state.counters["longest_draw_ms"] = longestDraw;
        state.counters["longest_show_ms"] = longestShow;
        state.counters["held_open"] = double(server.openCount());
        state.counters["recent_kept"] = double(monitor.recentStore()->items().size());
        state.counters["rss_growth_MiB"] = double(residentKiB() - before) / 1024.0;
        state.counters["seconds"] = seconds;
        if (!child) state.SkipWithError("python3 with GLib's binding could not start");
        else if (lastTitle != "n999") state.SkipWithError(("the island ended on " + lastTitle).c_str());
    }
}
BENCHMARK(BM_NotificationFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
