// A plain start on a Linux desktop of the test's own: openbox on a private
// display, private buses, and applications installed as desktop entries in
// a data folder of the test's. The application runs the desktop platform
// with its control socket open, so the island's state can be read; what it
// opens goes to an opener and programs of the test's, found on PATH.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RunningApp.h"
#include "rt/Files.h"
#include "support/services/PrivateBus.h"
#include "support/screen/PrivateXServer.h"
#include "support/TestEnv.h"
#include "support/screen/X11Client.h"

namespace {

namespace fs = std::filesystem;
using namespace runningapp;
using namespace std::chrono_literals;

// The home, the installed applications and the programs of one start.
class DesktopHome {
public:
    DesktopHome() {
        fs::create_directories(data_ / "applications");
        fs::create_directories(bin_);
        // Past the first launch: no guide over the desktop.
        fs::create_directories(home_.path() / ".config" / "velkanotch");
        std::ofstream(home_.path() / ".config" / "velkanotch" / "app.velkanotch.velkanotch.json")
            << R"({"fullDiskAccessHelperShown": true})";
    }
    const fs::path& path() const { return home_.path(); }
    const fs::path& bin() const { return bin_; }
    fs::path socket() const { return home_.path() / "run" / "control.sock"; }

    // A program on the start's PATH: a shell script.
    void program(const std::string& name, const std::string& script) const {
        ASSERT_TRUE(rt::writeFileAtomic(bin_ / name, "#!/bin/sh\n" + script + "\n", 0755));
    }
    void entry(const std::string& id, const std::string& text) const {
        ASSERT_TRUE(rt::writeFileAtomic(data_ / "applications" / (id + ".desktop"), text));
    }

    std::vector<std::pair<std::string, std::string>> environment(const testsupport::PrivateBus& bus) const {
        const char* path = std::getenv("PATH");
        std::vector<std::pair<std::string, std::string>> env = {
            {"VELKA_PLATFORM", "desktop"},
            {"XDG_DATA_DIRS", data_.string()},
            {"PATH", bin_.string() + ":" + (path ? path : "/usr/bin:/bin")},
            // No sound server: the machine's own stays out of it.
            {"PULSE_SERVER", "unix:" + (home_.path() / "no-sound-server").string()}};
        for (const auto& [name, value] : bus.environment()) env.emplace_back(name, value);
        return env;
    }

private:
    testsupport::TempHome home_;
    fs::path data_ = home_.path() / "data";
    fs::path bin_ = home_.path() / "bin";
};

// openbox with its own configuration but for Alt+Space (its window menu), so
// that a key of the window manager's never reaches the application by chance;
// the search's own key on the desktop is Ctrl+Alt+Space.
class DesktopSession : public testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::onPath("openbox")) GTEST_SKIP() << "no openbox";
        if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
        if (!bus.ok()) GTEST_SKIP() << bus.problem();
        // openbox reads its configuration where XDG_CONFIG_HOME (the
        // test's home) says.
        const fs::path wmHome = home.path() / "wm";
        fs::create_directories(home.path() / ".config" / "openbox");
        std::stringstream rc;
        rc << std::ifstream("/etc/xdg/openbox/rc.xml").rdbuf();
        std::string config = rc.str();
        const std::string binding = "<keybind key=\"A-space\">";
        if (const auto at = config.find(binding); at != std::string::npos)
            config.erase(at, config.find("</keybind>", at) + 10 - at);
        std::ofstream(home.path() / ".config" / "openbox" / "rc.xml") << config;
        fs::create_directories(wmHome);
        openbox = std::make_unique<testsupport::TestOpenbox>(x.display(), wmHome);
        ASSERT_TRUE(openbox->runs()) << "openbox did not start";
    }

    void start() {
        app = std::make_unique<RunningApplication>(home.path(), home.socket(), x.display(), home.environment(bus));
        ASSERT_TRUE(firstIslandState(home.socket())) << "the island answers on a desktop start";
    }
    nlohmann::json island() {
        return ask(home.socket(), {{"event", "island"}}).value_or(nlohmann::json::object());
    }
    std::string hub() {
        const auto id = island()["hub"];
        return id.is_string() ? id.get<std::string>() : std::string();
    }

    testsupport::PrivateXServer x{1512, 982};
    testsupport::PrivateBus bus;
    DesktopHome home;
    std::unique_ptr<testsupport::TestOpenbox> openbox;
    std::unique_ptr<RunningApplication> app;
};

TEST_F(DesktopSession, AFullscreenWindowOfAnotherProgramHidesTheIslandUntilItLeaves) {
    start();
    auto shown = [&] {
        const auto state = island();
        return state["hidden"] == false && state["onScreen"] == true;
    };
    ASSERT_TRUE(within(10s, shown)) << island().dump();

    testsupport::X11Client player(x.display());
    ASSERT_TRUE(player);
    testsupport::ChildProgram owner({"sleep", "60"});
    const auto window = player.window(40, 40, 320, 240, owner.pid(), "player", "Player");
    // A window that is only there changes nothing.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(shown()) << island().dump();

    player.fullscreen(window, true);
    EXPECT_TRUE(within(10s, [&] { return island()["hidden"] == true; })) << island().dump();
    EXPECT_TRUE(within(10s, [&] { return island()["onScreen"] == false; })) << island().dump();

    player.fullscreen(window, false);
    EXPECT_TRUE(within(10s, shown)) << island().dump();

    // Gone while fullscreen: the island comes back as well.
    player.fullscreen(window, true);
    ASSERT_TRUE(within(10s, [&] { return island()["hidden"] == true; })) << island().dump();
    player.destroy(window);
    EXPECT_TRUE(within(10s, shown)) << island().dump();
    EXPECT_TRUE(app->alive());
}

