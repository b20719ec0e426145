// The island on real X desktops: the executable on a private X server with
// real window managers, compositors and a Wayland compositor's X server,
// looked at from another client as a person would see it. Each test skips,
// with the reason, where a program it needs is missing.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "desktop-runs/RunningApp.h"
#include "support/services/MprisPlayer.h"
#include "support/services/PrivateBus.h"
#include "support/services/PrivateSoundServer.h"
#include "support/screen/PrivateXServer.h"
#include "support/TestEnv.h"


namespace {

using namespace runningapp;
using namespace std::chrono_literals;

constexpr int kDesktopWidth = 1512;
constexpr int kDesktopHeight = 982;
constexpr uint32_t kDesktopColour = 0x3366aa;

// A client of the display: what it shows, where the island's window is, and
// a person's pointer.
class Desktop {
public:
    explicit Desktop(const std::string& display) : d_(openDisplay(display)) {
        if (d_) root_ = DefaultRootWindow(d_);
    }
    ~Desktop() {
        if (d_) XCloseDisplay(d_);
    }
    explicit operator bool() const { return d_ != nullptr; }
    Display* display() const { return d_; }
    Window root() const { return root_; }

    // The desktop's picture: a window of one colour under everything (a
    // compositor paints the root itself).
    void wallpaper(uint32_t rgb) {
        const Window w = XCreateSimpleWindow(d_, root_, 0, 0, DisplayWidth(d_, 0),
                                             DisplayHeight(d_, 0), 0, 0, rgb);
        XMapWindow(d_, w);
        XLowerWindow(d_, w);
        XSync(d_, False);
    }
    uint32_t pixel(int x, int y) {
        XImage* image = XGetImage(d_, root_, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0xdeadbeef;
        const uint32_t value = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xffffff;
        XDestroyImage(image);
        return value;
    }
    Atom atom(const char* name) { return XInternAtom(d_, name, False); }
    // The display's resources, as `xrdb` sets them (clients read them when
    // they connect).
    void resources(const std::string& text) {
        XChangeProperty(d_, root_, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        XSync(d_, False);
    }

    struct Place {
        Window window = 0;
        int x = 0, y = 0, width = 0, height = 0;
        bool overrideRedirect = false;
        bool viewable = false;
    };
    // The mapped top-level window of process `pid` that is `width` wide
    // (device pixels); none when there is none.
    std::optional<Place> windowOf(pid_t pid, int width) {
        for (const Place& p : topLevels()) {
            if (!p.viewable || p.width != width) continue;
            if (pidOf(p.window) == pid) return p;
        }
        return std::nullopt;
    }
    std::vector<Place> topLevels() {
        std::vector<Place> places;
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d_, root_, &rootReturn, &parent, &children, &count)) return places;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(d_, children[i], &a)) continue;
            places.push_back({children[i], a.x, a.y, a.width, a.height, a.override_redirect != 0,
                              a.map_state == IsViewable});
        }
        if (children) XFree(children);
        return places;
    }
    long cardinal(Window w, const char* property) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        long value = -1;
        if (XGetWindowProperty(d_, w, atom(property), 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data && items == 1 && format == 32)
            value = *reinterpret_cast<long*>(data);
        if (data) XFree(data);
        return value;
    }
    pid_t pidOf(Window w) { return static_cast<pid_t>(cardinal(w, "_NET_WM_PID")); }
    int shapeRectangles(Window w) {
        int count = 0, ordering = 0;
        XRectangle* r = XShapeGetRectangles(d_, w, ShapeBounding, &count, &ordering);
        if (r) XFree(r);
        return count;
    }
    bool compositorRuns() {
        return XGetSelectionOwner(d_, atom("_NET_WM_CM_S0")) != 0;
    }

    // The pointer, moved to absolute places through the test extension.
    void moveTo(int x, int y) {
        XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
        XSync(d_, False);
    }
    // Moved by a warp (no device moves: no raw event).
    void warpTo(int x, int y) {
        XWarpPointer(d_, 0, root_, 0, 0, 0, 0, x, y);
        XSync(d_, False);
    }
    void click() {
        XTestFakeButtonEvent(d_, 1, True, CurrentTime);
        XTestFakeButtonEvent(d_, 1, False, CurrentTime);
        XSync(d_, False);
    }
    // One notch of the wheel, down or up.
    void wheel(bool down) {
        const unsigned button = down ? 5 : 4;
        XTestFakeButtonEvent(d_, button, True, CurrentTime);
        XTestFakeButtonEvent(d_, button, False, CurrentTime);
        XSync(d_, False);
    }
    // Presses `key` while `held` are down, as a person types a combination.
    void press(KeySym key, std::initializer_list<KeySym> held = {}) {
        for (KeySym h : held) XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, h), True, CurrentTime);
        XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, key), True, CurrentTime);
        XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, key), False, CurrentTime);
        for (auto h = std::rbegin(held); h != std::rend(held); ++h)
            XTestFakeKeyEvent(d_, XKeysymToKeycode(d_, *h), False, CurrentTime);
        XSync(d_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    Window inputFocus() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d_, &focus, &revert);
        return focus;
    }
    // What `w` shows (its own pixels, 0xRRGGBB rows).
    std::vector<std::vector<uint32_t>> image(Window w, int x, int y, int width, int height) {
        std::vector<std::vector<uint32_t>> rows;
        XImage* image = XGetImage(d_, w, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!image) return rows;
        rows.assign(size_t(height), std::vector<uint32_t>(size_t(width)));
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i)
                rows[size_t(j)][size_t(i)] = static_cast<uint32_t>(XGetPixel(image, i, j)) & 0xffffff;
        XDestroyImage(image);
        return rows;
    }

private:
    Display* d_;
    Window root_ = 0;
};

bool dark(uint32_t rgb) {
    return rgb != 0xdeadbeef && ((rgb >> 16) & 0xff) < 0x30 && ((rgb >> 8) & 0xff) < 0x30 &&
           (rgb & 0xff) < 0x30;
}

// The island's panel frame from its answer, in X's coordinates (y down) at
// `scale`.
struct PanelFrame {
    int x = 0, y = 0, width = 0, height = 0;
};
PanelFrame panelFrame(const nlohmann::json& state, double scale = 1, int screenHeight = kDesktopHeight) {
    const auto& f = state["frame"];
    const double x = f[0], y = f[1], w = f[2], h = f[3];
    const double pointsHigh = screenHeight / scale;
    return {int(std::lround(x * scale)), int(std::lround((pointsHigh - y - h) * scale)),
            int(std::lround(w * scale)), int(std::lround(h * scale))};
}

// The player's transport buttons, found in what the display shows: light
// pixels (the glyphs) on the black island.
bool light(uint32_t rgb) { return rgb != 0xdeadbeef && (rgb & 0xff) > 0xb0 && ((rgb >> 8) & 0xff) > 0xb0; }

// The pattern of light pixels in the square around (`centre`, `cy`): a
// button's picture, to tell pause from play.
std::string glyph(Desktop& desktop, int centre, int cy) {
    constexpr int kHalf = 14;
    std::string pattern;
    for (int y = cy - kHalf; y <= cy + kHalf; ++y)
        for (int x = centre - kHalf; x <= centre + kHalf; ++x) pattern += light(desktop.pixel(x, y)) ? '#' : '.';
    return pattern;
}

