// The desktop's notifications on the running application, as a person of
// this Linux session meets them: a plain start on the desktop platform with
// a private session bus and X server, real clients sending (notify-send, a
// small python client that answers in place), another notification server
// played by python3-dbusmock, and GNOME's Do Not Disturb key on a private
// dconf. The island is looked at through its read-only control queries and
// its pixels, and worked with the X server's test extension. Each test skips,
// with the reason, where a program it needs is missing.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "desktop-runs/ChatClient.h"
#include "desktop-runs/RunningApp.h"
#include "rt/Process.h"
#include "rt/Text.h"
#include "support/services/PrivateBus.h"
#include "support/screen/PrivateXServer.h"
#include "support/TestEnv.h"

namespace {

using namespace runningapp;
using namespace std::chrono_literals;

constexpr int kScreenWidth = 1512;
constexpr int kScreenHeight = 982;
constexpr int kCentre = kScreenWidth / 2;
constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kGsettings = "/usr/bin/gsettings";
constexpr const char* kDconfService = "/usr/libexec/dconf-service";

// A rectangle of screen pixels (top-left origin).
struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool empty() const { return right < left; }
    int centreX() const { return (left + right) / 2; }
    int centreY() const { return (top + bottom) / 2; }
    void add(int x, int y) {
        if (empty()) {
            *this = {x, y, x, y};
            return;
        }
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
    }
    bool operator==(const Box&) const = default;
};

// A person at the display: what it shows, the pointer and the keyboard.
class Person {
public:
    explicit Person(const std::string& display) : d_(openDisplay(display)) {}
    ~Person() {
        if (d_) XCloseDisplay(d_);
    }
    Person(const Person&) = delete;
    Person& operator=(const Person&) = delete;
    explicit operator bool() const { return d_ != nullptr; }

    void moveTo(int x, int y) {
        XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
        XSync(d_, False);
    }
    void click() {
        XTestFakeButtonEvent(d_, 1, True, CurrentTime);
        XTestFakeButtonEvent(d_, 1, False, CurrentTime);
        XSync(d_, False);
    }
    // A click where the island takes it: it reacts to a pointer only once it
    // has seen it come over, so the pointer comes (a pixel aside each time),
    // rests, and clicks, until `took` says the click was taken.
    template <class Took>
    bool clickUntil(int x, int y, Took took, std::chrono::seconds limit = 15s) {
        int wiggle = 0;
        return within(limit, [&] {
            moveTo(x + (++wiggle % 2), y);
            std::this_thread::sleep_for(150ms);
            click();
            return within(1s, took);
        });
    }
    void key(KeySym sym, bool shifted = false) {
        const KeyCode code = XKeysymToKeycode(d_, sym);
        const KeyCode shift = XKeysymToKeycode(d_, XK_Shift_L);
        if (shifted) XTestFakeKeyEvent(d_, shift, True, CurrentTime);
        XTestFakeKeyEvent(d_, code, True, CurrentTime);
        XTestFakeKeyEvent(d_, code, False, CurrentTime);
        if (shifted) XTestFakeKeyEvent(d_, shift, False, CurrentTime);
        XSync(d_, False);
        std::this_thread::sleep_for(20ms);
    }
    // Types printable ASCII as a person would, with Shift where the key's
    // first level is another character.
    void type(const std::string& text) {
        for (const unsigned char c : text) {
            const KeySym sym = c;  // Latin-1 key symbols are their code points
            const KeyCode code = XKeysymToKeycode(d_, sym);
            key(sym, code != 0 && XkbKeycodeToKeysym(d_, code, 0, 0) != sym);
        }
    }
    Window inputFocus() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d_, &focus, &revert);
        return focus;
    }
    // Where the screen shows pixels that `match` within `area`; empty when
    // nowhere.
    template <class Match>
    Box find(const Box& area, Match match) {
        Box found;
        XImage* image = XGetImage(d_, DefaultRootWindow(d_), area.left, area.top,
                                  unsigned(area.right - area.left + 1),
                                  unsigned(area.bottom - area.top + 1), AllPlanes, ZPixmap);
        if (!image) return found;
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x)
                if (match(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xffffff))
                    found.add(area.left + x, area.top + y);
        XDestroyImage(image);
        return found;
    }
    // The same, once two looks a moment apart agree (an animation has ended).
    template <class Match>
    Box findSettled(const Box& area, Match match, std::chrono::seconds limit = 10s) {
        Box last;
        within(limit, [&] {
            const Box now = find(area, match);
            std::this_thread::sleep_for(150ms);
            const bool same = !now.empty() && now == find(area, match);
            last = now;
            return same;
        });
        return last;
    }

