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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RunningApp.h"
#include "rt/Files.h"
#include "support/services/HugeSignal.h"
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

long residentMegabytesOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
    return -1;
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Any client of the session bus may send any connection of the application
// a signal as large as the bus takes. One of 40 MB to each connection it
// has on the bus is cut before it is parsed on each of ours (on both buses,
// the players', GIO's shared one); the toolkit's own, for the status item,
// keeps a signal nobody listens to as its bytes. The application's memory
// stays near where it was, and the island still answers.
TEST(DesktopPlatform, A40MegabyteSignalToEachOfItsConnectionsIsCut) {
    testsupport::PrivateXServer x(1512, 982);
    if (x.display().empty()) GTEST_SKIP() << "Xvfb missing";
    testsupport::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << bus.problem();
    testsupport::TempHome home;
    const fs::path socket = home.path() / "run" / "control.sock";
    const fs::path log = home.path() / ".local" / "state" / "VelkaNotch.log";
    auto environment = desktopEnvironment(bus);
    // Under the address sanitizer freed blocks wait in its quarantine, still
    // resident: what is measured here is what the application keeps.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    environment.emplace_back("ASAN_OPTIONS",
                             std::string(sanitizer && *sanitizer ? std::string(sanitizer) + ":" : "") +
                                 "quarantine_size_mb=0");
    RunningApplication app(home.path(), socket, x.display(), environment);
    ASSERT_TRUE(firstIslandState(socket)) << "the island answers on a desktop start";
    const std::string target = "pid:" + std::to_string(app.pid());
    // Its connections are made as the backends start: counted with a small
    // signal each until at least our four are there.
    std::vector<std::string> probed;
    for (int i = 0; i < 100 && probed.size() < 5; ++i) {
        probed = testsupport::sendHugeSignals(bus.address(), 1, {target});
        if (probed.size() < 5) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_GE(probed.size(), 5u) << "connections of the application on the bus";
    const long before = residentMegabytesOf(app.pid());
    const auto sent = testsupport::sendHugeSignals(bus.address(), 1000000, {target});
    ASSERT_GE(sent.size(), 5u) << (sent.empty() ? "" : sent.front());
    EXPECT_TRUE(within(std::chrono::seconds(60), [&] {
        return countOf(rt::readFile(log).value_or(""), "kesildi") >= 4;
    })) << rt::readFile(log).value_or("(no log)");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long after = residentMegabytesOf(app.pid());
    EXPECT_LT(after - before, 100) << before << " MB before, " << after << " MB after";
    const auto state = ask(socket, {{"event", "island"}});
    ASSERT_TRUE(state) << "the island still answers";
    EXPECT_EQ((*state)["ok"], true);
    EXPECT_TRUE(app.alive());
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
