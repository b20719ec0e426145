// Hover, clicks, the tap and the drag that dismisses, through the simulated
// event monitors.
#include "IslandControllerFixture.h"

namespace islandtest {
namespace {

using platform::EventType;

// Without an action there is nothing to run on a tap. Starting an id that is already running, as
// the tap test does with "timer", gives that activity the new action.
island::IslandActivity activity(std::string id, std::function<void()> action = {}) {
    island::IslandActivity a;
    a.id = std::move(id);
    a.expandedHeight = 60;
    a.action = std::move(action);
    return a;
}

class IslandPointerTest : public IslandControllerTest {
protected:
    void SetUp() override {
        IslandControllerTest::SetUp();
        make();
        // Leaves the island compact, with something to show, which hovering and pinning need.
        model().start(activity("timer"));
    }
    rt::Rect island() const {
        const ui::Size s = controller->model().islandSize();
        // Y grows upwards, so minY is the lower edge: with the top at 900 and a height of 32 it is
        // 868. The size is read at each call, so a rectangle kept from before a change no longer
        // fits the island.
        return {controller->centerX() - s.width / 2, controller->screenTop() - s.height, s.width, s.height};
    }
    rt::Point islandCentre() const { return island().center(); }
    void click(rt::Point p, bool right = false) {
        events.setMouseLocation(p);
        for (const auto& e : events.clickEvents(p, right)) events.injectGlobal(e);
    }
    // A press, drags and a release delivered to our own window.
    std::optional<platform::Event> local(EventType type, rt::Point p, double t) {
        events.setMouseLocation(p);
        // The result is what the window still gets once the monitors have seen the event; empty
        // means they swallowed it.
        return events.injectLocal(events.mouseEvent(type, p, t));
    }
};

TEST_F(IslandPointerTest, HoverStartsAfterTheDelayAndEndsJustOutside) {
    ASSERT_EQ(model().presentation(), island::IslandModel::Presentation::compact);
    const rt::Rect r = island();
    moveTo({r.midX(), r.midY()});
    advance(0.1);
    moveTo({r.midX() + 5, r.midY()});  // inside: does not restart the timer
    // 0.26 s after entering but only 0.16 s after the second move, so the wait has to count from
    // the entry.
    advance(0.16);
    EXPECT_TRUE(model().isHovering);

    const rt::Rect open = island();
    // Hover holds a little past the edge of the island as it is now: 5 points out still counts, 7
    // does not.
    moveTo({open.maxX() + 5, open.midY()});
    EXPECT_TRUE(model().isHovering);
    moveTo({open.maxX() + 7, open.midY()});
    EXPECT_FALSE(model().isHovering);

    // Leaving before the delay cancels it.
    moveTo(islandCentre());
    advance(0.1);
    moveTo({r.maxX() + 50, r.midY() - 100});
    // Well past the 0.26 s that sufficed above, so a wait that was not cancelled would have ended
    // in a hover.
    advance(0.5);
    EXPECT_FALSE(model().isHovering);
}

TEST_F(IslandPointerTest, AnExpandedIslandIsHoveredAtOnce) {
    model().showAlert(activity("volume"));
    moveTo(islandCentre());
    EXPECT_TRUE(model().isHovering);
}

TEST_F(IslandPointerTest, NoHoverWithoutANotch) {
    setStyle([](app::StatusStyle& s) { s.islandPlacement = "below"; });
    moveTo(islandCentre());
    advance(1);
    EXPECT_FALSE(model().isHovering);
}

TEST_F(IslandPointerTest, TheMousePassesThroughExceptOverTheIsland) {
    const rt::Rect r = island();
    // The margin for clicks is narrower than the one for hover: 1 point out the panel still takes
    // the mouse, 3 points out it lets it through.
    moveTo({r.maxX() + 1, r.midY()});
    EXPECT_FALSE(controller->panel().ignoresMouseEvents());
    moveTo({r.maxX() + 3, r.midY()});
    EXPECT_TRUE(controller->panel().ignoresMouseEvents());
}

// The island grows and shrinks under a pointer that rests (a hub opened
// from the keyboard or a right click, an alert): the panel takes the clicks
// where the island is now, and lets them through where it no longer is,
// without waiting for the pointer to move.
TEST_F(IslandPointerTest, ThePanelFollowsTheIslandUnderAPointerAtRest) {
    const rt::Rect small = island();
    const rt::Point below{small.midX() - 60, small.minY() - 100};
    moveTo(below);
    ASSERT_TRUE(controller->panel().ignoresMouseEvents());
    controller->openHubPage(hub::HubState::Page::home);
    advance(0.05);
    // The resting point must lie inside the opened hub, or the next check would prove nothing.
    ASSERT_TRUE(island().contains(below));
    EXPECT_FALSE(controller->panel().ignoresMouseEvents());
    controller->closeHub();
    advance(0.05);
    EXPECT_TRUE(controller->panel().ignoresMouseEvents());
}

TEST_F(IslandPointerTest, TapPinsTheCompactIslandAndRunsTheExpandedAction) {
    int ran = 0;
    model().start(activity("timer", [&] { ++ran; }));
    controller->tapIsland();
    EXPECT_TRUE(*model().isPinned);
    EXPECT_EQ(ran, 0);

    // Adding 10 tells the two actions apart: 10 means only the alert's ran, 11 would mean the
    // timer's ran too.
    model().showAlert(activity("volume", [&] { ran += 10; }));
    controller->tapIsland();
    EXPECT_EQ(ran, 10);
    EXPECT_FALSE(model().alert->has_value());
    EXPECT_FALSE(*model().isPinned);
    // The pointer may still rest where the island was tapped, and without this the hover would
    // open it again.
    EXPECT_TRUE(controller->suppressHover());

    // Hover stays off until the pointer has been 3 points outside.
    const rt::Rect r = island();
    moveTo(r.center());
    advance(0.5);
    EXPECT_FALSE(model().isHovering);
    // Three points below the lower edge, enough to lift the suppression; the next visit then
    // hovers after the usual delay.
    moveTo({r.midX(), r.minY() - 3});
    moveTo(r.center());
    advance(0.3);
    EXPECT_TRUE(model().isHovering);
}

TEST_F(IslandPointerTest, ClicksOnTheBareNotchAndOutside) {
    model().end("timer");
    ASSERT_EQ(model().presentation(), island::IslandModel::Presentation::hidden);
    const rt::Point notch = controller->notchRect().center();
    click(notch);
    EXPECT_FALSE(*model().isPinned);  // nothing to show

    model().start(activity("timer"));
    // A quiet activity leaves the island hidden but can still be shown, so the same click now pins
    // it.
    model().setQuiet("timer", true);
    ASSERT_EQ(model().presentation(), island::IslandModel::Presentation::hidden);
    click(notch);
    EXPECT_TRUE(*model().isPinned);

    click({50, 50});
    EXPECT_FALSE(*model().isPinned);
}

TEST_F(IslandPointerTest, DragUpDismissesOrSpringsBack) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> moves;  // (time, up) after the press at t = 10
        bool dismissed;
    };
    // Distance or speed at the release decides. 41 points is far enough at any pace here; 30
    // points fails because the pointer stood still for the last 0.2 s; 20 points passes because
    // the last 10 took 0.02 s, about 500 points a second.
    const Case cases[] = {
        {"far", {{10.2, 20}, {10.4, 41}}, true},
        {"short_and_slow", {{10.2, 15}, {10.6, 30}, {10.8, 30}}, false},
        {"short_and_quick", {{10.02, 10}, {10.04, 20}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A dismissed case leaves the island unpinned, and a drag starts only on an open one, so
        // each case pins it again before its centre is measured.
        model().isPinned = true;
        model().dragOffset = 0.0;
        const rt::Point start = islandCentre();
        EXPECT_TRUE(local(EventType::leftMouseDown, start, 10).has_value());
        for (const auto& [t, up] : c.moves) {
            const auto delivered = local(EventType::leftMouseDragged, {start.x, start.y + up}, t);
            // Beyond 6 points up the drag belongs to the island: the window no longer sees it, and
            // the offset follows as a negative number, 41 up giving -41.
            if (up > 6) {
                EXPECT_FALSE(delivered.has_value());
                EXPECT_DOUBLE_EQ(*model().dragOffset, -up);
            }
        }
        const double lastUp = c.moves.back().second;
        const auto release = local(EventType::leftMouseUp, {start.x, start.y + lastUp}, c.moves.back().first);
        ASSERT_TRUE(release.has_value());
        // The window saw the press, so it gets a release too, but far off any control, which keeps
        // the drag from ending as a click.
        EXPECT_EQ(release->location, (rt::Point{-10000, -10000}));
        EXPECT_EQ(*model().isPinned, !c.dismissed);
        // Dismissed or not, the offset has to be back at 0 for the next time the island opens.
        advance(1);
        EXPECT_DOUBLE_EQ(*model().dragOffset, 0);
    }
}

TEST_F(IslandPointerTest, SidewaysDragDoesNotMoveTheIsland) {
    model().isPinned = true;
    const rt::Point start = islandCentre();
    local(EventType::leftMouseDown, start, 10);
    // 10 points up would be enough for a drag, but 30 sideways outweighs it, so the events and the
    // release keep their real place.
    EXPECT_TRUE(local(EventType::leftMouseDragged, {start.x + 30, start.y + 10}, 10.1).has_value());
    EXPECT_DOUBLE_EQ(*model().dragOffset, 0);
    const auto release = local(EventType::leftMouseUp, {start.x + 30, start.y + 10}, 10.2);
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->type, EventType::leftMouseUp);
    EXPECT_NE(release->location, (rt::Point{-10000, -10000}));
    EXPECT_TRUE(*model().isPinned);
}

TEST_F(IslandPointerTest, APressOnAnIslandThatIsNotOpenStartsNoDrag) {
    const rt::Point start = islandCentre();
    local(EventType::leftMouseDown, start, 10);
    // 50 points up would dismiss an open island; on the compact one the drag goes through to the
    // window untouched.
    EXPECT_TRUE(local(EventType::leftMouseDragged, {start.x, start.y + 50}, 10.1).has_value());
    EXPECT_DOUBLE_EQ(*model().dragOffset, 0);
}

}  // namespace
}  // namespace islandtest
