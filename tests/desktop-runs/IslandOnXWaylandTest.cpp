// The island through XWayland on a Wayland desktop without layer shell
// (headless mutter, as GNOME runs): a maximised native window lies under it,
// music plays so the island shows, and a person presses beside it and on it.
#include <gtest/gtest.h>

#include "support/screen/WaylandDesktop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "desktop-runs/RunningApp.h"
#include "support/services/MprisPlayer.h"

namespace {

using namespace std::chrono_literals;
using testsupport::Compositor;
using testsupport::WaylandDesktop;
using runningapp::within;
namespace evdev = testsupport::evdev;

struct IslandOnMutter {
    WaylandDesktop desktop{Compositor::Mutter};
    std::unique_ptr<testsupport::ProbeWindow> probe;
    std::unique_ptr<testsupport::DesktopProcess> player;
    std::unique_ptr<runningapp::RunningApplication> app;
    std::filesystem::path socket = desktop.base() / "control" / "sim.sock";

    nlohmann::json island() {
        return runningapp::ask(socket, {{"event", "island"}}, desktop.uid()).value_or(nlohmann::json::object());
    }

    // Empty when all is up; else why not. `music`: a player plays, and the
    // island shows it. `extra` adds to the application's environment.
    std::string start(bool music = true, const std::vector<std::pair<std::string, std::string>>& extra = {}) {
        if (!desktop.ok()) return desktop.problem();
        probe = desktop.openProbe();
        if (!probe || !probe->waitMapped()) return "the probe window did not show" + desktop.logTail();
        if (music) {
            const std::string problem = play();
            if (!problem.empty()) return problem;
        }
        // Past the first launch: no permission guide over the desktop.
        const auto settings = desktop.home() / ".config" / "velkanotch";
        std::filesystem::create_directories(settings);
        std::ofstream(settings / "app.velkanotch.velkanotch.json") << R"({"fullDiskAccessHelperShown": true})";
        for (const auto& path : {settings, settings / "app.velkanotch.velkanotch.json"})
            if (::chown(path.c_str(), desktop.uid(), desktop.uid()) != 0) return "cannot hand over the settings";
        std::vector<std::pair<std::string, std::string>> env = {{"VELKA_PLATFORM", "desktop"}};
        for (const auto& variable : desktop.environment()) env.push_back(variable);
        env.insert(env.end(), extra.begin(), extra.end());
        app = std::make_unique<runningapp::RunningApplication>(desktop.home(), socket, desktop.display(), env,
                                                               std::string(), desktop.launcher());
        if (!runningapp::firstIslandState(socket, desktop.uid())) return "no control socket" + desktop.logTail();
        if (music && !within(30s, [&] { return island()["primary"] == "now-playing"; }))
            return "the island does not show the music: " + island().dump();
        return {};
    }

private:
    std::string play() {
        const auto song =
            mpristest::makeSong(desktop.base(), "song.mp3", {"Island Song", "Island Artist", "Album", 300, true});
        if (!song) return "no song";
        player = desktop.start({"/usr/bin/mpv", "--no-config", "--idle=no", "--vo=null", "--no-terminal",
                                std::string("--script=") + mpristest::mprisPlugin(), "--ao=null", "--loop-file=inf",
                                song->string()},
                               {}, "mpv");
        return player ? std::string() : "mpv did not start";
    }
};

TEST(IslandOnXWayland, PressesBesideTheIslandReachTheWindowBelowAndOneOnItReachesTheIsland) {
    if (auto missing = mpristest::missingTools(); !missing.empty()) GTEST_SKIP() << missing;
    IslandOnMutter s;
    if (!s.desktop.ok()) GTEST_SKIP() << s.desktop.problem();
    const std::string problem = s.start();
    ASSERT_TRUE(problem.empty()) << problem;
    std::this_thread::sleep_for(1s);  // the compact island's spring

    // Inside the room the panel keeps for the largest island (554 x 302
    // round the top centre), outside the island itself.
    const std::vector<std::pair<int, int>> beside = {{760, 12}, {1160, 12}, {960, 200}};
    for (const auto& [x, y] : beside) {
        ASSERT_TRUE(s.desktop.click(x, y)) << s.desktop.problem();
        EXPECT_TRUE(s.probe->waitFor(
            [&](const auto& e) { return e.kind == "press" && e.rootX == x && e.rootY == y; }, 10s))
            << x << "," << y << " " << s.island().dump();
    }
    EXPECT_EQ(s.probe->presses().size(), beside.size());

    // A click on the compact island pins the expanded player open. The
    // island takes the pointer once it has seen it come over.
    int wiggle = 0;
    EXPECT_TRUE(within(20s, [&] {
        s.desktop.moveTo(960 + (++wiggle % 2), 8);
        std::this_thread::sleep_for(150ms);
        s.desktop.press();
        s.desktop.release();
        return s.island()["presentation"] == "expanded";
    })) << s.island().dump();
    EXPECT_EQ(s.probe->presses().size(), beside.size()) << "a press on the island went through it";

    // The expanded island is drawn whole in the window that now holds it,
    // above the native window.
    std::this_thread::sleep_for(1s);
    const QImage screen = s.desktop.screenshot();
    ASSERT_FALSE(screen.isNull()) << s.desktop.problem();
    if (const char* folder = std::getenv("VELKA_SNAPSHOT_DIR")) screen.save(QString(folder) + "/island-on-mutter.png");
    auto dark = [&](int x, int y) { return qGray(screen.pixel(x, y)) < 40; };
    EXPECT_TRUE(dark(960, 10) && dark(960, 60)) << "no island at the top centre";
    const auto f = s.island()["frame"];
    // The island's lower corners: inside its expanded bounds, well below
    // the compact island.
    const int islandBottom = 1080 - int(f[1].get<double>()) - 30;
    EXPECT_TRUE(dark(960, islandBottom - 20)) << s.island().dump();
    EXPECT_FALSE(dark(500, 60)) << "the native window beside the island";
}

// GNOME runs a custom shortcut's command, parsed as a shell would parse
// it, with the person's window focused. Here the command is the one the
// application registered in GNOME's settings (a real dconf on the desktop's
// bus); the press itself is left out: GNOME's settings daemon takes keys
// only through GNOME Shell, which bare mutter is not.
constexpr const char* kRunShortcut = R"(import subprocess, sys
from gi.repository import Gio, GLib
settings = Gio.Settings.new_with_path(
    "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding",
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/" + sys.argv[1] + "/")
command = settings.get_string("command")
if not command or not settings.get_string("binding"):
    sys.exit(3)
sys.exit(subprocess.call(GLib.shell_parse_argv(command)[1]))
)";

struct ShortcutCase {
    const char* name;
    const char* entry;  // under GNOME's custom-keybindings folder
    const char* hub;
};

void PrintTo(const ShortcutCase& row, std::ostream* out) { *out << row.name; }

class TypingOnMutter : public testing::TestWithParam<ShortcutCase> {};

TEST_P(TypingOnMutter, TheShortcutsPanelTakesTheLettersAndEscapeGivesTheKeyboardBack) {
    IslandOnMutter s;
    if (!s.desktop.ok()) GTEST_SKIP() << s.desktop.problem();
    if (!std::filesystem::exists("/usr/libexec/dconf-service")) GTEST_SKIP() << "no dconf-service";
    auto dconf = s.desktop.start({"/usr/libexec/dconf-service"}, {{"GSETTINGS_BACKEND", "dconf"}}, "dconf");
    ASSERT_TRUE(dconf) << s.desktop.logTail();
    const std::string problem = s.start(false, {{"GSETTINGS_BACKEND", "dconf"}});
    ASSERT_TRUE(problem.empty()) << problem;
    const auto script = s.desktop.base() / "run-shortcut.py";
    std::ofstream(script) << kRunShortcut;

    // A key held past the repeat delay (a loaded machine between the press
    // and the release) would type its letter again.
    ASSERT_TRUE(s.desktop.run({"xset", "r", "off"})) << s.desktop.logTail();
    // The person's window has the keyboard.
    ASSERT_TRUE(s.desktop.click(700, 700)) << s.desktop.problem();
    const auto focused = [&] {
        std::optional<bool> on;
        for (const auto& e : s.probe->events())
            if (e.kind == "focus") on = e.on;
        return on;
    };
    ASSERT_TRUE(within(20s, [&] { return focused() == true; })) << s.desktop.logTail();
    const size_t keysBefore = s.probe->keys().size();

    // The registration is written after the start: run once it is there.
    const std::map<std::string, std::string> dconfEnv = {{"GSETTINGS_BACKEND", "dconf"}};
    ASSERT_TRUE(within(30s, [&] {
        return s.desktop.run({"/usr/bin/python3", script.string(), GetParam().entry}, 20s, dconfEnv, "shortcut");
    })) << s.desktop.logTail();
    ASSERT_TRUE(within(20s, [&] { return s.island()["hub"] == GetParam().hub; })) << s.island().dump();
    // The compositor activates the window that takes the keys once it has
    // mapped it: the person's window loses the focus then.
    ASSERT_TRUE(within(20s, [&] { return focused() == false; })) << s.desktop.logTail();
    ASSERT_TRUE(s.desktop.type("hi")) << s.desktop.problem();
    EXPECT_TRUE(within(10s, [&] { return s.island()["query"] == "hi"; })) << s.island().dump();
    ASSERT_TRUE(s.desktop.key({evdev::Escape})) << s.desktop.problem();
    EXPECT_TRUE(within(10s, [&] { return s.island()["hub"].is_null(); })) << s.island().dump();
    EXPECT_EQ(s.probe->keys().size(), keysBefore) << "the window below heard the panel's keys";

    // The window that had the keyboard has it again.
    EXPECT_TRUE(within(10s, [&] { return focused() == true; })) << s.desktop.logTail();
    ASSERT_TRUE(s.desktop.type("k")) << s.desktop.problem();
    EXPECT_TRUE(s.probe->waitFor([](const auto& e) { return e.kind == "key" && e.key == "k"; }, 10s))
        << s.desktop.logTail();
    EXPECT_TRUE(s.app->alive());
}

INSTANTIATE_TEST_SUITE_P(Shortcuts, TypingOnMutter,
                         testing::Values(ShortcutCase{"Search", "velkanotch-search", "search"},
                                         ShortcutCase{"ClipboardPicker", "velkanotch-clipboard-picker",
                                                      "clipboard-picker"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
