// The island through XWayland on a Wayland desktop without layer shell
// (headless mutter, as GNOME runs): a maximised native window lies under it,
// music plays so the island shows, and a person presses beside it and on it.
#include <gtest/gtest.h>

#include "support/screen/WaylandDesktop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <algorithm>
#include <fstream>
#include <thread>

#include "desktop-runs/ChatClient.h"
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
    // The application's settings file as `start` writes it. Past the first
    // launch: no permission guide over the desktop.
    nlohmann::json settings = {{"fullDiskAccessHelperShown", true}};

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
        const auto folder = desktop.home() / ".config" / "velkanotch";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "app.velkanotch.velkanotch.json") << settings.dump();
        for (const auto& path : {folder, folder / "app.velkanotch.velkanotch.json"})
            if (::chown(path.c_str(), desktop.uid(), desktop.uid()) != 0) return "cannot hand over the settings";
        std::vector<std::pair<std::string, std::string>> env = {{"VELKA_PLATFORM", "desktop"}};
        for (const auto& variable : desktop.environment()) env.push_back(variable);
        for (auto& variable : runningapp::sanitizerRuntimeForHelpers()) env.push_back(std::move(variable));
        env.insert(env.end(), extra.begin(), extra.end());
        app = std::make_unique<runningapp::RunningApplication>(desktop.home(), socket, desktop.display(), env,
                                                               std::string(), desktop.launcher());
        if (!runningapp::firstIslandState(socket, desktop.uid())) return "no control socket" + desktop.logTail();
        if (music && !within(30s, [&] { return island()["primary"] == "now-playing"; }))
            return "the island does not show the music: " + island().dump();
        return {};
    }

    // A click on the compact island pins the expanded island open. The
    // island takes the pointer once it has seen it come over. A click is
    // given time to be heard before the next: a second one on the open
    // island would close it again.
    bool expand() {
        int wiggle = 0;
        // Each click is given time to be heard: one heard late would make
        // the next close the island again (slow under the sanitizers).
        return within(30s, [&] {
            desktop.moveTo(960 + (++wiggle % 2), 8);
            std::this_thread::sleep_for(150ms);
            desktop.press();
            desktop.release();
            return within(8s, [&] {
                const auto state = island();
                return state["presentation"] == "expanded" && state["pinned"] == true;
            });
        });
    }

    // Whether the native window has the keyboard, by the last focus change
    // it heard of.
    std::optional<bool> probeFocused() const {
        std::optional<bool> on;
        for (const auto& e : probe->events())
            if (e.kind == "focus") on = e.on;
        return on;
    }

    // A press and release at (x, y) once the pointer rests there.
    void clickAt(int x, int y, int button = evdev::LeftButton) {
        desktop.moveTo(x, y);
        std::this_thread::sleep_for(150ms);
        desktop.press(button);
        desktop.release(button);
    }

    // What `playerctl status` says of the player.
    std::string playerStatus() {
        const auto log = desktop.logs() / "playerctl.log";
        std::filesystem::remove(log);
        desktop.run({"playerctl", "-p", "mpv", "status"}, 20s, {}, "playerctl");
        std::ifstream in(log);
        std::string status;
        std::getline(in, status);
        return status;
    }

    // The whole output, kept in the snapshot folder under `name`.
    QImage screenshot(const char* name) {
        QImage screen = desktop.screenshot();
        if (const char* folder = std::getenv("VELKA_SNAPSHOT_DIR"); folder && !screen.isNull())
            screen.save(QString(folder) + "/" + name + ".png");
        return screen;
    }

    // The island's window in root coordinates (x, top, width, height).
    QRect panel() {
        const auto f = island()["frame"];
        if (!f.is_array() || f.size() != 4) return {};
        return QRect(int(f[0].get<double>()), WaylandDesktop::Height - int(f[1].get<double>() + f[3].get<double>()),
                     int(f[2].get<double>()), int(f[3].get<double>()));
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

    EXPECT_TRUE(s.expand()) << s.island().dump();
    EXPECT_EQ(s.probe->presses().size(), beside.size()) << "a press on the island went through it";

    // The expanded island is drawn whole in the window that now holds it,
    // above the native window.
    std::this_thread::sleep_for(1s);
    const QImage screen = s.screenshot("island-on-mutter");
    ASSERT_FALSE(screen.isNull()) << s.desktop.problem();
    auto dark = [&](int x, int y) { return qGray(screen.pixel(x, y)) < 40; };
    EXPECT_TRUE(dark(960, 10) && dark(960, 60)) << "no island at the top centre";
    const auto f = s.island()["frame"];
    // The island's lower corners: inside its expanded bounds, well below
    // the compact island (the window leaves the glow up to 60 points below
    // the island).
    const int islandBottom = 1080 - int(f[1].get<double>()) - 60;
    EXPECT_TRUE(dark(960, islandBottom - 20)) << s.island().dump();
    EXPECT_FALSE(dark(500, 60)) << "the native window beside the island";
}