// The transport row is the player's last: its middle button is the first
// light found going up the island's middle from its bottom edge. About the
// middle of that button, or -1 when there is none.
int transportButtonY(Desktop& desktop, const PanelFrame& f, int centre) {
    for (int y = f.y + f.height - 1; y > f.y; --y)
        for (int x = centre - 6; x <= centre + 6; ++x)
            if (light(desktop.pixel(x, y))) return y - 8;  // from the glyph's lower edge
    return -1;
}

struct Launched {
    testsupport::TempHome home;
    fs::path socket = home.path() / "control" / "sim.sock";
    std::unique_ptr<RunningApplication> app;
    std::optional<nlohmann::json> state;

    explicit Launched(const std::string& display,
                      const std::vector<std::pair<std::string, std::string>>& env = {},
                      const std::string& argument = {}) {
        // Past the first launch: no permission guide over the desktop.
        const fs::path settings = home.path() / ".config" / "velkanotch";
        fs::create_directories(settings);
        std::ofstream(settings / "app.velkanotch.velkanotch.json")
            << R"({"fullDiskAccessHelperShown": true})";
        app = std::make_unique<RunningApplication>(home.path(), socket, display, env, argument);
        state = firstIslandState(socket);
    }
    nlohmann::json island() {
        state = ask(socket, {{"event", "island"}});
        return state.value_or(nlohmann::json::object());
    }
    bool play() {
        const auto played = ask(socket, {{"event", "player"},
                                         {"state", "playing"},
                                         {"title", "Long Song"},
                                         {"artist", "Artist"},
                                         {"duration", 300},
                                         {"position", 10}});
        return played && (*played)["ok"] == true &&
               within(15s, [&] { return island()["primary"] == "now-playing"; });
    }
};

// A desktop screen has no notch, so hovering opens nothing: a click on the
// compact island pins the expanded player open. About the middle of its
// play-pause button, or -1 when the island did not open on a transport row.
int openPlayersTransport(Desktop& desktop, Launched& launched) {
    const int centre = kDesktopWidth / 2;
    int wiggle = 0;
    const bool opened = within(10s, [&] {
        // The island takes the pointer once it has seen it come over.
        desktop.moveTo(centre + (++wiggle % 2), 8);
        std::this_thread::sleep_for(150ms);
        desktop.click();
        return launched.island()["presentation"] == "expanded";
    });
    if (!opened) return -1;
    std::this_thread::sleep_for(800ms);  // the expansion's spring
    return transportButtonY(desktop, panelFrame(launched.island()), centre);
}

// The plain desktop start beside a test's real player: its buses, and under
// the sanitizers the runtime the player's plugin loads with.
std::vector<std::pair<std::string, std::string>> playersDesktop(const testsupport::PrivateBus& bus) {
    std::vector<std::pair<std::string, std::string>> env = {{"VELKA_PLATFORM", "desktop"}};
    for (const auto& [name, value] : bus.environment()) env.emplace_back(name, value);
    for (auto& variable : runningapp::sanitizerRuntimeForHelpers()) env.push_back(std::move(variable));
    return env;
}

// Openbox managing the display with its own configuration (but for the key
// binding `unbound`, when given), ended with the object.
class Openbox {
public:
    Openbox(Desktop& desktop, const std::string& display, const std::string& unbound = {}) : desktop_(desktop) {
        if (!unbound.empty()) {
            std::stringstream rc;
            rc << std::ifstream("/etc/xdg/openbox/rc.xml").rdbuf();
            std::string config = rc.str();
            const std::string binding = "<keybind key=\"" + unbound + "\">";
            if (const auto at = config.find(binding); at != std::string::npos)
                config.erase(at, config.find("</keybind>", at) + 10 - at);
            fs::create_directories(home_.path() / ".config" / "openbox");
            std::ofstream(home_.path() / ".config" / "openbox" / "rc.xml") << config;
        }
        program_ = std::make_unique<Program>(std::vector<std::string>{"openbox", "--sm-disable"},
                                             std::vector<std::string>{"DISPLAY=" + display,
                                                                      "HOME=" + home_.path().string()});
    }
    // Once it manages the display.
    bool runs() {
        return program_->started() &&
               within(10s, [&] { return desktop_.cardinal(desktop_.root(), "_NET_NUMBER_OF_DESKTOPS") >= 2; });
    }

private:
    Desktop& desktop_;
    testsupport::TempHome home_;
    std::unique_ptr<Program> program_;
};

TEST(IslandDesktop, WithoutACompositorTheDesktopShowsRoundTheIslandAndThroughOneToo) {
    testsupport::PrivateXServer x(kDesktopWidth, kDesktopHeight);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    Desktop desktop(x.display());
    ASSERT_TRUE(desktop);
    desktop.wallpaper(kDesktopColour);
    Launched launched(x.display());
    ASSERT_TRUE(launched.state) << "no control socket";
    const PanelFrame f = panelFrame(*launched.state);
    const int centre = kDesktopWidth / 2;

    // Hidden island (only the notch's black shows, where a notched screen
    // has none): no black rectangle round it.
    EXPECT_TRUE(within(10s, [&] {
        return desktop.pixel(f.x + 3, f.y + 3) == kDesktopColour &&
               desktop.pixel(centre, f.y + 60) == kDesktopColour &&
               desktop.pixel(centre, f.y + f.height - 3) == kDesktopColour;
    })) << std::hex << desktop.pixel(f.x + 3, f.y + 3) << " " << desktop.pixel(centre, f.y + 60);

    ASSERT_TRUE(launched.play());
    const auto panel = desktop.windowOf(launched.app->pid(), f.width);
    ASSERT_TRUE(panel);
    // The island is drawn, the panel's margin (glow included) is the desktop.
    auto islandOnDesktop = [&] {
        return dark(desktop.pixel(centre, f.y + 3)) &&
               desktop.pixel(f.x + 3, f.y + 3) == kDesktopColour &&
               desktop.pixel(centre, f.y + f.height - 3) == kDesktopColour;
    };
    EXPECT_TRUE(within(10s, islandOnDesktop))
        << std::hex << desktop.pixel(centre, f.y + 3) << " " << desktop.pixel(f.x + 3, f.y + 3)
        << " " << desktop.pixel(centre, f.y + f.height - 3);
    EXPECT_GT(desktop.shapeRectangles(panel->window), 1);
    // Shown through shared memory of its own, the panel leaves the toolkit
    // no window-sized buffer from the X server that nothing would show.
    {
        std::ifstream maps("/proc/" + std::to_string(launched.app->pid()) + "/maps");
        std::string line, buffers;
        while (std::getline(maps, line))
            if (line.find("/memfd:xorg") != std::string::npos) buffers += line + "\n";
        EXPECT_EQ(buffers, "");
    }

    // While the music plays the island's content moves, its outline does
    // not: once the island has grown to its size, no shape is sent.
    XShapeSelectInput(desktop.display(), panel->window, ShapeNotifyMask);
    XSync(desktop.display(), False);
    auto shapesWithin = [&](std::chrono::milliseconds span) {
        std::this_thread::sleep_for(span);
        int shapes = 0;
        while (XPending(desktop.display()) > 0) {
            XEvent e;
            XNextEvent(desktop.display(), &e);
            ++shapes;
        }
        return shapes;
    };
    EXPECT_TRUE(within(10s, [&] { return shapesWithin(500ms) == 0; }));
    EXPECT_EQ(shapesWithin(2000ms), 0);

    if (!onPath("picom")) GTEST_SKIP() << "no picom: the compositor's half is not run";
    {
        Program picom({"picom", "--backend", "xrender", "--config", "/dev/null"},
                      {"DISPLAY=" + x.display()});
        ASSERT_TRUE(picom.started());
        ASSERT_TRUE(within(10s, [&] { return desktop.compositorRuns(); }));
        // Through the alpha path: unshaped, and the same picture.
        EXPECT_TRUE(within(10s, [&] { return desktop.shapeRectangles(panel->window) == 1; }));
        EXPECT_TRUE(within(10s, islandOnDesktop))
            << std::hex << desktop.pixel(centre, f.y + 3) << " " << desktop.pixel(f.x + 3, f.y + 3);
        // The music glow, left out while the panel was shaped, is drawn
        // again just below the island.
        EXPECT_TRUE(within(10s, [&] { return desktop.pixel(centre, f.y + 40) != kDesktopColour; }))
            << std::hex << desktop.pixel(centre, f.y + 40);
    }
    // The compositor gone: shaped again at once.
    EXPECT_TRUE(within(10s, [&] { return desktop.shapeRectangles(panel->window) > 1; }));
    EXPECT_TRUE(within(10s, islandOnDesktop));
    EXPECT_TRUE(launched.app->alive());
}

