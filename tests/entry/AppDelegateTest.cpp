// The main menu and the relaunch.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/SettingsStore.h"
#include "controller/IslandController.h"
#include "entry/AppDelegate.h"
#include "entry/SimulatedMac.h"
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