private:
    Display* d_;
};

bool light(uint32_t rgb) {
    return ((rgb >> 16) & 0xff) > 0xc0 && ((rgb >> 8) & 0xff) > 0xc0 && (rgb & 0xff) > 0xc0;
}

// The application on the desktop platform, its control socket open for the
// read-only queries of its own state, in a home of its own.
struct DesktopApp {
    testsupport::TempHome home;
    fs::path socket = home.path() / "control" / "sim.sock";
    fs::path runtime = home.path() / "run";
    std::unique_ptr<RunningApplication> app;
    std::optional<nlohmann::json> state;

    DesktopApp() {
        // Past the first launch: no permission guide over the island.
        const fs::path settings = home.path() / ".config" / "velkanotch";
        fs::create_directories(settings);
        std::ofstream(settings / "app.velkanotch.velkanotch.json")
            << R"({"fullDiskAccessHelperShown": true})";
        fs::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
    }
    // `env` adds to (or replaces) what a plain start of this desktop has.
    bool launch(const std::string& display, const testsupport::PrivateBus& bus,
                const std::map<std::string, std::string>& env = {}) {
        std::map<std::string, std::string> all = {{"VELKA_PLATFORM", "desktop"},
                                                  {"XDG_RUNTIME_DIR", runtime.string()},
                                                  {"XDG_CURRENT_DESKTOP", "X-Test"},
                                                  {"GSETTINGS_BACKEND", "memory"}};
        for (const auto& [name, value] : bus.environment()) all[name] = value;
        for (const auto& [name, value] : env) all[name] = value;
#ifdef __SANITIZE_ADDRESS__
        // The now-playing helper loads the instrumented module into perl.
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);)
            if (const auto at = line.find('/');
                at != std::string::npos && line.find("libasan.so", at) != std::string::npos) {
                all["LD_PRELOAD"] = line.substr(at);
                all["ASAN_OPTIONS"] = "detect_leaks=0:quarantine_size_mb=0";
                break;
            }
#endif
        const std::vector<std::pair<std::string, std::string>> variables(all.begin(), all.end());
        app = std::make_unique<RunningApplication>(home.path(), socket, display, variables);
        state = firstIslandState(socket);
        return state.has_value();
    }
    nlohmann::json island() {
        state = ask(socket, {{"event", "island"}});
        return state.value_or(nlohmann::json::object());
    }
    bool alertShown() {
        return island()["alert"] == "app-notification";
    }
    // The notifications the application has kept (what the hub lists).
    nlohmann::json recent() const {
        std::ifstream in(home.path() / ".local" / "share" / "Velka Notch" /
                         "RecentNotifications.json");
        std::stringstream text;
        text << in.rdbuf();
        const auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
        return parsed.is_object() && parsed["notifications"].is_array() ? parsed["notifications"]
                                                                        : nlohmann::json::array();
    }
    std::optional<nlohmann::json> kept(const std::string& title) const {
        for (const auto& n : recent())
            if (n.value("title", "") == title) return n;
        return std::nullopt;
    }
};

// The island's panel frame from its answer, in X's coordinates (y down).
Box panelBox(const nlohmann::json& state) {
    const auto& f = state["frame"];
    const int x = int(std::lround(double(f[0]))), width = int(std::lround(double(f[2])));
    const int height = int(std::lround(double(f[3])));
    const int top = kScreenHeight - int(std::lround(double(f[1]))) - height;
    return {x, top, x + width - 1, top + height - 1};
}

