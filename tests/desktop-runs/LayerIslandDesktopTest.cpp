// The island on the Wayland desktops whose compositor offers layer-shell
// (sway, KWin): drawn at the top centre above a maximised native window,
// letting presses beside it through to that window, taking presses on
// itself, and taking the keyboard only while its search panel is open and
// giving it back as its panels close, its music glow fading out uncut round
// it; on sway, coming back after the compositor dropped it, and costing no
// new surface when other outputs change.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/screen/WaylandDesktop.h"

#include "desktop-runs/RunningApp.h"
#include "rt/Files.h"

namespace {

using runningapp::ask;
using runningapp::within;
using testsupport::Compositor;
using testsupport::WaylandDesktop;
using testsupport::isProbeOrange;
namespace evdev = testsupport::evdev;

bool isIslandBlack(QRgb c) {
    return qRed(c) < 40 && qGreen(c) < 40 && qBlue(c) < 40;
}

class LayerIsland : public ::testing::TestWithParam<Compositor> {};

TEST_P(LayerIsland, LetsPressesBesideItThroughAndTakesItsOwnAndTheSearchTyping) {
    WaylandDesktop desktop(GetParam());
    if (!desktop.ok()) GTEST_SKIP() << desktop.problem();
    auto probe = desktop.openProbe();
    ASSERT_TRUE(probe);
    ASSERT_TRUE(probe->waitMapped()) << desktop.logTail();
    // The native window has the keyboard, as the person's window would.
    ASSERT_TRUE(desktop.click(300, 700)) << desktop.problem();
    ASSERT_TRUE(probe->waitFor([](const auto& e) { return e.kind == "press"; })) << desktop.logTail();

    const auto socket = desktop.base() / "control" / "sim.sock";
    std::vector<std::pair<std::string, std::string>> env = {{"VELKA_PLATFORM", "desktop"}};
    for (const auto& variable : desktop.environment()) env.push_back(variable);
    runningapp::RunningApplication app(desktop.home(), socket, desktop.display(), env, {}, desktop.launcher());
    ASSERT_TRUE(runningapp::firstIslandState(socket, desktop.uid())) << desktop.logTail();
    const auto state = [&] { return ask(socket, {{"event", "island"}}, desktop.uid()); };
    const auto hubIs = [&](const char* id) {
        return within(std::chrono::seconds(20), [&] {
            const auto s = state();
            if (!s || !s->contains("hub")) return false;
            return id ? (*s)["hub"] == id : (*s)["hub"].is_null();
        });
    };

    // Nothing plays: the hub gives the island something to draw and press.
    ASSERT_TRUE(ask(socket, {{"event", "hubPage"}, {"page", "home"}}, desktop.uid()));
    std::optional<nlohmann::json> shown;
    ASSERT_TRUE(within(std::chrono::seconds(30), [&] {
        shown = state();
        return shown && (*shown)["onScreen"] == true && !(*shown)["hub"].is_null();
    })) << (shown ? shown->dump() : "no answer") << desktop.logTail();
    QImage screen;
    ASSERT_TRUE(within(std::chrono::seconds(20), [&] {
        screen = desktop.screenshot();
        return !screen.isNull() && isIslandBlack(screen.pixel(960, 40));
    })) << desktop.problem() << " " << std::hex << (screen.isNull() ? 0u : screen.pixel(960, 40));
    EXPECT_TRUE(isProbeOrange(screen.pixel(960, 600))) << std::hex << screen.pixel(960, 600);

    // Inside the panel's rectangle (the island's largest size and more)
    // but beside what it draws: the window below takes the presses.
    // x, y (bottom-left origin, y up), width, height.
    const auto& f = (*shown)["frame"];
    const int left = int(f[0].get<double>()), width = int(f[2].get<double>());
    const int height = int(f[3].get<double>());
    const int top = WaylandDesktop::Height - int(f[1].get<double>()) - height;
    // (A compositor's title bar may cover the window's top: only points
    // where the window shows count.)
    std::vector<QPoint> beside;
    for (const int y : {top + 40, top + height / 2, top + height - 12})
        for (const int x : {left + 12, left + width - 12})
            if (beside.size() < 3 && isProbeOrange(screen.pixel(x, y))) beside.emplace_back(x, y);
    ASSERT_EQ(beside.size(), 3u) << "the panel " << f.dump() << " leaves too little of the window to press";
    const size_t pressesBefore = probe->presses().size();
    for (const QPoint& p : beside) ASSERT_TRUE(desktop.click(p.x(), p.y())) << desktop.problem();
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return probe->presses().size() == pressesBefore + 3; }))
        << probe->presses().size() - pressesBefore << " of 3" << desktop.logTail();
    auto presses = probe->presses();
    presses.erase(presses.begin(), presses.begin() + long(std::min(pressesBefore, presses.size())));
    for (size_t i = 0; i < presses.size() && i < beside.size(); ++i) {
        EXPECT_NEAR(presses[i].rootX, beside[i].x(), 2);
        EXPECT_NEAR(presses[i].rootY, beside[i].y(), 2);
    }

    // A right press on the island reaches the island: it toggles the hub.
    ASSERT_TRUE(desktop.click(960, 20, evdev::RightButton)) << desktop.problem();
    EXPECT_TRUE(hubIs(nullptr)) << state().value_or(nlohmann::json()).dump();
    EXPECT_EQ(probe->presses().size(), pressesBefore + 3);

    // The search panel takes the letters and Escape; the window below hears
    // none of them.
    const size_t keysBefore = probe->keys().size();
    ASSERT_TRUE(desktop.run({runningapp::executable().string(), "--search"})) << desktop.logTail();
    ASSERT_TRUE(hubIs("search")) << state().value_or(nlohmann::json()).dump();
    // A panel's keyboard comes when the compositor gives it, which a loaded
    // compositor does a while after the panel shows: keys a person presses
    // before then still reach their window, so the keys meant for the panel
    // wait until the window has lost the keyboard.
    ASSERT_TRUE(probe->waitFocus(false)) << probe->logTail();
    ASSERT_TRUE(desktop.type("hi")) << desktop.problem();
    ASSERT_TRUE(desktop.key({evdev::Escape})) << desktop.problem();
    EXPECT_TRUE(hubIs(nullptr)) << state().value_or(nlohmann::json()).dump();
    EXPECT_EQ(probe->keys().size(), keysBefore);
}