TEST(IslandDesktop, ThePointerOfTheTestExtensionHoversClicksAndPassesThrough) {
    testsupport::PrivateXServer x(kDesktopWidth, kDesktopHeight);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    Desktop desktop(x.display());
    ASSERT_TRUE(desktop);
    Launched launched(x.display());
    ASSERT_TRUE(launched.state) << "no control socket";
    ASSERT_TRUE(launched.play());
    const int centre = kDesktopWidth / 2;

    // Warped to absolute places: onto the island it hovers, away it ends.
    // (The island takes the hover once it has grown to its size: until then
    // the pointer is moved on, a pixel at a time.)
    int wiggle = 0;
    bool warps = false;
    auto hoverAt = [&](int x, int y, bool hovering) {
        return within(5s, [&] {
            if (warps) desktop.warpTo(x + (++wiggle % 2), y);
            else desktop.moveTo(x + (++wiggle % 2), y);
            return launched.island()["hovering"] == hovering;
        });
    };
    desktop.moveTo(100, 600);
    for (bool warp : {false, true, false}) {
        warps = warp;
        EXPECT_TRUE(hoverAt(centre, 8, true)) << warp << launched.state->dump();
        EXPECT_TRUE(hoverAt(100, 600, false)) << warp << launched.state->dump();
    }
    warps = false;

    // A click on the island reaches it: the tap ends the hover there.
    ASSERT_TRUE(hoverAt(centre, 8, true));
    desktop.click();
    EXPECT_TRUE(within(5s, [&] { return launched.island()["hovering"] == false; }))
        << launched.state->dump();

    // With the hub open, a window under the panel's transparent margin
    // still gets its click.
    desktop.moveTo(100, 600);
    ASSERT_TRUE(ask(launched.socket, {{"event", "hubPage"}, {"page", "home"}}));
    ASSERT_TRUE(within(10s, [&] { return launched.island()["hub"].is_string(); }));
    std::this_thread::sleep_for(600ms);  // the hub's opening animation
    const PanelFrame f = panelFrame(launched.island());
    Display* d = desktop.display();
    const int px = f.x + 2, py = f.y + f.height - 12;
    const Window probe = XCreateSimpleWindow(d, desktop.root(), px, py, 10, 10, 0, 0, 0xff0000);
    XSetWindowAttributes a;
    a.override_redirect = False;
    XChangeWindowAttributes(d, probe, CWOverrideRedirect, &a);
    XSelectInput(d, probe, ButtonPressMask);
    XMapWindow(d, probe);
    XSync(d, False);
    // Mapped last, the probe is raised over the panel; the panel rises
    // above it again.
    EXPECT_TRUE(within(5s, [&] {
        const auto tops = desktop.topLevels();
        auto at = [&](Window w) {
            return std::find_if(tops.begin(), tops.end(), [w](const auto& p) { return p.window == w; });
        };
        const auto panel = desktop.windowOf(launched.app->pid(), f.width);
        return panel && at(panel->window) > at(probe);
    })) << [&] {
        std::string out = "width " + std::to_string(f.width) + ", probe " + std::to_string(probe) + ":";
        for (const auto& p : desktop.topLevels())
            if (p.viewable) out += " " + std::to_string(p.window) + "/" + std::to_string(p.width) + "x" + std::to_string(p.height) + (p.overrideRedirect ? "o" : "");
        return out;
    }();
    desktop.moveTo(px + 5, py + 5);
    desktop.click();
    bool clicked = within(5s, [&] {
        XEvent e;
        return XCheckWindowEvent(d, probe, ButtonPressMask, &e) == True;
    });
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(launched.app->alive());
}

// What the media framework plays reaches the island through the real
// now-playing helper, so the expanded player has its transport row; a
// person's click on its middle button reaches the framework, and the button
// follows the player's answer.
TEST(IslandDesktop, AFrameworkItemsPlayPauseButtonIsClickedAndTheIslandFollows) {
    testsupport::PrivateXServer x(kDesktopWidth, kDesktopHeight);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    Desktop desktop(x.display());
    ASSERT_TRUE(desktop);
    desktop.wallpaper(kDesktopColour);
    std::vector<std::pair<std::string, std::string>> env;
#ifdef __SANITIZE_ADDRESS__
    // A sanitized helper needs the sanitizer's runtime loaded first in perl,
    // which is not built with it; the application passes it on.
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (const auto at = line.find('/'); at != std::string::npos &&
                                            line.find("libasan.so", at) != std::string::npos) {
            env = {{"LD_PRELOAD", line.substr(at)},
                   {"ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=0"}};
            break;
        }
#endif
    Launched launched(x.display(), env);
    ASSERT_TRUE(launched.state) << "no control socket";
    auto nowPlaying = [&](const nlohmann::json& fields) {
        nlohmann::json request = fields;
        request["event"] = "nowPlaying";
        return ask(launched.socket, request).value_or(nlohmann::json::object());
    };
    auto reply = nowPlaying({{"title", "Framework Song"}, {"artist", "Artist"}, {"duration", 240},
                             {"position", 30}, {"app", "com.spotify.client"}});
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    ASSERT_TRUE(within(30s, [&] { return nowPlaying({})["connected"] == 1; })) << "no helper";
    ASSERT_TRUE(within(15s, [&] { return launched.island()["primary"] == "now-playing"; }))
        << launched.state->dump();

    // Hovered, the island shows the expanded player.
    const int centre = kDesktopWidth / 2;
    int wiggle = 0;
    ASSERT_TRUE(within(10s, [&] {
        desktop.moveTo(centre + (++wiggle % 2), 8);
        return launched.island()["presentation"] == "expanded";
    })) << launched.state->dump();
    std::this_thread::sleep_for(800ms);  // the expansion's spring

    const PanelFrame f = panelFrame(launched.island());
    const int buttonY = transportButtonY(desktop, f, centre);
    auto glyph = [&](int cy) { return ::glyph(desktop, centre, cy); };
    ASSERT_GT(buttonY, 0) << "no transport row in " << f.x << "," << f.y << " " << f.width << "x" << f.height;
    const std::string pause = glyph(buttonY);

    desktop.moveTo(centre, buttonY);
    std::this_thread::sleep_for(100ms);
    desktop.click();
    EXPECT_TRUE(within(10s, [&] {
        reply = nowPlaying({});
        return reply["playing"] == false;
    })) << reply.dump();
    EXPECT_EQ(reply["commands"], nlohmann::json({"togglePlayPause"})) << reply.dump();
    std::string shown;
    EXPECT_TRUE(within(10s, [&] { return (shown = glyph(buttonY)) != pause; })) << "the button stays\n" << shown;

    // Clicked again, the player plays and the button is the pause button again.
    desktop.click();
    EXPECT_TRUE(within(10s, [&] { return nowPlaying({})["playing"] == true; }));
    EXPECT_TRUE(within(10s, [&] { return glyph(buttonY) == pause; }));
    EXPECT_TRUE(launched.app->alive());
}