std::map<std::string, std::optional<std::string>> changes(
    const std::map<std::string, std::string>& env) {
    std::map<std::string, std::optional<std::string>> out;
    for (const auto& [name, value] : env) out[name] = value;
    return out;
}

// notify-send as a client of the session runs it; whether it was answered.
bool notifySend(const testsupport::PrivateBus& bus, const std::vector<std::string>& arguments) {
    rt::Command command{.executable = "/usr/bin/notify-send", .arguments = arguments};
    command.environmentChanges = changes(bus.environment());
    return rt::run(command, {.timeout = 10s}).status.success();
}

std::string missingClients() {
    if (::access("/usr/bin/notify-send", X_OK) != 0) return "no notify-send (libnotify-bin)";
    if (!onPath("gdbus")) return "no gdbus";
    return {};
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(DesktopNotifications, NotifySendShowsOnTheIslandAndAnInPlaceReplyIsTypedBackToItsSender) {
    if (const auto missing = missingClients(); !missing.empty()) GTEST_SKIP() << missing;
    const bool python =
        rt::run(
            {kPython, {"-c", "import dbus, dbus.mainloop.glib; from gi.repository import GLib"}},
            {.timeout = 10s})
            .status.success();
    if (!python) GTEST_SKIP() << "no python3-dbus or python3-gi under " << kPython;
    testsupport::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << bus.problem();
    testsupport::PrivateXServer x(kScreenWidth, kScreenHeight);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    Person person(x.display());
    ASSERT_TRUE(person);
    person.moveTo(100, kScreenHeight - 100);
    DesktopApp desktop;
    ASSERT_TRUE(desktop.launch(x.display(), bus)) << "no control socket";
    // Nobody else serves: the application does.
    ASSERT_TRUE(bus.waitForOwner(kNotifications, true, 20s));
    EXPECT_NE(bus.call(kNotifications, kNotificationsPath,
                       "org.freedesktop.Notifications.GetCapabilities")
                  .find("inline-reply"),
              std::string::npos);

    // Drawn: the sender's title in white where nothing was written before.
    const Box top{kCentre - 250, 0, kCentre + 250, 120};
    ASSERT_TRUE(person.find(top, light).empty()) << desktop.state->dump();
    ASSERT_TRUE(notifySend(bus, {"-a", "Mail", "Ada", "Lunch?"}));
    ASSERT_TRUE(within(10s, [&] { return desktop.alertShown(); })) << desktop.state->dump();
    EXPECT_TRUE(within(5s, [&] { return desktop.island()["presentation"] == "expanded"; }))
        << desktop.state->dump();
    EXPECT_FALSE(person.findSettled(top, light).empty()) << "nothing written on the island";
    // Kept for the hub's list, as the server received it.
    std::optional<nlohmann::json> kept;
    ASSERT_TRUE(within(10s, [&] { return (kept = desktop.kept("Ada")).has_value(); }))
        << desktop.recent().dump();
    EXPECT_EQ((*kept)["body"], "Lunch?");
    EXPECT_EQ((*kept)["name"], "Mail");

    // The chat client's notification offers its reply on the island.
    const fs::path client = desktop.home.path() / "client.py";
    const fs::path said = desktop.home.path() / "client.out";
    std::ofstream(client) << kReplyingClient;
    ASSERT_GT(bus.start({kPython, client.string(), said.string()}), 0);
    ASSERT_TRUE(within(15s, [&] { return readAll(said).find("id:") != std::string::npos; }))
        << "the client got no id";
    // The reply button is the one white label right of the island's middle
    // in its header row (the sender's name and the time are grey).
    const Box header{kCentre + 40, 20, kCentre + 300, 48};
    const Box reply = person.findSettled(header, light);
    ASSERT_FALSE(reply.empty()) << "no reply button " << desktop.island().dump();
    ASSERT_TRUE(desktop.alertShown());

    // Clicked, the reply form opens and takes the keyboard.
    const Window before = person.inputFocus();
    ASSERT_TRUE(person.clickUntil(reply.centreX(), reply.centreY(),
                                  [&] { return person.inputFocus() != before; }))
        << "the reply form did not take the keys " << desktop.island().dump();
    const Window form = person.inputFocus();
    EXPECT_TRUE(within(5s, [&] { return person.find(reply, light).empty(); }))
        << "the reply button stays";
    person.type("On my way, Ada!");
    person.key(XK_Return);
    EXPECT_TRUE(within(10s, [&] {
        return readAll(said).find("replied:On my way, Ada!\n") != std::string::npos;
    })) << readAll(said);
    // Sent: the form goes, and gives the keys back.
    EXPECT_TRUE(within(10s, [&] { return !desktop.alertShown(); })) << desktop.state->dump();
    EXPECT_TRUE(within(5s, [&] { return person.inputFocus() != form; }));
    EXPECT_TRUE(desktop.app->alive());
}

// A flood: 2,000 `Notify` calls, a hundred waiting for their answers at any
// time; prints the ids answered, one a line.
constexpr const char* kFloodingClient = R"(
import sys
from gi.repository import Gio, GLib
bus = Gio.DBusConnection.new_for_address_sync(sys.argv[1],
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
loop = GLib.MainLoop()
count = 2000
ids = [0] * count
state = {'sent': 0, 'ended': 0}
def send():
    i = state['sent']
    state['sent'] += 1
    args = GLib.Variant('(susssasa{sv}i)', ('Flood', 0, '', 'n%d' % i, 'body %d' % i, [], {}, -1))
    bus.call('org.freedesktop.Notifications', '/org/freedesktop/Notifications', 'org.freedesktop.Notifications',
             'Notify', args, None, Gio.DBusCallFlags.NONE, 60000, None, done, i)
def done(conn, res, i):
    try: ids[i] = conn.call_finish(res).unpack()[0]
    except Exception as e: sys.stderr.write('%s\n' % e)
    state['ended'] += 1
    if state['sent'] < count: send()
    if state['ended'] == count: loop.quit()
for _ in range(100): send()
loop.run()
print('\n'.join(str(i) for i in ids))
)";

TEST(DesktopNotifications, AFloodIsAnsweredWholeKeptInOrderAndTheIslandEndsOnTheLatest) {
    const bool python = rt::run({kPython, {"-c", "from gi.repository import Gio, GLib"}}, {.timeout = 10s})
                            .status.success();
    if (!python) GTEST_SKIP() << "no python3-gi under " << kPython;
    testsupport::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << bus.problem();
    testsupport::PrivateXServer x(kScreenWidth, kScreenHeight);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    DesktopApp desktop;
    ASSERT_TRUE(desktop.launch(x.display(), bus)) << "no control socket";
    ASSERT_TRUE(bus.waitForOwner(kNotifications, true, 20s));

    rt::Command flood{kPython, {"-c", kFloodingClient, bus.address()}};
    flood.environmentChanges = changes(bus.environment());
    const auto sent = rt::run(flood, {.timeout = 180s});
    ASSERT_TRUE(sent.status.success()) << sent.err;
    std::set<uint32_t> ids;
    std::istringstream lines(sent.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) ids.insert(static_cast<uint32_t>(std::stoul(line)));
    EXPECT_EQ(ids.size(), 2000u) << "calls answered with the same id, or unanswered";
    EXPECT_FALSE(ids.count(0)) << sent.err;

    // The island ends on the latest.
    auto islandTexts = [&] {
        const auto answer = ask(desktop.socket, {{"event", "texts"}, {"in", "island"}});
        return answer ? answer->value("texts", nlohmann::json::array()) : nlohmann::json::array();
    };
    nlohmann::json texts;
    EXPECT_TRUE(within(20s, [&] {
        texts = islandTexts();
        return std::find(texts.begin(), texts.end(), "n1999") != texts.end();
    })) << texts.dump();
    // The list keeps the newest, newest first, none left out between them.
    nlohmann::json kept;
    ASSERT_TRUE(within(30s, [&] {
        kept = desktop.recent();
        return !kept.empty() && kept[0].value("title", "") == "n1999";
    })) << kept.dump().substr(0, 400);
    ASSERT_EQ(kept.size(), 100u);
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].value("title", ""), "n" + std::to_string(1999 - i)) << i;
    EXPECT_TRUE(desktop.app->alive());
}

