// Hit testing and pointer routing on the virtual-time loop.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "rt/VirtualLoop.h"
#include "ui/hosting/HitTest.h"
#include "ui/hosting/PointerDispatcher.h"
#include "ui/drawing/Shape.h"
#include "ui/stacks/Stack.h"
#include "ui/drawing/Text.h"

using namespace ui;

namespace {

// Fixture that lays a view out, feeds the dispatcher pointer input in window points and moves time
// by hand, so delays and velocities are exact. Views smaller than the 200 × 100 default size are
// centred in it, which is where the coordinates in the tests come from. Press, hover and tooltip
// state lives in the one dispatcher and carries over from one show() to the next within a test.
class PointerTest : public ::testing::Test {
protected:
    void SetUp() override { uitest::guiApp(); }
    // Can be called again in mid-test: the dispatcher takes the new layout in place of the old
    // one, as a re-render would do, and the fixture keeps a reference of its own for hitTag().
    void show(const View& v, Size size = {200, 100}) {
        layout = std::make_shared<const LayoutResult>(v, size);
        pointer.setLayout(layout);
    }
    // Press and release fall on the same virtual instant, since the loop is not advanced between
    // them. Time between clicks has to be added by the test.
    void click(Point p) {
        pointer.pressed(p);
        pointer.released(p);
    }
    // Walks the hit path from its deepest view outwards and returns the first tag, so an untagged
    // view reports its nearest tagged ancestor. An empty string means that nothing tagged was hit.
    // The text belongs to the current layout, so use it before the next show().
    const char* hitTag(Point p) {
        const auto path = hitTest(layout->root(), p);
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            if ((*it)->tag) return (*it)->tag->c_str();
        }
        return "";
    }
    // Declared before the dispatcher, which is built on it: members are initialised in this order
    // and destroyed in reverse, so the loop outlives its user.
    rt::VirtualLoop loop;
    PointerDispatcher pointer{loop};
    std::shared_ptr<const LayoutResult> layout;
};

TEST_F(PointerTest, HitAreas) {
    struct Case {
        const char* name;
        View view;
        Point point;
        const char* hit;
    };
    // The spacer stretches the row to the full 200 points, at y 40 to 60. Both x 5 and x 150 are
    // therefore inside its frame, and only what is drawn there, or a content shape, decides the
    // hit.
    const View row = HStack({Text("Hi").id("text"), Spacer()}).frame(200, 20);
    // The 40-point views cover x 80 to 120 and y 30 to 70. A corner point such as (82, 32) is
    // inside that frame but 18 points off the centre both ways, about 25.5 in all, and so outside
    // the circle's radius of 20. The 20-point view covers x 90 to 110, and its offset of 50 takes
    // it to 140 to 160.
    const Case cases[] = {
        {"text_is_hit", row.id("row"), {5, 50}, "text"},
        {"empty_space_is_not", row.id("row"), {150, 50}, ""},
        {"content_shape_fills_the_row", row.contentShape(Rectangle()).id("row"), {150, 50}, "row"},
        {"circle_content_shape_excludes_corners",
         Fill(Color::red).frame(40, 40).contentShape(Circle()).id("c"),
         {82, 32},
         ""},
        {"circle_content_shape_centre",
         Fill(Color::red).frame(40, 40).contentShape(Circle()).id("c"),
         {100, 50},
         "c"},
        {"overlay_without_hit_testing_passes",
         Fill(Color::red).id("under").overlay(Fill(Color::blue).id("over").allowsHitTesting(false)),
         {100, 50},
         "under"},
        {"overlay_on_top_wins",
         Fill(Color::red).id("under").overlay(Fill(Color::blue).id("over")),
         {100, 50},
         "over"},
        {"offset_moves_the_area",
         Fill(Color::red).frame(20, 20).id("m").offset(50, 0),
         {150, 50},
         "m"},
        {"offset_leaves_the_old_place",
         Fill(Color::red).frame(20, 20).id("m").offset(50, 0),
         {100, 50},
         ""},
        {"shape_outline_not_frame", Circle().fill(Color::red).frame(40, 40).id("c"), {81, 31}, ""},
        {"transparent_view_not_hit", Fill(Color::red).id("gone").opacity(0), {100, 50}, ""},
        {"hidden_view_not_hit", Fill(Color::red).id("gone").hidden(), {100, 50}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.view);
        EXPECT_STREQ(hitTag(c.point), c.hit);
    }
}

