/*
 * Checks the two guide panels: one that waits for the accessibility permission and one that offers
 * to hide the system's banners. The accessibility helper keeps callbacks until its poll sees the
 * grant, then runs them, shows a granted card and closes by itself a little later. The banner
 * guide writes its choice to the settings and hands over to the helper when access is missing.
 * Simulated services and the scene's loop stand in for the system, so the timing is exact.
 */
#include "notifications/PermissionGuides.h"

#include <gtest/gtest.h>

#include "app/AppTestServices.h"
#include "app/SettingsStore.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimWorkspace.h"
#include "support/GuiApp.h"
#include "support/Snapshots.h"
#include "support/TestEnv.h"
#include "ui/SceneTestSupport.h"
#include "ui/hosting/HostWindow.h"

namespace notifications {
namespace {

using namespace std::chrono_literals;
using Status = AccessibilityHelper::Status;

struct PermissionGuidesTest : testing::Test, uitest::SceneFixture {
    apptest::AppTestServices services;
    testsupport::TempHome home;
    platform::SimAccessibility ax{loop};
    platform::SimWorkspace workspace;
    platform::SimScreens screens;
    platform::SimDefaults defaults;
    std::vector<std::string> logged;
    // Declared last so that it is destroyed first: it works with the simulated services above, and
    // its log callback writes to logged.
    std::unique_ptr<AccessibilityHelper> helper;

    void SetUp() override {
        services.useEnglish();
        platform::Screen screen;
        screen.displayID = 1;
        screen.frame = {0, 0, 1512, 982};
        screen.visibleFrame = {0, 0, 1512, 944};
        screens.setScreens({screen});
        helper = std::make_unique<AccessibilityHelper>(
            loop, ax, workspace, screens, [this](const std::string& l) { logged.push_back(l); });
    }
};

TEST_F(PermissionGuidesTest, WaitersRunOnceInOrderAtTheGrantAndTheGuideClosesLater) {
    std::vector<int> ran;
    helper->request([&] { ran.push_back(1); });
    helper->request([&] { ran.push_back(2); });
    EXPECT_EQ(ax.prompts(), 2);
    EXPECT_TRUE(helper->isShown());
    EXPECT_EQ(*helper->status, Status::waiting);
    loop.advance(3s);
    EXPECT_TRUE(ran.empty());

    const rt::Rect waiting = helper->window()->frame();
    ASSERT_GT(waiting.height, 100);
    ax.setTrusted(true);
    loop.advance(1s);
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    // The granted card is smaller; the panel keeps its top-right corner.
    const rt::Rect granted = helper->window()->frame();
    EXPECT_LT(granted.height, waiting.height);
    EXPECT_DOUBLE_EQ(granted.maxY(), waiting.maxY());
    EXPECT_DOUBLE_EQ(granted.maxX(), waiting.maxX());
    EXPECT_EQ(*helper->status, Status::granted);
    EXPECT_FALSE(helper->isPolling());
    EXPECT_EQ(logged, std::vector<std::string>{"erişilebilirlik izni verildi"});
    loop.advance(1500ms);
    EXPECT_TRUE(helper->isShown());
    loop.advance(200ms);
    EXPECT_FALSE(helper->isShown());
    loop.advance(5s);
    EXPECT_EQ(ran.size(), 2u);

    // Already trusted: nothing shows and nothing prompts.
    helper->request();
    EXPECT_EQ(ax.prompts(), 2);
    EXPECT_FALSE(helper->isShown());
}

TEST_F(PermissionGuidesTest, LaterStopsThePollButKeepsTheWaiters) {
    int ran = 0;
    helper->request([&] { ++ran; });
    helper->close();
    EXPECT_FALSE(helper->isPolling());
    ax.setTrusted(true);
    loop.advance(5s);
    EXPECT_EQ(ran, 0);
    // Access is taken away first because a request made with access shows no guide. The new
    // request brings no callback of its own, so the one counted below must be the callback kept
    // since before close().
    ax.setTrusted(false);
    helper->request();
    ax.setTrusted(true);
    loop.advance(1s);
    EXPECT_EQ(ran, 1);
}

TEST_F(PermissionGuidesTest, BannerGuideSetsItsFlagAndHidingAsksForThePermission) {
    app::SettingsStore store(defaults, home.path() / "keep");
    NotificationBannerGuide guide(loop, defaults, store, *helper, screens);
    guide.show();
    EXPECT_EQ(defaults.standard().boolean("notificationBannerGuideShown"), true);
    EXPECT_TRUE(guide.isShown());
    // Dismissing the guide leaves the setting as it was, although the flag for having shown it is
    // already set.
    guide.later();
    EXPECT_FALSE(guide.isShown());
    EXPECT_FALSE(store.style->hideSystemBanners);

    guide.show();
    guide.hideBanners();
    EXPECT_TRUE(store.style->hideSystemBanners);
    EXPECT_FALSE(guide.isShown());
    EXPECT_TRUE(helper->isShown());  // access was missing
}

TEST_F(PermissionGuidesTest, Snapshots) {
    app::SettingsStore store(defaults, home.path() / "keep");
    NotificationBannerGuide guide(loop, defaults, store, *helper, screens);
    // Replaces the hosted scene on each call, so the frame() checks below apply to the view that
    // was shot last.
    auto shot = [&](std::function<ui::View()> body, const std::string& name) {
        host(std::move(body), {440, 260}, {.scale = 2});
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "notifications", name)) << name;
    };
    shot([&] { return helper->view().id("root"); }, "accessibility-guide-waiting.png");
    EXPECT_TRUE(frame("steps"));
    // Sets the state directly, without a request or a grant, so that no timer can close the card
    // before it is drawn.
    helper->status = Status::granted;
    shot([&] { return helper->view().id("root"); }, "accessibility-guide-granted.png");
    EXPECT_FALSE(frame("steps"));
    EXPECT_FALSE(frame("buttons"));
    shot([&] { return guide.view().id("root"); }, "banner-guide.png");
}

}  // namespace
}  // namespace notifications
