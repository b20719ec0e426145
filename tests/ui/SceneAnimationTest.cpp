// Animation between frames of a hosted view, on the virtual clock.
#include <gtest/gtest.h>

#include <cmath>

#include "SceneTestSupport.h"
#include "ui/motion/AnimationModifiers.h"
#include "ui/drawing/Shape.h"
#include "ui/stacks/Stack.h"
#include "ui/drawing/Text.h"
#include "ui/motion/Transaction.h"

using namespace ui;

namespace {

// Checks what is shown between frames while a hosted view moves from one state to another. The
// hosted closure reads variables of the test; a test changes them, asks for a render, calls settle
// so that the render runs and the animation starts, then steps the virtual clock with at and reads
// the tagged frames, the picture or the runtime's values. Times given to at count from the latest
// host call and must not go backwards, since the clock only moves forward. Because no real time
// passes, results can be compared with the closed form of the spring or curve to within 1e-6.
class SceneAnimationTest : public ::testing::Test, public uitest::SceneFixture {
protected:
    // A bar whose width the test changes, at the top-leading corner.
    View bar() const {
        // The outer frame fills the scene and keeps the bar at its top-leading corner, so a change
        // of width moves only the right edge.
        return ZStack({.alignment = Alignment::topLeading},
                      {Fill(Color::red).frame(width, 20).id("bar")})
            .frame({.maxWidth = inf, .maxHeight = inf, .alignment = Alignment::topLeading});
    }
    // Writes the new width inside the withAnimation block, so that the render asked for there
    // belongs to the given animation; nullopt means a jump. settle then runs that render without
    // moving the clock by hand, so the animation starts at the current virtual time.
    void change(std::optional<Animation> a, double w, std::function<void()> done = {}) {
        withAnimation(
            a,
            [&] {
                width = w;
                scene->setNeedsRender();
            },
            std::move(done));
        settle();
    }
    // Read anew by bar() on each rebuild, so writing it does nothing visible until a render is
    // asked for.
    double width = 100;
};

TEST_F(SceneAnimationTest, SpringMatchesItsClosedFormAndSettles) {
    host([&] { return bar(); });
    change(Animation::spring(0.42, 0.78), 200);
    const Spring s(0.42, 0.78);
    for (double t : {0.05, 0.1, 0.2, 0.35}) {
        SCOPED_TRACE(t);
        at(t);
        // displacement gives the distance from the target, not the position. Going from 100 to 200
        // starts at 100 - 200 = -100 with no velocity, and the shown width is the target plus that
        // distance.
        EXPECT_NEAR(frame("bar")->width, 200 + s.displacement(t, -100, 0), 1e-6);
    }
    const double settled = s.settlingDuration(-100, 0);
    at(settled + 0.02);
    // Past the settling time the width must be exactly the target, not merely close, so the
    // comparison has no tolerance.
    EXPECT_EQ(frame("bar")->width, 200);
    // Settled: no frame is waiting and time passes without drawing.
    settle();
    EXPECT_FALSE(scene->hasScheduledFrame());
    const auto frames = scene->frameCount();
    loop.advance(rt::seconds(10));
    EXPECT_EQ(scene->frameCount(), frames);
}

TEST_F(SceneAnimationTest, InterruptedSpringKeepsItsVelocity) {
    host([&] { return bar(); });
    change(Animation::spring(0.42, 0.78), 200);
    at(0.1);
    const double x = frame("bar")->width;
    const Spring s(0.42, 0.78);
    // Position and velocity are taken at the moment of interruption. The second spring must start
    // from both: its first displacement is x - 50 and its velocity is v. A spring restarted from
    // rest would miss the value expected 0.08 seconds later.
    const double v = s.velocity(0.1, -100, 0);
    change(Animation::spring(0.42, 0.78), 50);  // at 0.1, back the other way
    at(0.1 + 0.08);
    EXPECT_NEAR(frame("bar")->width, 50 + s.displacement(0.08, x - 50, v), 1e-6);
}

TEST_F(SceneAnimationTest, ChangesWithoutAnimationJumpAndCompletionsRunOnce) {
    host([&] { return bar(); });
    change(std::nullopt, 150);
    EXPECT_EQ(frame("bar")->width, 150);
    int done = 0;
    change(Animation::easeInOut(0.3), 250, [&] { ++done; });
    at(0.15);
    EXPECT_NEAR(frame("bar")->width, 200, 1e-6);  // ease-in-out is half way at half time
    EXPECT_EQ(done, 0);
    // The curve ends at 0.3, so this frame is just past it, and settle runs whatever was posted
    // before the count is read.
    at(0.31);
    settle();
    EXPECT_EQ(done, 1);
    // A block that changes nothing completes at once.
    int nothing = 0;
    // The block asks for no render and there is no settle after it, so the completion has to run
    // before withAnimation returns.
    withAnimation(
        Animation::linear(1), [] {}, [&] { ++nothing; });
    EXPECT_EQ(nothing, 1);
}

TEST_F(SceneAnimationTest, ImplicitAnimationFollowsItsKey) {
    int key = 0;
    host([&] { return bar().animation(Animation::linear(1), key); });
    width = 200;  // the key did not change: no animation
    scene->setNeedsRender();
    settle();
    EXPECT_EQ(frame("bar")->width, 200);
    // Width and key change before the same render, so this change is animated. A quarter of a
    // linear second takes 200 to 200 - 0.25 * 100 = 175.
    width = 100;
    key = 1;
    scene->setNeedsRender();
    settle();
    at(0.25);
    EXPECT_NEAR(frame("bar")->width, 175, 1e-6);
    // A transaction edit inside wins over the key: no animation.
    key = 2;
    width = 300;
    // Hosting again makes a new scene with 300 as its first width and resets the time origin. The
    // transaction edit sits nearer the bar than the keyed animation and clears it on the way down,
    // so the later change to 10 shows at once although the key changed too.
    host([&] {
        return bar()
            .transaction([](Transaction& t) { t.animation.reset(); })
            .animation(Animation::linear(1), key);
    });
    key = 3;
    width = 10;
    scene->setNeedsRender();
    settle();
    EXPECT_EQ(frame("bar")->width, 10);
}

TEST_F(SceneAnimationTest, LayoutPositionsSlideAndChildrenMoveWithTheirParent) {
    // A switch knob aligned leading or trailing in a capsule.
    bool on = false;
    host([&] {
        return Capsule()
            .fill(on ? Color::blue : Color::white.opacity(0.2))
            .frame(30, 18)
            .overlay(Circle().fill(Color::white).padding(2).frame(18, 18).id("knob"),
                     on ? Alignment::trailing : Alignment::leading)
            .animation(Animation::spring(0.25, 0.8), on)
            .id("switch");
    });
    const Rect before = *frame("knob");
    on = true;
    scene->setNeedsRender();
    settle();
    const Spring s(0.25, 0.8);
    at(0.05);
    // The knob is 18 wide in a 30 wide capsule, so leading to trailing is a move of 12 and the
    // spring starts at -12. No position is animated by hand: the slide comes from the changed
    // alignment alone.
    EXPECT_NEAR(frame("knob")->x, before.x + 12 + s.displacement(0.05, -12, 0), 1e-6);
    EXPECT_EQ(frame("knob")->width, 18);
    at(1);
    EXPECT_EQ(frame("knob")->x, before.x + 12);
}

TEST_F(SceneAnimationTest, AViewAppearingInAMovingParentShowsWhereItEnds) {
    // A centred box that grows round what it holds, as an island opens: the
    // box travels from the middle to its new left edge while the view that
    // arrives with it is drawn at its resting place from the first frame.
    bool open = false;
    host([&] {
        return ZStack({.alignment = Alignment::top},
                      {ZStack({when(open, Fill(Color::white).frame(160, 20).id("body"))})
                           .padding(Edges::horizontal, 10)
                           .id("box")})
            .frame({.maxWidth = inf, .maxHeight = inf, .alignment = Alignment::top})
            .animation(Animation::spring(0.42, 0.78), open);
    });
    const double boxBefore = frame("box")->x;
    open = true;
    scene->setNeedsRender();
    settle();
    for (double t : {0.0, 0.05, 0.15}) {
        SCOPED_TRACE(t);
        at(t);
        // Open, the box is 160 + 2 * 10 = 180 wide. Centred in the 200 point scene it ends at x =
        // 10 and its content at 20, which is where the body must be even while the box is still on
        // its way.
        EXPECT_EQ(*frame("body"), (Rect{20, 0, 160, 20}));
        // At time zero the box has not moved yet, so the strict bounds hold only for the later
        // times.
        if (t > 0) {
            EXPECT_LT(frame("box")->x, boxBefore);
            EXPECT_GT(frame("box")->x, 10);
        }
    }
    at(2);
    EXPECT_EQ(frame("box")->x, 10);
    EXPECT_EQ(*frame("body"), (Rect{20, 0, 160, 20}));
}

TEST_F(SceneAnimationTest, SolidColoursBlend) {
    bool on = false;
    host(
        [&] {
            return Fill(on ? Color::blue : Color::red)
                .frame(20, 20)
                .animation(Animation::linear(1), on);
        },
        {20, 20});
    // Taken from the light scheme, the one the scene draws with here, so the first pixel can be
    // compared exactly before any blending starts.
    const QColor red = Color::red.toQColor(ColorScheme::light),
                 blue = Color::blue.toQColor(ColorScheme::light);
    EXPECT_EQ(uitest::pixelAt(scene->image(), 10, 10, 1), red);
    on = true;
    scene->setNeedsRender();
    settle();
    at(0.5);
    const QColor mid = uitest::pixelAt(scene->image(), 10, 10, 1);
    EXPECT_NEAR(mid.red(), (red.red() + blue.red()) / 2.0, 2);
    EXPECT_NEAR(mid.blue(), (red.blue() + blue.blue()) / 2.0, 2);
}

TEST_F(SceneAnimationTest, AnimatableValueDrivesLayoutAndTextEveryFrame) {
    double level = 0;
    std::vector<double> built;
    host([&] {
        // The builder is called again with the value in between, so content that cannot be
        // stretched by layout, such as the number in the label, follows along. The list records
        // what it was given: 40 half way to 80, and exactly 80 at the end.
        return Animatable(level, [&](double v) {
            built.push_back(v);
            return HStack({.spacing = 0},
                          {Fill(Color::green).frame(v, 10).id("fill"),
                           Text(std::to_string(static_cast<int>(std::lround(v)))).id("label")});
        });
    });
    withAnimation(Animation::linear(1), [&] {
        level = 80;
        scene->setNeedsRender();
    });
    settle();
    at(0.5);
    EXPECT_NEAR(frame("fill")->width, 40, 1e-6);
    EXPECT_NEAR(built.back(), 40, 1e-6);
    at(1.2);
    EXPECT_EQ(frame("fill")->width, 80);
    EXPECT_EQ(built.back(), 80);
}

TEST_F(SceneAnimationTest, KeyframeAnimatorRunsOnEachTriggerChange) {
    struct Sag {
        double x = 1, y = 1;
    };
    int trigger = 0;
    std::vector<Sag> seen;
    const Spring spring = Spring::withDuration(0.5, 0);
    host([&] {
        return Fill(Color::black)
            .frame(40, 20)
            .keyframeAnimator<Sag>(Sag{}, trigger,
                                   [&](const View& v, const Sag& s) {
                                       // The content closure receives the animated values on each
                                       // build; keeping them lets the test read the last one
                                       // without measuring the drawing.
                                       seen.push_back(s);
                                       return v.scaleEffect(s.x, s.y, UnitPoint::top);
                                   },
                                   {{&Sag::y, KeyframeTrack({SpringKeyframe(1.08, 0.18, spring),
                                                             SpringKeyframe(0.97, 0.2, spring),
                                                             SpringKeyframe(1.0, 0.3, spring)})},
                                    {&Sag::x, KeyframeTrack({SpringKeyframe(0.96, 0.18, spring),
                                                             SpringKeyframe(1.02, 0.2, spring),
                                                             SpringKeyframe(1.0, 0.3, spring)})}});
    });
    EXPECT_EQ(seen.back().y, 1);  // nothing on first appearance
    trigger = 1;
    scene->setNeedsRender();
    settle();
    // A second copy of the y track serves as the reference and has to stay equal to the one above.
    // The times probed are the ends of its parts: 0.18, then 0.18 + 0.2 = 0.38, then 0.38 + 0.3 =
    // 0.68.
    const KeyframeTrack y({SpringKeyframe(1.08, 0.18, spring), SpringKeyframe(0.97, 0.2, spring),
                           SpringKeyframe(1.0, 0.3, spring)});
    for (double t : {0.18, 0.38, 0.68}) {
        SCOPED_TRACE(t);
        at(t);
        EXPECT_NEAR(seen.back().y, y.value(t, 1), 1e-9);
    }
    at(1.5);
    settle();
    EXPECT_FALSE(scene->hasScheduledFrame());
}

TEST_F(SceneAnimationTest, EveryAnimatablePropertyInterpolates) {
    // Each row: a view showing `v`, the slot that carries it, and the value
    // shown half way through a linear change from `from` to `to`.
    struct Case {
        const char* name;
        std::function<View(double)> make;
        // The runtime keeps one animated number per slot of an element. Shape parameters are
        // counted from customSlot: the corner radius is at customSlot itself, the end of a trim
        // one after it.
        uint32_t slot;
        double from, to;
    };
    const View dot = Fill(Color::black).frame(20, 20);
    const Case cases[] = {
        {"opacity", [&](double v) { return dot.opacity(v); }, slotOpacity, 0, 1},
        {"offset", [&](double v) { return dot.offset(v, 0); }, slotOffsetX, 0, 40},
        {"scale", [&](double v) { return dot.scaleEffect(v); }, slotScaleX, 1, 2},
        {"rotation", [&](double v) { return dot.rotationEffect(Angle::rad(v)); }, slotRotation, 0,
         Angle::degrees(90).radians},
        {"blur", [&](double v) { return dot.blur(v); }, slotBlur, 0, 6},
        {"trim", [&](double v) { return Circle().trim(0, v).stroke(Color::black, 2); },
         customSlot + 1, 0.2, 1},
        {"corner_radius", [&](double v) { return RoundedRectangle(v).fill(Color::black); },
         customSlot, 2, 10},
    };
    // Each row gets a scene of its own, so its clock starts at zero and 0.5 is half way. The
    // offset row, for example, goes from 0 to 40 and must show 20; the trim row goes from 0.2 to 1
    // and must show 0.6.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double v = c.from;
        host([&] { return c.make(v).id("x"); });
        withAnimation(Animation::linear(1), [&] {
            v = c.to;
            scene->setNeedsRender();
        });
        settle();
        at(0.5);
        const Element* e = scene->layout()->find("x");
        ASSERT_TRUE(e && !e->children.empty());
        // The id wraps the view, so the tagged element is only the wrapper and its first child is
        // the one that carries the slot.
        const Element& shown = *e->children.front();
        // Asked with the new value as target, the runtime shows half way.
        EXPECT_NEAR(scene->runtime().valueFor(shown, c.slot, c.to), (c.from + c.to) / 2, 1e-9);
    }
}

TEST_F(SceneAnimationTest, ForegroundColourOfTextBlends) {
    bool on = false;
    host([&] {
        return Text("████")
            .font(30, FontWeight::black)
            .foregroundStyle(on ? Color::white : Color::black)
            .animation(Animation::linear(1), on)
            .id("t");
    });
    const Rect f = *frame("t");
    on = true;
    scene->setNeedsRender();
    settle();
    at(0.5);
    // The text is made of full blocks, so the middle of its frame is solid ink and one probe is
    // enough. Half way from black to white is 127.5.
    const QColor mid = uitest::pixelAt(scene->image(), f.midX(), f.midY(), 1);
    EXPECT_NEAR(mid.red(), 128, 3);
}

}  // namespace