// The desktop's own player: mpv (with the MPRIS plugin) on a private bus
// plays a tagged file with a cover; the plain desktop start shows its title,
// artist and artwork, a person's click on the expanded player's play-pause
// pauses mpv (and plays it again), and a player that quits leaves the island.
TEST(IslandDesktop, AnMprisPlayersItemIsShownAndItsPlayPauseButtonIsClicked) {
    if (auto missing = mpristest::missingTools(); !missing.empty()) GTEST_SKIP() << missing;
    testsupport::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << bus.problem();
    testsupport::PrivateXServer x(kDesktopWidth, kDesktopHeight);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    Desktop desktop(x.display());
    ASSERT_TRUE(desktop);
    desktop.wallpaper(kDesktopColour);
    testsupport::TempHome music;
    const auto file = mpristest::makeSong(music.path(), "song.mp3", {"Island Song", "Island Artist", "Album", 300, true});
    ASSERT_TRUE(file);
    mpristest::MpvPlayer mpv(bus.address(), *file);
    ASSERT_TRUE(mpv.waitUntilPublished("Island Song"));

    Launched launched(x.display(), playersDesktop(bus));
    ASSERT_TRUE(launched.state) << "no control socket";
    auto media = [&] { return ask(launched.socket, {{"event", "media"}}).value_or(nlohmann::json::object()); };
    nlohmann::json shown;
    ASSERT_TRUE(within(30s, [&] {
        shown = media();
        return shown["media"].is_object() && !shown["artwork"].is_null();
    })) << shown.dump();
    EXPECT_EQ(shown["media"]["title"], "Island Song");
    EXPECT_EQ(shown["media"]["artist"], "Island Artist");
    EXPECT_EQ(shown["media"]["playing"], true);
    EXPECT_EQ(shown["media"]["pid"], mpv.pid());
    // The cover's own colour (0xd02060), as near as its JPEG keeps it.
    const std::string cover = shown["artwork"].value("color", std::string());
    ASSERT_EQ(cover.size(), 7u) << shown.dump();
    auto channel = [&](size_t at) { return std::stoi(cover.substr(at, 2), nullptr, 16); };
    EXPECT_NEAR(channel(1), 0xd0, 10) << cover;
    EXPECT_NEAR(channel(3), 0x20, 10) << cover;
    EXPECT_NEAR(channel(5), 0x60, 10) << cover;
    ASSERT_TRUE(within(15s, [&] { return launched.island()["primary"] == "now-playing"; })) << launched.state->dump();

    const int centre = kDesktopWidth / 2;
    const int buttonY = openPlayersTransport(desktop, launched);
    auto glyph = [&](int cy) { return ::glyph(desktop, centre, cy); };
    ASSERT_GT(buttonY, 0) << "no transport row: " << launched.state->dump();
    const std::string pause = glyph(buttonY);

    desktop.moveTo(centre, buttonY);
    std::this_thread::sleep_for(100ms);
    desktop.click();
    EXPECT_TRUE(within(10s, [&] { return mpv.status() == "Paused"; })) << mpv.status();
    EXPECT_TRUE(within(10s, [&] {
        const nlohmann::json item = media()["media"];
        return item.is_object() && item["playing"] == false;
    }));
    std::string now;
    EXPECT_TRUE(within(10s, [&] { return (now = glyph(buttonY)) != pause; })) << "the button stays\n" << now;
    desktop.click();
    EXPECT_TRUE(within(10s, [&] { return mpv.status() == "Playing"; })) << mpv.status();
    EXPECT_TRUE(within(10s, [&] { return glyph(buttonY) == pause; }));

    // The player quits: nothing plays any more.
    desktop.moveTo(centre, kDesktopHeight - 10);
    mpv.quit();
    EXPECT_TRUE(within(15s, [&] { return media()["media"].is_null(); })) << media().dump();
    EXPECT_TRUE(within(15s, [&] { return launched.island()["primary"] != "now-playing"; })) << launched.state->dump();
    EXPECT_TRUE(launched.app->alive());
}

