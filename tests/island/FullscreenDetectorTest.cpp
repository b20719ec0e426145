/*
 * Tests a detector that reports when the watched screen is taken over by a fullscreen app. Two
 * independent signs feed it: the type of the display's current space, and a normal window of the
 * frontmost other app that covers the screen. Either one is enough. The static tests are checked
 * first with tables of inputs. The detector itself is then driven by a virtual clock through its 2
 * s poll, its notifications and its delayed second look, and only changes of the answer may reach
 * `onChange` and the log.
 */
#include "island/FullscreenDetector.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/LogTail.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimWindowServer.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"

namespace island {
namespace {

using platform::DisplaySpaces;
using platform::SimScreens;
using platform::SimWindowServer;
using platform::WindowInfo;

constexpr int ownPID = 4242;
// The detector's log lines for the start and the end of fullscreen, compared word for word and in
// order.
const std::string hidden = "tam ekran: ada gizlendi";
const std::string shown = "tam ekran bitti: ada görünür";

// Members are built in the order declared and destroyed in reverse, so the loop and the simulated
// services must stand above the detector, which is constructed from them.
class FullscreenDetectorTest : public testing::Test {
protected:
    FullscreenDetectorTest() {
        // The 14-inch laptop (1512 × 982, notch band 32) and, to its right, a
        // taller external display: in window-server coordinates it starts
        // 98 points above the laptop's top.
        screens.addScreen(SimScreens::externalDisplay(2, {1512, 0, 1920, 1080}));
        player = workspace.launch({0, "com.example.player", "Player"});
        workspace.launch({ownPID, "app.velkanotch", "VelkaNotch"});
        workspace.setFrontmost(player);
        detector->onChange = [this](bool value) { reports.push_back(value); };
    }

    // An unknown id marks the test as failed but does not stop it; the caller goes on with a
    // default screen.
    platform::Screen screen(uint32_t id) const {
        for (const auto& s : screens.screens())
            if (s.displayID == id) return s;
        ADD_FAILURE() << "no display " << id;
        return {};
    }

