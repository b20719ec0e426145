// A plain start's battery is this machine's: UPower on a bus of the test's
// own (python3-dbusmock), read by --dump and followed by the running
// application's island, its tray icon, the icon's menu and the hub.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

// Qt's headers before Xlib's, whose macros (Bool, Status) would reach them.
#include "support/screen/ScreenText.h"
#include "support/Snapshots.h"

#include "RunningApp.h"
#include "support/services/PrivateBus.h"
#include "support/screen/PrivateXServer.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using namespace runningapp;

constexpr const char* kUPower = "org.freedesktop.UPower";
constexpr const char* kUPowerPath = "/org/freedesktop/UPower";
constexpr const char* kMock = "org.freedesktop.DBus.Mock";
constexpr const char* kBattery = "/org/freedesktop/UPower/devices/mock_BAT";

class DesktopPowerStart : public testing::Test {
protected:
    void SetUp() override {
        if (!bus.ok()) GTEST_SKIP() << bus.problem();
        if (!bus.startTemplate("upower", kUPower, R"({"OnBattery": true})"))
            GTEST_SKIP() << bus.problem();
        bus.call(kUPower, kUPowerPath, std::string(kMock) + ".AddAC", {"mock_AC", "AC"});
    }
    void addBattery(double percent, int secondsToEmpty) {
        bus.call(kUPower, kUPowerPath, std::string(kMock) + ".AddDischargingBattery",
                 {"mock_BAT", "Battery", std::to_string(percent), std::to_string(secondsToEmpty)});
    }
    // The battery drained to `percent`, as UPower announces a new reading.
    void drainTo(int percent, int secondsToEmpty) {
        bus.call(kUPower, kUPowerPath, std::string(kMock) + ".SetDeviceProperties",
                 {kBattery, "{'Percentage': <double " + std::to_string(percent) + ">, 'TimeToEmpty': <int64 " +
                                std::to_string(secondsToEmpty) + ">}"});
    }

