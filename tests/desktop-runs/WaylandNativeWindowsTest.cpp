// The running application on the Wayland desktops that list their windows
// and clipboard to a client (sway, KWin): a native fullscreen window hides
// the island, as the application itself reports it, and a native copy
// enters the clipboard history while a native window has the focus; on
// sway, so do a copy written at once and one that carries our own mark.
#include <gtest/gtest.h>

#include "support/screen/WaylandDesktop.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>

#include "desktop-runs/RunningApp.h"
#include "platform/desktop/clipboard/ClipboardOffer.h"
#include "rt/Files.h"
#include "support/screen/OneWriteCopier.h"
#include "tools/ClipboardStore.h"
#include "rt/Process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using runningapp::ask;
using runningapp::within;
using testsupport::Compositor;
using testsupport::WaylandDesktop;

// The settings of a user past the first launch (no permission guide).
bool pastFirstLaunch(const WaylandDesktop& desktop) {
    const auto settings = desktop.home() / ".config" / "velkanotch";
    fs::create_directories(settings);
    std::ofstream(settings / "app.velkanotch.velkanotch.json") << R"({"fullDiskAccessHelperShown": true})";
    for (const auto& path : {settings.parent_path(), settings, settings / "app.velkanotch.velkanotch.json"})
        if (::chown(path.c_str(), desktop.uid(), desktop.uid()) != 0) return false;
    return true;
}

// The application on `desktop`, past its first launch.
std::unique_ptr<runningapp::RunningApplication> startOn(WaylandDesktop& desktop, const fs::path& socket) {
    if (!pastFirstLaunch(desktop)) return nullptr;
    std::vector<std::pair<std::string, std::string>> env = {{"VELKA_PLATFORM", "desktop"}};
    for (const auto& variable : desktop.environment()) env.push_back(variable);
    return std::make_unique<runningapp::RunningApplication>(desktop.home(), socket, desktop.display(), env,
                                                           std::string(), desktop.launcher());
}

class NativeWindowsIsland : public testing::TestWithParam<Compositor> {};

TEST_P(NativeWindowsIsland, ANativeFullscreenWindowHidesTheIslandAndANativeCopyEntersTheHistory) {
    WaylandDesktop desktop(GetParam());
    if (!desktop.ok()) GTEST_SKIP() << desktop.problem();
    const auto socket = desktop.base() / "control" / "sim.sock";
    auto app = startOn(desktop, socket);
    ASSERT_TRUE(app);
    ASSERT_TRUE(runningapp::firstIslandState(socket, desktop.uid())) << desktop.logTail();
    const auto island = [&] { return ask(socket, {{"event", "island"}}, desktop.uid()).value_or(nlohmann::json()); };

    auto probe = desktop.openProbe();
    ASSERT_TRUE(probe && probe->waitMapped()) << desktop.logTail();
    ASSERT_TRUE(desktop.click(700, 700)) << desktop.problem();
    ASSERT_TRUE(probe->waitFor([](const auto& e) { return e.kind == "focus" && e.on; })) << desktop.logTail();
    EXPECT_EQ(island()["hidden"], false);

    // Copied in a native program while a native window has the focus: in
    // the history (the pasteboard is read every 0.5 s) well inside 3 s.
    const fs::path history = desktop.home() / ".local/share/Velka Notch/Clipboard/history.json";
    // In the foreground: it serves the copy until it ends with the test
    // (the launcher's process group goes with the launcher).
    auto copier = desktop.start({"wl-copy", "--foreground", "-t", "text/plain", "copied in a native window"});
    ASSERT_TRUE(copier) << desktop.logTail();
    EXPECT_TRUE(within(3s, [&] {
        return rt::readFile(history).value_or("").find("copied in a native window") != std::string::npos;
    })) << rt::readFile(history).value_or("(no history)") << desktop.logTail();


    // A native window fullscreen on the island's output hides it; once it
    // goes, the island is back.
    auto fullscreen = desktop.openProbe(true, "fullscreen");
    ASSERT_TRUE(fullscreen && fullscreen->waitMapped(1900)) << desktop.logTail();
    EXPECT_TRUE(within(10s, [&] { return island()["hidden"] == true; })) << island().dump() << desktop.logTail();
    fullscreen->process().stop();
    EXPECT_TRUE(within(10s, [&] { return island()["hidden"] == false; })) << island().dump();
    EXPECT_TRUE(app->alive());
}