// The panels that take the keyboard give it back to the window that had it
// as they close, and the picker's paste reaches that window: the keys a
// person types next go there without a click.
TEST_P(LayerIsland, GivesTheKeyboardBackAsItsPanelsCloseAndThePickerPastesIntoTheWindow) {
    WaylandDesktop desktop(GetParam());
    if (!desktop.ok()) GTEST_SKIP() << desktop.problem();
    auto probe = desktop.openProbe();
    ASSERT_TRUE(probe && probe->waitMapped()) << desktop.logTail();
    ASSERT_TRUE(desktop.click(300, 700)) << desktop.problem();
    ASSERT_TRUE(probe->waitFor([](const auto& e) { return e.kind == "focus" && e.on; })) << desktop.logTail();

    const auto socket = desktop.base() / "control" / "sim.sock";
    std::vector<std::pair<std::string, std::string>> env = {{"VELKA_PLATFORM", "desktop"}};
    for (const auto& variable : desktop.environment()) env.push_back(variable);
    runningapp::RunningApplication app(desktop.home(), socket, desktop.display(), env, {}, desktop.launcher());
    ASSERT_TRUE(runningapp::firstIslandState(socket, desktop.uid())) << desktop.logTail();
    const auto hubIs = [&](const char* id) {
        return within(std::chrono::seconds(20), [&] {
            const auto s = ask(socket, {{"event", "island"}}, desktop.uid());
            if (!s || !s->contains("hub")) return false;
            return id ? (*s)["hub"] == id : (*s)["hub"].is_null();
        });
    };
    const auto count = [&](const char* kind, bool focusIn = false) {
        size_t n = 0;
        for (const auto& e : probe->events())
            if (e.kind == kind && (!focusIn || e.on)) ++n;
        return n;
    };
    // Typed once the window has the keyboard again: every letter arrives.
    const auto typedReachesTheWindow = [&](const std::string& letters, size_t focusesBefore) {
        if (!within(std::chrono::seconds(20), [&] { return count("focus", true) > focusesBefore; })) return false;
        const size_t before = count("key");
        if (!desktop.type(letters)) return false;
        return within(std::chrono::seconds(10), [&] { return count("key") >= before + letters.size(); });
    };

    const std::string chosen = "chosen in the picker";
    const auto history = desktop.home() / ".local/share/Velka Notch/Clipboard/history.json";
    auto copier = desktop.start({"wl-copy", "--foreground", "-t", "text/plain", chosen});
    ASSERT_TRUE(copier) << desktop.logTail();
    ASSERT_TRUE(within(std::chrono::seconds(10), [&] {
        return rt::readFile(history).value_or("").find(chosen) != std::string::npos;
    })) << desktop.logTail();

    // The search, closed with Escape.
    size_t focuses = count("focus", true);
    ASSERT_TRUE(desktop.run({runningapp::executable().string(), "--search"})) << desktop.logTail();
    ASSERT_TRUE(hubIs("search"));
    ASSERT_TRUE(probe->waitFocus(false)) << "the search " << probe->logTail();
    ASSERT_TRUE(desktop.key({evdev::Escape})) << desktop.problem();
    ASSERT_TRUE(hubIs(nullptr));
    EXPECT_TRUE(typedReachesTheWindow("ab", focuses)) << "after the search " << probe->logTail();

    // The picker, closed by choosing: the choice is pasted into the window.
    focuses = count("focus", true);
    const size_t pastes = count("paste");
    ASSERT_TRUE(desktop.run({runningapp::executable().string(), "--clipboard"})) << desktop.logTail();
    ASSERT_TRUE(hubIs("clipboard-picker"));
    ASSERT_TRUE(probe->waitFocus(false)) << "the picker " << probe->logTail();
    ASSERT_TRUE(desktop.key({evdev::Enter})) << desktop.problem();
    ASSERT_TRUE(hubIs(nullptr));
    EXPECT_TRUE(within(std::chrono::seconds(20), [&] {
        for (const auto& e : probe->events())
            if (e.kind == "paste" && e.text == chosen) return count("paste") > pastes;
        return false;
    })) << "no paste of the choice " << probe->logTail() << desktop.logTail();
    EXPECT_TRUE(typedReachesTheWindow("cd", focuses)) << "after the picker " << probe->logTail();
    EXPECT_TRUE(app.alive());
}

