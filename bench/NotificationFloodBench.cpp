// A flood on the desktop's notification service: another program sends
// 1,000 notifications within one second (each with a 2 KiB body, every
// tenth with a 256 × 256 picture) to the application serving on a private
// session bus. The main thread answers each call, turns each arrival into
// the island's item and activity and keeps it in the recent store, as the
// running application does. Reported: the main thread's longest stall (the
// largest gap between two ticks of a 1 ms timer, less the millisecond), the
// growth of the process's resident memory, and what stayed held.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include "notifications/NotificationIsland.h"
#include "notifications/NotificationMonitor.h"
#include "notifications/RecentNotifications.h"
#include "platform/desktop/DesktopNotificationServer.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/Process.h"
#include "rt/QtMainLoop.h"
#include "support/GuiApp.h"
#include "support/PrivateBus.h"
#include "support/TestEnv.h"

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
loop.run()
)";

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

void BM_NotificationFlood(benchmark::State& state) {
    testsupport::guiApp();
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
        int arrived = 0;
        island::IslandActivity last;
        auto sink = monitor.arrived.publisher().sink([&](const notifications::NotificationMonitor::Item& item) {
            ++arrived;
            last = notifications::NotificationIsland::activity(context, item, true, nullptr);
        });

        const long before = residentKiB();
        auto lastTick = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration longest{};
        auto ticks = loop.every(1ms, [&] {
            const auto now = std::chrono::steady_clock::now();
            longest = std::max(longest, now - lastTick);
            lastTick = now;
        });
        rt::Command sender{"/usr/bin/python3", {"-c", kSender, bus.address()}};
        sender.stderrMode = rt::Stdio::inherit;
        bool finished = false;
        auto child = rt::Process::launch(loop, sender, {.onExit = [&](rt::ExitStatus) { finished = true; }});
        const auto begun = std::chrono::steady_clock::now();
        loop.runUntil([&] { return finished && server.pendingCount() == 0; }, 60s);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        // The tick's own millisecond is not a stall.
        const double stall = std::chrono::duration<double, std::milli>(longest).count() - 1.0;
        state.counters["longest_stall_ms"] = stall;
        state.counters["arrived"] = arrived;
        state.counters["held_open"] = double(server.openCount());
        state.counters["recent_kept"] = double(monitor.recentStore()->items().size());
        state.counters["rss_growth_MiB"] = double(residentKiB() - before) / 1024.0;
        state.counters["seconds"] = seconds;
        if (!child) state.SkipWithError("python3 with GLib's binding could not start");
    }
}
BENCHMARK(BM_NotificationFlood)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