INSTANTIATE_TEST_SUITE_P(Compositors, NativeWindowsIsland, testing::Values(Compositor::Sway, Compositor::KWin),
                         [](const auto& info) { return testsupport::compositorName(info.param); });

// A copy from a program that writes its text at once, as Qt's data source
// does, enters the history whole up to the history's cap; a program that
// offers the application's own mark beside its text is recorded as any other.
TEST(NativeCopiesOnSway, ACopyWrittenAtOnceAndAForeignOfferOfOurMarkEnterTheHistory) {
    WaylandDesktop desktop(Compositor::Sway);
    if (!desktop.ok()) GTEST_SKIP() << desktop.problem();
    const auto socket = desktop.base() / "control" / "sim.sock";
    auto app = startOn(desktop, socket);
    ASSERT_TRUE(app);
    ASSERT_TRUE(runningapp::firstIslandState(socket, desktop.uid())) << desktop.logTail();
    const fs::path history = desktop.home() / ".local/share/Velka Notch/Clipboard/history.json";
    const auto recorded = [&](const std::function<bool(const std::string&)>& match) {
        return within(20s, [&] {
            const auto items = nlohmann::json::parse(rt::readFile(history).value_or("[]"), nullptr, false);
            if (!items.is_array()) return false;
            for (const auto& item : items)
                if (item.is_object() && item.value("kind", "") == "text" && item.contains("text") &&
                    item["text"].is_string() && match(item["text"].get<std::string>()))
                    return true;
            return false;
        });
    };
    const std::string wayland = (desktop.runtime() / desktop.environment()["WAYLAND_DISPLAY"]).string();

    std::string big(1'000'000, ' ');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
    {
        testsupport::OneWriteCopier copier(wayland, big, {"text/plain"});
        ASSERT_TRUE(copier.copied());
        EXPECT_TRUE(recorded([&](const std::string& text) {
            return text.size() == tools::ClipboardStore::maxTextGraphemes && big.starts_with(text);
        })) << "history of " << rt::readFile(history).value_or("").size() << " bytes\n" << desktop.logTail();
        EXPECT_EQ(copier.wrote(), ssize_t(big.size()));
    }

    testsupport::OneWriteCopier theirs(wayland, "theirs, with our mark", {platform::ClipboardOffer::ownType, "text/plain"});
    ASSERT_TRUE(theirs.copied());
    EXPECT_TRUE(recorded([](const std::string& text) { return text == "theirs, with our mark"; }))
        << rt::readFile(history).value_or("(no history)").substr(0, 2000) << desktop.logTail();
    EXPECT_TRUE(app->alive());
}

// A prefix the build is installed into with `cmake --install`, outside the
// test desktop's private /tmp; removed with the object.
class InstalledPrefix {
public:
    InstalledPrefix() {
        std::string pattern = "/var/tmp/velka-prefix-XXXXXX";
        if (!::mkdtemp(pattern.data())) return;
        path_ = pattern;
        ::chmod(path_.c_str(), 0755);
        const auto build = runningapp::executable().parent_path();
        const auto installed =
            rt::run({"/usr/bin/cmake", {"--install", build.string(), "--prefix", path_.string()}}, {.timeout = 120s});
        problem_ = installed.status.success() ? "" : "cmake --install failed: " + installed.err + installed.out;
    }
    ~InstalledPrefix() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    // Empty once installed.
    std::string problem() const { return path_.empty() ? "no folder in /var/tmp" : problem_; }

private:
    fs::path path_;
    std::string problem_;
};

