// The real executable as a person starts it on a Linux desktop: a plain
// start with no control socket, a second start while it runs, the update
// check from every place that offers it, the search key another client
// holds. Each runs on a private X server of its own.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#include <xcb/xcb.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RunningApp.h"
#include "support/screen/PrivateXServer.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using namespace runningapp;

// The executable started as a person would: no control socket unless the
// environment names one, its standard output and error kept in a file.
class PlainStart {
public:
    PlainStart(const std::string& display, const fs::path& output,
               const std::vector<std::pair<std::string, std::string>>& env = {}) {
        pid_ = ::fork();
        if (pid_ == 0) {
            endWithTest();
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("VELKA_LANG", "en", 1);
            ::unsetenv("VELKA_SIM_CONTROL");
            for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            const std::string exe = executable().string();
            ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~PlainStart() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    PlainStart(const PlainStart&) = delete;
    PlainStart& operator=(const PlainStart&) = delete;
    bool alive() const {
        int status = 0;
        return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
    }
    // The exit status once it ended within `limit`; none while it runs.
    std::optional<int> exitStatus(std::chrono::seconds limit) {
        std::optional<int> result;
        within(limit, [&] {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
            pid_ = -1;
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        });
        return result;
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

std::string readAll(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int countLines(const fs::path& file, const std::string& needle) {
    std::ifstream in(file);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(needle) != std::string::npos;
    return n;
}

fs::path logFile(const testsupport::TempHome& home) {
    return home.path() / ".local" / "state" / "VelkaNotch.log";
}

// Top-level windows of the display that are mapped and exactly this size.
int mappedWindowsSized(const std::string& displayName, int width, int height) {
    Display* display = openDisplay(displayName);
    if (!display) return -1;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    int found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable &&
                a.width == width && a.height == height)
                ++found;
        }
    }
    if (children) XFree(children);
    XCloseDisplay(display);
    return found;
}

// A fresh start of the simulated Mac with no control socket: it has its
// Focus files and its notification database from the start, so the
// monitors read them and no Full Disk Access guide (a 440 × 300 panel) waits
// for a grant that can never come.
TEST(DesktopStart, ASimulatedMacStartReadsTheSystemFilesAndShowsNoAccessGuide) {
    testsupport::PrivateXServer x(1512, 982);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    testsupport::TempHome home;
    PlainStart app(x.display(), home.path() / "out.txt", {{"VELKA_PLATFORM", "sim"}});
    const fs::path log = logFile(home);
    ASSERT_TRUE(within(std::chrono::seconds(30), [&] {
        return countLines(log, "bildirimler: veritabanı okunuyor") > 0;
    })) << readAll(log);
    // The guide would open right after the first read was refused.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(countLines(log, "Tam Disk Erişimi gerekli"), 0) << readAll(log);
    EXPECT_EQ(mappedWindowsSized(x.display(), 440, 300), 0);
    EXPECT_TRUE(fs::exists(home.path() / "Library" / "DoNotDisturb" / "DB" / "Assertions.json"));
    EXPECT_TRUE(app.alive());
}

}  // namespace

namespace {

// A second start on the same display says in one line that a copy runs
// and quits, leaving the first alone; another display is another desktop.
TEST(DesktopStart, ASecondStartOnTheSameDisplaySaysOneRunsAndQuits) {
    testsupport::PrivateXServer x(1512, 982);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    testsupport::TempHome home;
    PlainStart first(x.display(), home.path() / "first.txt");
    const fs::path log = logFile(home);
    // The island's placement is logged once the first copy holds the display.
    ASSERT_TRUE(within(std::chrono::seconds(30), [&] { return countLines(log, "ada yerleşimi:") > 0; }))
        << readAll(home.path() / "first.txt");

    PlainStart second(x.display(), home.path() / "second.txt");
    EXPECT_EQ(second.exitStatus(std::chrono::seconds(15)), 0);
    const std::string said = readAll(home.path() / "second.txt");
    EXPECT_NE(said.find("already running on display " + x.display()), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_TRUE(first.alive());

    // Another local spelling of that display is that display, and a start
    // that names a runtime folder of its own finds the same lock. (A TCP
    // spelling such as "localhost:N" names another server.)
    const fs::path runtime = home.path() / "run";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    int n = 0;
    for (const std::string& spelling : {x.display() + ".0", "unix" + x.display()}) {
        SCOPED_TRACE(spelling);
        const fs::path output = home.path() / ("spelled-" + std::to_string(++n) + ".txt");
        PlainStart again(spelling, output, {{"XDG_RUNTIME_DIR", runtime.string()}});
        EXPECT_EQ(again.exitStatus(std::chrono::seconds(15)), 0);
        EXPECT_NE(readAll(output).find("already running on display " + spelling), std::string::npos)
            << readAll(output);
    }
    EXPECT_TRUE(first.alive());

    // Another display is another desktop: a copy runs there too.
    testsupport::PrivateXServer other(800, 600);
    ASSERT_FALSE(other.display().empty());
    PlainStart elsewhere(other.display(), home.path() / "elsewhere.txt");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_TRUE(elsewhere.alive()) << readAll(home.path() / "elsewhere.txt");
}

// A relaunch names the copy it replaces: it waits while that one still
// quits, then runs; a relaunch whose predecessor has gone while another copy
// runs gives way like any second start.
TEST(DesktopStart, ARelaunchWaitsForItsPredecessorToGo) {
    testsupport::PrivateXServer x(1512, 982);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    testsupport::TempHome home;
    // The simulated Mac's monitors say in the log when they read.
    auto first = std::make_unique<PlainStart>(x.display(), home.path() / "first.txt",
                                              std::vector<std::pair<std::string, std::string>>{
                                                  {"VELKA_PLATFORM", "sim"}});
    const fs::path log = logFile(home);
    ASSERT_TRUE(within(std::chrono::seconds(30), [&] { return countLines(log, "bildirimler:") > 0; }));

    PlainStart relaunched(x.display(), home.path() / "relaunched.txt",
                          {{"VELKA_RELAUNCH_AFTER", std::to_string(first->pid())}, {"VELKA_PLATFORM", "sim"}});
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(relaunched.alive()) << "the relaunch did not wait";
    EXPECT_EQ(readAll(home.path() / "relaunched.txt").find("already running"), std::string::npos);
    // Its predecessor goes: the relaunch runs on (its monitors read again).
    const int readsBefore = countLines(log, "bildirimler: veritabanı okunuyor");
    first.reset();
    EXPECT_TRUE(within(std::chrono::seconds(30), [&] {
        return countLines(log, "bildirimler: veritabanı okunuyor") > readsBefore;
    })) << readAll(log);
    EXPECT_TRUE(relaunched.alive());

    // A late relaunch of a copy long gone, while the relaunched one runs.
    PlainStart late(x.display(), home.path() / "late.txt", {{"VELKA_RELAUNCH_AFTER", "999999999"}});
    EXPECT_EQ(late.exitStatus(std::chrono::seconds(15)), 0);
    EXPECT_NE(readAll(home.path() / "late.txt").find("already running"), std::string::npos);
    EXPECT_TRUE(relaunched.alive());
}

}  // namespace

namespace {

// The top-level window with this title, if one is mapped.
Window windowTitled(Display* x, const std::string& title) {
    Window root = DefaultRootWindow(x), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(x, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XTextProperty name{};
        if (XGetWMName(x, children[i], &name) && name.value) {
            XWindowAttributes attributes{};
            if (title == reinterpret_cast<const char*>(name.value) &&
                XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable)
                found = children[i];
            XFree(name.value);
        }
    }
    if (children) XFree(children);
    return found;
}

void pressKey(Display* x, KeySym key, KeySym modifier = NoSymbol) {
    const KeyCode code = XKeysymToKeycode(x, key);
    const KeyCode held = modifier == NoSymbol ? 0 : XKeysymToKeycode(x, modifier);
    if (held) XTestFakeKeyEvent(x, held, True, 0);
    XTestFakeKeyEvent(x, code, True, 0);
    XTestFakeKeyEvent(x, code, False, 0);
    if (held) XTestFakeKeyEvent(x, held, False, 0);
    XFlush(x);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

// How many checks the application has acknowledged as ended (the framework
// hears "ok" for each up-to-date answer).
int acknowledged(const fs::path& socket) {
    const auto reply = ask(socket, {{"event", "update"}, {"result", "none"}});
    if (!reply || !reply->contains("answers")) return -1;
    const auto& answers = (*reply)["answers"];
    return int(std::count(answers.begin(), answers.end(), "ok"));
}

// "Check for Updates…" as a person asks for it: the settings window's
// "Check Now" (the form's last control: Tab and Shift-Tab reach it), twice,
// and the tray menu's entry (the fourth from its end).
// Each check ends on its own as up to date.
TEST(DesktopStart, CheckForUpdatesEndsFromTheSettingsAndTheTrayMenu) {
    constexpr const char* trayHost = "/usr/bin/wmdocker";
    if (!fs::exists(trayHost)) GTEST_SKIP() << "no tray host (wmdocker)";
    testsupport::PrivateXServer x(1512, 982);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    testsupport::TempHome home;
    Program tray({trayHost, "-display", x.display()}, {});
    const fs::path socket = home.path() / "control" / "sim.sock";
    RunningApplication app(home.path(), socket, x.display(), {}, "--show-settings");
    ASSERT_TRUE(firstIslandState(socket)) << "no control socket";
    Display* display = openDisplay(x.display());
    ASSERT_NE(display, nullptr);
    Window settings = 0;
    ASSERT_TRUE(within(std::chrono::seconds(20), [&] {
        settings = windowTitled(display, "Velka Notch Settings");
        return settings != 0;
    }));
    auto alert = [&] {
        const auto state = ask(socket, {{"event", "island"}});
        return state && (*state)["alert"].is_string() ? (*state)["alert"].get<std::string>() : std::string();
    };

    for (int round = 1; round <= 2; ++round) {
        // Tab, then back: wherever the focus was, it lands on Check Now.
        XSetInputFocus(display, settings, RevertToParent, CurrentTime);
        pressKey(display, XK_Tab);
        pressKey(display, XK_Tab, XK_Shift_L);
        pressKey(display, XK_space);
        EXPECT_TRUE(within(std::chrono::seconds(5), [&] { return alert() == "update"; })) << round;
        EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return acknowledged(socket) == round; }))
            << "check " << round << " from the settings never ended";
        // The message stays its 4 s; the next check starts after it.
        EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return alert().empty(); }));
    }

    // The tray: click the docked icon, then walk the menu from its end.
    xcb_connection_t* c = xcb_connect(x.display().c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    int iconX = -1, iconY = -1;
    ASSERT_TRUE(within(std::chrono::seconds(20), [&] {
        auto kids = [&](xcb_window_t w) {
            std::vector<xcb_window_t> out;
            if (auto* r = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr)) {
                const auto* k = xcb_query_tree_children(r);
                out.assign(k, k + xcb_query_tree_children_length(r));
                std::free(r);
            }
            return out;
        };
        for (auto top : kids(root))
            for (auto k : kids(top)) {
                auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, k), nullptr);
                if (!g) continue;
                const bool icon = g->width > 8 && g->width <= 64 && g->height <= 64;
                std::free(g);
                if (!icon) continue;
                xcb_map_window(c, top);
                xcb_flush(c);
                if (auto* t = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, k, root, 8, 8),
                                                              nullptr)) {
                    iconX = t->dst_x;
                    iconY = t->dst_y;
                    std::free(t);
                }
                return true;
            }
        return false;
    })) << "no tray icon";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto tops = [&] {
        std::vector<xcb_window_t> out;
        if (auto* r = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
            const auto* k = xcb_query_tree_children(r);
            out.assign(k, k + xcb_query_tree_children_length(r));
            std::free(r);
        }
        return out;
    };
    const auto before = tops();
    Pointer pointer(x.display());
    pointer.moveTo(iconX, iconY);
    pointer.button(true);
    pointer.button(false);
    // The menu: a new override-redirect popup with the details panel.
    int menuX = 0, menuY = 0, menuHeight = 0;
    ASSERT_TRUE(within(std::chrono::seconds(10), [&] {
        for (auto top : tops()) {
            if (std::find(before.begin(), before.end(), top) != before.end()) continue;
            auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, top), nullptr);
            auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr);
            const bool menu = a && g && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE &&
                              g->width >= 300 && g->height > 200;
            if (menu) {
                menuX = g->x;
                menuY = g->y;
                menuHeight = g->height;
            }
            std::free(a);
            std::free(g);
            if (menu) return true;
        }
        return false;
    })) << "no menu opened";
    xcb_disconnect(c);
    // "Check for Updates…": above the login, battery and quit rows at the
    // menu's end (rows of about 22 points, two separators).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pointer.moveTo(menuX + 80, menuY + menuHeight - 81);
    pointer.button(true);
    pointer.button(false);
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return acknowledged(socket) == 3; }))
        << "the check from the tray menu never ended";
    XCloseDisplay(display);
    EXPECT_TRUE(app.alive());
}

