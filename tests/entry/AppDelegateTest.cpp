// The main menu and the relaunch.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <QMouseEvent>

#include "app/SettingsStore.h"
#include "controller/IslandController.h"
#include "entry/AppDelegate.h"
#include "entry/SimulatedMac.h"
#include "focus/FocusMonitor.h"
#include "focus/FocusShortcutInstaller.h"
#include "focus/FocusShortcuts.h"
#include "platform/sim/SimControl.h"
#include "platform/sim/SimShortcuts.h"
#include "rt/Files.h"
#include "rt/VirtualLoop.h"
#include "statusitem/SettingsWindowController.h"
#include "statusitem/StatusController.h"
#include "support/Snapshots.h"
#include "ui/hosting/HostWindow.h"
#include "support/GuiApp.h"
#include "support/LogTail.h"
#include "support/TestEnv.h"

namespace {

TEST(AppDelegate, EditMenuHasTheStandardKeys) {
    testsupport::installServicesOnce();
    const auto menu = entry::AppDelegate::editMenu();
    ASSERT_EQ(menu.size(), 2u);
    ASSERT_EQ(menu[0].submenu.size(), 1u);
    EXPECT_EQ(menu[0].submenu[0].action, "performClose:");
    EXPECT_EQ(menu[0].submenu[0].key, "w");
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& item : menu[1].submenu) keys.push_back({item.action, item.key});
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"undo:", "z"}, {"redo:", "Z"}, {"", ""}, {"cut:", "x"}, {"copy:", "c"}, {"paste:", "v"}, {"selectAll:", "a"}};
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(menu[1].submenu[2].separator);
}

TEST(Relauncher, StartsTheExecutableAgainAndOnlyThenQuits) {
    testsupport::TempHome home;
    // A path with a space, as installed applications often have.
    const auto folder = home.path() / "My Apps";
    std::filesystem::create_directories(folder);
    const auto marker = home.path() / "started";
    const auto executable = folder / "fake app";
    {
        std::ofstream out(executable);
        // Written aside and renamed, so the marker never exists half written.
        out << "#!/bin/sh\necho \"$@\" > '" << marker.string() << ".part' && mv '"
            << marker.string() << ".part' '" << marker.string() << "'\n";
    }
    std::filesystem::permissions(executable, std::filesystem::perms::owner_all);

    int quits = 0;
    EXPECT_TRUE(entry::Relauncher::relaunch(true, executable.string(), [&] { ++quits; }));
    EXPECT_EQ(quits, 1);
    // The shell waits a second before it starts the application again.
    for (int i = 0; i < 400 && !std::filesystem::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(rt::readFile(marker).value_or(""), "--show-settings\n");
}

TEST(Relauncher, AFailedStartKeepsTheApplication) {
    int quits = 0;
    EXPECT_EQ(entry::Relauncher::script(false), "sleep 1; \"$0\"");
    EXPECT_FALSE(entry::Relauncher::relaunch(false, "/bin/true", [&] { ++quits; }, "/nonexistent/sh"));
    EXPECT_EQ(quits, 0);
}

// A status item without a place in the bar: only its menu, opened from the
// hub.
struct MenuOnlyItem : statusitem::StatusItem {
    int popUps = 0;
    bool hasButton() const override { return false; }
    void setImage(const statusitem::StatusImage&) override {}
    void setToolTip(const std::string&) override {}
    void setAccessibilityLabel(const std::string&) override {}
    bool isDark() const override { return false; }
    void setMenu(const std::vector<statusitem::StatusMenuItem>&) override {}
    void detailsChanged() override {}
    void closeMenu() override {}
    void popUpMenu(std::optional<rt::Point>) override { ++popUps; }
    void showAlert(const std::string&) override {}
};

TEST(AppDelegate, OneBatteryMonitorForTheIslandAndTheStatusItem) {
    testsupport::guiApp();
    testsupport::installServicesOnce();
    rt::VirtualLoop loop;
    entry::SimulatedMac mac(loop, false);
    entry::AppDelegate delegate(mac.islandServices(app::SettingsStore::shared()), {});
    MenuOnlyItem* item = nullptr;
    delegate.makeStatusItem = [&] {
        auto made = std::make_unique<MenuOnlyItem>();
        item = made.get();
        return made;
    };
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(&delegate.island()->battery(), &delegate.monitor());
    ASSERT_TRUE(delegate.statusController());
    EXPECT_EQ(&delegate.statusController()->item(), item);
    // No tray: the hub's header opens the menu.
    ASSERT_TRUE(delegate.island()->openStatusMenu);
    delegate.island()->openStatusMenu();
    EXPECT_EQ(item->popUps, 1);
    const auto& steps = delegate.launchSteps();
    EXPECT_LT(std::find(steps.begin(), steps.end(), "battery"),
              std::find(steps.begin(), steps.end(), "island"));
    EXPECT_EQ(steps.back(), "status item");
}

}  // namespace