    // What `--dump` prints on this bus.
    std::string dump() {
        int out[2];
        if (::pipe(out) != 0) return {};
        const pid_t pid = ::fork();
        if (pid == 0) {
            endWithTest();
            ::dup2(out[1], 1);
            ::setenv("HOME", home.path().c_str(), 1);
            ::unsetenv("VELKA_SIM_CONTROL");
            ::unsetenv("VELKA_PLATFORM");
            for (const auto& [name, value] : bus.environment())
                ::setenv(name.c_str(), value.c_str(), 1);
            const std::string exe = executable().string();
            ::execl(exe.c_str(), exe.c_str(), "--dump", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string printed;
        std::array<char, 4096> buffer{};
        for (ssize_t n; (n = ::read(out[0], buffer.data(), buffer.size())) > 0;)
            printed.append(buffer.data(), size_t(n));
        ::close(out[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return printed;
    }

    testsupport::PrivateBus bus;
    testsupport::TempHome home;
};

TEST_F(DesktopPowerStart, TheReportShowsUPowersBattery) {
    addBattery(57, 3600);
    const std::string printed = dump();
    EXPECT_NE(printed.find("yüzde: 57  prizde: false  şarj: false"), std::string::npos) << printed;
    EXPECT_NE(printed.find("kalan: 60 dk"), std::string::npos) << printed;
}

TEST_F(DesktopPowerStart, AMachineWithLinePowerOnlyReportsNoBattery) {
    const std::string printed = dump();
    EXPECT_EQ(printed.rfind("pil: yok  prizde: true\n", 0), 0u) << printed;
    EXPECT_EQ(printed.find("yüzde:"), std::string::npos) << printed;
}

// The adapter plugged in and out on the mock: the running application's
// island shows each, as it does for the Mac's.
TEST_F(DesktopPowerStart, TheIslandFollowsTheBatteryThroughUPower) {
    addBattery(64, 5400);
    const fs::path socket = home.path() / "run" / "control.sock";
    std::vector<std::pair<std::string, std::string>> env = {{"VELKA_PLATFORM", "desktop"}};
    for (const auto& [name, value] : bus.environment()) env.emplace_back(name, value);
    RunningApplication app(home.path(), socket, {}, env);
    auto state = firstIslandState(socket);
    ASSERT_TRUE(state) << "no control socket";

    auto plug = [&](bool in) {
        bus.call(kUPower, kUPowerPath, "org.freedesktop.DBus.Properties.Set",
                 {kUPower, "OnBattery", in ? "<false>" : "<true>"});
        bus.call(kUPower, kUPowerPath, std::string(kMock) + ".SetDeviceProperties",
                 {kBattery, in ? "{'State': <uint32 1>}" : "{'State': <uint32 2>}"});
    };
    // Let the first reading in before the change.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (const auto& [in, alert] :
         {std::pair{true, "battery-connected"}, std::pair{false, "battery-disconnected"}}) {
        plug(in);
        EXPECT_TRUE(within(std::chrono::seconds(15), [&] {
            state = ask(socket, {{"event", "island"}});
            return state && (*state)["alert"] == alert;
        })) << (state ? state->dump() : "no reply");
    }
    EXPECT_TRUE(app.alive());
}

// The tray and the hub on a display of the test's own, with a tray host.
namespace tray {

constexpr const char* kTrayHost = "/usr/bin/wmdocker";

std::vector<xcb_window_t> children(xcb_connection_t* c, xcb_window_t w) {
    std::vector<xcb_window_t> out;
    if (auto* reply = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr)) {
        const auto* kids = xcb_query_tree_children(reply);
        out.assign(kids, kids + xcb_query_tree_children_length(reply));
        std::free(reply);
    }
    return out;
}

struct Place {
    xcb_window_t window = XCB_WINDOW_NONE;
    bool viewable = false;
    bool mapped = false;
    bool overrideRedirect = false;
    int x = 0, y = 0, width = 0, height = 0;
};

Place place(xcb_connection_t* c, xcb_window_t w) {
    Place p;
    p.window = w;
    if (auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr)) {
        p.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
        p.mapped = a->map_state != XCB_MAP_STATE_UNMAPPED;
        p.overrideRedirect = a->override_redirect;
        std::free(a);
    }
    if (auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr)) {
        p.width = g->width;
        p.height = g->height;
        std::free(g);
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (auto* t = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, 0, 0), nullptr)) {
        p.x = t->dst_x;
        p.y = t->dst_y;
        std::free(t);
    }
    return p;
}

std::string base64(const std::string& bytes) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) n |= uint8_t(bytes[i + 2]);
        out += table[(n >> 18) & 63];
        out += table[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? table[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? table[n & 63] : '=';
    }
    return out;
}

// Past the first launch (no permission guide over the desktop), with a
// white battery: the tray host paints its icons on black.
void storeSettings(const fs::path& home) {
    const fs::path folder = home / ".config" / "velkanotch";
    fs::create_directories(folder);
    std::ofstream(folder / "app.velkanotch.velkanotch.json")
        << R"({"fullDiskAccessHelperShown": true, "statusStyle":{"$data":")"
        << base64(R"({"foregroundColor":{"red":1,"green":1,"blue":1,"alpha":1}})") << R"("}})";
}

}  // namespace tray

