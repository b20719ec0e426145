/*
 * Checks the arithmetic behind a scrolling hub: a home area on top, a lower area of tabs beneath
 * it, and sideways drags between the tabs. Gestures add to raw distances, `raw` and `rawTabDrag`,
 * and the offsets shown are worked out from these, with resistance past the bounds. The end of a
 * gesture snaps both to a resting place. The tests therefore compare the raw and the published
 * value, since a stale raw distance would make the next gesture start from the wrong place.
 */
#include "hub/HubState.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hub {
namespace {

using Page = HubState::Page;

// A measured hub: viewport 200 high and 300 wide, three tabs, a lower area
// of 46 + 400.
void measure(HubState& s, double pageHeight = 400) {
    s.viewportHeight = 200;
    s.pageWidth = 300;
    s.tabCount = 3;
    s.lowerHeaderHeight = 46;
    s.pageHeights = {{0, pageHeight}, {1, 100}, {2, 0}};
    // Comes last because it reads the header and the selected tab's page height set above: 46 +
    // 400 = 446 for tab 0.
    s.updateLowerHeight();
}

// Puts the scroller at `offset` the way a gesture would.
void scrollTo(HubState& s, double offset) {
    // `scroll` takes a distance and adds it to `raw`, so clearing `raw` first turns the distance
    // into a position. This holds for offsets inside the bounds; beyond them the published value
    // is damped.
    s.raw = 0;
    s.scroll(offset);
}

TEST(HubStateRubberBand, GrowsEverMoreSlowlyPastEitherBound) {
    struct Case {
        const char* name;
        double x, max, d, expected;
    };
    // Forty points past a bound with d = 40 give 40 × (1 − 1/1.55) ≈ 14.19, hence −14.19 below and
    // 114.19 above. The result approaches d without passing it, so a billion points still end at
    // about −40.
    for (const Case& c : {Case{"inside", 50, 100, 40, 50}, Case{"atMax", 100, 100, 40, 100},
                          Case{"below", -40, 100, 40, -(1 - 1 / (40 * 0.55 / 40 + 1)) * 40},
                          Case{"above", 140, 100, 40, 100 + (1 - 1 / (40 * 0.55 / 40 + 1)) * 40},
                          Case{"farBelowStaysWithinD", -1e9, 100, 40, -40}}) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(HubState::rubberBand(c.x, c.max, c.d), c.expected, 1e-4);
    }
}

TEST(HubStateScroll, UnmeasuredHubUsesSixPointHomeAndFortyPointRubber) {
    HubState s;
    EXPECT_EQ(s.homeOffset(), 6);
    EXPECT_EQ(s.maximumOffset(), 12);
    s.scroll(-100);
    // The published offset is about −23.16 while `raw` keeps the full −100, so the damping is
    // worked out from the whole distance and does not compound.
    EXPECT_NEAR(*s.motion.scrollOffset, -(1 - 1 / (100 * 0.55 / 40 + 1)) * 40, 1e-9);
    EXPECT_TRUE(s.isOverscrolled());
    EXPECT_EQ(s.raw, -100);
    s.settle(0);
    EXPECT_EQ(*s.motion.scrollOffset, 0);
}

TEST(HubStateScroll, MaximumOffsetBringsTheLowerAreaToTheTop) {
    HubState tall;
    measure(tall, 400);  // lower 446: max = 446 + 12
    EXPECT_EQ(tall.maximumOffset(), 458);
    HubState shortOne;
    // 66 + 12 = 78 would lie above the home offset of 206, so the maximum is held at 206 and the
    // home stop stays reachable.
    measure(shortOne, 20);  // lower 66 is shorter than the viewport
    EXPECT_EQ(shortOne.maximumOffset(), shortOne.homeOffset());
    // Scrolling only publishes the motion, never the state.
    int stateChanges = 0;
    auto sub = tall.objectWillChange().sink([&](rt::Unit) { ++stateChanges; });
    tall.scroll(30);
    EXPECT_EQ(*tall.motion.scrollOffset, 30);
    EXPECT_EQ(stateChanges, 0);
}

// Below the home offset a speed above 350 decides the direction; otherwise the half-way mark does,
// 206 / 2 = 103, and exactly 103 still goes to 0. Between 206 and 458 the offset is left alone,
// even at speed 900.
TEST(HubStateSettle, PicksHomeTopOfLowerAreaOrStays) {
    struct Case {
        const char* name;
        double offset, velocity, target;
    };
    // Home offset 206, maximum 458.
    for (const Case& c :
         {Case{"pulledDownReturnsHome", -20, 0, 0}, Case{"justBelowHalf", 102, 0, 0},
          Case{"exactlyHalfReturnsHome", 103, 0, 0}, Case{"pastHalf", 104, 0, 206},
          Case{"fastDown", 20, 351, 206}, Case{"fastUp", 180, -351, 0},
          Case{"exactly350DecidesByPosition", 180, 350, 206},
          Case{"exactlyMinus350DecidesByPosition", 20, -350, 0},
          Case{"insideLowerAreaStays", 300, 900, 300},
          Case{"pastTheEndSpringsBack", 470, 0, 458}}) {
        SCOPED_TRACE(c.name);
        HubState s;
        measure(s);
        // Both values are set directly because `scroll` would damp an offset past the end: 470 has
        // to reach `settle` as 470.
        s.raw = c.offset;
        s.motion.scrollOffset = c.offset;
        s.settle(c.velocity);
        EXPECT_EQ(*s.motion.scrollOffset, c.target);
        EXPECT_EQ(s.raw, c.target);
    }
}

