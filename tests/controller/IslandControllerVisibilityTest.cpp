// Fullscreen hiding, the lock screen, capture exclusion and the volume
// activity's road through the controller.
#include "IslandControllerFixture.h"
#include "devices/VolumeMonitor.h"

namespace islandtest {
namespace {

// The tests change the simulated window server, the session or the settings, then read the panel's
// state. coverScreen() returns the window's number so that a test can take the window away again;
// where it is ignored, the window stays to the end and keeps giving the island a reason to hide.
class IslandVisibilityTest : public IslandControllerTest {
protected:
    // A window of the frontmost application covering the island's screen.
    int64_t coverScreen() { return windowServer.addWindow(4242, {0, 0, 1512, 982}); }
};

TEST_F(IslandVisibilityTest, AFullscreenWindowFadesTheIslandOutAndBack) {
    make();
    const int64_t window = coverScreen();
    // Looks for a covering window now instead of waiting for the poll; the 1 ms that follows lets
    // the loop carry the result to the panel.
    controller->fullscreen().check();
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(controller->panelHidden());
    // Clicks pass through from the moment the panel counts as hidden, before the fade has brought
    // its alpha to 0.
    EXPECT_TRUE(controller->panel().ignoresMouseEvents());
    advance(0.5);
    EXPECT_DOUBLE_EQ(controller->panel().alpha(), 0);

    // A request shows the island until it leaves.
    model().request = island::IslandActivity{.id = "agent-request"};
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(controller->panelHidden());
    // The window still covers the screen, so the island hides again as soon as the request is
    // gone, with no new check() from the test.
    model().request = std::nullopt;
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(controller->panelHidden());

    windowServer.removeWindow(window);
    advance(2.1);  // the poll
    EXPECT_FALSE(controller->panelHidden());
    advance(0.5);
    EXPECT_DOUBLE_EQ(controller->panel().alpha(), 1);
}

TEST_F(IslandVisibilityTest, TurningTheSettingOffShowsTheIslandAtOnce) {
    make();
    coverScreen();
    controller->fullscreen().check();
    loop.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(controller->panelHidden());
    // The test lets no time of its own pass before the next check, so the island must come back
    // with the change itself and not with a later poll.
    setStyle([](app::StatusStyle& s) { s.hideInFullscreen = false; });
    EXPECT_FALSE(controller->panelHidden());
    // Long enough for the poll to run again while the window is still there: it must not hide the
    // island once the setting is off.
    advance(5);
    EXPECT_FALSE(controller->panelHidden());
}

TEST_F(IslandVisibilityTest, LockingFiltersLiftsAndNeverHides) {
    make();
    coverScreen();
    controller->fullscreen().check();
    // Pinned and hidden beforehand, so that the lock has both to undo.
    model().isPinned = true;
    loop.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(controller->panelHidden());

    // The session's state is set before the notification goes out, so a listener that asks the
    // session finds it locked already.
    windowServer.setSessionScreenIsLocked(true);
    distributed.post("com.apple.screenIsLocked", std::nullopt);
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(controller->panelHidden());
    EXPECT_FALSE(*model().isPinned);
    ASSERT_TRUE(model().lockScreen->has_value());
    EXPECT_EQ(model().lockScreen->value().front(), "now-playing");
    EXPECT_TRUE(windowServer.isAboveLockScreen(controller->panel().windowNumber()));
    EXPECT_NE(logText().find("ekran kilidi: kilitli, ada kilit ekranında"), std::string::npos);

    // Turning the setting off while locked lowers the panel.
    setStyle([](app::StatusStyle& s) { s.islandOnLockScreen = false; });
    EXPECT_FALSE(windowServer.isAboveLockScreen(controller->panel().windowNumber()));

    // The simulated session is still marked as locked here, so it is the notification that ends
    // the lock state.
    distributed.post("com.apple.screenIsUnlocked", std::nullopt);
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(model().lockScreen->has_value());
    // The covering window was there all along; the lock had suspended the hiding, not ended it.
    EXPECT_TRUE(controller->panelHidden());
    EXPECT_NE(logText().find("ekran kilidi: açık"), std::string::npos);
}

TEST_F(IslandVisibilityTest, ALockAtStartUpIsApplied) {
    // Locked before the controller exists and with no notification posted: the state has to be
    // picked up while the controller is being made.
    windowServer.setSessionScreenIsLocked(true);
    make();
    EXPECT_TRUE(model().lockScreen->has_value());
    EXPECT_TRUE(windowServer.isAboveLockScreen(controller->panel().windowNumber()));
}

TEST_F(IslandVisibilityTest, CaptureSharingFollowsTheSetting) {
    make();
    EXPECT_EQ(controller->panel().sharingType(), island::IslandPanel::SharingType::readOnly);
    setStyle([](app::StatusStyle& s) { s.hideFromCapture = true; });
    EXPECT_EQ(controller->panel().sharingType(), island::IslandPanel::SharingType::none);
}

TEST_F(IslandVisibilityTest, AVolumeKeyShowsTheVolumeAlertForTheIslandDuration) {
    setStyle([](app::StatusStyle& s) { s.islandDuration = 2; });
    make();
    audio.press(platform::SimAudio::Key::volumeUp);
    loop.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(model().alert->has_value());
    EXPECT_EQ(model().alert->value().id, "volume");
    EXPECT_EQ(model().presentation(), island::IslandModel::Presentation::expanded);
    // Just past the 2 s set above, which shows that the alert takes its time from islandDuration.
    advance(2.1);
    EXPECT_FALSE(model().alert->has_value());

    // The island's own slider writes quietly: no alert of its own.
    controller->volume().setVolume(0.2f);
    // The key is pressed with no time between it and the slider's write, and the change still
    // counts as quiet.
    audio.press(platform::SimAudio::Key::volumeDown);
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(model().alert->has_value());

    setStyle([](app::StatusStyle& s) { s.islandVolume = false; });
    // Moves away from the slider's quiet write, so that the missing alert below can be put down to
    // the setting.
    advance(1);
    audio.press(platform::SimAudio::Key::volumeUp);
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(model().alert->has_value());
}

TEST_F(IslandVisibilityTest, DebugNotificationsDoNothingInThisBuild) {
    defaults.standard().set("debugHubToggle", platform::DefaultsValue(true));
    make();
    // A hub is already open, so a toggle that worked would close it; its staying shows that the
    // notification was ignored even with the default set.
    model().hub = island::IslandActivity{.id = "hub"};
    distributed.post("app.velkanotch.debug.toggleHub", std::nullopt);
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(model().hub->has_value());
}

}  // namespace
}  // namespace islandtest