namespace {

// After a relaunch with --show-settings the one settings window is open:
// titled, at its size, hosting the whole form; showing it again keeps it.
TEST(AppDelegate, ShowSettingsOpensTheOneSettingsWindow) {
    testsupport::guiApp();
    testsupport::installServicesOnce();
    rt::VirtualLoop loop;
    entry::SimulatedMac mac(loop, false);
    entry::AppDelegate delegate(mac.islandServices(app::SettingsStore::shared()), {"--show-settings"});
    delegate.makeStatusItem = [] { return std::make_unique<MenuOnlyItem>(); };
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(delegate.settings());
    auto* window = delegate.settings()->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(delegate.launchSteps().back(), "show settings");
    EXPECT_FALSE(window->title().isEmpty());
    EXPECT_EQ(window->width(), 500);
    EXPECT_EQ(window->height(), 720);
    window->renderNow();
    EXPECT_TRUE(window->layout()->frame("status-preview"));
    EXPECT_TRUE(testsupport::saveSnapshot(window->lastImage(), "settings", "00-window.png"));
    window->hide();
    delegate.showSettings();
    EXPECT_EQ(delegate.settings()->window(), window);
    EXPECT_TRUE(window->isVisible());
    // The status menu's Open at Login reads the same autostart entry.
    ASSERT_TRUE(delegate.statusController());
}

}  // namespace

namespace {

void click(QWindow& window, QPointF at) {
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonPress ? Qt::MouseButtons(Qt::LeftButton) : Qt::MouseButtons();
        QMouseEvent event(type, at, window.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    }
}

// The settings window of the composition root shows the Focus shortcuts row;
// its button makes the shortcuts in the simulated Mac's Shortcuts, and then
// the Focus toggler switches a mode through them, not through Control
// Center.
TEST(AppDelegate, TheSettingsRowCreatesTheFocusShortcutsThatTheTogglerRuns) {
    testsupport::guiApp();
    testsupport::installServicesOnce();
    rt::VirtualLoop loop;
    entry::SimulatedMac mac(loop, false);
    platform::SimControl control{loop};
    mac.addControlEvents(control);  // the Focus files, no Focus on
    mac.shortcuts().setPaced(false);
    mac.shortcuts().setNames({});
    auto style = app::SettingsStore::shared().style.value();
    style.islandFocus = true;
    app::SettingsStore::shared().style = style;
    entry::AppDelegate delegate(mac.islandServices(app::SettingsStore::shared()), {"--show-settings"});
    delegate.makeStatusItem = [] { return std::make_unique<MenuOnlyItem>(); };
    delegate.applicationDidFinishLaunching();
    auto& island = *delegate.island();
    island.focus().recheck();
    ASSERT_TRUE(loop.runUntil([&] { return !island.focus().reading(); }));
    const auto modes = island.focus().modes.value();
    ASSERT_FALSE(modes.empty());

    auto* window = delegate.settings()->window();
    ASSERT_TRUE(window);
    // Tall enough that the island section needs no scrolling.
    window->resize(500, 6000);
    window->renderNow();
    auto frame = [&](const char* id) { return window->layout()->frame(id); };
    ASSERT_TRUE(frame("focus-shortcuts"));
    EXPECT_TRUE(frame("focus-shortcuts-note"));
    EXPECT_FALSE(frame("focus-status"));  // nothing tried yet
    const auto button = frame("focus-shortcuts-button");
    ASSERT_TRUE(button);
    click(*window, QPointF(button->midX(), button->midY()));
    loop.runPending();
    auto& installer = island.focusShortcutInstaller();
    ASSERT_TRUE(loop.runUntil([&] { return installer.state->kind != focus::FocusShortcutInstaller::State::Kind::working; }));
    ASSERT_EQ(installer.state->kind, focus::FocusShortcutInstaller::State::Kind::opened);
    EXPECT_EQ(installer.state->count, int(modes.size() * 2));
    // The files open 2.5 s apart; the user adds each.
    loop.advance(std::chrono::milliseconds(int(modes.size() * 2 * 2500 + 100)));
    std::vector<std::string> made;
    for (const auto& mode : modes)
        for (const auto& prefix : {focus::FocusShortcuts::newOpenPrefix(), focus::FocusShortcuts::newClosePrefix()})
            made.push_back(prefix + mode.name);
    EXPECT_EQ(mac.shortcuts().names(), made);
    window->renderNow();
    EXPECT_TRUE(frame("focus-status"));
    // The row as the window draws it, at the window's own scale.
    const QImage image = window->lastImage();
    const double scale = image.width() / 500.0;
    const auto row = *frame("focus-shortcuts");
    EXPECT_TRUE(testsupport::saveSnapshot(
        image.copy(QRect(0, int((row.y - 40) * scale), image.width(), int((row.height + 80) * scale))),
        "settings", "focus-shortcuts-made.png"));

    // The toggler runs the mode's on-shortcut, which switches the Focus on.
    // It reuses a listing younger than 15 s; the installer's, from before
    // the user added the shortcuts, is refreshed as 15 s later.
    (void)island.focusShortcuts().names(true);
    island.toggleFocus(modes[0]);
    const std::vector<std::string> run{"run", focus::FocusShortcuts::newOpenPrefix() + modes[0].name};
    ASSERT_TRUE(loop.runUntil([&] {
        const auto calls = mac.shortcuts().calls();
        return std::find(calls.begin(), calls.end(), run) != calls.end();
    }));
    ASSERT_TRUE(loop.runUntil([&] {
        island.focus().recheck();
        loop.runUntil([&] { return !island.focus().reading(); });
        return island.focus().active->has_value() && (*island.focus().active)->id == modes[0].id;
    }));
}

}  // namespace