TEST_F(PointerTest, TapCountsAndTiming) {
    int singles = 0, doubles = 0;
    // With both counts on one view, a first click fires the single tap at once instead of waiting
    // for a possible second one. The second click then fires only the double tap.
    show(Fill(Color::red).onTapGesture(2, [&] { ++doubles; }).onTapGesture([&] { ++singles; }));
    click({10, 10});
    EXPECT_EQ(singles, 1);
    loop.advance(rt::seconds(0.3));
    // 0.3 seconds and about 2 points from the first click, near enough in both to count as its
    // second.
    click({12, 11});
    EXPECT_EQ(doubles, 1);
    loop.advance(rt::seconds(0.6));  // too late: a new first click
    click({12, 11});
    EXPECT_EQ(singles, 2);
    EXPECT_EQ(doubles, 1);
    loop.advance(rt::seconds(0.1));
    // Only 0.1 seconds after the last click, but about 40 points away, so distance alone breaks
    // the series here.
    click({40, 40});  // too far: a new first click
    EXPECT_EQ(singles, 3);
    loop.advance(rt::seconds(0.1));
    click({40, 40});
    loop.advance(rt::seconds(0.1));
    click({40, 40});  // a third click has no tap of its own: a single one
    EXPECT_EQ(doubles, 2);
    EXPECT_EQ(singles, 4);

    // With single taps only, every click of a quick series is one.
    int taps = 0;
    show(Fill(Color::red).onTapGesture([&] { ++taps; }));
    for (int i = 0; i < 3; ++i) {
        loop.advance(rt::seconds(0.1));
        click({10, 10});
    }
    EXPECT_EQ(taps, 3);
}

TEST_F(PointerTest, DeepestTapWinsAndDisabledIgnores) {
    std::string order;
    show(ZStack({Fill(Color::red).frame(50, 50).onTapGesture([&] { order += "inner"; }),
                 Fill(Color::blue)
                     .frame(20, 20)
                     .offset(60, 0)
                     .onTapGesture([&] { order += "off"; })
                     .disabled()})
             .onTapGesture([&] { order += "outer"; }));
    // The point is on the red square, which is inside the outer tap's view as well. Only the
    // innermost handler runs.
    click({100, 50});
    EXPECT_EQ(order, "inner");
    loop.advance(rt::seconds(1));
    // The stack is 50 wide, at x 75 to 125. The blue square is laid out at 90 to 110 and drawn at
    // 150 to 170, so this point is outside the stack's own frame and reaches the outer tap through
    // the child drawn there.
    click({160, 50});  // the disabled view swallows nothing and fires nothing; its parent does
    EXPECT_EQ(order, "innerouter");
}

TEST_F(PointerTest, DragReportsLocalTranslationAndVelocity) {
    std::vector<DragValue> changes;
    std::optional<DragValue> ended;
    int taps = 0;
    show(Fill(Color::red)
             .frame(100, 20)
             .gesture(DragGesture{10, [&](const DragValue& v) { changes.push_back(v); },
                                  [&](const DragValue& v) { ended = v; }})
             .offset(10, 0)
             .onTapGesture([&] { ++taps; }));
    // The bar is at x 50...150 plus 10 of offset.
    pointer.pressed({70, 50});
    loop.advance(rt::seconds(0.05));
    pointer.moved({75, 50});
    EXPECT_TRUE(changes.empty());  // under the minimum distance
    loop.advance(rt::seconds(0.05));
    // The offset bar starts at x 60, y 40, so the press at (70, 50) is local (10, 10) and this
    // point is local (30, 12). The translation counts from the press, not from where the minimum
    // distance was passed.
    pointer.moved({90, 52});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].startLocation, (Point{10, 10}));
    EXPECT_EQ(changes[0].location, (Point{30, 12}));
    EXPECT_EQ(changes[0].translation, (Size{20, 2}));
    // Velocity comes from the latest step alone: 15 points from x 75 to 90 in 0.05 seconds, or 300
    // points a second. The average since the press would be 20 points in 0.1 seconds, or 200.
    EXPECT_NEAR(changes[0].velocity.width, 15 / 0.05, 1e-6);
    pointer.released({90, 52});
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->translation, (Size{20, 2}));
    // The release is still over the view with the tap, but a drag that has begun takes the press
    // away from it.
    EXPECT_EQ(taps, 0);
}