// A person's look at the battery on a plain desktop start: the icon in the
// tray, its tooltip, its menu and the hub's tile read UPower's level, and
// follow it as the battery drains.
TEST_F(DesktopPowerStart, TheTrayIconItsMenuAndTheHubFollowTheBattery) {
    using namespace tray;
    if (!fs::exists(kTrayHost)) GTEST_SKIP() << "no tray host (wmdocker)";
    if (!testsupport::hasTextReader()) GTEST_SKIP() << "no text reader (tesseract)";
    testsupport::PrivateXServer x(1512, 982);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    addBattery(64, 5400);
    storeSettings(home.path());
    xcb_connection_t* c = xcb_connect(x.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    Program trayHost({kTrayHost, "-display", x.display()}, {});
    // The host's own windows are there once it holds the tray.
    const std::string trayName = "_NET_SYSTEM_TRAY_S0";
    auto* interned = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(trayName.size()), trayName.c_str()),
                                           nullptr);
    const xcb_atom_t traySelection = interned ? interned->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(interned);
    ASSERT_TRUE(within(std::chrono::seconds(10), [&] {
        auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, traySelection), nullptr);
        const bool held = owner && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        return held;
    })) << "the tray host took no tray";
    std::set<xcb_window_t> before;
    for (auto top : children(c, root)) {
        before.insert(top);
        for (auto k : children(c, top)) before.insert(k);
    }

    const fs::path socket = home.path() / "run" / "control.sock";
    std::vector<std::pair<std::string, std::string>> env = {{"VELKA_PLATFORM", "desktop"}};
    for (const auto& [name, value] : bus.environment()) env.emplace_back(name, value);
    RunningApplication app(home.path(), socket, x.display(), env);
    ASSERT_TRUE(firstIslandState(socket)) << "no control socket";

    // The icon: a small new window embedded in a top-level one of the host,
    // which the test shows (no window manager runs here).
    Place icon;
    ASSERT_TRUE(within(std::chrono::seconds(20), [&] {
        for (auto top : children(c, root))
            for (auto k : children(c, top)) {
                if (before.count(k)) continue;
                const Place p = place(c, k);
                if (p.mapped && p.width > 8 && p.width <= 64 && p.height <= 64) {
                    xcb_map_window(c, top);
                    xcb_flush(c);
                    icon = p;
                    return true;
                }
            }
        return false;
    })) << "no icon was embedded in the tray";
    ASSERT_TRUE(within(std::chrono::seconds(5), [&] {
        icon = place(c, icon.window);
        return icon.viewable;
    }));
    auto iconImage = [&] { return testsupport::screenImage(x.display(), icon.x, icon.y, icon.width, icon.height); };
    // Drawn: a battery's worth of pixels unlike the tray's black.
    auto litPixels = [](const QImage& image) {
        int lit = 0;
        for (int j = 0; j < image.height(); ++j)
            for (int i = 0; i < image.width(); ++i) lit += qGray(image.pixel(i, j)) > 96;
        return lit;
    };
    QImage drawn;
    ASSERT_TRUE(within(std::chrono::seconds(10), [&] {
        drawn = iconImage();
        return litPixels(drawn) > 30;
    })) << "the icon shows no battery";
    testsupport::saveSnapshot(drawn.scaled(drawn.size() * 8), "desktop-power", "tray-icon-64.png");

    Pointer pointer(x.display());
    ASSERT_TRUE(pointer);
    // What appears on screen after `act`: the first new mapped top-level
    // window that `wanted` takes, read as text once `done` holds for it.
    auto newWindowReading = [&](const std::function<void()>& act, const std::function<bool(const Place&)>& wanted,
                                const std::function<bool(const std::string&)>& done, Place& shown) {
        const auto tops = children(c, root);
        const std::set<xcb_window_t> earlier(tops.begin(), tops.end());
        act();
        std::string text;
        within(std::chrono::seconds(20), [&] {
            if (shown.window == XCB_WINDOW_NONE) {
                for (auto top : children(c, root)) {
                    if (earlier.count(top)) continue;
                    const Place p = place(c, top);
                    if (p.viewable && wanted(p)) shown = p;
                }
                if (shown.window == XCB_WINDOW_NONE) return false;
            }
            shown = place(c, shown.window);
            text = testsupport::readText(
                testsupport::screenImage(x.display(), shown.x, shown.y, shown.width, shown.height));
            return done(text);
        });
        return text;
    };
    auto hoverIcon = [&] {
        pointer.moveTo(icon.x + icon.width / 2 - 2, icon.y + icon.height / 2);
        pointer.moveTo(icon.x + icon.width / 2, icon.y + icon.height / 2);
    };
    auto awayFromIcon = [&] { pointer.moveTo(700, 700); };
    auto tooltip = [&](const std::string& words) {
        awayFromIcon();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Place shown;
        const std::string text = newWindowReading(
            hoverIcon, [](const Place& p) { return p.overrideRedirect && p.height < 80; },
            [&](const std::string& t) { return testsupport::readsAs(t, words); }, shown);
        awayFromIcon();
        return text;
    };

    // The tooltip names the level and the time left.
    std::string text = tooltip("Battery 64%");
    EXPECT_TRUE(testsupport::readsAs(text, "Battery 64%")) << text;
    EXPECT_TRUE(testsupport::readsAs(text, "1 h 30 min left")) << text;

    // A click opens the menu: its panel heads with the level and the power
    // source. While it is open the battery drains, and the panel follows.
    Place menu;
    text = newWindowReading(
        [&] {
            hoverIcon();
            pointer.button(true);
            pointer.button(false);
        },
        [](const Place& p) { return p.overrideRedirect && p.width >= 300 && p.height > 200; },
        [](const std::string& t) { return testsupport::readsAs(t, "64%"); }, menu);
    ASSERT_NE(menu.window, XCB_WINDOW_NONE) << "no menu opened";
    EXPECT_TRUE(testsupport::readsAs(text, "64%")) << text;
    EXPECT_TRUE(testsupport::readsAs(text, "Power Source: Battery")) << text;
    testsupport::saveSnapshot(testsupport::screenImage(x.display(), menu.x, menu.y, menu.width, menu.height),
                              "desktop-power", "tray-menu-64.png");
    drainTo(23, 1800);
    EXPECT_TRUE(within(std::chrono::seconds(20), [&] {
        text = testsupport::readText(testsupport::screenImage(x.display(), menu.x, menu.y, menu.width, menu.height));
        return testsupport::readsAs(text, "23%");
    })) << text;
    testsupport::saveSnapshot(testsupport::screenImage(x.display(), menu.x, menu.y, menu.width, menu.height),
                              "desktop-power", "tray-menu-23.png");
    // Closed by a click elsewhere.
    pointer.moveTo(700, 700);
    pointer.button(true);
    pointer.button(false);
    EXPECT_TRUE(within(std::chrono::seconds(5), [&] { return !place(c, menu.window).viewable; }));

    // The icon drew the new level: fewer lit pixels in its fill.
    QImage drained;
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] {
        drained = iconImage();
        return drained != drawn;
    })) << "the icon still shows 64%";
    testsupport::saveSnapshot(drained.scaled(drained.size() * 8), "desktop-power", "tray-icon-23.png");
    EXPECT_LT(litPixels(drained), litPixels(drawn));
    text = tooltip("Battery 23%");
    EXPECT_TRUE(testsupport::readsAs(text, "Battery 23%")) << text;
    EXPECT_TRUE(testsupport::readsAs(text, "30 min left") && !testsupport::readsAs(text, "1 h")) << text;

    // The hub's battery tile, and its following the next reading.
    ASSERT_TRUE(ask(socket, {{"event", "hubPage"}, {"page", "home"}}));
    std::optional<nlohmann::json> state;
    ASSERT_TRUE(within(std::chrono::seconds(10), [&] {
        state = ask(socket, {{"event", "island"}});
        return state && (*state)["hubPage"] == "home" && (*state)["hub"].is_string();
    }));
    // The panel as the screen shows it (its frame counts from the screen's
    // bottom, in points of this unscaled screen).
    auto hubImage = [&] {
        state = ask(socket, {{"event", "island"}});
        if (!state) return QImage();
        const auto& f = (*state)["frame"];
        const int h = int(f[3].get<double>());
        return testsupport::screenImage(x.display(), int(f[0].get<double>()), 982 - int(f[1].get<double>()) - h,
                                        int(f[2].get<double>()), h);
    };
    // The battery tile reads "Battery" over the level and the state.
    auto hubText = [&](const std::string& words) {
        std::string read;
        within(std::chrono::seconds(20), [&] {
            read = testsupport::readText(hubImage());
            return testsupport::readsAs(read, "Battery") && testsupport::readsLike(read, words + ".{1,2}Onbatt");
        });
        return read;
    };
    text = hubText("23%");
    EXPECT_TRUE(testsupport::readsLike(text, "23%.{1,2}Onbatt")) << text;
    drainTo(17, 1200);
    text = hubText("17%");
    EXPECT_TRUE(testsupport::readsLike(text, "17%.{1,2}Onbatt")) << text;
    testsupport::saveSnapshot(hubImage(), "desktop-power", "hub-17.png");
    EXPECT_TRUE(app.alive());
    xcb_disconnect(c);
}

}  // namespace