// While music plays the glow fades out round the island as far as it
// reaches: a window hugging the island that ends nearer cuts it into a pale
// rectangle with hard edges, the desktop's own colour just outside.
TEST_P(LayerIsland, TheMusicGlowFadesOutRoundTheIslandUncut) {
    WaylandDesktop desktop(GetParam());
    if (!desktop.ok()) GTEST_SKIP() << desktop.problem();
    // The simulated player and the beat its sound carries drive the glow.
    const auto socket = desktop.base() / "control" / "sim.sock";
    std::vector<std::pair<std::string, std::string>> env;
    for (const auto& variable : desktop.environment()) env.push_back(variable);
    runningapp::RunningApplication app(desktop.home(), socket, desktop.display(), env, {}, desktop.launcher());
    ASSERT_TRUE(runningapp::firstIslandState(socket, desktop.uid())) << desktop.logTail();
    ASSERT_TRUE(ask(socket,
                    {{"event", "player"}, {"state", "playing"}, {"title", "Long Song"}, {"artist", "Artist"},
                     {"duration", 300}, {"position", 10}},
                    desktop.uid()));
    ASSERT_TRUE(ask(socket, {{"event", "systemAudio"}, {"signal", "beats"}, {"bpm", 120}}, desktop.uid()));
    std::optional<nlohmann::json> state;
    ASSERT_TRUE(within(std::chrono::seconds(30), [&] {
        state = ask(socket, {{"event", "island"}}, desktop.uid());
        return state && (*state)["primary"] == "now-playing" && (*state)["presentation"] == "compact" &&
               (*state)["onScreen"] == true;
    })) << (state ? state->dump() : "no answer") << desktop.logTail();

    // Over a few beats, how much brighter than the desktop farther out the
    // screen gets just past where that window ended: beside the island,
    // level with its middle, and below its centre.
    const auto brightness = [](QRgb c) { return qRed(c) + qGreen(c) + qBlue(c); };
    constexpr int kBeside = 34, kBelow = 30, kFar = 110, kGain = 15;
    int beside = 0, below = 0;
    QImage screen;
    std::string island = "not found";
    within(std::chrono::seconds(20), [&] {
        screen = desktop.screenshot();
        if (screen.isNull()) return false;
        // Above the island's symbols, where it is black from side to side.
        const int centre = screen.width() / 2, row = 3;
        if (!isIslandBlack(screen.pixel(centre, row))) return false;
        int left = centre, bottom = row;
        while (left > centre - 300 && isIslandBlack(screen.pixel(left - 1, row))) --left;
        while (bottom < 100 && isIslandBlack(screen.pixel(centre, bottom + 1))) ++bottom;
        island = "left " + std::to_string(left) + ", bottom " + std::to_string(bottom);
        // Not the compact island (a screen not drawn yet, say).
        if (left <= centre - 300 || bottom >= 100) return false;
        beside = std::max(beside, brightness(screen.pixel(left - kBeside, bottom / 2)) -
                                      brightness(screen.pixel(left - kFar, bottom / 2)));
        below = std::max(below, brightness(screen.pixel(centre, bottom + kBelow)) -
                                    brightness(screen.pixel(centre, bottom + kFar)));
        return beside >= kGain && below >= kGain;
    });
    std::printf("the glow %d px beside the island is %d brighter than the desktop, %d px below it %d (%s)\n",
                kBeside, beside, kBelow, below, island.c_str());
    EXPECT_GE(beside, kGain) << "no glow " << kBeside << " px beside the island (" << island << ")";
    EXPECT_GE(below, kGain) << "no glow " << kBelow << " px below the island (" << island << ")";
    // The last screen looked at, to be seen beside the island's own pictures.
    if (const char* folder = std::getenv("VELKA_SNAPSHOT_DIR"); folder && !screen.isNull())
        screen.save(QString(folder) + "/music-glow-" + QString::fromStdString(testsupport::compositorName(GetParam())) +
                    ".png");
    EXPECT_TRUE(app.alive());
}