    testsupport::LogTail log;
    rt::VirtualLoop loop;
    SimScreens screens{platform::SimHardwareModel::defaultModel()};
    SimWindowServer windowServer{&screens};
    platform::SimWorkspace workspace;
    int player = 0;
    // Held by pointer so that a test can destroy the detector while its timers are still pending.
    std::unique_ptr<FullscreenDetector> detector =
        std::make_unique<FullscreenDetector>(loop, screens, windowServer, workspace, ownPID);
    std::vector<bool> reports;
};

TEST_F(FullscreenDetectorTest, SpaceTestFindsTheScreensDisplayByUuid) {
    const std::string laptop = SimScreens::displayUUID(1);
    std::string lowerLaptop = laptop;
    // `tolower` is undefined for negative values other than EOF, hence the step through unsigned
    // char.
    for (char& c : lowerLaptop) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Row {
        const char* name;
        std::optional<std::vector<DisplaySpaces>> answer;
        bool fullscreen;
    };
    // The screen's own entry decides, matched by identifier without regard to letter case; type 4
    // counts as fullscreen and 0 does not. A lone entry stands for whichever screen is asked
    // about, even with a foreign or missing identifier. With two foreign entries there is no such
    // fallback, so the answer is false although both have type 4. A missing type, an empty list
    // and no answer at all also mean false.
    const std::vector<Row> rows = {
        {"own entry fullscreen", std::vector<DisplaySpaces>{{laptop, 4}}, true},
        {"own entry a desktop", std::vector<DisplaySpaces>{{laptop, 0}}, false},
        {"letter case ignored", std::vector<DisplaySpaces>{{"OTHER", 0}, {lowerLaptop, 4}}, true},
        {"entry without identifier skipped",
         std::vector<DisplaySpaces>{{std::nullopt, 0}, {laptop, 4}}, true},
        {"single foreign entry stands for any screen", std::vector<DisplaySpaces>{{"OTHER", 4}},
         true},
        {"single entry without identifier", std::vector<DisplaySpaces>{{std::nullopt, 4}}, true},
        {"two entries, none ours", std::vector<DisplaySpaces>{{"A", 4}, {"B", 4}}, false},
        {"type missing", std::vector<DisplaySpaces>{{laptop, std::nullopt}}, false},
        {"empty list", std::vector<DisplaySpaces>{}, false},
        {"no answer", std::nullopt, false},
    };
    for (const auto& row : rows) {
        windowServer.overrideManagedDisplaySpaces(row.answer);
        EXPECT_EQ(FullscreenDetector::spaceIsFullscreen(windowServer, screen(1)), row.fullscreen)
            << row.name;
    }

    // Without an override the simulated spaces follow the attached screens.
    windowServer.clearManagedDisplaySpacesOverride();
    // Only display 2 is marked, so the two answers below must differ; a test that looked at just
    // one entry for both screens would fail here.
    windowServer.setCurrentSpaceType(SimScreens::displayUUID(2), 4);
    EXPECT_FALSE(FullscreenDetector::spaceIsFullscreen(windowServer, screen(1)));
    EXPECT_TRUE(FullscreenDetector::spaceIsFullscreen(windowServer, screen(2)));
}

TEST_F(FullscreenDetectorTest,
       WindowTestWantsANormalWindowOfTheFrontmostOtherAppCoveringTheScreen) {
    const rt::Rect laptop{0, 0, 1512, 982};
    // Screens are laid out upwards from the laptop's bottom edge, windows downwards from its top.
    // The external display's top is at 1080 and the laptop's at 982, so its window y is 982 − 1080
    // = −98.
    const rt::Rect external{1512, -98, 1920, 1080};
    struct Row {
        const char* name;
        WindowInfo window;
        uint32_t display;
        bool covers;
    };
    // Each edge may fall short by 1 point, and overshoot does not matter. {1, 1, 1510, 980} ends
    // at 1511 and 981, one short of 1512 and 982, and passes. {2, 0, 1510, 982} reaches the right
    // edge but starts 2 points in, and fails. After the number come the owner, the layer and the
    // bounds; a missing layer or missing bounds rule the window out.
    const std::vector<Row> rows = {
        {"exact", {0, player, 0, laptop}, 1, true},
        {"1 pt smaller on every side", {0, player, 0, rt::Rect{1, 1, 1510, 980}}, 1, true},
        {"2 pt short on the left", {0, player, 0, rt::Rect{2, 0, 1510, 982}}, 1, false},
        {"2 pt short at the top", {0, player, 0, rt::Rect{0, 2, 1512, 980}}, 1, false},
        {"larger than the screen", {0, player, 0, laptop.insetBy(-50, -50)}, 1, true},
        {"another app's window", {0, player + 1, 0, laptop}, 1, false},
        {"not the normal layer", {0, player, 25, laptop}, 1, false},
        {"bounds that do not convert", {0, player, 0, std::nullopt}, 1, false},
        {"layer missing", {0, player, std::nullopt, laptop}, 1, false},
        {"the external display, flipped", {0, player, 0, external}, 2, true},
        {"the external display's window on the laptop", {0, player, 0, external}, 1, false},
    };
    for (const auto& row : rows) {
        const int64_t number = windowServer.addWindow(row.window);
        EXPECT_EQ(FullscreenDetector::frontmostCovers(screens, windowServer, workspace, ownPID,
                                                      screen(row.display)),
                  row.covers)
            << row.name;
        // A covering window left over from one row would turn later rows that expect false into
        // true.
        windowServer.removeWindow(number);
    }

    // Other windows in front do not hide a covering one behind them.
    windowServer.addWindow(player, laptop);
    windowServer.addWindow(player, {100, 100, 300, 200});
    EXPECT_TRUE(
        FullscreenDetector::frontmostCovers(screens, windowServer, workspace, ownPID, screen(1)));
    // The covering window is still there, but without a window list it cannot be found, and the
    // answer is false rather than a guess.
    windowServer.setWindowListAvailable(false);
    EXPECT_FALSE(
        FullscreenDetector::frontmostCovers(screens, windowServer, workspace, ownPID, screen(1)));
    windowServer.setWindowListAvailable(true);
    // The list is available again, so only the lack of a frontmost app explains the false below.
    workspace.setFrontmost(std::nullopt);
    EXPECT_FALSE(
        FullscreenDetector::frontmostCovers(screens, windowServer, workspace, ownPID, screen(1)));
}

TEST_F(FullscreenDetectorTest, OurOwnWindowNeverCountsForTheDetectorButDoesForTheLooserTest) {
    windowServer.addWindow(ownPID, {0, 0, 1512, 982});
    workspace.setFrontmost(ownPID);
    EXPECT_FALSE(
        FullscreenDetector::frontmostCovers(screens, windowServer, workspace, ownPID, screen(1)));
    detector->start();
    // Five seconds take in the check at the start and the polls at 2 s and 4 s, none of which may
    // count our own window.
    loop.advance(rt::seconds(5));
    EXPECT_TRUE(reports.empty());
    // This test takes no process id to leave out, so our own window counts. Without a screen it
    // uses the main one.
    EXPECT_TRUE(
        FullscreenDetector::frontmostIsFullscreen(screens, windowServer, workspace, std::nullopt));
}

TEST_F(FullscreenDetectorTest, LooserTestAllowsTheTopBandPlusTwoPoints) {
    // The laptop's band is 32 points, so the top edge may lie 34 points down.
    struct Row {
        const char* name;
        rt::Rect bounds;
        std::optional<uint32_t> on;  // none: the main screen
        bool fills;
        bool covers;
    };
    // Only the top edge gets the extra room; the sides and the bottom keep the 1-point tolerance.
    // A window at y = 34 with height 948 ends at 982 and fills the laptop, while one at 35 does
    // not. On the external display the top is −98, so −96 passes and −95 fails. The last column
    // shows that the strict test accepts just the first row.
    const std::vector<Row> rows = {
        {"whole screen", {0, 0, 1512, 982}, 1, true, true},
        {"below the band", {0, 34, 1512, 948}, 1, true, false},
        {"one point too low", {0, 35, 1512, 947}, 1, false, false},
        {"1 pt short at the sides and bottom", {1, 34, 1510, 947}, 1, true, false},
        {"2 pt short at the bottom", {0, 0, 1512, 980}, 1, false, false},
        {"main screen when none is given", {0, 20, 1512, 962}, std::nullopt, true, false},
        // The external display has no notch band: 2 points only.
        {"external below 2 pt", {1512, -96, 1920, 1078}, 2, true, false},
        {"external below 3 pt", {1512, -95, 1920, 1077}, 2, false, false},
    };
    for (const auto& row : rows) {
        const int64_t number = windowServer.addWindow(player, row.bounds);
        const std::optional<platform::Screen> on =
            row.on ? std::optional(screen(*row.on)) : std::nullopt;
        EXPECT_EQ(FullscreenDetector::frontmostIsFullscreen(screens, windowServer, workspace, on),
                  row.fills)
            << row.name;
        // The strict test needs a screen, so the laptop stands in for the main screen when the row
        // names none.
        EXPECT_EQ(FullscreenDetector::frontmostCovers(screens, windowServer, workspace, ownPID,
                                                      on.value_or(screen(1))),
                  row.covers)
            << row.name;
        windowServer.removeWindow(number);
    }
}

TEST_F(FullscreenDetectorTest, ReportsOnlyChangesAndLogsEach) {
    const int64_t window = windowServer.addWindow(player, {0, 0, 1512, 982});
    detector->start();  // checks at once
    EXPECT_EQ(reports, std::vector<bool>{true});
    EXPECT_TRUE(detector->isFullscreen());

    // Nothing has changed since the start, so this check must add neither a report nor a log line.
    detector->check();
    windowServer.setCurrentSpaceType(SimScreens::displayUUID(1), 4);  // space and window agree
    loop.advance(rt::seconds(4.1));                                   // two polls
    EXPECT_EQ(reports, std::vector<bool>{true});

    windowServer.removeWindow(window);
    // Both signs have to go: with the space still of type 4 the detector would stay fullscreen
    // even without the window.
    windowServer.setCurrentSpaceType(SimScreens::displayUUID(1), 0);
    loop.advance(rt::seconds(2));  // the next poll
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{hidden, shown}));
}