// The level meter's stream on the sink's monitor follows playback both ways
// while the island rests on the playing card: mpv plays a short tone in a
// loop through a sound server of the test's own, and each time it plays
// again the stream is back within a second, after a short pause (the meter
// still runs, only its stream closed) and after a long one (the meter
// stopped too). The open island draws no levels, so a play through its own
// button brings the stream back once the island rests again.
TEST(IslandDesktop, TheLevelStreamComesBackWhenPlaybackResumesAtRest) {
    if (auto missing = mpristest::missingTools(); !missing.empty()) GTEST_SKIP() << missing;
    testsupport::PrivateSoundServer sound;
    if (!sound.available()) GTEST_SKIP() << sound.missing();
    testsupport::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << bus.problem();
    testsupport::PrivateXServer x(kDesktopWidth, kDesktopHeight);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    Desktop desktop(x.display());
    ASSERT_TRUE(desktop);
    desktop.wallpaper(kDesktopColour);
    testsupport::TempHome music;
    const auto file = mpristest::makeSong(music.path(), "tone.mp3", {"Loop Song", "Loop Artist", "Album", 4});
    ASSERT_TRUE(file);
    mpristest::MpvPlayer mpv(bus.address(), *file, false, sound.address(), {"--loop-file=inf"});
    ASSERT_TRUE(mpv.waitUntilPublished("Loop Song"));

    auto env = playersDesktop(bus);
    for (const auto& [name, value] : sound.environment())
        if (name.starts_with("PULSE_")) env.emplace_back(name, value);
    Launched launched(x.display(), env);
    ASSERT_TRUE(launched.state) << "no control socket";
    ASSERT_TRUE(within(30s, [&] {
        const auto state = launched.island();
        return state["primary"] == "now-playing" && state["presentation"] == "compact";
    })) << launched.state->dump();
    // Nothing else records from the server: each source output is the meter's.
    auto streams = [&] {
        const auto listed = sound.pactl({"list", "short", "source-outputs"});
        int count = 0;
        std::istringstream lines(listed.output);
        for (std::string line; std::getline(lines, line);) count += !line.empty();
        return count;
    };
    ASSERT_TRUE(within(30s, [&] { return streams() == 1; })) << "the level stream never opened";

    auto player = [&](const char* command) {
        ASSERT_TRUE(mpristest::playerctl(bus.address(), {"-p", "mpv", command})) << command;
    };
    // From the moment `since`, how long the stream takes to open; none when
    // it is not open within 10 s.
    auto reopens = [&](Clock::time_point since) -> std::optional<double> {
        if (!within(10s, [&] { return streams() == 1; })) return std::nullopt;
        return std::chrono::duration<double>(Clock::now() - since).count();
    };
    // Generous for a loaded machine; the figures printed are what it took.
    constexpr double kBack = 2.5;

    player("pause");
    ASSERT_TRUE(within(15s, [&] { return streams() == 0; })) << "the stream stays open while paused";
    auto since = Clock::now();
    player("play");
    const auto afterShortPause = reopens(since);
    ASSERT_TRUE(afterShortPause) << "not back after a short pause";
    EXPECT_LT(*afterShortPause, kBack);

    player("pause");
    ASSERT_TRUE(within(15s, [&] { return streams() == 0; }));
    // Past the meter's own stop, 4 s after the glow went out.
    std::this_thread::sleep_for(6s);
    since = Clock::now();
    player("play");
    const auto afterLongPause = reopens(since);
    ASSERT_TRUE(afterLongPause) << "not back after a long pause";
    EXPECT_LT(*afterLongPause, kBack);

    // The island's own play button: a click pins the open player, whose
    // transport pauses and plays mpv; a click on the desktop lets the
    // island rest again, and the stream comes back.
    const int centre = kDesktopWidth / 2;
    const int buttonY = openPlayersTransport(desktop, launched);
    ASSERT_GT(buttonY, 0) << "no transport row: " << launched.state->dump();
    desktop.moveTo(centre, buttonY);
    std::this_thread::sleep_for(100ms);
    desktop.click();
    ASSERT_TRUE(within(10s, [&] { return mpv.status() == "Paused"; })) << mpv.status();
    ASSERT_TRUE(within(15s, [&] { return streams() == 0; }));
    // Past the meter's stop, which came 4 s after the island opened.
    std::this_thread::sleep_for(5s);
    desktop.click();
    ASSERT_TRUE(within(10s, [&] { return mpv.status() == "Playing"; })) << mpv.status();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(streams(), 0) << "the open island has no levels to draw";
    desktop.moveTo(centre, kDesktopHeight / 2);
    std::this_thread::sleep_for(150ms);
    since = Clock::now();
    desktop.click();
    ASSERT_TRUE(within(10s, [&] { return launched.island()["presentation"] == "compact"; }))
        << launched.state->dump();
    const auto afterTheIslandsButton = reopens(since);
    ASSERT_TRUE(afterTheIslandsButton) << "not back once the island rests";
    EXPECT_LT(*afterTheIslandsButton, kBack);

    std::printf("the level stream reopened %.2f s after a short pause, %.2f s after a long one, "
                "%.2f s after the click that let the island rest\n",
                *afterShortPause, *afterLongPause, *afterTheIslandsButton);
    RecordProperty("reopenedAfterShortPauseMs", int(*afterShortPause * 1000));
    RecordProperty("reopenedAfterLongPauseMs", int(*afterLongPause * 1000));
    EXPECT_TRUE(launched.app->alive());
}

TEST(IslandDesktop, UnderOpenboxThePanelIsUndecoratedAboveAndOnEveryWorkspace) {
    if (!onPath("openbox")) GTEST_SKIP() << "no openbox";
    testsupport::PrivateXServer x(kDesktopWidth, kDesktopHeight);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    Desktop desktop(x.display());
    ASSERT_TRUE(desktop);
    Openbox openbox(desktop, x.display());
    ASSERT_TRUE(openbox.runs()) << "openbox did not start";

    Launched launched(x.display());
    ASSERT_TRUE(launched.state) << "no control socket";
    ASSERT_TRUE(launched.play());
    const PanelFrame f = panelFrame(*launched.state);
    const auto panel = desktop.windowOf(launched.app->pid(), f.width);
    ASSERT_TRUE(panel);
    // Not framed by the manager, where it was put.
    EXPECT_TRUE(panel->overrideRedirect);
    EXPECT_EQ(panel->x, f.x);
    EXPECT_EQ(panel->y, 0);

    // An ordinary window over the top of the screen, raised: the panel stays
    // above it.
    Display* d = desktop.display();
    const Window normal = XCreateSimpleWindow(d, desktop.root(), 0, 0, kDesktopWidth, 300, 0, 0, 0xffffff);
    XMapRaised(d, normal);
    XSync(d, False);
    auto frameOf = [&](Window w) {
        Window root = 0, parent = w, *children = nullptr;
        unsigned n = 0;
        Window top = w;
        while (parent != desktop.root()) {
            top = parent;
            if (!XQueryTree(d, top, &root, &parent, &children, &n)) return top;
            if (children) XFree(children);
        }
        return top;
    };
    auto panelAbove = [&] {
        const auto tops = desktop.topLevels();
        const Window normalTop = frameOf(normal);
        auto at = [&](Window w) {
            return std::find_if(tops.begin(), tops.end(), [w](const auto& p) { return p.window == w; });
        };
        return at(normalTop) != tops.end() && at(normalTop) < at(panel->window);
    };
    EXPECT_TRUE(within(5s, [&] { return frameOf(normal) != normal && panelAbove(); }));
    XRaiseWindow(d, frameOf(normal));
    XSync(d, False);
    EXPECT_TRUE(within(5s, panelAbove));
    EXPECT_TRUE(within(5s, [&] { return dark(desktop.pixel(kDesktopWidth / 2, 3)); }));

    // The second workspace: the ordinary window goes, the panel stays.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = desktop.root();
    e.xclient.message_type = desktop.atom("_NET_CURRENT_DESKTOP");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, desktop.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(d, False);
    EXPECT_TRUE(within(5s, [&] { return desktop.cardinal(desktop.root(), "_NET_CURRENT_DESKTOP") == 1; }));
    EXPECT_TRUE(within(5s, [&] {
        XWindowAttributes a;
        return XGetWindowAttributes(d, normal, &a) && a.map_state != IsViewable;
    }));
    const auto still = desktop.windowOf(launched.app->pid(), f.width);
    ASSERT_TRUE(still);
    EXPECT_TRUE(still->viewable);
    EXPECT_TRUE(within(5s, [&] { return dark(desktop.pixel(kDesktopWidth / 2, 3)); }));
    EXPECT_TRUE(launched.app->alive());
}