// As a person on Plasma runs it: KWin checks which program may use its window
// management and fake input, and lends them to the executable an installed
// desktop file names. The copy in the build folder is named by none: the log
// says what it is refused. The installed copy gets both: a native fullscreen
// window hides the island and the picker pastes into the native window.
TEST(InstalledOnKWin, TheInstalledDesktopFileLendsWindowManagementAndFakeInput) {
    InstalledPrefix prefix;
    ASSERT_EQ(prefix.problem(), "");
    const fs::path installed = prefix.path() / "bin/velkanotch";
    ASSERT_TRUE(fs::exists(installed));
    EXPECT_NE(rt::readFile(prefix.path() / "share/applications/velkanotch.desktop").value_or("").find(
                  "\nExec=" + installed.string() + "\n"),
              std::string::npos);
    WaylandDesktop desktop(Compositor::KWin, {.permissionChecks = true, .dataFolders = {prefix.path() / "share"}});
    if (!desktop.ok()) GTEST_SKIP() << desktop.problem();
    ASSERT_TRUE(pastFirstLaunch(desktop));
    const auto socket = desktop.base() / "control" / "sim.sock";
    const auto log = desktop.home() / ".local/state/VelkaNotch.log";
    const std::map<std::string, std::string> env = {{"VELKA_PLATFORM", "desktop"}, {"VELKA_SIM_CONTROL", socket.string()},
                                                    {"VELKA_LANG", "en"}, {"QT_QPA_PLATFORM", "xcb"}};
    const auto refusals = [&] {
        const std::string text = rt::readFile(log).value_or("");
        return std::make_pair(text.find("org_kde_plasma_window_management") != std::string::npos,
                              text.find("org_kde_kwin_fake_input") != std::string::npos);
    };

    // The test's own pointer is lent fake input by its desktop file.
    auto probe = desktop.openProbe();
    ASSERT_TRUE(probe && probe->waitMapped()) << desktop.logTail();
    ASSERT_TRUE(desktop.click(700, 700)) << desktop.problem();
    ASSERT_TRUE(probe->waitFor([](const auto& e) { return e.kind == "focus" && e.on; })) << desktop.logTail();

    {
        auto built = desktop.start({runningapp::executable().string()}, env, "built");
        ASSERT_TRUE(built && runningapp::firstIslandState(socket, desktop.uid())) << desktop.logTail();
        EXPECT_TRUE(within(20s, [&] { return refusals() == std::make_pair(true, true); }))
            << rt::readFile(log).value_or("(no log)");
        built->stop();
    }
    std::error_code ec;
    fs::remove(log, ec);
    fs::remove(socket, ec);

    auto app = desktop.start({installed.string()}, env, "installed");
    ASSERT_TRUE(app && runningapp::firstIslandState(socket, desktop.uid())) << desktop.logTail();
    const auto island = [&] { return ask(socket, {{"event", "island"}}, desktop.uid()).value_or(nlohmann::json()); };
    const auto hubIs = [&](const char* id) {
        return within(20s, [&] {
            const auto s = island();
            return s.contains("hub") && (id ? s["hub"] == id : s["hub"].is_null());
        });
    };

    // A native fullscreen window hides the island.
    auto fullscreen = desktop.openProbe(true, "fullscreen");
    ASSERT_TRUE(fullscreen && fullscreen->waitMapped(1900)) << desktop.logTail();
    EXPECT_TRUE(within(10s, [&] { return island()["hidden"] == true; })) << island().dump();
    fullscreen->process().stop();
    EXPECT_TRUE(within(10s, [&] { return island()["hidden"] == false; })) << island().dump();
    EXPECT_EQ(refusals(), std::make_pair(false, false)) << rt::readFile(log).value_or("");

    // The picker's choice reaches the native window as a paste.
    const std::string chosen = "pasted by the installed copy";
    const fs::path history = desktop.home() / ".local/share/Velka Notch/Clipboard/history.json";
    auto copier = desktop.start({"wl-copy", "--foreground", "-t", "text/plain", chosen});
    ASSERT_TRUE(copier) << desktop.logTail();
    ASSERT_TRUE(within(10s, [&] { return rt::readFile(history).value_or("").find(chosen) != std::string::npos; }))
        << desktop.logTail();
    // The window has the keyboard back from the fullscreen one, and the
    // picker has taken it before its Enter is pressed (a loaded compositor
    // gives it a while after the picker shows).
    ASSERT_TRUE(probe->waitFocus(true)) << probe->logTail();
    ASSERT_TRUE(desktop.run({installed.string(), "--clipboard"})) << desktop.logTail();
    ASSERT_TRUE(hubIs("clipboard-picker"));
    ASSERT_TRUE(probe->waitFocus(false)) << probe->logTail();
    ASSERT_TRUE(desktop.key({testsupport::evdev::Enter})) << desktop.problem();
    EXPECT_TRUE(probe->waitFor([&](const auto& e) { return e.kind == "paste" && e.text == chosen; }))
        << probe->logTail() << rt::readFile(log).value_or("(no log)");
    EXPECT_TRUE(app->alive());
}

