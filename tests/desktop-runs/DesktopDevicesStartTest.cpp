// A plain start's devices, networks and switches are this machine's: the
// running application on an X server, a bus and a home of the test's own,
// with NetworkManager mocked on the bus (python3-dbusmock), XKB
// layouts switched on the X server, a backlight in a folder of the test's
// own, and GNOME's settings in a private dconf. Each change reaches the
// island (or the desktop's setting) as a person would see it.
#include <gtest/gtest.h>

// Before X11's headers, whose macros clash with Qt's names.
#include <QImage>

#include "support/Snapshots.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "RunningApp.h"
#include "support/services/PrivateBus.h"
#include "support/screen/PrivateXServer.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using namespace runningapp;

constexpr const char* kNM = "org.freedesktop.NetworkManager";
constexpr const char* kBluez = "org.bluez";
constexpr int kScreenWidth = 1512, kScreenHeight = 982;

// A command's standard output (empty when it failed), with `env` besides
// the test's own environment.
std::string outputOf(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        endWithTest();
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        ::dup2(out[1], 1);
        ::close(out[0]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    const auto ran = readToEndAndWait(out[0], pid);
    return ran.succeeded ? ran.text : std::string();
}

// Whether this process may give a child a mount namespace of its own (root,
// or a kernel that lets users have one) and bind a folder over /sys/class in
// it: how a start can read a backlight of the test's own.
bool mayBindSysClass(const fs::path& folder) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        endWithTest();
        const bool bound = ::unshare(CLONE_NEWNS) == 0 &&
                           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                           ::mount(folder.c_str(), "/sys/class", nullptr, MS_BIND, nullptr) == 0;
        ::_exit(bound ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The executable started plainly for the desktop platform, with its control
// socket for the read-only queries; with `sysClass`, in a mount namespace of
// its own where that folder is /sys/class.
class PlainDesktopStart {
public:
    PlainDesktopStart(const fs::path& home, const fs::path& socket, const std::string& display,
                 const std::map<std::string, std::string>& env, const fs::path& sysClass = {}) {
        pid_ = ::fork();
        if (pid_ != 0) return;
        endWithTest();
        if (!sysClass.empty() &&
            (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             ::mount(sysClass.c_str(), "/sys/class", nullptr, MS_BIND, nullptr) != 0))
            ::_exit(126);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("VELKA_PLATFORM", "desktop", 1);
        ::setenv("VELKA_SIM_CONTROL", socket.c_str(), 1);
        ::setenv("VELKA_LANG", "en", 1);
        ::setenv("HOME", home.c_str(), 1);
        for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
        const std::string exe = executable().string();
        ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ~PlainDesktopStart() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    bool alive() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

class DesktopDevicesStart : public testing::Test {
protected:
    void SetUp() override {
        if (x.display().empty()) GTEST_SKIP() << "Xvfb missing";
        if (!bus.ok()) GTEST_SKIP() << bus.problem();
    }

    // The session the start sees: the bus for both buses, GNOME, and its
    // settings through dconf (whose service the private bus starts).
    std::map<std::string, std::string> environment() const {
        auto env = bus.environment();
        env["XDG_CURRENT_DESKTOP"] = "GNOME";
        env["GSETTINGS_BACKEND"] = "dconf";
        return env;
    }

    void start(const fs::path& sysClass = {}) {
        app = std::make_unique<PlainDesktopStart>(home.path(), socket, x.display(), environment(), sysClass);
        ASSERT_TRUE(firstIslandState(socket)) << "the island never answered on its socket";
    }

    std::string islandField(const char* field) {
        const auto state = ask(socket, {{"event", "island"}});
        return state && (*state)[field].is_string() ? (*state)[field].get<std::string>() : std::string();
    }

    std::optional<nlohmann::json> quick(const nlohmann::json& request = nlohmann::json::object()) {
        nlohmann::json r = request;
        r["event"] = "quickSettings";
        auto reply = ask(socket, r);
        if (reply && (*reply)["ok"] != true) return std::nullopt;
        return reply;
    }

    // Real time: the application is another process; a loaded machine may be slow.
    static constexpr std::chrono::seconds kLimit{20};

    // What the screen shows inside the island's panel (X's coordinates, y
    // down), row by row; empty when the island does not answer.
    struct Shown {
        int width = 0, height = 0;
        std::vector<uint32_t> pixels;
    };
    Shown panelPixels() {
        const auto state = ask(socket, {{"event", "island"}});
        if (!state || !(*state)["frame"].is_array()) return {};
        const auto& f = (*state)["frame"];
        const int left = std::max(0, int(std::lround(double(f[0]))));
        const int width = std::min(kScreenWidth - left, int(std::lround(double(f[2]))));
        const int height = int(std::lround(double(f[3])));
        const int top = std::max(0, kScreenHeight - int(std::lround(double(f[1]))) - height);
        xcb_connection_t* c = xcb_connect(x.display().c_str(), nullptr);
        Shown shown;
        if (!xcb_connection_has_error(c)) {
            shown = {width, height,
                     testsupport::xArea(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, left, top,
                                        width, height)};
        }
        xcb_disconnect(c);
        return shown;
    }

    testsupport::PrivateXServer x{kScreenWidth, kScreenHeight};
    // Before the bus: the dconf service it starts keeps its settings here.
    testsupport::TempHome home;
    testsupport::PrivateBus bus;
    fs::path socket = home.path() / "run" / "control.sock";
    std::unique_ptr<PlainDesktopStart> app;
};

TEST_F(DesktopDevicesStart, ALayoutSwitchShowsTheInputSourceIsland) {
    auto setxkbmap = [&](const char* layouts) {
        return outputOf({"setxkbmap", "-display", x.display(), "-layout", layouts}, {}) == "" &&
               outputOf({"setxkbmap", "-display", x.display(), "-query"}, {}).find(layouts) != std::string::npos;
    };
    if (!setxkbmap("us,tr")) GTEST_SKIP() << "setxkbmap missing or refused";
    start();
    ASSERT_NE(islandField("primary"), "input-source");
    // Another client switches the layouts, as a layout key or the desktop's
    // own switcher does. The island shows it for under two seconds.
    ASSERT_TRUE(setxkbmap("tr,us"));
    EXPECT_TRUE(within(kLimit, [&] { return islandField("primary") == "input-source"; }));
    EXPECT_TRUE(app->alive());
}

TEST_F(DesktopDevicesStart, ABrightnessChangeShowsTheBrightnessIsland) {
    const fs::path sysClass = home.path() / "sys" / "class";
    const fs::path backlight = sysClass / "backlight" / "intel_backlight";
    fs::create_directories(backlight);
    std::ofstream(backlight / "max_brightness") << "937\n";
    std::ofstream(backlight / "brightness") << "400\n";
    std::ofstream(backlight / "type") << "raw\n";
    if (!mayBindSysClass(sysClass)) GTEST_SKIP() << "no mount namespace to show the start a backlight of its own";
    start(sysClass);
    ASSERT_NE(islandField("alert"), "brightness");
    // A key or another program changes the level.
    std::ofstream(backlight / "brightness") << "700\n";
    EXPECT_TRUE(within(kLimit, [&] { return islandField("alert") == "brightness"; })) << islandField("alert");
    EXPECT_TRUE(app->alive());
}

TEST_F(DesktopDevicesStart, DarkModeFromTheHubReachesTheDesktopsSetting) {
    if (!fs::exists("/usr/bin/gsettings") || !fs::exists("/usr/libexec/dconf-service"))
        GTEST_SKIP() << "gsettings or dconf-service missing";
    auto scheme = [&] {
        auto env = environment();
        env["HOME"] = home.path().string();
        return outputOf({"/usr/bin/gsettings", "get", "org.gnome.desktop.interface", "color-scheme"}, env);
    };
    ASSERT_EQ(scheme(), "'default'\n");
    start();
    ASSERT_TRUE(ask(socket, {{"event", "hubPage"}, {"page", "quick"}}));
    ASSERT_TRUE(within(kLimit, [&] {
        const auto state = quick();
        return state && (*state)["darkMode"] == false;
    }));
    ASSERT_TRUE(quick({{"toggle", "dark"}}));
    EXPECT_TRUE(within(kLimit, [&] { return scheme() == "'prefer-dark'\n"; })) << scheme();
    EXPECT_TRUE(within(kLimit, [&] {
        const auto state = quick();
        return state && (*state)["darkMode"] == true;
    }));
}

// A paired headset on the mock BlueZ's adapter, not connected yet: its
// class of device says audio headset and its icon "audio-headset", as BlueZ
// gives a real one.
struct MockHeadset {
    static constexpr const char* address = "11:22:33:44:55:66";
    static constexpr const char* path = "/org/bluez/hci0/dev_11_22_33_44_55_66";
    static constexpr const char* alert = "bluetooth-11:22:33:44:55:66-true";

    static bool add(const testsupport::PrivateBus& bus) {
        return bus.call(kBluez, "/", "org.bluez.Mock.AddAdapter", {"hci0", "Laptop"}) != "" &&
               bus.call(kBluez, "/", "org.bluez.Mock.AddDevice", {"hci0", address, "Kulaklık"}) != "" &&
               bus.call(kBluez, "/", "org.bluez.Mock.PairDevice", {"hci0", address, "uint32 2360324"}) != "" &&
               bus.call(kBluez, path, "org.freedesktop.DBus.Mock.UpdateProperties",
                        {"org.bluez.Device1", "{'Icon': <'audio-headset'>}"}) != "";
    }
    // Battery1 on the device, told as BlueZ tells a new interface.
    static bool addBattery(const testsupport::PrivateBus& bus, int level) {
        const std::string battery = "{'org.bluez.Battery1': {'Percentage': <byte " + std::to_string(level) + ">}}";
        return bus.call(kBluez, path, "org.freedesktop.DBus.Mock.AddProperties",
                        {"org.bluez.Battery1", "{'Percentage': <byte " + std::to_string(level) + ">}"}) != "" &&
               bus.call(kBluez, "/", "org.freedesktop.DBus.Mock.EmitSignal",
                        {"org.freedesktop.DBus.ObjectManager", "InterfacesAdded", "oa{sa{sv}}",
                         std::string("[<objectpath '") + path + "'>, <@a{sa{sv}} " + battery + ">]"}) != "";
    }
    // Whether the running application lists the headset among its paired
    // devices: it has read BlueZ, as a person who connects it later finds.
    static bool knownTo(const std::optional<nlohmann::json>& quick) {
        if (!quick || !(*quick)["devices"].is_array()) return false;
        for (const auto& d : (*quick)["devices"])
            if (d.value("address", "") == address) return true;
        return false;
    }
    static bool connect(const testsupport::PrivateBus& bus) {
        return bus.call(kBluez, "/", "org.bluez.Mock.ConnectDevice", {"hci0", address}) != "";
    }
};

// The levels the green level rings among `pixels` show (the compact
// island's and the expanded one's), each the extent of its arc clockwise
// from the top, in percent. The rings are the only green the island draws
// here. A ring's whole circle is the lit patch its green arc belongs to (the
// arc and the dim track under the rest), which gives its centre; its round
// ends reach a little past the level on both sides, which the reading takes
// off.
std::vector<int> ringLevels(const std::vector<uint32_t>& pixels, int width) {
    auto channels = [](uint32_t p) {
        return std::array<int, 3>{int(p >> 16) & 0xff, int(p >> 8) & 0xff, int(p) & 0xff};
    };
    auto green = [&](uint32_t p) {
        const auto [r, g, b] = channels(p);
        return g > 90 && g > 2 * r && g > 2 * b;
    };
    auto lit = [&](uint32_t p) {
        const auto [r, g, b] = channels(p);
        return std::max({r, g, b}) > 20;
    };
    std::vector<int> levels;
    if (width <= 0) return levels;
    const int height = int(pixels.size() / size_t(width));
    std::vector<bool> seen(pixels.size());
    for (size_t seed = 0; seed < pixels.size(); ++seed) {
        if (seen[seed] || !green(pixels[seed])) continue;
        std::vector<size_t> patch, todo{seed};
        seen[seed] = true;
        while (!todo.empty()) {
            const size_t i = todo.back();
            todo.pop_back();
            patch.push_back(i);
            const int px = int(i % size_t(width)), py = int(i / size_t(width));
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = px + dx, ny = py + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                    const size_t n = size_t(ny) * size_t(width) + size_t(nx);
                    if (!seen[n] && lit(pixels[n])) seen[n] = true, todo.push_back(n);
                }
        }
        int left = width, right = -1, top = height, bottom = -1;
        for (const size_t i : patch) {
            const int px = int(i % size_t(width)), py = int(i / size_t(width));
            left = std::min(left, px), right = std::max(right, px);
            top = std::min(top, py), bottom = std::max(bottom, py);
        }
        if (right - left < 8 || bottom - top < 8) continue;
        const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
        std::vector<double> angles;
        for (const size_t i : patch) {
            if (!green(pixels[i])) continue;
            const double dx = double(i % size_t(width)) - cx, dy = double(i / size_t(width)) - cy;
            const double angle = std::atan2(dx, -dy) * 180 / M_PI;
            angles.push_back(angle < 0 ? angle + 360 : angle);
        }
        // The arc is the circle less its widest gap.
        std::sort(angles.begin(), angles.end());
        double gap = angles.front() + 360 - angles.back();
        for (size_t k = 1; k < angles.size(); ++k) gap = std::max(gap, angles[k] - angles[k - 1]);
        // Round ends a line's half width long, on rings of 17 and 30 points.
        const double ends = 16;
        levels.push_back(int(std::lround(std::clamp(360 - gap - ends, 0.0, 360.0) / 360 * 100)));
    }
    return levels;
}

// Whether the compact and the expanded ring both show `level` (give or take
// what a pixel grid can show), and showed it at the last look too: the fill
// has stopped moving.
struct SteadyRings {
    int level;
    std::vector<int> last;
    bool operator()(const std::vector<int>& levels) {
        const bool steady = levels == last;
        last = levels;
        return steady && levels.size() == 2 &&
               std::all_of(levels.begin(), levels.end(), [&](int l) { return std::abs(l - level) <= 4; });
    }
};

std::string listed(const std::vector<int>& levels) {
    std::string text;
    for (const int l : levels) text += std::to_string(l) + " ";
    return levels.empty() ? "no ring" : text;
}

void saveShown(const std::vector<uint32_t>& pixels, int width, int height, const std::string& name) {
    if (pixels.size() != size_t(width) * size_t(height)) return;
    QImage image(width, height, QImage::Format_RGB32);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) image.setPixel(col, row, pixels[size_t(row * width + col)]);
    testsupport::saveSnapshot(image, "desktop-devices", name);
}

TEST_F(DesktopDevicesStart, AHeadsetThatConnectsShowsItsIslandAtItsBatteryLevel) {
    if (!bus.startTemplate("bluez5", kBluez)) GTEST_SKIP() << bus.problem();
    ASSERT_TRUE(MockHeadset::add(bus));
    ASSERT_NE(bus.call(kBluez, MockHeadset::path, "org.freedesktop.DBus.Mock.AddProperties",
                       {"org.bluez.Battery1", "{'Percentage': <byte 73>}"}),
              "");
    start();
    ASSERT_TRUE(within(kLimit, [&] { return MockHeadset::knownTo(quick()); }));
    ASSERT_NE(islandField("alert"), MockHeadset::alert);

    ASSERT_TRUE(MockHeadset::connect(bus));
    ASSERT_TRUE(within(kLimit, [&] { return islandField("alert") == MockHeadset::alert; })) << islandField("alert");
    // The rings fill in after a moment; the alert stays at least 4 s.
    std::vector<int> levels;
    SteadyRings steady{73};
    Shown shown;
    EXPECT_TRUE(within(kLimit, [&] {
        shown = panelPixels();
        levels = ringLevels(shown.pixels, shown.width);
        return steady(levels);
    })) << listed(levels);
    saveShown(shown.pixels, shown.width, shown.height, "headset-connected.png");
    EXPECT_TRUE(app->alive());
}

TEST_F(DesktopDevicesStart, AHeadsetsBatteryThatComesAfterItsConnectionFillsItsIsland) {
    if (!bus.startTemplate("bluez5", kBluez)) GTEST_SKIP() << bus.problem();
    ASSERT_TRUE(MockHeadset::add(bus));
    start();
    ASSERT_TRUE(within(kLimit, [&] { return MockHeadset::knownTo(quick()); }));
    ASSERT_TRUE(MockHeadset::connect(bus));
    ASSERT_TRUE(within(kLimit, [&] { return islandField("alert") == MockHeadset::alert; })) << islandField("alert");
    // Drawn (the name and the word "Connected" in white), without a ring.
    Shown shown;
    ASSERT_TRUE(within(kLimit, [&] {
        shown = panelPixels();
        return std::count_if(shown.pixels.begin(), shown.pixels.end(),
                             [](uint32_t p) { return (p & 0xff) > 0xc0 && ((p >> 16) & 0xff) > 0xc0; }) > 100;
    }));
    EXPECT_EQ(listed(ringLevels(shown.pixels, shown.width)), "no ring");
    saveShown(shown.pixels, shown.width, shown.height, "headset-waiting-for-battery.png");

    // BlueZ tells the battery once the headset's profile reports it.
    ASSERT_TRUE(MockHeadset::addBattery(bus, 42));
    std::vector<int> levels;
    SteadyRings steady{42};
    EXPECT_TRUE(within(kLimit, [&] {
        shown = panelPixels();
        levels = ringLevels(shown.pixels, shown.width);
        return steady(levels);
    })) << listed(levels);
    EXPECT_EQ(islandField("alert"), MockHeadset::alert);
    saveShown(shown.pixels, shown.width, shown.height, "headset-battery-known.png");
    EXPECT_TRUE(app->alive());
}

// The keys of `text` (lower-case letters and spaces) typed on the X server.
void type(Display* display, const std::string& text) {
    for (const char c : text) {
        const KeySym key = c == ' ' ? XK_space : XStringToKeysym(std::string(1, c).c_str());
        const KeyCode code = XKeysymToKeycode(display, key);
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        XFlush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}

TEST_F(DesktopDevicesStart, TheWiFiPageJoinsAProtectedNetworkWithThePasswordTypedIntoTheIsland) {
    if (!bus.startTemplate("networkmanager", kNM)) GTEST_SKIP() << bus.problem();
    auto mockNM = [&](const std::string& method, const std::vector<std::string>& args) {
        const std::string out =
            bus.call(kNM, "/org/freedesktop/NetworkManager", "org.freedesktop.DBus.Mock." + method, args);
        const auto open = out.find('\''), close = out.rfind('\'');
        return open == std::string::npos || close <= open ? out : out.substr(open + 1, close - open - 1);
    };
    const std::string device = mockNM("AddWiFiDevice", {"mock_WiFi", "wlan0", "int32 30"});
    ASSERT_FALSE(device.empty());
    mockNM("AddAccessPoint", {device, "Kafe", "Kafe 5G", "11:22:33:44:55:66", "uint32 2", "uint32 5180",
                              "uint32 54000", "byte 80", "uint32 256"});
    mockNM("AddAccessPoint", {device, "Acik", "Acik Ag", "11:22:33:44:55:77", "uint32 2", "uint32 2437",
                              "uint32 54000", "byte 50", "uint32 0"});
    start();

    ASSERT_TRUE(ask(socket, {{"event", "hubPage"}, {"page", "wifi"}}));
    std::optional<nlohmann::json> state;
    ASSERT_TRUE(within(kLimit, [&] {
        state = quick();
        return state && (*state)["networks"] == nlohmann::json::array({"Kafe 5G", "Acik Ag"});
    })) << (state ? state->dump() : "no reply");
    state = quick({{"join", "Kafe 5G"}});
    ASSERT_TRUE(state);
    ASSERT_EQ((*state)["askingPassword"], "Kafe 5G") << state->dump();

    // The prompt holds the keyboard: the password is typed on the X server.
    Display* display = openDisplay(x.display());
    ASSERT_NE(display, nullptr);
    type(display, "gizli sifre");
    const KeyCode enter = XKeysymToKeycode(display, XK_Return);
    XTestFakeKeyEvent(display, enter, True, 0);
    XTestFakeKeyEvent(display, enter, False, 0);
    XFlush(display);
    XCloseDisplay(display);

    EXPECT_TRUE(within(kLimit, [&] {
        state = quick();
        return state && (*state)["wifi"]["network"] == "Kafe 5G";
    })) << (state ? state->dump() : "no reply");
    EXPECT_EQ((*state)["askingPassword"], nullptr);
    EXPECT_EQ((*state)["joinError"], nullptr);
    EXPECT_TRUE(app->alive());
}

}  // namespace