std::string nameOwner(const testsupport::PrivateBus& bus) {
    return bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                    "org.freedesktop.DBus.GetNameOwner", {kNotifications});
}

TEST(DesktopNotifications, UnderAnotherServerTheIslandShowsWhatItSeesAndLeavesThatServerItsName) {
    if (const auto missing = missingClients(); !missing.empty()) GTEST_SKIP() << missing;
    testsupport::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << bus.problem();
    if (!bus.startTemplate("notification_daemon", kNotifications)) GTEST_SKIP() << bus.problem();
    const std::string owner = nameOwner(bus);
    ASSERT_NE(owner, "");
    testsupport::PrivateXServer x(kScreenWidth, kScreenHeight);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    DesktopApp desktop;
    ASSERT_TRUE(desktop.launch(x.display(), bus)) << "no control socket";

    // The application watches the other server from its start; until it
    // does, a notification passes it by, so one is sent again a while later.
    int sent = 0;
    ASSERT_TRUE(within(20s, [&] {
        if (!notifySend(bus, {"-a", "Mail", "Cy", "Watched? " + std::to_string(++sent)}))
            return false;
        return within(3s, [&] { return desktop.alertShown(); });
    })) << desktop.state->dump();
    // The other server was the one to answer, and keeps its name.
    EXPECT_NE(bus.call(kNotifications, kNotificationsPath, "org.freedesktop.DBus.Mock.GetCalls")
                  .find("'Cy'"),
              std::string::npos);
    EXPECT_TRUE(within(10s, [&] { return desktop.kept("Cy").has_value(); }))
        << desktop.recent().dump();
    EXPECT_EQ(nameOwner(bus), owner);
    // Still its own once the application has settled with it.
    ASSERT_TRUE(notifySend(bus, {"-a", "Mail", "Cy", "Still watched?"}));
    EXPECT_TRUE(within(10s, [&] {
        const auto kept = desktop.kept("Cy");
        return kept && (*kept)["body"] == "Still watched?";
    })) << desktop.recent().dump();
    EXPECT_EQ(nameOwner(bus), owner);
    EXPECT_TRUE(desktop.app->alive());
}