// The island's frame in the server's pixels (y down), from its answer in
// points turned y up about the primary monitor's height.
std::array<double, 4> pixelFrame(const nlohmann::json& state, double primaryHeight) {
    const auto& f = state["frame"];
    if (!f.is_array() || f.size() != 4) return {-1, -1, -1, -1};
    const double x = f[0], y = f[1], w = f[2], h = f[3];
    return {x, primaryHeight - y - h, w, h};
}

// Two monitors of RandR side by side: the island opens at the top centre of
// the one under the pointer, and moves to the other when its own goes.
TEST_F(DesktopSession, TheIslandSitsAtTheTopCentreOfItsMonitorAndMovesWhenItGoes) {
    testsupport::X11Client monitors(x.display());
    ASSERT_TRUE(monitors);
    const auto outputs = monitors.outputs();
    ASSERT_FALSE(outputs.empty());
    monitors.setMonitor("LEFT", 0, 0, 756, 982, true, outputs.front());
    monitors.setMonitor("RIGHT", 756, 0, 756, 982, false);
    Keyboard person(x.display());
    ASSERT_TRUE(person);
    person.movePointer(1100, 500);
    start();

    auto centredOn = [&](double left, double width) {
        const auto f = pixelFrame(island(), 982);
        return f[2] > 0 && std::abs(f[0] + f[2] / 2 - (left + width / 2)) <= 1 && std::abs(f[1]) <= 1;
    };
    EXPECT_TRUE(within(10s, [&] { return centredOn(756, 756); })) << island().dump();

    person.movePointer(300, 500);
    monitors.deleteMonitor("RIGHT");
    EXPECT_TRUE(within(10s, [&] { return centredOn(0, 756); })) << island().dump();
    EXPECT_TRUE(app->alive());
}

// The search lists the entries installed in the data folders and starts the
// one chosen with its own command; a web search opens through the opener.
TEST_F(DesktopSession, TheSearchStartsAnInstalledEntryAndOpensTheWebThroughTheOpener) {
    const fs::path started = home.path() / "started.txt";
    const fs::path opened = home.path() / "opened.txt";
    home.program("zeplin-defteri", "printf '%s\\n' \"$@\" > '" + started.string() + "'");
    home.program("xdg-open", "printf '%s\\n' \"$@\" > '" + opened.string() + "'");
    home.entry("org.example.ZeplinDefteri",
               "[Desktop Entry]\nType=Application\nName=Zeplin Defteri\nExec=zeplin-defteri --yeni %U\n");
    // Not for menus: the search leaves it out.
    home.entry("org.example.Zeplin2", "[Desktop Entry]\nType=Application\nName=Zeplin Gizli\nNoDisplay=true\n"
                                      "Exec=zeplin-defteri --gizli\n");
    start();
    Keyboard keyboard(x.display());
    ASSERT_TRUE(keyboard);
    // The entries are read in the background just after the start.
    std::this_thread::sleep_for(1s);

    keyboard.press(XK_space, {XK_Control_L, XK_Alt_L});
    ASSERT_TRUE(within(10s, [&] { return hub() == "search"; }))
        << island().dump() << rt::readFile(home.path() / ".local/state/VelkaNotch.log").value_or("");
    keyboard.type("zeplin");
    std::this_thread::sleep_for(500ms);
    keyboard.press(XK_Return);
    EXPECT_TRUE(within(10s, [&] { return rt::readFile(started).value_or("") == "--yeni\n"; }))
        << rt::readFile(started).value_or("(not started)");
    EXPECT_TRUE(within(10s, [&] { return hub().empty(); }));

    keyboard.press(XK_space, {XK_Control_L, XK_Alt_L});
    ASSERT_TRUE(within(10s, [&] { return hub() == "search"; })) << island().dump();
    keyboard.type("qzxvw");
    std::this_thread::sleep_for(500ms);
    keyboard.press(XK_Return);
    EXPECT_TRUE(within(10s, [&] {
        return rt::readFile(opened).value_or("") == "https://www.google.com/search?q=qzxvw\n";
    })) << rt::readFile(opened).value_or("(nothing opened)");
    EXPECT_TRUE(app->alive());
}

// `--energy` on this machine names a busy program after its desktop entry.
TEST(DesktopEnergy, ABusyProgramIsNamedAfterItsEntry) {
    testsupport::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << bus.problem();
    DesktopHome home;
    // A real program of its own name (a script's process is its shell's).
    fs::copy_file("/usr/bin/yes", home.bin() / "zeplin-hesap");
    home.entry("org.example.ZeplinHesap", "[Desktop Entry]\nType=Application\nName=Zeplin Hesap\nExec=" +
                                              (home.bin() / "zeplin-hesap").string() + "\n");
    testsupport::ChildProgram busy({(home.bin() / "zeplin-hesap").string()});
    ASSERT_GT(busy.pid(), 0);

    auto environment = home.environment(bus);
    environment.emplace_back("VELKA_LANG", "en");
    const auto ran = plainReport("--energy", home.path(), environment);
    const std::string& printed = ran.text;
    EXPECT_TRUE(ran.succeeded);
    // Its name, its share, and where its entry lies.
    const std::string entry = (home.path() / "data/applications/org.example.ZeplinHesap.desktop").string();
    EXPECT_NE(printed.find("Zeplin Hesap — "), std::string::npos) << printed;
    EXPECT_NE(printed.find(" — " + entry + "\n"), std::string::npos) << printed;
}

}  // namespace