TEST(IslandDesktop, UnderWestonsXServerThePanelIsAtTheTopCentre) {
    if (!onPath("weston") || !onPath("Xwayland")) GTEST_SKIP() << "no weston or Xwayland";
    testsupport::TempHome wmHome;
    const fs::path runtime = wmHome.path() / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const fs::path log = wmHome.path() / "weston.log";
    Program weston({"weston", "--backend=headless-backend.so", "--xwayland", "--socket=velka-test",
                    "--width=" + std::to_string(kDesktopWidth),
                    "--height=" + std::to_string(kDesktopHeight), "--idle-time=0",
                    "--log=" + log.string()},
                   {"XDG_RUNTIME_DIR=" + runtime.string()});
    ASSERT_TRUE(weston.started());
    std::string display;
    ASSERT_TRUE(within(15s, [&] {
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            const auto at = line.find("xserver listening on display ");
            if (at != std::string::npos) display = line.substr(at + 29);
        }
        return !display.empty();
    })) << "weston did not start its X server";

    Launched launched(display, {{"XDG_RUNTIME_DIR", runtime.string()}});
    ASSERT_TRUE(launched.state) << "no control socket";
    Desktop desktop(display);
    ASSERT_TRUE(desktop);
    ASSERT_TRUE(ask(launched.socket, {{"event", "volumeKey"}, {"direction", "up"}}));
    ASSERT_TRUE(within(10s, [&] { return launched.island()["alert"] == "volume"; }));
    const PanelFrame f = panelFrame(*launched.state);
    std::optional<Desktop::Place> panel;
    ASSERT_TRUE(within(10s, [&] {
        panel = desktop.windowOf(launched.app->pid(), f.width);
        return panel.has_value();
    }));
    EXPECT_EQ(panel->x, (kDesktopWidth - f.width) / 2);
    EXPECT_EQ(panel->y, 0);
    // The volume shows there: the island is drawn at the top of the panel.
    EXPECT_TRUE(within(10s, [&] {
        XImage* image = XGetImage(desktop.display(), panel->window, f.width / 2, 3, 1, 1, AllPlanes, ZPixmap);
        if (!image) return false;
        const uint32_t rgb = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xffffff;
        const uint32_t alpha = static_cast<uint32_t>(XGetPixel(image, 0, 0)) >> 24;
        XDestroyImage(image);
        return dark(rgb) && (alpha > 0x80 || panel->overrideRedirect);
    }));
    EXPECT_TRUE(launched.app->alive());
}

TEST(IslandDesktop, AtTwiceTheScaleTheIslandIsTwiceAsManyPixels) {
    // The island's width in pixels along the screen's top row, on a screen
    // of `scale` times the points, asked for by `env` or by the display's
    // resources.
    auto islandWidth = [](int scale, const std::vector<std::pair<std::string, std::string>>& env,
                          const std::string& resources) -> int {
        const int width = kDesktopWidth * scale, height = kDesktopHeight * scale;
        const int row = 10 * scale;  // 10 points down, below the ears
        testsupport::PrivateXServer x(width, height);
        if (x.display().empty()) return -1;
        Desktop desktop(x.display());
        desktop.wallpaper(kDesktopColour);
        if (!resources.empty()) desktop.resources(resources);
        Launched launched(x.display(), env);
        if (!launched.state || !launched.play()) return 0;
        int measured = 0, before = -2;
        auto since = std::chrono::steady_clock::now();
        within(10s, [&] {
            XImage* pixels = XGetImage(desktop.display(), desktop.root(), 0, row, width, 1, AllPlanes, ZPixmap);
            if (!pixels) return false;
            int first = -1, last = -1;
            for (int i = 0; i < width; ++i)
                if (dark(static_cast<uint32_t>(XGetPixel(pixels, i, 0)) & 0xffffff)) {
                    if (first < 0) first = i;
                    last = i;
                }
            XDestroyImage(pixels);
            measured = first < 0 ? 0 : last - first + 1;
            // Settled: the same width for a while, since a loaded machine
            // may take two looks within one slow step of the animation.
            const auto now = std::chrono::steady_clock::now();
            if (measured != before) since = now;
            before = measured;
            return measured > 0 && now - since >= std::chrono::milliseconds(800);
        });
        return measured;
    };
    const int one = islandWidth(1, {}, "");
    if (one < 0) GTEST_SKIP() << "no Xvfb";
    ASSERT_GT(one, 100);
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env;
        std::string resources;
        int factor;  // what the island is drawn at
    };
    // xrdb writes a resource's value after a tab.
    for (const Row& row : std::vector<Row>{
             {"QT_SCALE_FACTOR=2", {{"QT_SCALE_FACTOR", "2"}}, "", 2},
             {"Xft.dpi: 192", {}, "Xcursor.size:\t48\nXft.dpi:\t192\nXft.hinting:\t1\n", 2},
             // A large screen by itself is no request for larger points.
             {"nothing set", {}, "", 1},
         }) {
        const int measured = islandWidth(2, row.env, row.resources);
        // Within the edges' antialiasing: a pixel at each side at 2x.
        EXPECT_NEAR(measured, row.factor * one, 4) << row.name << ", " << one << " at 1x";
    }
}

TEST(IslandDesktop, AnIslandWindowDestroyedByAnotherClientIsMadeAgain) {
    testsupport::PrivateXServer x(kDesktopWidth, kDesktopHeight);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    Desktop desktop(x.display());
    ASSERT_TRUE(desktop);
    Launched launched(x.display());
    ASSERT_TRUE(launched.state) << "no control socket";
    ASSERT_TRUE(launched.play());
    const PanelFrame f = panelFrame(*launched.state);
    const auto panel = desktop.windowOf(launched.app->pid(), f.width);
    ASSERT_TRUE(panel);
    EXPECT_EQ((*launched.state)["onScreen"], true);
    EXPECT_TRUE(within(10s, [&] { return dark(desktop.pixel(kDesktopWidth / 2, 3)); }));

    XDestroyWindow(desktop.display(), panel->window);
    XSync(desktop.display(), False);
    std::optional<Desktop::Place> again;
    EXPECT_TRUE(within(10s, [&] {
        again = desktop.windowOf(launched.app->pid(), f.width);
        return again && again->window != panel->window;
    }));
    EXPECT_TRUE(within(10s, [&] { return dark(desktop.pixel(kDesktopWidth / 2, 3)); }));
    EXPECT_EQ(launched.island()["onScreen"], true);
    EXPECT_TRUE(launched.app->alive());
}

// The settings window: 500 points wide, centred near the top of the screen.
constexpr int kSettingsWidth = 500;

std::optional<Desktop::Place> settingsWindow(Desktop& desktop, pid_t pid) {
    std::optional<Desktop::Place> window;
    within(20s, [&] {
        window = desktop.windowOf(pid, kSettingsWidth);
        return window.has_value();
    });
    return window;
}

// The hub open over the settings window: a pointer that crossed the
// settings window and came back onto a tile clicks the tile, as over the
// bare desktop.
TEST(IslandDesktop, TheHubTakesItsClicksOverTheSettingsWindow) {
    testsupport::PrivateXServer x(kDesktopWidth, kDesktopHeight);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    Desktop desktop(x.display());
    ASSERT_TRUE(desktop);
    desktop.moveTo(100, 900);
    // No notch: the hub stays open while the pointer is away from it.
    Launched launched(x.display(), {{"VELKA_SIM_MODEL", "Mac14,13"}}, "--show-settings");
    ASSERT_TRUE(launched.state) << "no control socket";
    const auto settings = settingsWindow(desktop, launched.app->pid());
    ASSERT_TRUE(settings);
    ASSERT_TRUE(ask(launched.socket, {{"event", "hubPage"}, {"page", "home"}}));
    ASSERT_TRUE(within(10s, [&] { return launched.island()["hubPage"] == "home"; }));
    std::this_thread::sleep_for(800ms);  // the hub's opening animation
    const PanelFrame f = panelFrame(launched.island());
    // The Focus tile, in the grid's third row.
    const int tileX = f.x + 141, tileY = 160;
    ASSERT_GE(tileY, settings->y) << "the settings window is not under the hub";
    ASSERT_LT(tileY, f.y + f.height);

    desktop.moveTo(tileX, tileY);
    for (int y = tileY; y <= f.y + f.height + 80; y += 20) desktop.moveTo(tileX, y);
    std::this_thread::sleep_for(200ms);
    for (int y = f.y + f.height + 80; y >= tileY; y -= 20) desktop.moveTo(tileX, y);
    desktop.moveTo(tileX + 1, tileY);
    std::this_thread::sleep_for(300ms);
    desktop.click();
    EXPECT_TRUE(within(5s, [&] { return launched.island()["hubPage"] == "focus"; }))
        << launched.state->dump();
    EXPECT_TRUE(launched.app->alive());
}