TEST_F(PointerTest, ZeroDistanceDragTakesTheClickFromATapAbove) {
    std::vector<double> xs;
    int taps = 0;
    show(Capsule()
             .fill(Color::white)
             .frame(100, 18)
             .gesture(
                 DragGesture{0, [&](const DragValue& v) { xs.push_back(v.location.x); }, nullptr})
             .padding(10)
             .onTapGesture([&] { ++taps; }));
    // The capsule is at x 50 to 150 inside its padding, so x 100 is local 50. A minimum distance
    // of 0 makes a click without movement report a change, and exactly one for press and release
    // together.
    click({100, 50});
    ASSERT_EQ(xs.size(), 1u);
    EXPECT_DOUBLE_EQ(xs[0], 50);
    EXPECT_EQ(taps, 0);
}

TEST_F(PointerTest, LongPress) {
    int pressed = 0, taps = 0;
    show(Fill(Color::red).onLongPressGesture([&] { ++pressed; }, 0.5, 10).onTapGesture([&] {
        ++taps;
    }));
    pointer.pressed({50, 50});
    loop.advance(rt::seconds(0.4));
    EXPECT_EQ(pressed, 0);
    // 0.6 seconds in all, past the 0.5 the gesture asks for. It fires while the button is still
    // down, and the release that follows is then no tap.
    loop.advance(rt::seconds(0.2));
    EXPECT_EQ(pressed, 1);
    pointer.released({50, 50});
    EXPECT_EQ(taps, 0);

    loop.advance(rt::seconds(1));
    pointer.pressed({50, 50});
    // A move of 20 points against the 10 allowed ends the long press for good: holding on for
    // another second does not fire it.
    pointer.moved({70, 50});  // beyond the maximum distance
    loop.advance(rt::seconds(1));
    pointer.released({70, 50});
    EXPECT_EQ(pressed, 1);
}

TEST_F(PointerTest, HoverEntersAndExitsNestedViews) {
    std::vector<std::string> events;
    auto log = [&](const char* who) {
        // The returned handler outlives this call, so it copies the name pointer and refers only
        // to the vector of the test body.
        return [&events, who](bool in) { events.push_back(std::string(who) + (in ? "+" : "-")); };
    };
    show(HStack({.spacing = 0}, {Fill(Color::red).frame(50, 50).onHover(log("a")),
                                 Fill(Color::blue).frame(50, 50).onHover(log("b"))})
             .onHover(log("row")));
    // The halves cover x 50 to 100 and 100 to 150. Entering reports the outer view first and
    // leaving the inner one first; the second move stays in the same half and adds nothing, and
    // crossing to the other half leaves the row hovered.
    pointer.moved({60, 50});
    pointer.moved({70, 50});
    pointer.moved({110, 50});
    pointer.exited();
    EXPECT_EQ(events, (std::vector<std::string>{"row+", "a+", "a-", "b+", "b-", "row-"}));
}

TEST_F(PointerTest, HoverFollowsALayoutChangeUnderAStillPointer) {
    std::vector<bool> hovers;
    auto scene = [&](double x) {
        return Fill(Color::red)
            .frame(20, 20)
            .onHover([&](bool in) { hovers.push_back(in); })
            .offset(x, 0);
    };
    show(scene(0));
    pointer.moved({100, 50});
    // The square goes from x 90 to 110 to x 150 to 170, away from the pointer at 100. The exit is
    // reported without any pointer event, by the new layout alone.
    show(scene(60));
    EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
}

