// Insertion, removal and content transitions, drawn on the virtual clock.
#include <gtest/gtest.h>

#include "SceneTestSupport.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/KeptImages.h"
#include "ui/drawing/Shape.h"
#include "ui/stacks/Stack.h"
#include "ui/drawing/Text.h"
#include "ui/motion/Transaction.h"
#include "ui/motion/Transition.h"

using namespace ui;

namespace {

// The island's blur-fade: blurred, transparent and shrunk about the top when
// active.
struct BlurFade {
    bool active;
    View body(const View& content) const {
        return content.blur(active ? 6 : 0)
            .opacity(active ? 0 : 1)
            .scaleEffect(active ? 0.88 : 1, UnitPoint::top);
    }
};

class TransitionTest : public ::testing::Test, public uitest::SceneFixture {
protected:
    void toggle(std::optional<Animation> a) {
        withAnimation(a, [&] {
            shown = !shown;
            scene->setNeedsRender();
        });
        settle();
    }
    int alpha(double x, double y) const { return uitest::alphaAt(scene->image(), x, y, 1); }
    bool shown = false;
};

TEST_F(TransitionTest, AsymmetricInsertionAndRemovalStates) {
    const AnyTransition t =
        AnyTransition::asymmetric(AnyTransition::opacity().animation(Animation::linear(1)),
                                  AnyTransition::move(Edge::top).animation(Animation::linear(1)));
    host(
        [&] {
            return ZStack({when(shown, Fill(Color::black).frame(40, 40).transition(t).id("box"))})
                .frame(100, 100);
        },
        {100, 100});
    // Inserted: it starts transparent and comes in where it belongs.
    toggle(std::nullopt);  // the transition's own animation applies anyway
    EXPECT_EQ(alpha(50, 50), 0);
    at(0.5);
    EXPECT_NEAR(alpha(50, 50), 128, 2);
    EXPECT_EQ(*frame("box"), (Rect{30, 30, 40, 40}));  // layout is not moved
    at(1.01);
    EXPECT_EQ(alpha(50, 50), 255);
    // Removed: gone from the layout at once, drawn moving up by its height.
    toggle(std::nullopt);
    EXPECT_FALSE(frame("box").has_value());
    EXPECT_EQ(alpha(50, 50), 255);
    at(1.01 + 0.5);
    EXPECT_EQ(alpha(50, 50 - 20 + 1), 255);  // moved up by 20 of 40
    EXPECT_EQ(alpha(50, 50 + 20 + 1), 0);
    at(2.2);
    EXPECT_EQ(alpha(50, 35), 0);
    settle();
    EXPECT_FALSE(scene->hasScheduledFrame());
}

TEST_F(TransitionTest, CustomModifierTransitionInterpolatesItsStates) {
    const AnyTransition blurFade =
        AnyTransition::asymmetric(AnyTransition::modifier(BlurFade{true}, BlurFade{false})
                                      .animation(Animation::spring(0.3, 0.9).delay(0.05)),
                                  AnyTransition::modifier(BlurFade{true}, BlurFade{false})
                                      .animation(Animation::easeIn(0.12)));
    std::string id = "a";
    host(
        [&] {
            return ZStack({.alignment = Alignment::top},
                          {Fill(Color::black).frame(80, 40).id(id).transition(blurFade)})
                .frame(100, 100, Alignment::top);
        },
        {100, 100});
    EXPECT_EQ(alpha(50, 20), 255);
    // Replacing the identity replaces the content: the old one goes out with
    // the ease-in, the new one waits its delay and springs in.
    id = "b";
    scene->setNeedsRender();
    settle();
    EXPECT_EQ(alpha(50, 20), 255);  // the old one, not yet faded
    at(0.06);
    // Old: ease-in at 0.06 of 0.12; new: spring barely started.
    const double oldOpacity = 1 - TimingCurve::easeIn().value(0.5);
    EXPECT_NEAR(alpha(50, 20), 255 * oldOpacity, 12);
    at(0.13);
    const double p = 1 + Spring(0.3, 0.9).displacement(0.08, -1, 0);
    EXPECT_NEAR(alpha(50, 20), 255 * p, 12);
    // Shrunk about the top: the bottom rows are still empty.
    EXPECT_EQ(alpha(50, 39), 0);
    at(1);
    EXPECT_EQ(alpha(50, 39), 255);
}

TEST_F(TransitionTest, TheStepsOfABlurFadeAreNotKeptAsABlurAtRestIs) {
    // Each step of a view blurring in or out is drawn once: kept, the steps
    // of every card replaced would fill the kept blurs.
    const AnyTransition blurFade =
        AnyTransition::modifier(BlurFade{true}, BlurFade{false}).animation(Animation::linear(0.5));
    std::string id = "a";
    host(
        [&] {
            return ZStack({.alignment = Alignment::top},
                          {Fill(Color::black).frame(80, 40).id(id).transition(blurFade),
                           Fill(Color::orange).frame(23, 17).blur(3)})
                .frame(100, 100, Alignment::top);
        },
        {100, 100});
    ui::releaseKeptImagesUnusedSince(ui::keptImagesMark());
    EXPECT_EQ(ui::keptImagesBytes(), 0u);
    scene->setNeedsRender();
    settle();
    const size_t atRest = ui::keptImagesBytes();
    EXPECT_GT(atRest, 0u);  // the still blur, drawn again each frame
    id = "b";
    scene->setNeedsRender();
    settle();
    for (double t : {0.1, 0.2, 0.3, 0.4}) {
        at(t);
        EXPECT_LT(alpha(50, 20), 255) << t;  // both cards blurred in between
        EXPECT_EQ(ui::keptImagesBytes(), atRest) << t;
    }
}

TEST_F(TransitionTest, ViewsWithoutATransitionFadeOnlyWhenAnimated) {
    host(
        [&] {
            return HStack({when(shown, Fill(Color::black).frame(30, 30).id("dot"))})
                .frame(100, 100);
        },
        {100, 100});
    toggle(std::nullopt);
    EXPECT_EQ(alpha(50, 50), 255);  // no animation: at once
    toggle(Animation::linear(1));   // removed, fading
    at(0.25);
    EXPECT_NEAR(alpha(50, 50), 191, 2);
    at(1.1);
    toggle(Animation::linear(1));  // inserted, fading in
    at(1.1 + 0.25);
    EXPECT_NEAR(alpha(50, 50), 64, 2);
}

TEST_F(TransitionTest, NumericTextRollsTheChangedDigitsOnly) {
    int value = 19;
    host([&] {
        return Text(std::to_string(value))
            .font(20, FontWeight::bold)
            .monospacedDigit()
            .contentTransition(ContentTransition::numericText())
            .id("n");
    });
    const Rect f = *frame("n");
    // Ink above the text's frame, between x0 and x1.
    auto inkAbove = [&](double x0 = -1, double x1 = -1) {
        if (x0 < 0) x0 = f.x, x1 = f.maxX();
        int ink = 0;
        for (double x = x0; x < x1; x += 1)
            for (double y = 0; y < f.y; y += 1) ink += alpha(x, y) > 40;
        return ink;
    };
    EXPECT_EQ(inkAbove(), 0);
    withAnimation(Animation::linear(1), [&] {
        value = 20;
        scene->setNeedsRender();
    });
    settle();
    at(0.5);
    // The old digits roll out over the top while the new ones come up.
    EXPECT_GT(inkAbove(), 0);
    at(1.05);
    EXPECT_EQ(inkAbove(), 0);
    // 20 -> 21: the 2 stays where it is, only the last digit rolls.
    withAnimation(Animation::linear(1), [&] {
        value = 21;
        scene->setNeedsRender();
    });
    settle();
    at(1.05 + 0.5);
    EXPECT_EQ(inkAbove(f.x, f.midX() - 1), 0);
    EXPECT_GT(inkAbove(f.midX(), f.maxX()), 0);
    at(2.2);
    // A change without animation shows the new text at once.
    value = 22;
    scene->setNeedsRender();
    settle();
    EXPECT_EQ(scene->runtime().contentRun(scene->layout()->find("n")->children.front()->identity),
              nullptr);
}

TEST_F(TransitionTest, SymbolReplaceAndCrossFade) {
    std::string symbol = "play.fill";
    host([&] {
        return Image(symbol).font(40).contentTransition(ContentTransition::symbolReplace()).id("s");
    });
    const QImage before = scene->image();
    withAnimation(Animation::linear(1), [&] {
        symbol = "pause.fill";
        scene->setNeedsRender();
    });
    settle();
    EXPECT_EQ(scene->image(), before);  // progress 0: the old symbol, whole
    at(0.5);
    EXPECT_NE(scene->image(), before);
    at(1.1);
    const QImage after = scene->image();
    // The end state is the new symbol drawn plainly.
    Scene plain(loop, [&] { return Image(std::string("pause.fill")).font(40).id("s"); }, {200, 100},
                {.scale = 1, .presenter = &presenter});
    plain.renderNow();
    EXPECT_EQ(after, plain.image());
}

}  // namespace