// GNOME's Do Not Disturb key (org.gnome.desktop.notifications show-banners)
// on a dconf of the test's own: its service on the private bus, its files
// in the application's home and runtime folder.
class GnomeSettings {
public:
    GnomeSettings(testsupport::PrivateBus& bus, const DesktopApp& desktop)
        : env_{{"GSETTINGS_BACKEND", "dconf"},
               {"XDG_RUNTIME_DIR", desktop.runtime.string()},
               {"XDG_CONFIG_HOME", (desktop.home.path() / ".config").string()}} {
        for (const auto& [name, value] : bus.environment()) env_[name] = value;
        if (::access(kGsettings, X_OK) != 0 || ::access(kDconfService, X_OK) != 0) {
            problem_ = "no gsettings or dconf-service";
            return;
        }
        if (run({"list-keys", "org.gnome.desktop.notifications"}).find("show-banners") ==
            std::string::npos) {
            problem_ = "no org.gnome.desktop.notifications schema (gsettings-desktop-schemas)";
            return;
        }
        bus.start({kDconfService}, env_);
        if (!bus.waitForOwner("ca.desrt.dconf")) problem_ = "dconf-service did not start";
    }
    const std::string& problem() const { return problem_; }
    // What the application needs to meet the same settings, on GNOME.
    std::map<std::string, std::string> environment() const {
        auto env = env_;
        env["XDG_CURRENT_DESKTOP"] = "GNOME";
        return env;
    }
    std::string showBanners() {
        return run({"get", "org.gnome.desktop.notifications", "show-banners"});
    }
    void setShowBanners(bool on) {
        run({"set", "org.gnome.desktop.notifications", "show-banners", on ? "true" : "false"});
    }

private:
    std::string run(const std::vector<std::string>& arguments) {
        rt::Command command{.executable = kGsettings, .arguments = arguments};
        command.environmentChanges = changes(env_);
        return rt::trimmed(rt::run(command, {.timeout = 10s}).out);
    }
    std::map<std::string, std::string> env_;
    std::string problem_;
};