// The bar's rows and the light columns of its right half (where the status
// line and the tray sit) in a screenshot of sway with its bar.
struct BarRight {
    int top = 0;                // the bar's first row
    int left = -1, right = -1;  // the light columns' extent (-1: none)
    QRgb background = 0;
};

bool lightOn(QRgb pixel, QRgb background) { return qGray(pixel) - qGray(background) > 100; }

BarRight barRight(const QImage& screen) {
    BarRight bar;
    bar.background = screen.pixel(screen.width() / 2, screen.height() - 2);
    bar.top = screen.height() - 1;
    while (bar.top > screen.height() - 80 && qGray(screen.pixel(screen.width() / 2, bar.top - 1)) < 60) --bar.top;
    for (int x = screen.width() / 2; x < screen.width(); ++x)
        for (int y = bar.top; y < screen.height(); ++y)
            if (lightOn(screen.pixel(x, y), bar.background)) {
                if (bar.left < 0) bar.left = x;
                bar.right = x;
                break;
            }
    return bar;
}

// The tray icon on swaybar's dark bar: drawn light, of a size that reads.
TEST(TrayOnSwaybar, TheIconStandsOutFromTheDarkBar) {
    WaylandDesktop desktop(Compositor::Sway, {.bar = true});
    if (!desktop.ok()) GTEST_SKIP() << desktop.problem();
    // Before the application: the bar's status line alone (a clock of a
    // fixed width), at the right end.
    QImage screen;
    BarRight before;
    ASSERT_TRUE(within(30s, [&] {
        screen = desktop.screenshot();
        if (screen.isNull()) return false;
        before = barRight(screen);
        return before.right > before.left + 20;
    })) << desktop.problem() << desktop.logTail();
    ASSERT_LT(qGray(before.background), 60) << "the bar is not dark";
    const int clockWidth = before.right - before.left;

    const auto socket = desktop.base() / "control" / "sim.sock";
    auto app = startOn(desktop, socket);
    ASSERT_TRUE(app);
    ASSERT_TRUE(runningapp::firstIslandState(socket, desktop.uid())) << desktop.logTail();
    // The tray pushes the clock to the left: what lies right of it is the
    // icon, whose light pixels must stand out and span a readable height.
    int light = 0, top = 0, bottom = -1;
    EXPECT_TRUE(within(30s, [&] {
        screen = desktop.screenshot();
        if (screen.isNull()) return false;
        const BarRight now = barRight(screen);
        if (now.left < 0) return false;
        light = 0, top = screen.height(), bottom = -1;
        for (int x = now.left + clockWidth + 3; x < screen.width(); ++x)
            for (int y = now.top; y < screen.height(); ++y)
                if (lightOn(screen.pixel(x, y), now.background)) {
                    ++light;
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return light >= 30 && bottom - top + 1 >= 10;
    })) << light << " light pixels over " << (bottom - top + 1) << " rows " << desktop.problem() << desktop.logTail();
    if (const char* folder = std::getenv("VELKA_SNAPSHOT_DIR")) screen.save(QString(folder) + "/tray-on-swaybar.png");
}

// Where a menu opened: the box of the rows and columns in which many
// pixels differ between two screenshots, leaving out `changing` (the bar's
// clock and tray); the island's small changes stay below the count.
QRect changedBox(const QImage& before, const QImage& after, const QRect& changing) {
    constexpr int kMany = 12;
    const auto differs = [&](int x, int y) {
        return !changing.contains(x, y) && before.pixel(x, y) != after.pixel(x, y);
    };
    std::vector<int> rows(after.height(), 0), columns(after.width(), 0);
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (differs(x, y)) ++rows[y], ++columns[x];
    QRect box;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (rows[y] >= kMany && columns[x] >= kMany && differs(x, y)) box |= QRect(x, y, 1, 1);
    return box;
}

struct TrayClick {
    int scale;
    int button;
    const char* name;
};

class TrayMenuOnSwaybar : public testing::TestWithParam<TrayClick> {};

// A click on the tray icon opens the menu beside the icon swaybar drew (not
// at the screen's centre, where the toolkit puts a menu whose icon has no
// window); at three times the scale the menu is taller than the screen and
// still opens there, scrolling (see the screenshots).
TEST_P(TrayMenuOnSwaybar, TheMenuOpensBesideTheClickedIcon) {
    const auto [scale, button, name] = GetParam();
    WaylandDesktop desktop(Compositor::Sway, {.bar = true, .scale = scale});
    if (!desktop.ok()) GTEST_SKIP() << desktop.problem();
    QImage screen;
    BarRight before;
    ASSERT_TRUE(within(30s, [&] {
        screen = desktop.screenshot();
        if (screen.isNull()) return false;
        before = barRight(screen);
        return before.right > before.left + 20;
    })) << desktop.problem() << desktop.logTail();
    const int clockWidth = before.right - before.left;

    const auto socket = desktop.base() / "control" / "sim.sock";
    auto app = startOn(desktop, socket);
    ASSERT_TRUE(app);
    ASSERT_TRUE(runningapp::firstIslandState(socket, desktop.uid())) << desktop.logTail();
    QRect icon;
    ASSERT_TRUE(within(30s, [&] {
        screen = desktop.screenshot();
        if (screen.isNull()) return false;
        const BarRight now = barRight(screen);
        if (now.left < 0) return false;
        icon = QRect();
        for (int x = now.left + clockWidth + 3; x < screen.width(); ++x)
            for (int y = now.top; y < screen.height(); ++y)
                if (lightOn(screen.pixel(x, y), now.background)) icon |= QRect(x, y, 1, 1);
        return icon.width() >= 8 && icon.height() >= 8;
    })) << desktop.logTail();
    const BarRight bar = barRight(screen);
    // Settled: the tray's icon drawn, the island at rest.
    std::this_thread::sleep_for(1s);
    const QImage closed = desktop.screenshot();
    ASSERT_FALSE(closed.isNull()) << desktop.problem();

    ASSERT_TRUE(desktop.click(icon.center().x(), icon.center().y(), button)) << desktop.problem();
    QRect menu, last;
    QImage open;
    // Open and drawn whole: the same box in two screenshots running.
    EXPECT_TRUE(within(20s, [&] {
        open = desktop.screenshot();
        if (open.isNull()) return false;
        last = menu;
        menu = changedBox(closed, open, QRect(QPoint(bar.left - 4 * scale, bar.top), QPoint(open.width() - 1, open.height() - 1)));
        return menu.width() > 40 * scale && menu.height() > 40 * scale && menu == last;
    })) << "no menu: " << menu.x() << "," << menu.y() << " " << menu.width() << "x" << menu.height()
        << desktop.logTail();
    if (const char* folder = std::getenv("VELKA_SNAPSHOT_DIR"))
        open.save(QString(folder) + "/tray-menu-" + name + ".png");

    // Beside the icon: reaching down to the bar, across the icon's column
    // or ending just before it.
    EXPECT_GE(menu.bottom(), bar.top - 12 * scale) << "menu " << menu.y() << "+" << menu.height();
    EXPECT_GE(menu.right(), icon.left() - 12 * scale) << "menu " << menu.x() << "+" << menu.width();
    EXPECT_LE(menu.left(), icon.right()) << "menu " << menu.x() << "+" << menu.width();
    desktop.key({testsupport::evdev::Escape});
    EXPECT_TRUE(app->alive());
}

INSTANTIATE_TEST_SUITE_P(Clicks, TrayMenuOnSwaybar,
                         testing::Values(TrayClick{1, testsupport::evdev::LeftButton, "Scale1Left"},
                                         TrayClick{1, testsupport::evdev::RightButton, "Scale1Right"},
                                         TrayClick{2, testsupport::evdev::LeftButton, "Scale2Left"},
                                         // 640 x 360 points: shorter than the menu.
                                         TrayClick{3, testsupport::evdev::LeftButton, "Scale3Left"}),
                         [](const auto& info) { return std::string(info.param.name); });

// On KDE Plasma at twice the scale, X clients scaling themselves, the
// panel's click point (in KWin's points) is where the menu opens: a host
// stands in for the panel, a watcher the application's item registers with
// and the item's Activate called with the point, as the panel calls it.
TEST(TrayMenuOnKWin, TheMenuOpensAtTheHostsPointAtTwiceTheScale) {
    constexpr int kScale = 2;
    WaylandDesktop desktop(Compositor::KWin, {.scale = kScale});
    if (!desktop.ok()) GTEST_SKIP() << desktop.problem();
    const auto watcherLog = desktop.base() / "watcher.log";
    auto watcher = desktop.start({"/usr/bin/python3", "-m", "dbusmock", "--session", "-l", watcherLog.string(),
                                  "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                  "org.kde.StatusNotifierWatcher"});
    ASSERT_TRUE(watcher) << desktop.logTail();
    const auto mock = [&](const std::string& method, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"gdbus", "call", "--session", "--dest", "org.kde.StatusNotifierWatcher",
                                         "--object-path", "/StatusNotifierWatcher", "--method",
                                         "org.freedesktop.DBus.Mock." + method};
        argv.insert(argv.end(), args.begin(), args.end());
        return desktop.run(argv, 10s);
    };
    ASSERT_TRUE(within(20s, [&] {
        return mock("AddProperty", {"org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered", "<true>"});
    })) << desktop.logTail();
    ASSERT_TRUE(mock("AddProperty", {"org.kde.StatusNotifierWatcher", "ProtocolVersion", "<0>"}));
    ASSERT_TRUE(mock("AddProperty", {"org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems", "<@as []>"}));
    ASSERT_TRUE(mock("AddMethod", {"org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem", "s", "", ""}));
    ASSERT_TRUE(mock("AddMethod", {"org.kde.StatusNotifierWatcher", "RegisterStatusNotifierHost", "s", "", ""}));

    const auto socket = desktop.base() / "control" / "sim.sock";
    auto app = startOn(desktop, socket);
    ASSERT_TRUE(app);
    ASSERT_TRUE(runningapp::firstIslandState(socket, desktop.uid())) << desktop.logTail();
    // The service the item registered (the watcher's log has the call).
    std::string service;
    ASSERT_TRUE(within(20s, [&] {
        const std::string log = rt::readFile(watcherLog).value_or("");
        const size_t at = log.find("RegisterStatusNotifierItem ");
        if (at == std::string::npos) return false;
        const size_t from = log.find_first_not_of(" \"", at + 27), to = log.find_first_of("\"\n", from);
        service = log.substr(from, to - from);
        return !service.empty();
    })) << rt::readFile(watcherLog).value_or("(no log)");
    std::this_thread::sleep_for(1s);
    const QImage closed = desktop.screenshot();
    ASSERT_FALSE(closed.isNull()) << desktop.problem();

    // Near the bottom right corner, in points, where a panel's icon sits.
    const QPoint point(1880, 1060);
    ASSERT_TRUE(desktop.run({"gdbus", "call", "--session", "--dest", service, "--object-path", "/StatusNotifierItem",
                             "--method", "org.kde.StatusNotifierItem.Activate", std::to_string(point.x()),
                             std::to_string(point.y())},
                            10s))
        << desktop.logTail();
    QRect menu, last;
    QImage open;
    EXPECT_TRUE(within(20s, [&] {
        open = desktop.screenshot();
        if (open.isNull()) return false;
        last = menu;
        menu = changedBox(closed, open, QRect());
        return menu.width() > 40 * kScale && menu.height() > 40 * kScale && menu == last;
    })) << "no menu: " << menu.x() << "," << menu.y() << " " << menu.width() << "x" << menu.height()
        << desktop.logTail();
    if (const char* folder = std::getenv("VELKA_SNAPSHOT_DIR")) open.save(QString(folder) + "/tray-menu-kwin-2x.png");
    // At the point, in the screenshot's pixels: the menu's bottom there, and
    // across its column, kept inside the screen.
    const QPoint pixel = point * kScale;
    const int near = 24 * kScale;
    EXPECT_LE(std::abs(menu.bottom() - pixel.y()), near) << "menu " << menu.y() << "+" << menu.height();
    EXPECT_LE(menu.left(), pixel.x()) << "menu " << menu.x() << "+" << menu.width();
    EXPECT_GE(menu.right() + near, pixel.x()) << "menu " << menu.x() << "+" << menu.width();
    EXPECT_TRUE(app->alive());
}

}  // namespace
