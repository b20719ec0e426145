// "Check for Updates…" from each place that offers it, in the application as
// it is put together: the status menu (the tray's, and the same menu the
// hub's header opens without a tray) and the settings window's button. The
// simulated Mac's update framework answers each check on its own.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/L10n.h"
#include "app/SettingsStore.h"
#include "controller/IslandController.h"
#include "entry/AppDelegate.h"
#include "entry/SimulatedMac.h"
#include "platform/sim/SimSoftwareUpdate.h"
#include "rt/VirtualLoop.h"
#include "statusitem/SettingsWindowController.h"
#include "statusitem/StatusController.h"
#include "statusitem/Updater.h"
#include "support/GuiApp.h"
#include "support/LogTail.h"
#include "support/TestEnv.h"
#include "ui/hosting/HostWindow.h"
#include "ui/hosting/KeyboardDispatcher.h"

namespace {

using Kind = statusitem::UpdateFlow::Kind;

// A status item with no place in a tray: the hub's header opens its menu.
struct UpdateCheckMenuItem : statusitem::StatusItem {
    std::vector<statusitem::StatusMenuItem> items;
    int popUps = 0;
    bool hasButton() const override { return false; }
    void setImage(const statusitem::StatusImage&) override {}
    void setToolTip(const std::string&) override {}
    void setAccessibilityLabel(const std::string&) override {}
    bool isDark() const override { return false; }
    void setMenu(const std::vector<statusitem::StatusMenuItem>& menu) override { items = menu; }
    void detailsChanged() override {}
    void closeMenu() override {}
    void popUpMenu(std::optional<rt::Point>) override { ++popUps; }
    void showAlert(const std::string&) override {}
    // Picks a command of the open menu, as a click does.
    bool pick(const std::string& title) {
        for (const auto& item : items)
            if (item.title == title && item.action) {
                item.action();
                return true;
            }
        return false;
    }
};

TEST(UpdateCheck, EndsOnItsOwnFromTheMenuTheHubAndTheSettings) {
    testsupport::guiApp();
    testsupport::installServicesOnce();
    rt::VirtualLoop loop;
    entry::SimulatedMac mac(loop, false);
    entry::AppDelegate delegate(mac.islandServices(app::SettingsStore::shared()), {});
    UpdateCheckMenuItem* item = nullptr;
    delegate.makeStatusItem = [&] {
        auto made = std::make_unique<UpdateCheckMenuItem>();
        item = made.get();
        return made;
    };
    delegate.applicationDidFinishLaunching();
    loop.runPending();
    auto& flow = mac.updater().flow();
    auto alert = [&]() -> std::string {
        const auto& a = *delegate.island()->model().alert;
        return a ? a->id : "";
    };
    // One check: the card says it checks, then the up-to-date message
    // stays its time and the flow is idle, ready for the next.
    auto checkEnds = [&](const char* where) {
        SCOPED_TRACE(where);
        loop.runPending();
        EXPECT_EQ(alert(), "update");
        loop.advance(platform::SimSoftwareUpdate::checkDuration + std::chrono::milliseconds(100));
        EXPECT_EQ(*flow.phase, Kind::idle);
        EXPECT_EQ(alert(), "update");
        EXPECT_EQ((*delegate.island()->model().alert)->expandedHeight, 46);
        const auto& answers = mac.softwareUpdate().answers();
        EXPECT_TRUE(!answers.empty() && answers.back() == "ok");
        loop.advance(std::chrono::seconds(5));
        EXPECT_EQ(alert(), "");
    };
    const std::string check = app::L("Güncellemeleri Denetle…");

    ASSERT_TRUE(item);
    ASSERT_TRUE(item->pick(check));
    checkEnds("status menu");

    // No tray: the hub's header opens the same menu.
    ASSERT_TRUE(delegate.island()->openStatusMenu);
    delegate.island()->openStatusMenu();
    EXPECT_EQ(item->popUps, 1);
    ASSERT_TRUE(item->pick(check));
    checkEnds("hub menu");

    // The settings window's button, reached from the end of the form as the
    // keyboard reaches it.
    delegate.showSettings();
    auto* window = delegate.settings()->window();
    ASSERT_TRUE(window);
    window->renderNow();
    ASSERT_TRUE(window->keyboard().keyPressed(ui::KeyEvent{Qt::Key_Backtab, true}));
    window->renderNow();
    ASSERT_TRUE(window->keyboard().keyPressed(ui::KeyEvent{Qt::Key_Space, false, false, false, std::string(" ")}));
    checkEnds("settings");
    EXPECT_EQ(mac.softwareUpdate().userChecks(), 3);
    window->hide();
}

}  // namespace