TEST_F(PointerTest, ScrollIsDeliveredRawInLocalCoordinates) {
    std::optional<ScrollEvent> inner, outer;
    // The content shape makes the empty part of the 200 × 100 frame hittable, which the last
    // scroll at (5, 5) relies on.
    show(ZStack({Fill(Color::red).frame(40, 40).onScroll([&](const ScrollEvent& e) { inner = e; })})
             .frame(200, 100)
             .contentShape(Rectangle())
             .onScroll([&](const ScrollEvent& e) { outer = e; }));
    ScrollEvent e;
    e.deltaY = -12.5;
    e.hasPreciseDeltas = true;
    e.phase = ScrollPhase::changed;
    // The inner square starts at (80, 30), so this point is local (5, 5). The location is filled
    // in on delivery, as the event was sent without one, while deltas and phase arrive unchanged.
    // The innermost handler takes the event and the outer one does not see it.
    EXPECT_TRUE(pointer.scrolled({85, 35}, e));
    ASSERT_TRUE(inner.has_value());
    EXPECT_EQ(inner->location, (Point{5, 5}));
    EXPECT_EQ(inner->deltaY, -12.5);
    EXPECT_EQ(inner->phase, ScrollPhase::changed);
    EXPECT_FALSE(outer.has_value());
    EXPECT_TRUE(pointer.scrolled({5, 5}, e));
    EXPECT_TRUE(outer.has_value());
}

TEST_F(PointerTest, TooltipAfterRestHiddenOnExit) {
    std::vector<std::optional<std::string>> shown;
    // The callback gets a value when a tip shows and an empty optional when it hides, so the list
    // records both in order.
    pointer.onTooltip = [&](const std::optional<PointerDispatcher::Tooltip>& t) {
        shown.push_back(t ? std::optional(t->text) : std::nullopt);
    };
    show(Fill(Color::red).frame(50, 50).help("Pin the island"));
    pointer.moved({100, 50});
    loop.advance(rt::seconds(0.9));
    EXPECT_TRUE(shown.empty());
    loop.advance(rt::seconds(0.2));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Pin the island");
    pointer.exited();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_FALSE(shown[1].has_value());
}

// A tip read once goes after a few seconds, even with the pointer still on
// its control, and comes again only once the pointer came back to it; it
// names the control's frame for the host to keep it clear of.
TEST_F(PointerTest, TooltipGoesAfterAFewSecondsAndNamesItsControl) {
    std::vector<std::optional<PointerDispatcher::Tooltip>> shown;
    pointer.onTooltip = [&](const std::optional<PointerDispatcher::Tooltip>& t) { shown.push_back(t); };
    show(HStack({.spacing = 0}, {Fill(Color::red).frame(50, 50).help("Pin the island"),
                                 Fill(Color::blue).frame(50, 50)}));
    const Rect control{50, 25, 50, 50};  // the red half, centred in 200 × 100
    pointer.moved({control.midX(), control.midY()});
    loop.advance(rt::seconds(1.1));
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_TRUE(shown[0]);
    EXPECT_EQ(shown[0]->control, control);
    // Counted from the first move, this check comes at the duration plus 0.9 seconds and the next
    // at the duration plus 1.2. A tip that appeared between 0.9 and 1.1 seconds is still up at the
    // first and gone by the second.
    loop.advance(rt::seconds(PointerDispatcher::kTooltipDuration - 0.2));
    EXPECT_EQ(shown.size(), 1u);
    loop.advance(rt::seconds(0.3));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_FALSE(shown[1]);
    // Moving within the same control does not bring the tip back, however long the rest.
    pointer.moved({control.midX() + 1, control.midY()});
    loop.advance(rt::seconds(10));
    EXPECT_EQ(shown.size(), 2u);
    pointer.moved({control.maxX() + 10, control.midY()});
    pointer.moved({control.midX(), control.midY()});
    loop.advance(rt::seconds(1.1));
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(shown[2]);
}