TEST(HubStateJump, DropletCountsOnlyRealMoves) {
    HubState s;
    measure(s);
    s.jump(206);
    EXPECT_EQ(*s.droplet, 1);
    // A jump to the current offset plays no droplet but must still bring a stray `raw` back in
    // line.
    s.raw = 999;
    s.jump(206);
    EXPECT_EQ(*s.droplet, 1);
    EXPECT_EQ(s.raw, 206);
    // NaN compares unequal to every number, so this counts as a move.
    s.jump(NAN);
    EXPECT_EQ(*s.droplet, 2);
}

TEST(HubStatePage, EveryChangeOfPagePlaysTheDroplet) {
    HubState s;
    s.page = Page::timer;
    s.page = Page::timer;
    s.page = Page::home;
    EXPECT_EQ(*s.droplet, 2);
    EXPECT_EQ(s.page.value(), Page::home);
}

TEST(HubStateTabs, DragFollowsToANeighbourAndResistsBeyond) {
    HubState s;
    measure(s);
    const double d = 60;  // max(30, 300 × 0.2)
    // First tab: a rightward drag resists at once.
    s.dragTab(30);
    EXPECT_NEAR(*s.motion.tabDrag, HubState::rubberBand(30, 0, d), 1e-9);
    s.rawTabDrag = 0;
    // Leftward it follows freely up to one page.
    s.dragTab(-250);
    EXPECT_EQ(*s.motion.tabDrag, -250);
    // The drags add up to −350, 50 past the one-page limit of 300. Only that excess is damped, to
    // about 18.86, giving −318.86.
    s.dragTab(-100);
    EXPECT_NEAR(*s.motion.tabDrag, -300 - HubState::rubberBand(50, 0, d), 1e-9);
}

TEST(HubStateTabs, EndOfDragSelectsByVelocityThenDistance) {
    struct Case {
        const char* name;
        int tab;
        double drag, velocity;
        int selected;
    };
    // A quarter of the 300-point page is 75, and the drag must exceed it. A speed above 350 wins
    // over distance, but the selection stays within tabs 0 to 2.
    for (const Case& c :
         {Case{"quarterPageExactlyStays", 1, -75, 0, 1}, Case{"pastQuarterNext", 1, -76, 0, 2},
          Case{"pastQuarterPrevious", 1, 76, 0, 0}, Case{"fastLeftNext", 1, 0, -351, 2},
          Case{"fastRightPrevious", 1, 0, 351, 0}, Case{"fastPastLastStays", 2, -10, -900, 2},
          Case{"fastPastFirstStays", 0, 10, 900, 0}}) {
        SCOPED_TRACE(c.name);
        HubState s;
        measure(s);
        s.tab = c.tab;
        s.motion.tabDrag = c.drag;
        s.rawTabDrag = c.drag;
        s.endTabDrag(c.velocity);
        EXPECT_EQ(*s.tab, c.selected);
        EXPECT_EQ(*s.motion.tabDrag, 0);
        EXPECT_EQ(s.rawTabDrag, 0);
        EXPECT_EQ(s.lowerHeight, 46 + s.pageHeights[c.selected]);
    }
}

TEST(HubStateTabs, SelectingWhileScrolledDownReturnsToTheTopOfTheLowerArea) {
    HubState s;
    measure(s);
    scrollTo(s, 300);
    s.select(1);
    // 300 lies below the home offset, so the new tab opens at its top, 206, instead of part-way
    // down.
    EXPECT_EQ(*s.motion.scrollOffset, 206);
    EXPECT_EQ(s.lowerHeight, 146);
    // On the home page the position stays.
    scrollTo(s, 0);
    s.select(0);
    EXPECT_EQ(*s.motion.scrollOffset, 0);
    // Stepping past the ends does nothing.
    s.stepTab(-1);
    EXPECT_EQ(*s.tab, 0);
    s.stepTab(+1);
    EXPECT_EQ(*s.tab, 1);
}

TEST(HubStateReset, ReopensOnTheHomePageKeepingTheTab) {
    HubState s;
    measure(s);
    s.page = Page::focus;
    s.tab = 2;
    scrollTo(s, 300);
    // Tab 2 is the last one, so this leftward drag is damped and the raw and published drags
    // differ; the reset has to clear both.
    s.dragTab(-40);
    s.resetNavigation();
    EXPECT_EQ(s.page.value(), Page::home);
    EXPECT_EQ(*s.motion.scrollOffset, 0);
    EXPECT_EQ(*s.motion.tabDrag, 0);
    EXPECT_EQ(s.raw, 0);
    EXPECT_EQ(s.rawTabDrag, 0);
    EXPECT_EQ(*s.tab, 2);
}

}  // namespace
}  // namespace hub