INSTANTIATE_TEST_SUITE_P(Compositors, LayerIsland, ::testing::Values(Compositor::Sway, Compositor::KWin),
                         [](const auto& info) { return testsupport::compositorName(info.param); });

// The application itself under the launcher, which stays its parent in the
// desktop's namespace (the test sees both by their outside pids); -1 when
// it is not found.
pid_t applicationUnder(pid_t launcher) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<pid_t> parents{launcher};
    for (size_t i = 0; i < parents.size() && i < 16; ++i)
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string stat = rt::readFile(entry.path() / "stat").value_or("");
            const auto close = stat.rfind(')');
            if (close == std::string::npos || close + 2 >= stat.size()) continue;
            std::istringstream rest(stat.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            if (parent != parents[i]) continue;
            const pid_t pid = pid_t(std::stoi(name));
            if (fs::read_symlink(entry.path() / "exe", ec).filename() == "velkanotch") return pid;
            parents.push_back(pid);
        }
    return -1;
}

// The application on headless sway, driven through its control socket and
// read through its log.
struct IslandOnSway {
    WaylandDesktop desktop{Compositor::Sway};
    std::filesystem::path socket = desktop.base() / "control" / "sim.sock";
    std::filesystem::path log = desktop.home() / ".local/state/VelkaNotch.log";
    std::unique_ptr<runningapp::RunningApplication> app;

