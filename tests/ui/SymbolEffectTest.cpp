// Symbol effects and the equatable view, on the virtual clock.
#include <gtest/gtest.h>

#include "SceneTestSupport.h"
#include "ui/core/EquatableView.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/stacks/Stack.h"
#include "ui/drawing/Text.h"

using namespace ui;

namespace {

// Checks symbol effects by how much they paint on the virtual clock, and counts how often a
// value-guarded view is rebuilt. The effect tests host a 20 point black square, change the value
// or flag the effect watches, render, and then probe the picture at chosen times. They also ask
// whether a frame is still scheduled, since an effect that has ended must leave the scene idle.
class SymbolEffectTest : public ::testing::Test, public uitest::SceneFixture {
protected:
    // At 1x one pixel is one square point, so the 20 by 20 square at rest counts 400.
    int ink() const {
        int n = 0;
        const QImage& img = scene->image();
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y).alpha() > 128;
        return n;
    }
};

TEST_F(SymbolEffectTest, BounceSwellsOnEachChangeAndSettles) {
    bool targeted = false;
    host(
        [&] {
            return Fill(Color::black)
                .frame(20, 20)
                .symbolEffect(SymbolEffect::bounce, {.value = targeted});
        },
        {60, 60});
    const int rest = ink();
    EXPECT_EQ(rest, 400);
    targeted = true;
    scene->setNeedsRender();
    settle();
    at(0.12);  // the top of the swell: 1.22 times the size
    // Area grows with the square of the scale: 400 * 1.22 * 1.22 is about 595. The 60 point scene
    // leaves room for the swell.
    EXPECT_NEAR(ink(), 400 * 1.22 * 1.22, 40);
    at(1);
    EXPECT_EQ(ink(), rest);
    settle();
    EXPECT_FALSE(scene->hasScheduledFrame());
}

TEST_F(SymbolEffectTest, PulseRepeatsWhileActive) {
    bool active = true;
    host(
        [&] {
            return Fill(Color::black)
                .frame(20, 20)
                .symbolEffect(SymbolEffect::pulse, {.isActive = active});
        },
        {20, 20});
    at(0.8);  // half a cycle: the faintest
    EXPECT_NEAR(uitest::alphaAt(scene->image(), 10, 10, 1), 255 * 0.35, 3);
    at(1.6);
    EXPECT_EQ(uitest::alphaAt(scene->image(), 10, 10, 1), 255);
    EXPECT_TRUE(scene->hasScheduledFrame());
    active = false;
    scene->setNeedsRender();
    settle();
    EXPECT_FALSE(scene->hasScheduledFrame());
    EXPECT_EQ(uitest::alphaAt(scene->image(), 10, 10, 1), 255);
}

TEST_F(SymbolEffectTest, EquatableViewRebuildsOnlyWhenItsValueChanges) {
    int value = 1, builds = 0, frames = 0;
    host([&] {
        ++frames;
        return EquatableView(value, [&] {
            ++builds;
            return Text(std::to_string(value));
        });
    });
    // The first render built the text once. This one runs the body again with the same value, so
    // frames rises to 2 while builds stays at 1.
    scene->setNeedsRender();
    settle();
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(builds, 1);
    value = 2;
    scene->setNeedsRender();
    settle();
    EXPECT_EQ(builds, 2);
}

}  // namespace
