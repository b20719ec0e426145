/*
 * Checks the glow in two layers. First come the plain calculations: the energy of an attention at
 * a given instant, the levels and colour that drive() picks from the glow's state, and the
 * companion colour. Then the whole island is hosted on a virtual clock and its pixels and frame
 * requests are examined. The music levels come from a meter shared by the whole process, so a test
 * that fixes them has to release them again.
 */
#include "island/IslandGlow.h"

#include <gtest/gtest.h>

#include <cmath>

#include "IslandViewFixture.h"
#include "island/IslandGlowView.h"
#include "island/IslandShape.h"
#include "island/LevelMeter.h"
#include "ui/motion/Transaction.h"

namespace island {
namespace {

using Kind = IslandGlow::Attention::Kind;

// Rhythm times are offsets from this fixed instant, so the results do not depend on the real
// clock.
const rt::WallTime t0 = rt::WallTime{} + std::chrono::hours(500000);

rt::WallTime at(double seconds) {
    return t0 + std::chrono::duration_cast<rt::WallTime::duration>(rt::seconds(seconds));
}

TEST(IslandGlowTest, AttentionRhythms) {
    struct Row {
        const char* name;
        Kind kind;
        double s, energy;
    };
    const Row rows[] = {
        {"approval low", Kind::approval, 0, 0.3},
        {"approval high", Kind::approval, 0.65, 0.9},
        {"approval again", Kind::approval, 1.3, 0.3},
        {"before since counts as since", Kind::approval, -2, 0.3},
        {"low battery low", Kind::lowBattery, 0, 0.12},
        {"low battery high", Kind::lowBattery, 1.3, 0.57},
        {"charging first pulse", Kind::charging, 0.5, 0.8},
        {"charging second pulse", Kind::charging, 1.5, 0.4},
        {"charging dies out", Kind::charging, 2.5, 0},
        {"charging stays out", Kind::charging, 2.6, 0},
    };
    for (const Row& r : rows) {
        const IslandGlow::Attention a{r.kind, t0};
        EXPECT_NEAR(a.energy(at(r.s)), r.energy, 1e-9) << r.name;
    }
}

TEST(IslandGlowTest, AttentionTakesPrecedenceOverMusic) {
    IslandGlow glow;
    EXPECT_FALSE(glow.active());
    // With these levels outer is 0.4 * 0.5 + 0.6 * 0.25 = 0.35 and inner is the first number of
    // the array. The EXPECT checks below carry on after a failure, so the reset at the end is
    // still reached.
    LevelMeter::shared().fixed = LevelMeter::Levels{0.5, {0.25, 0, 0, 0}};
    glow.music = true;
    glow.musicColor = ui::Color::pink;
    EXPECT_TRUE(glow.active());
    auto d = IslandGlowView::drive(glow, t0);
    EXPECT_DOUBLE_EQ(d.outer, 0.4 * 0.5 + 0.6 * 0.25);
    EXPECT_DOUBLE_EQ(d.inner, 0.25);
    EXPECT_EQ(d.color, ui::Color::pink);
    // Music stays switched on throughout, so each colour shows that the attention replaces the
    // music instead of mixing with it. Charging must come last: the check at 3 s after the loop
    // uses the attention left here and expects 0, not the music's 0.35.
    for (auto [kind, color] :
         {std::pair{Kind::approval, ui::Color::orange}, std::pair{Kind::lowBattery, ui::Color::red},
          std::pair{Kind::charging, ui::Color::green}}) {
        glow.attention = IslandGlow::Attention{kind, t0};
        d = IslandGlowView::drive(glow, at(0.3));
        EXPECT_EQ(d.color, color);
        EXPECT_EQ(d.outer, glow.attention->value().energy(at(0.3)));
        EXPECT_EQ(d.inner, d.outer);
    }
    // The charging rhythm is spent, yet the glow stays on until it is cleared.
    EXPECT_EQ(IslandGlowView::drive(glow, at(3)).outer, 0);
    EXPECT_TRUE(glow.active());
    LevelMeter::shared().fixed.reset();
}

// The hue goes back by 0.07 and wraps at 0, saturation and brightness grow by a tenth up to 1, and
// alpha becomes 1. Thus 0.02 gives -0.05, which is 0.95, and a saturation of 0.2 gives 0.22.
TEST(IslandGlowTest, CompanionTurnsTheHueBackAndBrightens) {
    struct Row {
        const char* name;
        ui::Color color;
        ui::Color companion;
    };
    const Row rows[] = {
        {"hue 0.1", ui::Color::hsb(0.1, 0.5, 0.5), ui::Color::hsb(0.03, 0.55, 0.55)},
        {"hue wraps below 0", ui::Color::hsb(0.02, 1, 1), ui::Color::hsb(0.95, 1, 1)},
        {"white stays white", ui::Color::white, ui::Color::hsb(0.93, 0, 1)},
        {"made opaque", ui::Color::hsb(0.5, 0.2, 0.4, 0.3), ui::Color::hsb(0.43, 0.22, 0.44)},
    };
    for (const Row& r : rows) {
        // Compared as RGB, because different hues can mean the same colour: at saturation 0 the
        // hue has no effect.
        const ui::Rgba got = IslandGlowView::companion(r.color).resolve(ui::ColorScheme::dark);
        const ui::Rgba want = r.companion.resolve(ui::ColorScheme::dark);
        EXPECT_NEAR(got.r, want.r, 1e-9) << r.name;
        EXPECT_NEAR(got.g, want.g, 1e-9) << r.name;
        EXPECT_NEAR(got.b, want.b, 1e-9) << r.name;
        EXPECT_EQ(got.a, 1) << r.name;
    }
}

// The glow hangs below the island while active, fades over half a second
// when it ends and then stops asking for frames.
TEST(IslandGlowTest, GlowShowsBelowTheIslandAndStopsWhenInactive) {
    islandtest::IslandViewFixture f;
    f.model.start(islandtest::timer());
    // The start is taken from the loop's clock, not from t0, so that the rhythm begins at the time
    // the hosted view lives in.
    f.glow.attention = IslandGlow::Attention{Kind::approval, f.loop.wallNow()};
    f.hostIsland(false, true);
    f.rest();
    const double below = 32 + 3;  // under the compact island's bottom edge
    EXPECT_GT(uitest::alphaAt(f.scene->image(), f.midX(), below), 100);
    EXPECT_TRUE(f.scene->hasScheduledFrame());  // it breathes

    // Taken before the attention is cleared, so 0.25 s falls inside the half-second fade and 0.6 s
    // after it.
    const double t = f.now();
    f.glow.attention = std::nullopt;
    f.settle();
    f.at(t + 0.25);
    const int fading = uitest::alphaAt(f.scene->image(), f.midX(), below);
    EXPECT_GT(fading, 0);
    f.at(t + 0.6);
    EXPECT_EQ(uitest::alphaAt(f.scene->image(), f.midX(), below), 0);
    f.settle();
    EXPECT_FALSE(f.scene->hasScheduledFrame());
}

// Frames that redraw only the breathing glow leave what the opaque island
// covers as it was, and show exactly what a whole frame of the same moment
// shows: compact and expanded, at rest and dragged.
TEST(IslandGlowTest, BreathingFramesShowWhatWholeFramesShow) {
    struct Case {
        const char* name;
        bool expanded;
        double drag;
    };
    for (const Case& c : {Case{"compact", false, 0}, Case{"expanded", true, 0},
                          Case{"expanded, dragged", true, -30}}) {
        islandtest::IslandViewFixture f;
        f.model.start(islandtest::nowPlaying(f.drag));
        f.model.isHovering = c.expanded;
        f.model.dragOffset = c.drag;
        f.glow.attention = IslandGlow::Attention{Kind::approval, f.loop.wallNow()};
        f.hostIsland(false, true);
        f.rest();
        const uint64_t before = f.scene->frameCount();
        // Across half a pulse: every outline step shows, none from a whole frame.
        f.loop.advance(rt::seconds(39.0 / 60));
        // The 0.65 s advanced is half of the 1.3 s approval period, or 39 frames at 60 a second.
        // With too few frames drawn, the comparison below would prove nothing, so the test stops
        // here.
        ASSERT_GT(f.scene->frameCount() - before, 30u) << c.name;
        // A deep copy, since the scene draws again before the two are compared. The clock stands
        // still in between, so both images show the same moment.
        const QImage breathing = f.scene->image().copy();
        f.scene->renderNow();
        const QImage& whole = f.scene->image();
        // The loop reads both images with the size of one, so a mismatch must end the test first.
        ASSERT_EQ(breathing.size(), whole.size()) << c.name;
        int differing = 0;
        for (int y = 0; y < whole.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(breathing.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(whole.constScanLine(y));
            for (int x = 0; x < whole.width(); ++x) differing += a[x] != b[x];
        }
        EXPECT_EQ(differing, 0) << c.name;
        // The island's middle is black, the glow shows below it.
        EXPECT_EQ(qAlpha(whole.pixel(int(f.midX() * 2), 20)), 255) << c.name;
    }
}

}  // namespace
}  // namespace island