bool lightAt(const QImage& screen, int x, int y) {
    const QRgb c = screen.pixel(x, y);
    return qRed(c) > 0xb0 && qGreen(c) > 0xb0 && qBlue(c) > 0xb0;
}

// The light pixels of `screen` inside `box`: their bounds (empty if none).
QRect lightIn(const QImage& screen, const QRect& box) {
    QRect found;
    const QRect inside = box.intersected(screen.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (lightAt(screen, x, y)) found |= QRect(x, y, 1, 1);
    return found;
}

// The island's window grows round the island as it opens. Each press lands
// where the grown island now is, well outside the compact island's window:
// the expanded player's play-pause button, a right click that opens the
// hub, a press on one of the hub's tiles.
TEST(IslandOnXWayland, TheOpenIslandAndTheHubTakePressesWhereTheyGrew) {
    if (auto missing = mpristest::missingTools(); !missing.empty()) GTEST_SKIP() << missing;
    IslandOnMutter s;
    if (!s.desktop.ok()) GTEST_SKIP() << s.desktop.problem();
    const std::string problem = s.start();
    ASSERT_TRUE(problem.empty()) << problem;
    std::this_thread::sleep_for(1s);  // the compact island's spring
    const QRect compact = s.panel();
    // Presses that reached the window below went through the island.
    ASSERT_TRUE(s.expand()) << s.island().dump() << ", presses below: " << s.probe->presses().size();
    // The play-pause glyph: the lowest light pixels at the middle, once the
    // expansion's spring has settled (later on a slow machine).
    QRect open;
    QImage screen;
    int buttonY = -1;
    for (int attempt = 0; attempt < 10 && buttonY < 0; ++attempt) {
        std::this_thread::sleep_for(attempt == 0 ? 1s : 500ms);
        open = s.panel();
        screen = s.screenshot("mutter-expanded");
        ASSERT_FALSE(screen.isNull()) << s.desktop.problem();
        for (int y = open.bottom(); y > open.top() && buttonY < 0; --y)
            if (!lightIn(screen, QRect(954, y, 13, 1)).isEmpty()) buttonY = y - 8;  // from the glyph's lower edge
    }
    ASSERT_GT(buttonY, compact.bottom()) << "no transport row below the compact island";
    ASSERT_EQ(s.playerStatus(), "Playing");
    s.clickAt(960, buttonY);
    EXPECT_TRUE(within(10s, [&] { return s.playerStatus() == "Paused"; })) << s.island().dump();
    s.clickAt(960, buttonY);
    EXPECT_TRUE(within(10s, [&] { return s.playerStatus() == "Playing"; })) << s.island().dump();

    // A right click on the island beside the transport row opens the hub.
    s.clickAt(open.left() + 60, buttonY, evdev::RightButton);
    ASSERT_TRUE(within(10s, [&] { return !s.island()["hub"].is_null(); })) << s.island().dump();
    std::this_thread::sleep_for(1s);  // the hub's spring
    screen = s.screenshot("mutter-hub");
    ASSERT_FALSE(screen.isNull()) << s.desktop.problem();
    // The home grid's Focus tile, left in its third row.
    const QPoint focusTile(811, 164);
    ASSERT_FALSE(lightIn(screen, QRect(focusTile - QPoint(10, 10), QSize(60, 20))).isEmpty()) << "no Focus tile";
    s.clickAt(focusTile.x(), focusTile.y());
    EXPECT_TRUE(within(10s, [&] { return s.island()["hubPage"] == "focus"; })) << s.island().dump();
    std::this_thread::sleep_for(1s);  // the page's transition
    s.screenshot("mutter-hub-focus");
    EXPECT_EQ(s.probe->presses().size(), 0u) << "a press on the island reached the window below";
    EXPECT_TRUE(s.app->alive());
}

// A notification opens the island under a pointer resting on the compact
// one: its Reply opens a field that takes the typing, which the window
// below never hears.
TEST(IslandOnXWayland, ANotificationsReplyFieldTakesTheTyping) {
    if (auto missing = mpristest::missingTools(); !missing.empty()) GTEST_SKIP() << missing;
    IslandOnMutter s;
    if (!s.desktop.ok()) GTEST_SKIP() << s.desktop.problem();
    const std::string problem = s.start();
    ASSERT_TRUE(problem.empty()) << problem;
    ASSERT_TRUE(s.desktop.run({"xset", "r", "off"})) << s.desktop.logTail();
    ASSERT_TRUE(within(20s, [&] { return s.probeFocused() == true; })) << s.desktop.logTail();
    // The island takes the pointer once it has seen it come over.
    for (int i = 0; i < 4; ++i) {
        s.desktop.moveTo(960 + i % 2, 8);
        std::this_thread::sleep_for(150ms);
    }

    const auto client = s.desktop.base() / "client.py";
    const auto said = s.desktop.base() / "client.out";
    std::ofstream(client) << kReplyingClient;
    auto chat = s.desktop.start({"/usr/bin/python3", client.string(), said.string()}, {}, "chat");
    ASSERT_TRUE(chat) << s.desktop.logTail();
    const auto written = [&] {
        std::ifstream in(said);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_TRUE(within(15s, [&] { return written().find("id:") != std::string::npos; })) << s.desktop.logTail();
    ASSERT_TRUE(within(10s, [&] { return !s.island()["alert"].is_null(); })) << s.island().dump();
    std::this_thread::sleep_for(1s);  // the alert's spring
    // The reply button: the one white label right of the middle in the
    // header row (the sender's name and the time are grey), inside the
    // island (the native window's title bar beside it is light too).
    const QImage screen = s.screenshot("mutter-reply");
    ASSERT_FALSE(screen.isNull()) << s.desktop.problem();
    const QRect reply = lightIn(screen, QRect(1000, 20, 150, 28));
    ASSERT_FALSE(reply.isEmpty()) << "no reply button " << s.island().dump();
    const size_t keysBefore = s.probe->keys().size();
    s.clickAt(reply.center().x(), reply.center().y());
    // The field's window takes the keyboard from the person's window.
    const bool taken = within(10s, [&] { return s.probeFocused() == false; });
    s.screenshot("mutter-reply-field");
    ASSERT_TRUE(taken) << s.island().dump() << s.desktop.logTail();
    ASSERT_TRUE(s.desktop.type("aok")) << s.desktop.problem();
    ASSERT_TRUE(s.desktop.key({evdev::Enter})) << s.desktop.problem();
    EXPECT_TRUE(within(10s, [&] { return written().find("replied:aok\n") != std::string::npos; })) << written();
    EXPECT_EQ(s.probe->keys().size(), keysBefore) << "the window below heard the reply";

    // Once the reply is sent the field closes, and the next key is the
    // person's window's again.
    EXPECT_TRUE(within(10s, [&] { return s.probeFocused() == true; })) << s.island().dump() << s.desktop.logTail();
    ASSERT_TRUE(s.desktop.type("k")) << s.desktop.problem();
    EXPECT_TRUE(s.probe->waitFor([](const auto& e) { return e.kind == "key" && e.key == "k"; }, 10s))
        << s.desktop.logTail();
    EXPECT_TRUE(s.app->alive());
}

// The island's dark pixels round the top centre of `screen`.
int darkAtTopCentre(const QImage& screen) {
    int dark = 0;
    const QRect box = QRect(660, 0, 600, 150).intersected(screen.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (qGray(screen.pixel(x, y)) < 40) ++dark;
    return dark;
}

// The person's window, focused, goes fullscreen (F11, as players do) or
// back; true once it says it has.
bool toggleFullscreen(IslandOnMutter& s, bool on) {
    if (!s.desktop.key({evdev::F11})) return false;
    return s.probe->waitFor([&](const auto& e) { return e.kind == "fullscreen" && e.on == on; },
                            10s);
}

// Whether the island is drawn at the top centre (or, `shown` false, nothing
// of it is), within a while; the screen is kept as `name`.
bool islandDrawn(IslandOnMutter& s, const char* name, bool shown = true) {
    return within(15s, [&] {
        const int dark = darkAtTopCentre(s.screenshot(name));
        return shown ? dark > 1000 : dark == 0;
    });
}

// GNOME tells a client of no native window, so the island cannot know of a
// fullscreen one (its `hidden` stays false); what the person sees is the
// window manager's doing: the fullscreen window covers the island, which
// shows again, and takes presses again, once the window leaves fullscreen.
// The search panel a shortcut opens meanwhile shows over the fullscreen
// window, as it takes the typing.
TEST(IslandOnXWayland, ANativeWindowGoneFullscreenCoversTheIslandUntilItLeaves) {
    if (auto missing = mpristest::missingTools(); !missing.empty()) GTEST_SKIP() << missing;
    IslandOnMutter s;
    if (!s.desktop.ok()) GTEST_SKIP() << s.desktop.problem();
    const std::string problem = s.start();
    ASSERT_TRUE(problem.empty()) << problem;
    ASSERT_TRUE(s.desktop.run({"xset", "r", "off"})) << s.desktop.logTail();
    ASSERT_TRUE(s.desktop.click(700, 700)) << s.desktop.problem();
    ASSERT_TRUE(within(20s, [&] { return s.probeFocused() == true; })) << s.desktop.logTail();
    ASSERT_TRUE(islandDrawn(s, "mutter-before-fullscreen")) << s.island().dump();

    ASSERT_TRUE(toggleFullscreen(s, true)) << s.desktop.logTail();
    EXPECT_TRUE(islandDrawn(s, "mutter-fullscreen", false))
        << "the island is drawn over the fullscreen window " << s.island().dump();

    // The command a GNOME custom shortcut runs.
    ASSERT_TRUE(s.desktop.run({runningapp::executable().string(), "--search"}))
        << s.desktop.logTail();
    ASSERT_TRUE(within(20s, [&] { return s.island()["hub"] == "search"; })) << s.island().dump();
    EXPECT_TRUE(islandDrawn(s, "mutter-search-over-fullscreen"))
        << "the search panel is under the fullscreen window";
    ASSERT_TRUE(within(20s, [&] { return s.probeFocused() == false; })) << s.desktop.logTail();
    ASSERT_TRUE(s.desktop.type("hi")) << s.desktop.problem();
    EXPECT_TRUE(within(10s, [&] { return s.island()["query"] == "hi"; })) << s.island().dump();
    ASSERT_TRUE(s.desktop.key({evdev::Escape})) << s.desktop.problem();
    EXPECT_TRUE(within(10s, [&] { return s.island()["hub"].is_null(); })) << s.island().dump();
    EXPECT_TRUE(islandDrawn(s, "mutter-fullscreen-again", false))
        << "the closed panel left the island over the fullscreen window " << s.island().dump();
    ASSERT_TRUE(within(20s, [&] { return s.probeFocused() == true; })) << s.desktop.logTail();

    ASSERT_TRUE(toggleFullscreen(s, false)) << s.desktop.logTail();
    EXPECT_TRUE(islandDrawn(s, "mutter-after-fullscreen")) << s.island().dump();
    // Counted from here: the window's own click may be heard late.
    const size_t pressesBefore = s.probe->presses().size();
    EXPECT_TRUE(s.expand()) << s.island().dump();
    EXPECT_EQ(s.probe->presses().size(), pressesBefore) << "a press on the island went through it";
    EXPECT_TRUE(s.app->alive());
}

// With hiding in fullscreen turned off in Settings the island stays over a
// fullscreen window, as on any other desktop, takes its presses there, and
// the window stays fullscreen.
TEST(IslandOnXWayland, WithHidingTurnedOffTheIslandStaysOverAFullscreenWindow) {
    if (auto missing = mpristest::missingTools(); !missing.empty()) GTEST_SKIP() << missing;
    IslandOnMutter s;
    if (!s.desktop.ok()) GTEST_SKIP() << s.desktop.problem();
    s.settings["statusStyle"] = {
        {"$data", QByteArray(R"({"hideInFullscreen": false})").toBase64().toStdString()}};
    const std::string problem = s.start();
    ASSERT_TRUE(problem.empty()) << problem;
    ASSERT_TRUE(s.desktop.click(700, 700)) << s.desktop.problem();
    ASSERT_TRUE(within(20s, [&] { return s.probeFocused() == true; })) << s.desktop.logTail();

    ASSERT_TRUE(toggleFullscreen(s, true)) << s.desktop.logTail();
    EXPECT_TRUE(islandDrawn(s, "mutter-fullscreen-shown"))
        << "the fullscreen window covers the island";
    const size_t pressesBefore = s.probe->presses().size();
    EXPECT_TRUE(s.expand()) << s.island().dump();
    EXPECT_EQ(s.probe->presses().size(), pressesBefore) << "a press on the island went through it";
    const auto events = s.probe->events();
    EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const auto& e) {
        return e.kind == "fullscreen" && !e.on;
    })) << "the window left fullscreen";
    EXPECT_TRUE(s.app->alive());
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
    const auto focused = [&] { return s.probeFocused(); };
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
