#include "hub/HubScrollGesture.h"

#include <gtest/gtest.h>

#include <vector>

namespace hub {
namespace {

using Phase = HubScrollGesture::Phase;
using Event = HubScrollGesture::Event;

// A measured hub: home offset 206, lower area 46 + 400, maximum 458.
class HubScrollGestureTest : public testing::Test {
protected:
    void SetUp() override {
        state.viewportHeight = 200;
        state.pageWidth = 300;
        state.tabCount = 3;
        state.lowerHeaderHeight = 46;
        state.pageHeights = {{0, 400}, {1, 400}, {2, 400}};
        state.updateLowerHeight();
    }

    void play(const std::vector<Event>& events) {
        for (const auto& e : events) gesture.handle(e, state);
    }
    // A trackpad swipe: began, `steps` changes of (dx, dy) every 1/60 s
    // from `t`, ended one frame later.
    std::vector<Event> swipe(double dx, double dy, int steps, double t = 10) {
        std::vector<Event> events{{Phase::began, 0, 0, t}};
        for (int i = 1; i <= steps; ++i) events.push_back({Phase::changed, dx, dy, t + i / 60.0});
        events.push_back({Phase::ended, 0, 0, t + (steps + 1) / 60.0});
        return events;
    }
    void at(double offset) {
        state.raw = offset;
        state.motion.scrollOffset = offset;
    }
    double offset() const { return *state.motion.scrollOffset; }

