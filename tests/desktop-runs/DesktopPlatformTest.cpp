// The application composed for this Linux machine, as a plain start is:
// asked for the desktop platform with its control socket open, it answers
// what the application itself shows and refuses the simulated Mac's events
// with the reason, and a machine with no battery reports none.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "RunningApp.h"
#include "support/services/PrivateBus.h"
#include "support/screen/PrivateXServer.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using namespace runningapp;

std::vector<std::pair<std::string, std::string>> desktopEnvironment(const testsupport::PrivateBus& bus) {
    std::vector<std::pair<std::string, std::string>> env = {{"VELKA_PLATFORM", "desktop"}};
    for (const auto& [name, value] : bus.environment()) env.emplace_back(name, value);
    return env;
}

TEST(DesktopPlatform, TheControlSocketAnswersTheApplicationsOwnStateAndRefusesTheSimulatedMacs) {
    testsupport::PrivateXServer x(1512, 982);
    if (x.display().empty()) GTEST_SKIP() << "Xvfb missing";
    testsupport::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << bus.problem();
    testsupport::TempHome home;
    const fs::path socket = home.path() / "run" / "control.sock";
    RunningApplication app(home.path(), socket, x.display(), desktopEnvironment(bus));
    const auto state = firstIslandState(socket);
    ASSERT_TRUE(state) << "the island answers on a desktop start";
    EXPECT_EQ((*state)["ok"], true);

    for (const char* event : {"batteryLevel", "volume", "banner", "nowPlaying"}) {
        SCOPED_TRACE(event);
        const auto refused = ask(socket, {{"event", event}, {"percent", 10}, {"value", 0.5}});
        ASSERT_TRUE(refused);
        EXPECT_EQ((*refused)["ok"], false);
        EXPECT_NE((*refused)["error"].get<std::string>().find("Linux desktop"), std::string::npos)
            << refused->dump();
    }
}

TEST(DesktopPlatform, AMachineWithoutABatteryReportsNone) {
    testsupport::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << bus.problem();
    testsupport::TempHome home;
    const auto environment = bus.environment();
    const auto ran = plainReport("--dump", home.path(), {environment.begin(), environment.end()});
    const std::string& printed = ran.text;
    EXPECT_TRUE(ran.succeeded);
    EXPECT_EQ(printed.find("yüzde: 80"), std::string::npos) << "no simulated battery: " << printed;
    EXPECT_EQ(printed.find("MacBook"), std::string::npos) << printed;
}

// A first start on a desktop whose window manager holds Alt+Space for its
// window menu (openbox, GNOME, Xfce): the search takes Ctrl+Alt+Space
// without a word. A shortcut another client holds is named as Linux names
// keys, in the log and on the island.
TEST(DesktopPlatform, TheSearchStartsOnAKeyTheDesktopLeavesFreeAndTakenKeysHaveLinuxNames) {
    testsupport::PrivateXServer x(1512, 982);
    if (x.display().empty()) GTEST_SKIP() << "Xvfb missing";
    testsupport::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << bus.problem();
    testsupport::TempHome home;
    Display* holder = openDisplay(x.display());
    ASSERT_NE(holder, nullptr);
    auto grab = [&](KeySym key, unsigned modifiers) {
        XGrabKey(holder, XKeysymToKeycode(holder, key), modifiers, DefaultRootWindow(holder), True, GrabModeAsync,
                 GrabModeAsync);
    };
    grab(XK_space, Mod1Mask);             // the window menu
    grab(XK_v, ShiftMask | Mod4Mask);     // someone's clipboard tool
    XSync(holder, False);

    const fs::path socket = home.path() / "run" / "control.sock";
    RunningApplication app(home.path(), socket, x.display(), desktopEnvironment(bus));
    ASSERT_TRUE(firstIslandState(socket)) << "no control socket";
    const fs::path log = home.path() / ".local" / "state" / "VelkaNotch.log";
    auto logged = [&] {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    ASSERT_TRUE(within(std::chrono::seconds(15),
                       [&] { return logged().find("pano kısayolu kaydedilemedi") != std::string::npos; }))
        << logged();
    const std::string text = logged();
    EXPECT_NE(text.find("pano kısayolu kaydedilemedi: Shift+Super+V"), std::string::npos) << text;
    EXPECT_EQ(text.find("arama kısayolu kaydedilemedi"), std::string::npos) << text;
    EXPECT_EQ(text.find("⌥"), std::string::npos) << text;
    EXPECT_TRUE(app.alive());
    XCloseDisplay(holder);
}

}  // namespace