// What a start makes in the temporary folder goes with it, also when it
// ends on a lost display (the toolkit exits at once then), and a later start
// removes what an earlier one could not: the media framework's socket
// folder, and the folder of its own it makes while another user holds the
// per-user name.
TEST(IslandDesktop, ARunLeavesNothingInTheTemporaryFolderEvenWhenItsDisplayIsLost) {
    for (const bool squatted : {false, true}) {
        SCOPED_TRACE(squatted ? "squatted" : "own");
        if (squatted && ::geteuid() != 0) continue;  // placing another user's folder needs root
        testsupport::PrivateXServer x(kDesktopWidth, kDesktopHeight);
        if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
        testsupport::TempHome tmp;
        const fs::path user = tmp.path() / ("velkanotch-" + std::to_string(::getuid()));
        fs::create_directories(user);
        fs::permissions(user, fs::perms::owner_all);
        // What a run that ended long ago left.
        const pid_t ended = ::fork();
        if (ended == 0) ::_exit(0);
        ::waitpid(ended, nullptr, 0);
        const fs::path stale = user / ("media-" + std::to_string(ended));
        fs::create_directories(stale);
        fs::permissions(stale, fs::perms::owner_all);
        if (squatted) {
            ASSERT_EQ(::chown(user.c_str(), 65534, 65534), 0);
            fs::permissions(user, fs::perms::all);
        }
        Launched launched(x.display(), {{"TMPDIR", tmp.path().string()}});
        ASSERT_TRUE(launched.state) << "no control socket";
        const std::string media = "media-" + std::to_string(launched.app->pid());
        // The temporary folder in use, with the framework's socket in it.
        fs::path used;
        const bool listening = within(20s, [&] {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(tmp.path(), ec))
                if (fs::exists(entry.path() / media / "framework.sock")) used = entry.path();
            return !used.empty();
        });
        ASSERT_TRUE(listening) << "no media framework socket";
        if (squatted) {
            EXPECT_NE(used, user);
            EXPECT_TRUE(fs::exists(stale)) << "another user's folder is not ours to clean";
        } else {
            EXPECT_EQ(used, user);
            EXPECT_FALSE(fs::exists(stale));
        }
        ASSERT_EQ(::kill(x.pid(), SIGKILL), 0);
        EXPECT_TRUE(within(20s, [&] { return !launched.app->alive(); })) << "still running without its display";
        EXPECT_FALSE(fs::exists(used / media));
        if (squatted) {
            EXPECT_FALSE(fs::exists(used)) << used;
        }
    }
}

// The first click on a hub that just opened reaches its tile: opened from
// outside under a pointer that rests where a tile comes, and opened by a
// right click on the notch with the pointer then moved on to the tile.
TEST(IslandDesktop, TheFirstClickOnAHubJustOpenedReachesItsTile) {
    testsupport::PrivateXServer x(kDesktopWidth, kDesktopHeight);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    Desktop desktop(x.display());
    ASSERT_TRUE(desktop);
    Launched launched(x.display());
    ASSERT_TRUE(launched.state) << "no control socket";
    const PanelFrame f = panelFrame(*launched.state);
    // The Focus tile, in the home grid's third row.
    const int tileX = f.x + 121, tileY = f.y + 165;
    const int centre = kDesktopWidth / 2;
    auto page = [&] {
        const auto state = launched.island();
        return state["hub"].is_string() ? state["hubPage"].get<std::string>() : std::string();
    };

    desktop.moveTo(100, 600);
    desktop.moveTo(tileX, tileY);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(ask(launched.socket, {{"event", "hubPage"}, {"page", "home"}}));
    ASSERT_TRUE(within(10s, [&] { return page() == "home"; }));
    std::this_thread::sleep_for(800ms);  // the hub's opening animation
    desktop.click();
    EXPECT_TRUE(within(5s, [&] { return page() == "focus"; })) << launched.state->dump();

    // Closed by a right click on the notch, and opened again by another.
    Display* d = desktop.display();
    auto rightClick = [&] {
        XTestFakeButtonEvent(d, 3, True, CurrentTime);
        XTestFakeButtonEvent(d, 3, False, CurrentTime);
        XSync(d, False);
    };
    for (int y = tileY; y >= 8; y -= 20) desktop.moveTo(tileX + (centre - tileX) * (tileY - y) / tileY, y);
    desktop.moveTo(centre, 8);
    std::this_thread::sleep_for(300ms);
    if (!page().empty()) {
        rightClick();
        ASSERT_TRUE(within(5s, [&] { return page().empty(); })) << launched.state->dump();
    }
    rightClick();
    ASSERT_TRUE(within(5s, [&] { return page() == "home"; })) << launched.state->dump();
    std::this_thread::sleep_for(800ms);
    for (int i = 1; i <= 10; ++i) desktop.moveTo(centre + (tileX - centre) * i / 10, 8 + (tileY - 8) * i / 10);
    std::this_thread::sleep_for(300ms);
    desktop.click();
    EXPECT_TRUE(within(5s, [&] { return page() == "focus"; })) << launched.state->dump();
    EXPECT_TRUE(launched.app->alive());
}

// Under a window manager a click on the desktop gives it the focus; a panel
// its hot key opens then takes the keys (Escape closes it) and gives the
// focus back as it closes, the clipboard picker and the search alike.
TEST(IslandDesktop, APanelOpenedByItsHotKeyAfterAClickOnTheDesktopTakesTheKeys) {
    if (!onPath("openbox")) GTEST_SKIP() << "no openbox";
    testsupport::PrivateXServer x(kDesktopWidth, kDesktopHeight);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    Desktop desktop(x.display());
    ASSERT_TRUE(desktop);
    // Alt+Space, which it keeps for its window menu, left to the search.
    Openbox openbox(desktop, x.display(), "A-space");
    ASSERT_TRUE(openbox.runs()) << "openbox did not start";
    Launched launched(x.display());
    ASSERT_TRUE(launched.state) << "no control socket";
    ASSERT_TRUE(ask(launched.socket, {{"event", "copy"}, {"text", "copied before"}}));
    auto hub = [&] {
        const auto id = launched.island()["hub"];
        return id.is_string() ? id.get<std::string>() : std::string();
    };
    struct Panel {
        const char* hub;
        KeySym key;
        std::initializer_list<KeySym> held;
    };
    for (const Panel& panel : {Panel{"clipboard-picker", XK_v, {XK_Shift_L, XK_Super_L}},
                               Panel{"search", XK_space, {XK_Alt_L}}}) {
        SCOPED_TRACE(panel.hub);
        // Twice: the second time the application has had the focus before.
        for (int round = 1; round <= 2; ++round) {
            desktop.moveTo(300, 700);
            desktop.click();
            std::this_thread::sleep_for(300ms);
            const Window before = desktop.inputFocus();
            desktop.press(panel.key, panel.held);
            ASSERT_TRUE(within(10s, [&] { return hub() == panel.hub; })) << round;
            EXPECT_TRUE(within(5s, [&] { return desktop.inputFocus() != before; })) << round;
            desktop.press(XK_Escape);
            EXPECT_TRUE(within(5s, [&] { return hub().empty(); })) << round << " " << launched.state->dump();
            // The keys go back to where they went.
            EXPECT_TRUE(within(5s, [&] { return desktop.inputFocus() == before; })) << round;
        }
    }
    EXPECT_TRUE(launched.app->alive());
}

