// The real application on a private X server with a real system tray (an
// XEmbed tray host): the battery icon appears in the tray, drawn, and a
// click on it opens the status menu.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fstream>

#include "desktop-runs/RunningApp.h"
#include "support/screen/PrivateXServer.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kTrayHost = "/usr/bin/wmdocker";
// A panel's tray, as desktops without one of their own use.
constexpr const char* kTrayer = "/usr/bin/trayer";
constexpr const char* kXdotool = "/usr/bin/xdotool";

fs::path trayExecutable() {
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "velkanotch";
}

// A child process with a few environment variables of its own, ended with
// the object.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env) {
        pid_ = ::fork();
        if (pid_ == 0) {
            runningapp::endWithTest();
            for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
    }
    ~Child() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    bool alive() const {
        int status = 0;
        return ::waitpid(pid_, &status, WNOHANG) == 0;
    }

private:
    pid_t pid_ = -1;
};

std::string base64(const std::string& bytes) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= uint8_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= uint8_t(bytes[i + 2]);
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? table[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? table[n & 63] : '=';
    }
    return out;
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

std::vector<xcb_window_t> children(xcb_connection_t* c, xcb_window_t w) {
    std::vector<xcb_window_t> out;
    if (auto* reply = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr)) {
        const auto* kids = xcb_query_tree_children(reply);
        out.assign(kids, kids + xcb_query_tree_children_length(reply));
        std::free(reply);
    }
    return out;
}

struct Info {
    xcb_window_t window = XCB_WINDOW_NONE;
    bool mapped = false;  // viewable: it and every ancestor mapped
    bool ownMapped = false;
    bool overrideRedirect = false;
    int x = 0, y = 0, width = 0, height = 0;
};

Info info(xcb_connection_t* c, xcb_window_t w) {
    Info i;
    i.window = w;
    if (auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr)) {
        i.mapped = a->map_state == XCB_MAP_STATE_VIEWABLE;
        i.ownMapped = a->map_state != XCB_MAP_STATE_UNMAPPED;
        i.overrideRedirect = a->override_redirect;
        std::free(a);
    }
    if (auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr)) {
        i.width = g->width;
        i.height = g->height;
        std::free(g);
    }
    if (auto* t = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, w, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, 0, 0),
            nullptr)) {
        i.x = t->dst_x;
        i.y = t->dst_y;
        std::free(t);
    }
    return i;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

// Tray hosts paint their icons on black; Qt's palette here is light, which
// would draw the default template image black as well. A white battery
// shows.
void storeWhiteBattery(const fs::path& home) {
    const fs::path defaults = home / ".config" / "velkanotch";
    fs::create_directories(defaults);
    std::ofstream(defaults / "app.velkanotch.velkanotch.json")
        << R"({"statusStyle":{"$data":")"
        << base64(R"({"foregroundColor":{"red":1,"green":1,"blue":1,"alpha":1}})") << R"("}})";
}

// How many pixels of the window differ from its top-left one: few for a
// window nothing has drawn into.
int drawnPixels(xcb_connection_t* c, xcb_window_t w) {
    const Info i = info(c, w);
    auto* image = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, uint16_t(i.width), uint16_t(i.height), ~0u),
        nullptr);
    if (!image) return 0;
    const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(image));
    const int n = xcb_get_image_data_length(image) / 4;
    const uint32_t corner = data[0] & 0xffffff;
    int differing = 0;
    for (int p = 0; p < n; ++p) differing += (data[p] & 0xffffff) != corner;
    std::free(image);
    return differing;
}

