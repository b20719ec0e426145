// Where the island sits: notch, floating, screens without a notch, the
// panel's frame, and the move to the screen under the pointer.
#include "IslandControllerFixture.h"

namespace islandtest {
namespace {

// The style is set before make(), so the controller is built with capture exclusion already asked
// for; the checks then read the state the constructor leaves behind, with no loop time passing in
// between.
TEST_F(IslandControllerTest, ConstructionRunsInOrderAndShowsThePanel) {
    setStyle([](app::StatusStyle& s) { s.hideFromCapture = true; });
    make();
    // The vector is compared whole, so a step that is added, dropped or moved fails here. A new
    // step has to be entered at the place where it runs.
    const std::vector<std::string> expected = {"properties", "panel", "hosting view", "layout", "S1-S4",
                                               "now playing", "lock", "S5-S21", "T1", "S22-S26", "agent hooks",
                                               "volume", "brightness", "keyboard", "calendar and Focus", "notifications",
                                               "bluetooth", "privacy", "creator", "mouse monitors", "prewarm"};
    EXPECT_EQ(controller->constructionSteps(), expected);
    EXPECT_TRUE(controller->panel().isVisible());
    // Capture exclusion applies before the first display pass.
    EXPECT_EQ(controller->panel().sharingType(), island::IslandPanel::SharingType::none);
    // A freshly built panel lets clicks through to the windows beneath it.
    EXPECT_TRUE(controller->panel().ignoresMouseEvents());
    EXPECT_TRUE(controller->fullscreen().isRunning());
}

TEST_F(IslandControllerTest, PlacementAroundTheNotchAndBelowTheMenuBar) {
    struct Case {
        const char* name;
        std::string placement;
        platform::OperatingSystemVersion os;
        double notch;
        bool floating;
        double centerX;
        ui::Size notchSize;
        double screenTop;
    };
    // The rows share the 1512×982 screen, so the centre is 1512 / 2 = 756. A floating island hangs
    // 6 points under the 38-point top strip, at 982 - 38 - 6 = 938, and reports no notch width.
    // The last three rows fix the automatic choice: before version 27 even a 100-point notch keeps
    // the island on top, while from 27 on 139 floats and 140 does not.
    const Case cases[] = {
        {"top", "top", {26, 0, 0}, 202, false, 756, {202, 38}, 982},
        {"below", "below", {26, 0, 0}, 202, true, 756, {0, 30}, 982 - 38 - 6},
        {"auto_before_27", "auto", {26, 0, 0}, 100, false, 756, {100, 38}, 982},
        {"auto_narrow_notch", "auto", {27, 0, 0}, 139, true, 756, {0, 30}, 982 - 38 - 6},
        {"auto_wide_notch", "auto", {27, 0, 0}, 140, false, 756, {140, 38}, 982},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Version, screen and style are all in place before make(), so each row tests what a new
        // controller decides and not how a running one adapts.
        system.setOperatingSystemVersion(c.os);
        screens.setScreens({notchedScreen(c.notch)});
        setStyle([&](app::StatusStyle& s) { s.islandPlacement = c.placement; });
        make();
        EXPECT_EQ(*model().floating, c.floating);
        EXPECT_EQ(controller->hasNotch(), !c.floating);
        EXPECT_DOUBLE_EQ(controller->centerX(), c.centerX);
        EXPECT_EQ(*model().notchSize, c.notchSize);
        EXPECT_DOUBLE_EQ(controller->screenTop(), c.screenTop);
        // The y axis points up, so maxY() is the top edge. A floating island still has a notch
        // rectangle, of zero width, hanging from the same top.
        const rt::Rect notch = controller->notchRect();
        EXPECT_DOUBLE_EQ(notch.width, c.notchSize.width);
        EXPECT_DOUBLE_EQ(notch.maxY(), c.screenTop);
        // The controller is destroyed before the next row changes the fakes, so no earlier
        // controller reacts to them.
        controller.reset();
    }
}

TEST_F(IslandControllerTest, ExternalScreenHasNoNotchAndThePanelIsSymmetric) {
    screens.setScreens({externalScreen(2, {0, 0, 1920, 1080})});
    setStyle([](app::StatusStyle& s) { s.islandPlacement = "top"; });
    make();
    EXPECT_FALSE(controller->hasNotch());
    // Without a notch the width is zero and the height falls back to the status bar's thickness.
    EXPECT_EQ(*model().notchSize, (ui::Size{0, screens.statusBarThickness()}));
    EXPECT_DOUBLE_EQ(controller->centerX(), 960);

    const ui::Size largest = model().maximumSize();
    const rt::Rect frame = controller->panel().frame();
    // The extra 120 points leave 60 on each side of the largest island. The floor puts the left
    // edge on a whole point, and the next check wants the panel centred all the same: a total of
    // 601 would start at 659 and need a width of 602.
    EXPECT_EQ(frame.x, std::floor(960 - (largest.width + 120) / 2));
    EXPECT_DOUBLE_EQ(frame.x + frame.width / 2, 960);
    // The top edge is the screen's own, so the spare 50 points all lie below the largest island.
    EXPECT_DOUBLE_EQ(frame.height, largest.height + 50);
    EXPECT_DOUBLE_EQ(frame.maxY(), 1080);
}

TEST_F(IslandControllerTest, AFloatingIslandsPanelKeepsRoomAboveItForTheGlow) {
    setStyle([](app::StatusStyle& s) { s.islandPlacement = "below"; });
    make();
    ASSERT_TRUE(*model().floating);
    const rt::Rect frame = controller->panel().frame();
    // The headroom is added to the top edge and to the height alike, so the bottom edge stays at
    // screenTop() minus the largest height minus 50, as if there were no headroom.
    EXPECT_DOUBLE_EQ(frame.maxY(), controller->screenTop() + island::IslandModel::kFloatingHeadroom);
    EXPECT_DOUBLE_EQ(frame.height, model().maximumSize().height + 50 + island::IslandModel::kFloatingHeadroom);
    // The island itself stays where it hangs (its view stands that much down
    // in the panel: the island view's tests probe its pixels there).
    EXPECT_DOUBLE_EQ(controller->notchRect().maxY(), controller->screenTop());
}

TEST_F(IslandControllerTest, LayoutLineOncePerScreenAndPlacementFlip) {
    make();
    // Counts the phrase in the whole log so far, so the expected numbers below add up over the
    // test. Each search resumes one past the last hit, without which the loop would never end.
    auto count = [&] {
        const std::string text = logText();
        size_t n = 0;
        for (size_t at = text.find("ada yerleşimi"); at != std::string::npos; at = text.find("ada yerleşimi", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(), 1u);
    EXPECT_NE(logText().find("ada yerleşimi: üstte, ekran 1512×982, üst güvenli alan 38, çentik 202"),
              std::string::npos);
    // Laying out again with the same screen and placement must not write a second line.
    controller->layout();
    EXPECT_EQ(count(), 1u);
    // The style reaches a running controller here, and the flip to floating writes its own line
    // without the test calling layout().
    setStyle([](app::StatusStyle& s) { s.islandPlacement = "below"; });
    EXPECT_EQ(count(), 2u);
    EXPECT_TRUE(*model().floating);
}

TEST_F(IslandControllerTest, FollowsThePointerToAnotherScreenAfterAQuarterSecond) {
    // The second screen continues to the right of the first, from x = 1512 to 3432, so x = 2000
    // lies on it and x = 200 on the first.
    screens.setScreens({notchedScreen(), externalScreen(2, {1512, 0, 1920, 1080})});
    make();
    ASSERT_EQ(controller->islandDisplayID(), std::optional<uint32_t>(1));

    // Moving there and back before the delay keeps the island.
    moveTo({2000, 500});
    advance(0.2);
    moveTo({200, 500});
    // Half a second has passed since the pointer first crossed over. A pending move that the
    // return had not cancelled would have happened by now.
    advance(0.3);
    EXPECT_EQ(controller->islandDisplayID(), std::optional<uint32_t>(1));

    // The delay runs from the first move on the new screen.
    moveTo({2000, 500});
    advance(0.1);
    // This second move must not restart the delay: 0.1 + 0.16 = 0.26 s have passed since the first
    // one, but just 0.16 s since this one.
    moveTo({2100, 500});
    advance(0.16);
    EXPECT_EQ(controller->islandDisplayID(), std::optional<uint32_t>(2));
    // Positions are in the space shared by the screens, so the second screen's offset is part of
    // the centre.
    EXPECT_DOUBLE_EQ(controller->centerX(), 1512 + 960);
    EXPECT_DOUBLE_EQ(controller->screenTop(), 1080);

    // With the hub open the island stays, and does not retry by itself.
    model().hub = island::IslandActivity{.id = "hub"};
    moveTo({200, 500});
    advance(0.5);
    EXPECT_EQ(controller->islandDisplayID(), std::optional<uint32_t>(2));
}

TEST_F(IslandControllerTest, PointerOnTheVeryTopEdgeCountsForThatScreen) {
    // The second screen is stacked on the first and covers y from 982 to 1882.
    screens.setScreens({notchedScreen(), externalScreen(2, {0, 982, 1512, 900})});
    make();
    // The pointer's y equals the screen's maxY(), which a half-open containment test would put
    // outside the screen.
    events.setMouseLocation({100, 982 + 900});
    EXPECT_EQ(controller->screenUnderMouse()->displayID, std::optional<uint32_t>(2));
}

TEST_F(IslandControllerTest, ScreenChangesLayTheIslandOutAgain) {
    make();
    // The display keeps its ID and changes its size and notch, so comparing IDs alone would miss
    // this change.
    screens.replaceScreen(1, externalScreen(1, {0, 0, 1280, 800}));
    EXPECT_DOUBLE_EQ(controller->centerX(), 640);
    EXPECT_DOUBLE_EQ(controller->screenTop(), 800);
    EXPECT_FALSE(controller->hasNotch());
}

}  // namespace
}  // namespace islandtest