TEST_F(FullscreenDetectorTest, StopReportsTheEndAndStopsWatching) {
    windowServer.addWindow(player, {0, 0, 1512, 982});
    detector->check();  // stopped: nothing
    EXPECT_TRUE(reports.empty());

    detector->start();
    detector->start();  // already running: no second check, no second timer
    // The window still covers the screen, so the false comes from stopping itself. Whoever listens
    // is thus not left believing that fullscreen goes on.
    detector->stop();
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    EXPECT_FALSE(detector->isFullscreen());
    EXPECT_FALSE(detector->isRunning());

    // Stopped: no poll, no notification, no check.
    loop.advance(rt::seconds(10));
    // The covering window is still listed, so a poll, notification or check that still worked
    // would show up as a third report, true.
    workspace.postActiveSpaceChange();
    screens.addScreen(SimScreens::externalDisplay(3, {-800, 0, 800, 600}));
    detector->check();
    loop.advance(rt::seconds(1));
    detector->stop();  // not fullscreen: nothing to report
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{hidden, shown}));
}

// Timeline from each start: the poll at 2.0 s finds nothing, the trigger fires at 2.1 s, and the
// space turns fullscreen at 2.4 s. At 2.89 s there is still no report; at 2.91 s the second look,
// due at 2.9 s, has seen it. The next poll would come only at 4.0 s, so it cannot be the cause.
TEST_F(FullscreenDetectorTest, SpaceChangeAndActivationCheckAtOnceAndAgainAfterPointEightSeconds) {
    struct Trigger {
        const char* name;
        std::function<void()> fire;
    };
    // The player is already in front, so the second row relies on `setFrontmost` announcing the
    // same app again.
    const std::vector<Trigger> triggers = {
        {"active space", [this] { workspace.postActiveSpaceChange(); }},
        {"activation", [this] { workspace.setFrontmost(player); }},
    };
    for (const auto& trigger : triggers) {
        SCOPED_TRACE(trigger.name);
        reports.clear();
        detector->start();
        // Between two polls, so only the notification's checks can see it.
        loop.advance(rt::seconds(2.1));
        trigger.fire();
        EXPECT_TRUE(reports.empty());

        // The space becomes fullscreen only after the notification; the
        // second look 0.8 s later sees it.
        loop.advance(rt::seconds(0.3));
        windowServer.setCurrentSpaceType(SimScreens::displayUUID(1), 4);
        loop.advance(rt::seconds(0.49));
        EXPECT_TRUE(reports.empty());
        loop.advance(rt::seconds(0.02));
        EXPECT_EQ(reports, std::vector<bool>{true});

        // The first look is at once.
        windowServer.setCurrentSpaceType(SimScreens::displayUUID(1), 0);
        trigger.fire();
        EXPECT_EQ(reports, (std::vector<bool>{true, false}));
        // Lets the second look of this trigger run as well, at about 3.71 s and before the 4.0 s
        // poll; it finds no change and must stay silent.
        loop.advance(rt::seconds(1));
        EXPECT_EQ(reports, (std::vector<bool>{true, false}));
        // The same detector serves both rows, so stopping it makes the next start begin with a
        // fresh poll timer.
        detector->stop();
    }
}