    bool start() {
        std::vector<std::pair<std::string, std::string>> env = {{"VELKA_PLATFORM", "desktop"}};
        for (const auto& variable : desktop.environment()) env.push_back(variable);
        app = std::make_unique<runningapp::RunningApplication>(desktop.home(), socket, desktop.display(), env,
                                                               std::string(), desktop.launcher());
        return runningapp::firstIslandState(socket, desktop.uid()).has_value();
    }
    std::optional<nlohmann::json> state() { return ask(socket, {{"event", "island"}}, desktop.uid()); }
    std::string logText() const { return rt::readFile(log).value_or("(no log)"); }
    size_t logCount(const std::string& what) const {
        const std::string text = rt::readFile(log).value_or("");
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    // The island's black at the top centre of the screen.
    bool drawn() {
        return within(std::chrono::seconds(30), [&] {
            const QImage screen = desktop.screenshot();
            return !screen.isNull() && isIslandBlack(screen.pixel(960, 40));
        });
    }
    bool swaymsg(const std::string& commands, std::chrono::seconds limit = std::chrono::seconds(60)) {
        return desktop.run({"sh", "-c", commands}, limit, {}, "-");
    }
};

constexpr const char* kLost = "dizgici bağlantısı koptu";
constexpr const char* kBack = "dizgiciye yeniden bağlanıldı";
constexpr const char* kSurfaceMade = "katman yüzeyi yapıldı";

// A client that stops reading while sway changes its output again and again
// is dropped once its socket fills. The application then runs on while no
// compositor answers, and once one does it draws the island again, takes
// the search's typing on a new keyboard surface and records copies again.
TEST(LayerIslandOnSway, ComesBackAfterTheCompositorDroppedIt) {
    IslandOnSway s;
    if (!s.desktop.ok()) GTEST_SKIP() << s.desktop.problem();
    ASSERT_TRUE(s.start()) << s.desktop.logTail();
    ASSERT_TRUE(ask(s.socket, {{"event", "hubPage"}, {"page", "home"}}, s.desktop.uid()));
    ASSERT_TRUE(s.drawn()) << s.desktop.problem() << s.desktop.logTail();
    const pid_t pid = applicationUnder(s.app->pid());
    ASSERT_GT(pid, 0);

    ::kill(pid, SIGSTOP);
    const bool changed = s.swaymsg(
        "for i in $(seq 300); do swaymsg -q output HEADLESS-1 scale 2; swaymsg -q output HEADLESS-1 scale 1; done",
        std::chrono::seconds(300));
    // Meanwhile no compositor is there to be found again: its socket is
    // moved aside until the application has tried a few times.
    const auto wayland = s.desktop.runtime() / s.desktop.environment()["WAYLAND_DISPLAY"];
    const auto aside = s.desktop.runtime() / "moved-aside";
    std::error_code ec;
    std::filesystem::rename(wayland, aside, ec);
    ::kill(pid, SIGCONT);
    ASSERT_TRUE(changed) << s.desktop.logTail();
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(within(std::chrono::seconds(30), [&] { return s.logCount(kLost) > 0; }))
        << "sway kept the client\n" << s.logText();
    // Tried at 0.25, 0.5, 1 and 2 s: the application answers meanwhile.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_TRUE(s.app->alive());
    EXPECT_TRUE(s.state()) << "no answer while no compositor was there";
    EXPECT_EQ(s.logCount(kBack), 0u);
    std::filesystem::rename(aside, wayland, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_TRUE(within(std::chrono::seconds(30), [&] { return s.logCount(kBack) > 0; })) << s.logText();

    // Drawn again where it was, the hub still open.
    EXPECT_TRUE(s.drawn()) << s.desktop.problem() << s.logText();
    const auto now = s.state();
    ASSERT_TRUE(now);
    EXPECT_FALSE((*now)["hub"].is_null()) << now->dump();

    // The search takes the typing on the new connection.
    ASSERT_TRUE(s.desktop.run({runningapp::executable().string(), "--search"})) << s.desktop.logTail();
    EXPECT_TRUE(within(std::chrono::seconds(20), [&] {
        const auto st = s.state();
        return st && (*st)["hub"] == "search";
    }));
    ASSERT_TRUE(s.desktop.type("abc")) << s.desktop.problem();
    EXPECT_TRUE(within(std::chrono::seconds(20), [&] {
        const auto st = s.state();
        return st && (*st)["query"] == "abc";
    })) << s.state().value_or(nlohmann::json()).dump();
    ASSERT_TRUE(s.desktop.key({evdev::Escape})) << s.desktop.problem();

    // A copy made after the loss enters the history.
    const auto history = s.desktop.home() / ".local/share/Velka Notch/Clipboard/history.json";
    auto copier = s.desktop.start({"wl-copy", "--foreground", "-t", "text/plain", "copied after the loss"});
    ASSERT_TRUE(copier) << s.desktop.logTail();
    EXPECT_TRUE(within(std::chrono::seconds(20), [&] {
        return rt::readFile(history).value_or("").find("copied after the loss") != std::string::npos;
    })) << rt::readFile(history).value_or("(no history)") << s.logText();
    EXPECT_TRUE(s.app->alive());
}

// Outputs other than the island's come, change and go without a new
// surface; a change of scale on its own output places it again, drawn.
TEST(LayerIslandOnSway, OtherOutputsChangingMakeNoNewSurface) {
    IslandOnSway s;
    if (!s.desktop.ok()) GTEST_SKIP() << s.desktop.problem();
    ASSERT_TRUE(s.start()) << s.desktop.logTail();
    ASSERT_TRUE(ask(s.socket, {{"event", "hubPage"}, {"page", "home"}}, s.desktop.uid()));
    ASSERT_TRUE(s.drawn()) << s.desktop.problem() << s.desktop.logTail();
    const size_t made = s.logCount(kSurfaceMade);
    ASSERT_GT(made, 0u) << s.logText();

    // 80 small outputs beside the first, then 200 changes among them.
    ASSERT_TRUE(s.swaymsg("for i in $(seq 2 81); do swaymsg -q create_output;"
                          " swaymsg -q output HEADLESS-$i mode 320x200 position $((1920 + i * 320)) 0; done"))
        << s.desktop.logTail();
    ASSERT_TRUE(s.swaymsg("for i in $(seq 200); do size=640x400; [ $((i / 80 % 2)) = 1 ] && size=320x200;"
                          " swaymsg -q output HEADLESS-$((2 + i % 80)) mode $size; done",
                          std::chrono::seconds(120)))
        << s.desktop.logTail();
    ASSERT_TRUE(s.swaymsg("swaymsg -q output HEADLESS-1 scale 2 && swaymsg -q output HEADLESS-1 scale 1"))
        << s.desktop.logTail();
    // Each change made a surface before; the application reads them within
    // moments, and is given a few seconds on a loaded machine.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_TRUE(s.drawn()) << s.desktop.problem() << s.logText();
    // Under this flood sway may still drop the application, whose main
    // thread then waits on the toolkit's screens of XWayland: the next
    // connection makes the surface once more, and no change makes another.
    EXPECT_LE(s.logCount(kSurfaceMade), made + s.logCount(kBack)) << s.logText();
    EXPECT_TRUE(s.app->alive());
}

}  // namespace