// How far the rows of `after` lie above the same rows of `before` (a view
// scrolled down by that much); -1 when no shift up to `most` matches.
int scrolledBy(const std::vector<std::vector<uint32_t>>& before,
               const std::vector<std::vector<uint32_t>>& after, int most) {
    const int height = int(before.size());
    for (int shift = 0; shift <= most && shift < height - 40; ++shift) {
        bool same = true;
        for (int y = 0; y + shift < height && same; ++y) same = after[size_t(y)] == before[size_t(y + shift)];
        if (same) return shift;
    }
    return -1;
}

// The settings window moves as desktop applications do: a wheel notch is
// three lines, Page Down and Page Up a page, End and Home to the ends; while
// it moves an indicator shows over its right edge, and goes.
TEST(IslandDesktop, TheSettingsWindowScrollsByNotchesPagesAndToItsEnds) {
    testsupport::PrivateXServer x(kDesktopWidth, kDesktopHeight);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    Desktop desktop(x.display());
    ASSERT_TRUE(desktop);
    Launched launched(x.display(), {}, "--show-settings");
    ASSERT_TRUE(launched.state) << "no control socket";
    const auto settings = settingsWindow(desktop, launched.app->pid());
    ASSERT_TRUE(settings);
    // The form's rows, left of where the indicator shows; the indicator's
    // strip at the right edge.
    const int top = 60, rows = settings->height - 120;
    auto form = [&] { return desktop.image(settings->window, 20, top, 300, rows); };
    auto indicatorShows = [&] {
        for (const auto& row : desktop.image(settings->window, settings->width - 8, 0, 4, settings->height))
            for (uint32_t rgb : row)
                if (((rgb >> 16) & 0xff) < 0xb0) return true;
        return false;
    };
    // Settled: the same picture twice, a moment apart.
    auto settled = [&] {
        std::vector<std::vector<uint32_t>> last;
        within(5s, [&] {
            auto now = form();
            std::this_thread::sleep_for(150ms);
            const bool same = now == form();
            last = std::move(now);
            return same;
        });
        return last;
    };
    // The picture once it has moved away from `before` (a busy application
    // answers a key or a notch some frames late) and come to rest.
    auto movedFrom = [&](const std::vector<std::vector<uint32_t>>& before) {
        within(5s, [&] { return form() != before; });
        return settled();
    };
    desktop.moveTo(settings->x + 200, settings->y + settings->height / 2);
    const auto start = settled();
    ASSERT_FALSE(indicatorShows());

    desktop.wheel(true);
    const auto notch = movedFrom(start);
    const int moved = scrolledBy(start, notch, 120);
    EXPECT_GE(moved, 40);
    EXPECT_LE(moved, 50);
    EXPECT_TRUE(indicatorShows());
    EXPECT_TRUE(within(5s, [&] { return !indicatorShows(); }));

    desktop.press(XK_Page_Down);
    const auto page = movedFrom(notch);
    EXPECT_NE(page, notch);
    EXPECT_EQ(scrolledBy(notch, page, 120), -1) << "a page moved like a notch";
    desktop.press(XK_Page_Up);
    EXPECT_EQ(movedFrom(page), notch);
    desktop.press(XK_End);
    const auto end = movedFrom(notch);
    EXPECT_NE(end, notch);
    // At the end a page further stays where it is.
    desktop.press(XK_Page_Down);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(settled(), end);
    desktop.press(XK_Home);
    EXPECT_EQ(movedFrom(end), start);
    EXPECT_TRUE(launched.app->alive());
}

// A help tip shows once the pointer rests on its control, beside it, and
// goes when the pointer leaves the control or a few seconds later.
TEST(IslandDesktop, AHelpTipShowsBesideItsControlAndGoes) {
    testsupport::PrivateXServer x(kDesktopWidth, kDesktopHeight);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    Desktop desktop(x.display());
    ASSERT_TRUE(desktop);
    desktop.moveTo(100, 900);
    Launched launched(x.display(), {{"VELKA_SIM_MODEL", "Mac14,13"}});
    ASSERT_TRUE(launched.state) << "no control socket";
    ASSERT_TRUE(ask(launched.socket, {{"event", "hubPage"}, {"page", "home"}}));
    ASSERT_TRUE(within(10s, [&] { return launched.island()["hubPage"] == "home"; }));
    std::this_thread::sleep_for(800ms);
    const PanelFrame f = panelFrame(launched.island());
    // The header's song button: 24 × 22 points (this Mac has no battery, so
    // no charge stands beside it).
    const int buttonX = f.x + 375, buttonY = 12;
    const int left = buttonX - 12, top = buttonY - 11, right = buttonX + 12, bottom = buttonY + 11;
    ASSERT_GE(buttonY, f.y);
    // The tip: a small window of the application's (the toolkit names no
    // process on it) that was not there before.
    std::vector<Window> before;
    for (const auto& p : desktop.topLevels()) before.push_back(p.window);
    auto tip = [&]() -> std::optional<Desktop::Place> {
        for (const auto& p : desktop.topLevels())
            if (p.viewable && p.height < 60 && p.width > 40 &&
                std::find(before.begin(), before.end(), p.window) == before.end())
                return p;
        return std::nullopt;
    };
    // Rests there (a move a pixel at a time until the island takes it).
    auto restOn = [&](int px, int py) {
        for (int dx : {2, 1, 0}) {
            desktop.moveTo(px - dx, py);
            std::this_thread::sleep_for(100ms);
        }
    };
    restOn(buttonX, buttonY);
    std::optional<Desktop::Place> shown;
    ASSERT_TRUE(within(5s, [&] { return (shown = tip()).has_value(); }));
    const bool covers = shown->x < right && shown->x + shown->width > left && shown->y < bottom &&
                        shown->y + shown->height > top;
    EXPECT_FALSE(covers) << shown->x << "," << shown->y << " " << shown->width << "x" << shown->height;
    // Away from the button, still on the island: gone.
    desktop.moveTo(buttonX - 80, buttonY + 40);
    EXPECT_TRUE(within(2s, [&] { return !tip(); }));
    // Back: once more, and then gone by itself while the pointer rests.
    restOn(buttonX, buttonY);
    ASSERT_TRUE(within(5s, [&] { return tip().has_value(); }));
    const auto since = Clock::now();
    EXPECT_TRUE(within(10s, [&] { return !tip(); }));
    EXPECT_LT(Clock::now() - since, 7s);
    EXPECT_TRUE(launched.app->alive());
}

}  // namespace