    HubState state;
    HubScrollGesture gesture;
};

TEST_F(HubScrollGestureTest, SmallMovementsMoveNothingUntilThreePointsThenAllAtOnce) {
    play({{Phase::began, 0, 0, 1}, {Phase::changed, 1, 0.5, 1.01}, {Phase::changed, 0, 1, 1.02}});
    EXPECT_EQ(offset(), 0);
    EXPECT_FALSE(gesture.horizontal);
    play({{Phase::changed, 0, 0.5, 1.03}});
    // |1| + |2| = 3: vertical (mostly sideways on the home page still scrolls vertically).
    ASSERT_TRUE(gesture.horizontal);
    EXPECT_FALSE(*gesture.horizontal);
    EXPECT_EQ(offset(), 2);
}

TEST_F(HubScrollGestureTest, TrackpadSwipeDownSnapsToTheLowerAreaByItsSpeed) {
    // 8 × 8 points in 8 frames: 60 % of the way is not reached, the speed is.
    play(swipe(0, 8, 8));
    EXPECT_EQ(offset(), 206);
    EXPECT_TRUE(gesture.ignoresMomentum);
    EXPECT_FALSE(gesture.isTracking);
    // The momentum that follows is ignored, its end clears the flag.
    play({{Phase::momentum, 0, 30, 10.3}, {Phase::momentumEnded, 0, 0, 10.5}});
    EXPECT_EQ(offset(), 206);
    EXPECT_FALSE(gesture.ignoresMomentum);
}

TEST_F(HubScrollGestureTest, SlowSwipeWithAPauseSnapsByPosition) {
    std::vector<Event> events = swipe(0, 10, 8);
    // The last 0.1 s hold no samples: velocity 0, and 80 points is below half.
    events.back().time += 0.5;
    play(events);
    EXPECT_EQ(offset(), 0);
}

TEST_F(HubScrollGestureTest, MomentumInsideTheLowerAreaScrollsAndStopsAtTheEnd) {
    at(250);
    play(swipe(0, 5, 4));
    EXPECT_EQ(offset(), 270);  // inside the lower area: it stays, momentum goes on
    EXPECT_FALSE(gesture.ignoresMomentum);
    play({{Phase::momentum, 0, 100, 10.2}});
    EXPECT_EQ(offset(), 370);
    // Past the end: it springs back and ignores the rest.
    play({{Phase::momentum, 0, 150, 10.25}});
    EXPECT_EQ(offset(), 458);
    EXPECT_TRUE(gesture.ignoresMomentum);
    play({{Phase::momentum, 0, 50, 10.3}});
    EXPECT_EQ(offset(), 458);
}

TEST_F(HubScrollGestureTest, MomentumAboveTheLowerAreaSnaps) {
    at(250);
    play(swipe(0, -5, 4));
    EXPECT_EQ(offset(), 230);
    play({{Phase::momentum, 0, -40, 10.2}});  // 190: above the top of the lower area
    EXPECT_EQ(offset(), 206);                 // between, past half: the lower area
    EXPECT_TRUE(gesture.ignoresMomentum);
}

TEST_F(HubScrollGestureTest, SidewaysSwipeInTheLowerAreaChangesTabAndIgnoresMomentum) {
    at(206);
    play(swipe(-20, 1, 6));
    EXPECT_EQ(*state.tab, 1);
    EXPECT_EQ(*state.motion.tabDrag, 0);
    EXPECT_TRUE(gesture.ignoresMomentum);
    play({{Phase::momentum, -30, 0, 10.3}});
    EXPECT_EQ(offset(), 206);
    // A slow, short drag springs back to the same tab.
    std::vector<Event> slow = swipe(-10, 0, 5, 20);
    slow.back().time += 0.5;
    play(slow);
    EXPECT_EQ(*state.tab, 1);
}

TEST_F(HubScrollGestureTest, WithOneTabEverySwipeIsVertical) {
    state.tabCount = 1;
    at(206);
    play(swipe(-20, 1, 2));
    EXPECT_EQ(*state.tab, 0);
    EXPECT_GT(offset(), 206);
}

TEST_F(HubScrollGestureTest, WheelStepsAPageThenFortyPoints) {
    struct Step {
        double dy;
        double offset;
    };
    double t = 1;
    for (const Step& s : {Step{-1, 0}, Step{+1, 206}, Step{+1, 246}, Step{+3, 286}, Step{-1, 246},
                          Step{-1, 206}, Step{-1, 0}}) {
        gesture.handle({Phase::wheel, 0, s.dy, t += 0.05}, state);
        EXPECT_EQ(offset(), s.offset) << "after dy " << s.dy;
    }
    at(440);
    gesture.handle({Phase::wheel, 0, 1, t += 0.05}, state);
    EXPECT_EQ(offset(), 458);
}

TEST_F(HubScrollGestureTest, SidewaysWheelChangesTabAtMostOncePer350ms) {
    gesture.handle({Phase::wheel, -2, 0, 1}, state);
    EXPECT_EQ(*state.tab, 0);  // on the home page: nothing
    at(206);
    gesture.handle({Phase::wheel, -2, 0, 2}, state);
    gesture.handle({Phase::wheel, -2, 0, 2.3}, state);
    EXPECT_EQ(*state.tab, 1);
    gesture.handle({Phase::wheel, -2, 0, 2.36}, state);
    EXPECT_EQ(*state.tab, 2);
    gesture.handle({Phase::wheel, 2, 0, 3}, state);
    EXPECT_EQ(*state.tab, 1);
}

TEST_F(HubScrollGestureTest, PhaselessGestureStartsAfterAPauseAndEndsAFrameAfterItsLastEvent) {
    for (int i = 0; i < 6; ++i) gesture.handle({Phase::phaseless, 0, 12, 5 + i / 60.0}, state);
    EXPECT_TRUE(gesture.isTracking);
    EXPECT_EQ(offset(), 72);
    gesture.endPhaseless(state);
    // 72 points in 0.1 s is fast: the lower area.
    EXPECT_EQ(offset(), 206);
    EXPECT_FALSE(gesture.isTracking);
    EXPECT_FALSE(gesture.ignoresMomentum);
    gesture.endPhaseless(state);  // nothing to end
    EXPECT_EQ(offset(), 206);
    // After the end the next event starts a new gesture.
    gesture.handle({Phase::phaseless, 0, -2, 5.2}, state);
    EXPECT_TRUE(gesture.isTracking);
}

TEST_F(HubScrollGestureTest, VelocityWindowShorterThanAFrameCountsAsAFrame) {
    // One change of 4 points at the moment of the end: 4 × 60 = 240 < 350,
    // so position decides (4 is below half: home).
    play({{Phase::began, 0, 0, 1}, {Phase::changed, 0, 4, 1.5}, {Phase::ended, 0, 0, 1.5}});
    EXPECT_EQ(offset(), 0);
    // 7 points: 420 > 350, downwards.
    play({{Phase::began, 0, 0, 2}, {Phase::changed, 0, 7, 2.5}, {Phase::ended, 0, 0, 2.5}});
    EXPECT_EQ(offset(), 206);
}

}  // namespace
}  // namespace hub
