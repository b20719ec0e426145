// The test desktops themselves: each compositor starts headless with
// XWayland, shows a native window, takes a person's press and keys, and
// shows them in a screenshot.
#include <gtest/gtest.h>

#include "support/screen/WaylandDesktop.h"

#include <sys/wait.h>

#include "desktop-runs/RunningApp.h"

namespace {

using testsupport::Compositor;
using testsupport::WaylandDesktop;
using testsupport::isProbeOrange;
namespace evdev = testsupport::evdev;

class WaylandDesktopTest : public ::testing::TestWithParam<Compositor> {};

TEST_P(WaylandDesktopTest, ShowsANativeWindowThatTakesPressesAndKeys) {
    WaylandDesktop desktop(GetParam());
    if (!desktop.ok()) GTEST_SKIP() << desktop.problem();
    const auto env = desktop.environment();
    for (const char* name : {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                             "DBUS_SYSTEM_BUS_ADDRESS", "HOME", "XDG_CURRENT_DESKTOP"})
        EXPECT_TRUE(env.count(name)) << name;
    EXPECT_EQ(env.at("XDG_SESSION_TYPE"), "wayland");

    auto probe = desktop.openProbe();
    ASSERT_TRUE(probe);
    ASSERT_TRUE(probe->waitMapped()) << desktop.logTail();
    // The press also gives the window the keyboard, where a compositor does
    // not give it to a new window by itself.
    ASSERT_TRUE(desktop.click(700, 540)) << desktop.problem();
    EXPECT_TRUE(probe->waitFor([](const auto& e) {
        return e.kind == "press" && e.button == 1 && std::abs(e.rootX - 700) <= 2 && std::abs(e.rootY - 540) <= 2;
    })) << probe->logTail() << desktop.logTail();
    EXPECT_EQ(probe->presses().size(), 1u);
    ASSERT_TRUE(probe->waitFor([](const auto& e) { return e.kind == "focus" && e.on; })) << desktop.logTail();

    ASSERT_TRUE(desktop.type("a1")) << desktop.problem();
    ASSERT_TRUE(desktop.key({evdev::LeftShift, evdev::keyOf('b')})) << desktop.problem();
    ASSERT_TRUE(desktop.key({evdev::Escape})) << desktop.problem();
    EXPECT_TRUE(probe->waitFor([](const auto& e) { return e.kind == "key" && e.key == "Escape"; }));
    std::vector<std::string> typed;
    for (const auto& k : probe->keys())
        if (k.key != "Shift_L") typed.push_back(k.key);
    EXPECT_EQ(typed, (std::vector<std::string>{"a", "1", "B", "Escape"}));

    const QImage screen = desktop.screenshot();
    ASSERT_FALSE(screen.isNull()) << desktop.problem();
    EXPECT_EQ(screen.size(), QSize(WaylandDesktop::Width, WaylandDesktop::Height));
    EXPECT_TRUE(isProbeOrange(screen.pixel(960, 600))) << std::hex << screen.pixel(960, 600);
}

// The launcher is how the application's own tests reach a desktop: it runs
// there as the desktop's user, answers on a socket the test can reach, and
// its end is the launcher's.
TEST(WaylandDesktopApplication, RunsInsideTheDesktopAndEndsAsItsLauncherDoes) {
    WaylandDesktop desktop(Compositor::Sway);
    if (!desktop.ok()) GTEST_SKIP() << desktop.problem();
    const auto socket = desktop.base() / "control" / "sim.sock";
    std::vector<std::pair<std::string, std::string>> env = {{"VELKA_PLATFORM", "desktop"}};
    for (const auto& variable : desktop.environment()) env.push_back(variable);
    runningapp::RunningApplication app(desktop.home(), socket, desktop.display(), env, {}, desktop.launcher());
    const auto state = runningapp::firstIslandState(socket, desktop.uid());
    ASSERT_TRUE(state) << desktop.logTail();
    EXPECT_EQ((*state)["ok"], true);
    const auto status = app.stop(SIGTERM, std::chrono::seconds(30));
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandDesktopTest,
                         ::testing::Values(Compositor::Sway, Compositor::KWin, Compositor::Mutter),
                         [](const auto& info) { return testsupport::compositorName(info.param); });

}  // namespace