// The Do Not Disturb chip's moon: the only indigo on the hub's Focus page.
bool indigo(uint32_t rgb) {
    const int r = int((rgb >> 16) & 0xff), g = int((rgb >> 8) & 0xff), b = int(rgb & 0xff);
    return b > 0xa0 && b > r + 0x40 && b > g + 0x40;
}

TEST(DesktopNotifications, DoNotDisturbSwitchedOnFromTheHubSilencesTheNextAndGnomeFollows) {
    if (const auto missing = missingClients(); !missing.empty()) GTEST_SKIP() << missing;
    testsupport::PrivateBus bus;
    if (!bus.ok()) GTEST_SKIP() << bus.problem();
    testsupport::PrivateXServer x(kScreenWidth, kScreenHeight);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    Person person(x.display());
    ASSERT_TRUE(person);
    person.moveTo(100, kScreenHeight - 100);
    DesktopApp desktop;
    GnomeSettings gnome(bus, desktop);
    if (!gnome.problem().empty()) GTEST_SKIP() << gnome.problem();
    gnome.setShowBanners(true);
    ASSERT_EQ(gnome.showBanners(), "true");
    ASSERT_TRUE(desktop.launch(x.display(), bus, gnome.environment())) << "no control socket";

    // The hub's Focus page offers the desktop's one switch; a click on it
    // switches Do Not Disturb on, and the hub closes.
    ASSERT_TRUE(ask(desktop.socket, {{"event", "hubPage"}, {"page", "focus"}}));
    ASSERT_TRUE(within(10s, [&] { return desktop.island()["hubPage"] == "focus"; }))
        << desktop.state->dump();
    // The hub may still be opening when it says its page: the chip is
    // looked for in the panel's frame as it stands at each look.
    Box moon;
    within(20s, [&] {
        const Box panel = panelBox(desktop.island());
        moon = person.findSettled({panel.left, 30, panel.right, 160}, indigo, 2s);
        return !moon.empty();
    });
    ASSERT_FALSE(moon.empty()) << "no Do Not Disturb chip";
    ASSERT_TRUE(person.clickUntil(moon.right + 40, moon.centreY(), [&] {
        return desktop.island()["hub"].is_null();
    })) << desktop.state->dump();
    person.moveTo(100, kScreenHeight - 100);
    EXPECT_TRUE(within(10s, [&] { return gnome.showBanners() == "false"; }))
        << "GNOME's switch stays on";

    // The next notification is kept for the hub but not shown.
    ASSERT_TRUE(within(15s, [&] { return desktop.island()["alert"].is_null(); }))
        << desktop.state->dump();
    ASSERT_TRUE(notifySend(bus, {"-a", "Mail", "Bob", "Quiet?"}));
    ASSERT_TRUE(within(10s, [&] { return desktop.kept("Bob").has_value(); }))
        << desktop.recent().dump();
    EXPECT_FALSE(within(1s, [&] { return desktop.alertShown(); })) << desktop.state->dump();

    // Switched off in GNOME's settings: the island shows them again.
    gnome.setShowBanners(true);
    EXPECT_TRUE(within(15s, [&] {
        if (!notifySend(bus, {"-a", "Mail", "Bob", "Back?"})) return false;
        return within(2s, [&] { return desktop.alertShown(); });
    })) << desktop.state->dump();
    EXPECT_TRUE(desktop.app->alive());
}

}  // namespace