TEST_F(FullscreenDetectorTest, ScreenChangeChecksAtOnceAndTheWatchedScreenComesFromTheProvider) {
    detector->screen = [this] { return std::optional(screen(2)); };
    detector->start();
    loop.advance(rt::seconds(0.5));
    // A fullscreen window on the laptop does not concern the external display.
    windowServer.addWindow(player, {0, 0, 1512, 982});
    loop.advance(rt::seconds(2));
    EXPECT_TRUE(reports.empty());

    windowServer.addWindow(player, {1512, -98, 1920, 1080});
    // Adding a display that has nothing to do with the watched one is enough to cause a check. The
    // clock stands at 2.5 s and does not move before the report, so the 4 s poll plays no part.
    screens.addScreen(SimScreens::externalDisplay(3, {-800, 0, 800, 600}));
    EXPECT_EQ(reports, std::vector<bool>{true});

    // The island's screen went away: no screen is not fullscreen.
    detector->screen = [] { return std::optional<platform::Screen>(); };
    // The window on display 2 is still there, so only the empty answer of the provider can end
    // fullscreen here.
    detector->check();
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
}

TEST_F(FullscreenDetectorTest, PendingWorkDoesNothingOnceTheDetectorIsGone) {
    detector->start();
    workspace.postActiveSpaceChange();  // a second look is due in 0.8 s
    // Destroyed with both the poll timer and the second look outstanding; neither may call into
    // the dead object.
    detector.reset();
    // Makes a late check visible: if one still ran in the next 5 s, it would find a fullscreen
    // space and report true.
    windowServer.setCurrentSpaceType(SimScreens::displayUUID(1), 4);
    loop.advance(rt::seconds(5));
    // The subscription to the workspace must have ended with the detector too, not just its
    // timers.
    workspace.postActiveSpaceChange();
    EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace island