TEST(StatusTray, TheBatteryIconSitsInTheTrayAndAClickOpensTheMenu) {
    if (!fs::exists(kTrayHost)) GTEST_SKIP() << "no tray host (wmdocker)";
    testsupport::PrivateXServer x(800, 600);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    testsupport::TempHome home;

    xcb_connection_t* c = xcb_connect(x.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    storeWhiteBattery(home.path());

    Child tray({kTrayHost, "-display", x.display()}, {});
    const xcb_atom_t selection = atom(c, "_NET_SYSTEM_TRAY_S0");
    auto trayOwner = [&]() -> xcb_window_t {
        auto* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
        const xcb_window_t w = r ? r->owner : xcb_window_t(XCB_WINDOW_NONE);
        std::free(r);
        return w;
    };
    ASSERT_TRUE(waitFor([&] { return trayOwner() != XCB_WINDOW_NONE; }, std::chrono::seconds(10)))
        << "the tray host took no tray selection";
    // Everything below root before the application comes.
    std::set<xcb_window_t> before;
    std::function<void(xcb_window_t)> collect = [&](xcb_window_t w) {
        for (auto k : children(c, w)) {
            before.insert(k);
            collect(k);
        }
    };
    collect(root);

    const fs::path socket = home.path() / "control" / "sim.sock";
    Child app({trayExecutable().string()}, {{"DISPLAY", x.display()},
                                        {"QT_QPA_PLATFORM", "xcb"},
                                        {"VELKA_LANG", "en"},
                                        {"VELKA_SIM_CONTROL", socket.string()},
                                        {"HOME", home.path().string()}});

    // The icon: a new window embedded below a top-level one of the tray host.
    xcb_window_t icon = XCB_WINDOW_NONE;
    xcb_window_t host = XCB_WINDOW_NONE;
    ASSERT_TRUE(waitFor(
        [&] {
            for (auto top : children(c, root))
                for (auto k : children(c, top)) {
                    if (before.count(k)) continue;
                    const Info i = info(c, k);
                    if (i.ownMapped && i.width > 8 && i.width <= 64 && i.height <= 64) {
                        icon = k;
                        host = top;
                        return true;
                    }
                }
            return false;
        },
        std::chrono::seconds(20)))
        << "no icon was embedded in the tray";
    // This server runs no window manager, which would show the tray's
    // window: the test does.
    xcb_map_window(c, host);
    xcb_flush(c);
    ASSERT_TRUE(waitFor([&] { return info(c, icon).mapped; }, std::chrono::seconds(5)));
    ASSERT_TRUE(app.alive());

    // Drawn: a battery's worth of pixels unlike the tray's background.
    bool drawn = waitFor([&] { return drawnPixels(c, icon) > 30; }, std::chrono::seconds(10));
    EXPECT_TRUE(drawn) << "the icon shows no battery";
    // Docked: the hub's header leaves the menu to the icon.
    std::optional<nlohmann::json> state;
    EXPECT_TRUE(waitFor(
        [&] {
            state = runningapp::ask(socket, {{"event", "island"}});
            return state && (*state)["hubStatusMenu"] == false;
        },
        std::chrono::seconds(10)))
        << (state ? state->dump() : "no reply");

    // A click on the icon opens the menu: a new popup window with the
    // 300-point details panel, beside the icon (below it, as the icon sits
    // at the top of the screen) as the desktop's own menus open, not over
    // it. So does a right click.
    const Info at = info(c, icon);
    const auto tops = children(c, root);
    const std::set<xcb_window_t> beforeClick(tops.begin(), tops.end());
    Display* display = runningapp::openDisplay(x.display());
    ASSERT_TRUE(display);
    for (const unsigned button : {1u, 3u}) {
        SCOPED_TRACE(button == 1 ? "click" : "right click");
        XTestFakeMotionEvent(display, 0, at.x + at.width / 2, at.y + at.height / 2, CurrentTime);
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        XFlush(display);
        Info menu;
        bool opened = waitFor(
            [&] {
                for (auto top : children(c, root)) {
                    if (beforeClick.count(top)) continue;
                    const Info i = info(c, top);
                    if (i.mapped && i.overrideRedirect && i.width >= 300 && i.height > 200) {
                        menu = i;
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(10));
        ASSERT_TRUE(opened) << "no menu opened";
        const bool covers = menu.x < at.x + at.width && menu.x + menu.width > at.x && menu.y < at.y + at.height &&
                            menu.y + menu.height > at.y;
        EXPECT_FALSE(covers) << "menu " << menu.x << "," << menu.y << " over the icon at " << at.x << "," << at.y;
        EXPECT_EQ(menu.y, at.y + at.height);
        EXPECT_LE(std::abs(menu.x - at.x), 1);
        // Closed by a click elsewhere.
        XTestFakeMotionEvent(display, 0, 600, 500, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
        EXPECT_TRUE(waitFor([&] { return !info(c, menu.window).mapped; }, std::chrono::seconds(5)));
    }
    XCloseDisplay(display);
    xcb_disconnect(c);
}

}  // namespace

namespace {

// Without a tray the application says so once in its log and keeps running
// (the hub's header offers the menu instead).
TEST(StatusTray, WithoutATrayOneLogLineAndTheApplicationRuns) {
    testsupport::PrivateXServer x(800, 600);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    testsupport::TempHome home;
    Child app({trayExecutable().string()}, {{"DISPLAY", x.display()},
                                        {"QT_QPA_PLATFORM", "xcb"},
                                        {"VELKA_LANG", "en"},
                                        {"HOME", home.path().string()}});
    const fs::path log = home.path() / ".local" / "state" / "VelkaNotch.log";
    auto lines = [&] {
        std::ifstream in(log);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.find("sistem tepsisi yok") != std::string::npos;
        return n;
    };
    EXPECT_TRUE(waitFor([&] { return lines() > 0; }, std::chrono::seconds(20)));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(lines(), 1);
    EXPECT_TRUE(app.alive());
}

}  // namespace

namespace {

// At login the panel and the application race: a tray host that starts
// after the application gets the battery icon docked, and so does one that
// is restarted. Meanwhile the hub's header offers the menu (the log tells
// each change).
TEST(StatusTray, TheIconDocksInATrayThatStartsLateAndAgainAfterARestart) {
    if (!fs::exists(kTrayHost)) GTEST_SKIP() << "no tray host (wmdocker)";
    testsupport::PrivateXServer x(800, 600);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    testsupport::TempHome home;
    xcb_connection_t* c = xcb_connect(x.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const fs::path log = home.path() / ".local" / "state" / "VelkaNotch.log";
    auto lines = [&](const std::string& needle) {
        std::ifstream in(log);
        int n = 0;
        for (std::string line; std::getline(in, line);) n += line.find(needle) != std::string::npos;
        return n;
    };
    // A small window embedded below a top-level window of the tray host.
    auto docked = [&] {
        for (auto top : children(c, root))
            for (auto k : children(c, top)) {
                const Info i = info(c, k);
                if (i.ownMapped && i.width > 8 && i.width <= 64 && i.height <= 64) return true;
            }
        return false;
    };

    Child app({trayExecutable().string()}, {{"DISPLAY", x.display()},
                                            {"QT_QPA_PLATFORM", "xcb"},
                                            {"VELKA_LANG", "en"},
                                            {"HOME", home.path().string()}});
    ASSERT_TRUE(waitFor([&] { return lines("sistem tepsisi yok") > 0; }, std::chrono::seconds(20)));

    for (int round = 1; round <= 2; ++round) {
        auto tray = std::make_unique<Child>(std::vector<std::string>{kTrayHost, "-display", x.display()},
                                            std::vector<std::pair<std::string, std::string>>{});
        EXPECT_TRUE(waitFor(docked, std::chrono::seconds(20))) << "round " << round << ": not docked";
        EXPECT_TRUE(waitFor([&] { return lines("sistem tepsisi geldi") == round; }, std::chrono::seconds(10)));
        tray.reset();
        EXPECT_TRUE(waitFor([&] { return lines("sistem tepsisi gitti") == round; }, std::chrono::seconds(10)))
            << "round " << round << ": the tray's going was not seen";
        ASSERT_TRUE(app.alive());
    }
    xcb_disconnect(c);
}

}  // namespace

namespace {

// A tray manager that takes the screen's tray, tells the clients so, and
// never embeds an icon.
class TrayThatNeverEmbeds {
public:
    explicit TrayThatNeverEmbeds(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        selection_ = atom(c_, "_NET_SYSTEM_TRAY_S0");
        xcb_set_selection_owner(c_, window_, selection_, XCB_CURRENT_TIME);
        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = screen->root;
        manager.type = atom(c_, "MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection_;
        manager.data.data32[2] = window_;
        xcb_send_event(c_, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&manager));
        xcb_flush(c_);
    }
    ~TrayThatNeverEmbeds() { xcb_disconnect(c_); }
    TrayThatNeverEmbeds(const TrayThatNeverEmbeds&) = delete;
    TrayThatNeverEmbeds& operator=(const TrayThatNeverEmbeds&) = delete;

    bool ownsTheTray() {
        auto* r = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection_), nullptr);
        const bool owns = r && r->owner == window_;
        std::free(r);
        return owns;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
    xcb_atom_t selection_ = 0;
};

// A tray that never shows the icon is no tray: the hub's header keeps
// offering the status menu, which would otherwise be out of reach.
TEST(StatusTray, ATrayThatNeverEmbedsTheIconLeavesTheMenuInTheHub) {
    testsupport::PrivateXServer x(800, 600);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    testsupport::TempHome home;
    TrayThatNeverEmbeds tray(x.display());
    ASSERT_TRUE(tray.ownsTheTray());
    const fs::path socket = home.path() / "control" / "sim.sock";
    runningapp::RunningApplication app(home.path(), socket, x.display());
    ASSERT_TRUE(runningapp::firstIslandState(socket)) << "no control socket";
    // Past the looks soon after the icon was shown and two regular ones.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const auto state = runningapp::ask(socket, {{"event", "island"}});
    ASSERT_TRUE(state);
    EXPECT_EQ((*state)["hubStatusMenu"], true) << "the status menu cannot be reached";
    EXPECT_TRUE(app.alive());
}

// Every window below `w`, depth first.
void descendants(xcb_connection_t* c, xcb_window_t w, std::vector<xcb_window_t>& out) {
    for (auto k : children(c, w)) {
        out.push_back(k);
        descendants(c, k, out);
    }
}

// A person's first click on the icon of a freshly started application, with
// either button, opens the menu drawn, in a panel's tray.
TEST(StatusTray, TheFirstClickOnTheIconOpensTheMenuDrawn) {
    if (!fs::exists(kTrayer) || !fs::exists(kXdotool)) GTEST_SKIP() << "no trayer or xdotool";
    const struct {
        const char* name;
        const char* button;
    } rows[] = {{"Right", "3"}, {"Left", "1"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::PrivateXServer x(800, 600);
        if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
        testsupport::TempHome home;
        storeWhiteBattery(home.path());
        xcb_connection_t* c = xcb_connect(x.display().c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(c));
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        Child tray({kTrayer, "--edge", "top", "--align", "right", "--widthtype", "request",
                    "--heighttype", "pixel", "--height", "32", "--transparent", "false"},
                   {{"DISPLAY", x.display()}});
        ASSERT_TRUE(waitFor(
            [&] {
                auto* r = xcb_get_selection_owner_reply(
                    c, xcb_get_selection_owner(c, atom(c, "_NET_SYSTEM_TRAY_S0")), nullptr);
                const bool owned = r && r->owner != XCB_WINDOW_NONE;
                std::free(r);
                return owned;
            },
            std::chrono::seconds(10)))
            << "trayer took no tray";
        std::vector<xcb_window_t> all;
        descendants(c, root, all);
        const std::set<xcb_window_t> before(all.begin(), all.end());

        Child app({trayExecutable().string()}, {{"DISPLAY", x.display()},
                                                {"QT_QPA_PLATFORM", "xcb"},
                                                {"VELKA_LANG", "en"},
                                                {"HOME", home.path().string()}});
        // The icon: a small new window, shown in the tray with its battery.
        xcb_window_t icon = XCB_WINDOW_NONE;
        ASSERT_TRUE(waitFor(
            [&] {
                std::vector<xcb_window_t> now;
                descendants(c, root, now);
                for (auto w : now) {
                    if (before.count(w)) continue;
                    const Info i = info(c, w);
                    if (i.mapped && i.width > 8 && i.width <= 64 && i.height <= 64 &&
                        drawnPixels(c, w) > 30) {
                        icon = w;
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(20)))
            << "no battery icon in the tray";
        const Info at = info(c, icon);
        const auto tops = children(c, root);
        const std::set<xcb_window_t> beforeClick(tops.begin(), tops.end());
        Child click({kXdotool, "mousemove", std::to_string(at.x + at.width / 2),
                     std::to_string(at.y + at.height / 2), "click", row.button},
                    {{"DISPLAY", x.display()}});
        xcb_window_t menu = XCB_WINDOW_NONE;
        auto menuShown = [&] {
            for (auto top : children(c, root)) {
                if (beforeClick.count(top)) continue;
                const Info i = info(c, top);
                if (i.mapped && i.overrideRedirect && i.width >= 300 && i.height > 200) {
                    menu = top;
                    return true;
                }
            }
            return false;
        };
        EXPECT_TRUE(waitFor(menuShown, std::chrono::seconds(10))) << "no menu opened";
        if (menu != XCB_WINDOW_NONE) {
            // Drawn: the details panel and the commands, not a blank window.
            const Info i = info(c, menu);
            EXPECT_TRUE(waitFor([&] { return drawnPixels(c, menu) > i.width * i.height / 20; },
                                std::chrono::seconds(3)))
                << "the menu is not drawn (" << drawnPixels(c, menu) << " pixels)";
            // And it stays open while its lists fill in (the energy list
            // comes a moment later).
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            EXPECT_TRUE(menuShown()) << "the menu closed by itself";
        }
        EXPECT_TRUE(app.alive());
        xcb_disconnect(c);
    }
}

}  // namespace