// Alt+Space held by another client of the display (as a desktop's window
// menu holds it): the island says once that the search shortcut is taken,
// the log has the one line, and the application runs on.
TEST(DesktopStart, ASearchKeyAnotherClientHoldsIsToldOnce) {
    testsupport::PrivateXServer x(1512, 982);
    if (x.display().empty()) GTEST_SKIP() << "no Xvfb";
    testsupport::TempHome home;
    Display* holder = openDisplay(x.display());
    ASSERT_NE(holder, nullptr);
    XGrabKey(holder, XKeysymToKeycode(holder, XK_space), Mod1Mask, DefaultRootWindow(holder), True,
             GrabModeAsync, GrabModeAsync);
    XSync(holder, False);

    const fs::path socket = home.path() / "control" / "sim.sock";
    RunningApplication app(home.path(), socket, x.display());
    ASSERT_TRUE(firstIslandState(socket)) << "no control socket";
    auto alert = [&] {
        const auto state = ask(socket, {{"event", "island"}});
        return state && (*state)["alert"].is_string() ? (*state)["alert"].get<std::string>() : std::string();
    };
    EXPECT_TRUE(within(std::chrono::seconds(10), [&] { return alert() == "shortcut-taken"; }));
    EXPECT_TRUE(within(std::chrono::seconds(15), [&] { return alert().empty(); }));
    const fs::path log = logFile(home);
    EXPECT_EQ(countLines(log, "arama kısayolu kaydedilemedi: ⌥Space"), 1) << readAll(log);
    // Alt+Space goes to its holder, not to the search.
    const auto pressed = ask(socket, {{"event", "hotKey"}, {"keyCode", 49}, {"modifiers", {"option"}}});
    ASSERT_TRUE(pressed);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto state = ask(socket, {{"event", "island"}});
    ASSERT_TRUE(state);
    EXPECT_NE((*state)["hub"], "search");
    EXPECT_TRUE(app.alive());
    XCloseDisplay(holder);
}

}  // namespace