// A tip's control is named where it is drawn: in content moved by an offset
// (the hub's pages scroll that way), not where its frame was laid out.
TEST_F(PointerTest, ATipNamesItsControlWhereItIsDrawnInScrolledContent) {
    std::vector<std::optional<PointerDispatcher::Tooltip>> shown;
    pointer.onTooltip = [&](const std::optional<PointerDispatcher::Tooltip>& t) { shown.push_back(t); };
    show(VStack({.spacing = 0}, {Fill(Color::blue).frame(50, 50),
                                 Fill(Color::red).frame(50, 50).help("Copy")})
             .offset(0, -40));
    // Laid out at y 50 in 200 × 100, drawn 40 points higher.
    const Rect control{75, 10, 50, 50};
    pointer.moved({control.midX(), control.midY()});
    loop.advance(rt::seconds(1.1));
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_TRUE(shown[0]);
    EXPECT_EQ(shown[0]->text, "Copy");
    EXPECT_EQ(shown[0]->control, control);
}

// A click on a control with help (a toggle, a page button) hides its tip,
// and the tip stays away over what the click shows, although the control
// is laid out anew under the resting pointer; once the pointer has left
// the control and come back, the tip shows again.
TEST_F(PointerTest, AClickedControlsTipStaysAwayUntilThePointerLeavesIt) {
    std::vector<std::optional<std::string>> shown;
    pointer.onTooltip = [&](const std::optional<PointerDispatcher::Tooltip>& t) {
        shown.push_back(t ? std::optional(t->text) : std::nullopt);
    };
    bool on = false;
    // Builds the scene from the current state. The tap handler only flips the flag, so the test
    // decides when the new layout arrives.
    auto render = [&] {
        show(HStack({.spacing = 0},
                    {Fill(on ? Color::white : Color::red)
                         .frame(50, 50)
                         .help("By voice")
                         .onTapGesture([&] { on = !on; })
                         .id("toggle"),
                     Fill(Color::blue).frame(50, 50)}));
    };
    render();
    const Point at{75, 50};
    pointer.moved(at);
    loop.advance(rt::seconds(1.1));
    ASSERT_EQ(shown, (std::vector<std::optional<std::string>>{"By voice"}));
    pointer.pressed(at);
    pointer.released(at);
    ASSERT_TRUE(on);
    // Replaces the layout while the pointer rests on the toggle, so the clicked state has to carry
    // over to the newly laid out control.
    render();
    pointer.moved({at.x + 1, at.y});
    loop.advance(rt::seconds(10));
    EXPECT_EQ(shown, (std::vector<std::optional<std::string>>{"By voice", std::nullopt}));
    pointer.moved({125, 50});
    pointer.moved(at);
    loop.advance(rt::seconds(1.1));
    EXPECT_EQ(shown, (std::vector<std::optional<std::string>>{"By voice", std::nullopt, "By voice"}));
}

TEST_F(PointerTest, APressOutlivesAReRender) {
    // The handler re-renders the scene while dragging; the drag continues in
    // the new layout.
    double value = 0;
    // A std::function rather than a plain lambda, because the drag handler inside the scene has to
    // call the scene again.
    std::function<View()> scene;
    scene = [&] {
        return Fill(Color::red)
            .frame(100, 20)
            .gesture(DragGesture{0,
                                 [&](const DragValue& v) {
                                     value = v.location.x / 100;
                                     show(scene());
                                 },
                                 nullptr});
    };
    show(scene());
    pointer.pressed({60, 50});
    // The bar starts at x 50, so 120 is local 70 and the value 0.7. The drag reports without a
    // minimum distance, and its handler calls show() from within the dispatch.
    pointer.moved({120, 50});
    EXPECT_DOUBLE_EQ(value, 0.7);
}

}  // namespace
