/*
 * Draws the slider into an offscreen scene, finds its knob again in the pixels and sends pointer
 * events through the scene. The slider writes to the fixture's SliderDragState during a drag, and
 * the tests also set that state directly to stand for a drag in progress. At 220 points wide, 10
 * are kept free at each end, so a value v puts the knob at 10 + 200 v.
 */
#include "island/GlassSlider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "IslandTestSupport.h"
#include "ui/SceneTestSupport.h"
#include "ui/stacks/Stack.h"

namespace island {
namespace {

using ui::Point;

// The centre of the knob as drawn: the middle of the run of white pixels as
// opaque as the knob along a line through the knob above the track.
std::optional<double> knobCentre(const QImage& img, double y, double knobAlpha, double scale = 2) {
    // Only the outermost matches count, so the line must meet no other white. The red fill fails
    // the test on green.
    int first = -1, last = -1;
    const int row = static_cast<int>(y * scale);
    for (int x = 0; x < img.width(); ++x) {
        const QColor c = img.pixelColor(x, row);
        if (c.alpha() >= knobAlpha * 255 * 0.95 && c.red() > 240 && c.green() > 240) {
            if (first < 0) first = x;
            last = x;
        }
    }
    if (first < 0) return std::nullopt;
    // The last pixel ends at last + 1: columns 211 to 228 at scale 2 give 440 / 2 / 2 = 110
    // points.
    return (first + last + 1) / 2.0 / scale;
}

class GlassSliderTest : public testing::Test, public uitest::SceneFixture {
protected:
    // The dragged knob is glass where the system has it; these tests look at
    // the plain white knob.
    void SetUp() override { islandtest::machine().system.setOperatingSystemVersion({15, 0, 0}); }

    // One slider 220 points wide (usable length 200) at the scene's left edge.
    void hostSlider(std::function<GlassSlider()> make) {
        // make is copied so that the builder stays usable after this call returns. Whatever make
        // itself captured by reference must live as long as the scene may call it.
        host([make] { return ui::View(make()).frame(220, 18); }, {220, 18}, {.scale = 2});
    }
    // -1 stands for no knob. A real centre cannot be negative, so the tests ask for a result below
    // 0.
    double knob(double alpha = 1) {
        auto c = knobCentre(scene->image(), 4.5, alpha);
        return c ? *c : -1;
    }

    SliderDragState drag;
    std::vector<double> changes, commits;
    std::vector<std::optional<double>> liveAtCommit;
};

TEST_F(GlassSliderTest, KnobShowsTheLiveDragValueOfItsOwnIdElseItsValueClamped) {
    struct Row {
        const char* name;
        std::optional<double> value;
        std::optional<std::string> dragged;
        std::optional<double> live;
        double knobX;
        double alpha;
    };
    const Row rows[] = {
        {"half", 0.5, std::nullopt, std::nullopt, 110, 1},
        {"above 1 shows 1", 1.3, std::nullopt, std::nullopt, 210, 1},
        {"below 0 shows 0", -0.2, std::nullopt, std::nullopt, 10, 1},
        {"no value: left end, dimmed", std::nullopt, std::nullopt, std::nullopt, 10, 0.4},
        {"own drag wins over the value", 0.9, "volume", 0.25, 60, 1},
        {"another slider's drag is ignored", 0.9, "brightness", 0.1, 190, 1},
    };
    // In the last two rows the slider's own drag at 0.25 gives 10 + 50 = 60, while the foreign
    // drag leaves 0.9 at 10 + 180 = 190.
    for (const Row& row : rows) {
        drag.active = row.dragged;
        drag.value = row.live;
        hostSlider([&] { return GlassSlider("volume", row.value, ui::Color::red, drag, true); });
        EXPECT_NEAR(knob(row.alpha), row.knobX, 0.75) << row.name;
    }
}

TEST_F(GlassSliderTest, DraggedKnobIsGlassOnlyWhereTheSystemHasGlass) {
    drag.active = std::string("volume");
    drag.value = 0.25;
    hostSlider([&] { return GlassSlider("volume", 0.9, ui::Color::red, drag, true); });
    EXPECT_NEAR(knob(), 60, 0.75);
    // The same view stays hosted while the version changes, so a later frame is needed before the
    // pixels can show it.
    islandtest::machine().system.setOperatingSystemVersion({26, 0, 0});
    at(1);
    EXPECT_LT(knob(), 0);  // no opaque white knob: a clear capsule
    EXPECT_GT(uitest::alphaAt(scene->image(), 60, 4.5), 0);
}

// The rows agree with (x - 10) / max(width - 20, 1), held within 0 and 1: 110 of 220 gives 100 /
// 200 = 0.5, and -40 gives -0.25, which becomes 0.
TEST_F(GlassSliderTest, PointerPositionMapsToTheKnobCentre) {
    struct Row {
        double x, width, value;
    };
    const Row rows[] = {
        {10, 220, 0},    {110, 220, 0.5}, {210, 220, 1},  {-40, 220, 0}, {400, 220, 1},
        {10.5, 21, 0.5}, {11, 21, 1},     {10.5, 8, 0.5},  // 21 points or less: length 1
    };
    for (const Row& r : rows)
        EXPECT_DOUBLE_EQ(GlassSlider::valueAt(r.x, r.width), r.value) << r.x << " of " << r.width;
}

TEST_F(GlassSliderTest, DragSetsTheSharedStateAndCommitsBeforeClearingIt) {
    hostSlider([&] {
        return GlassSlider(
            "volume", 0.2, ui::Color::red, drag, true, [&](double v) { changes.push_back(v); },
            [&](double v) {
                commits.push_back(v);
                // Has to be read inside the callback, because the state is emptied after it.
                // Release at 300 commits the clamped 1.0, yet the state still holds 0.75 from the
                // last move.
                liveAtCommit.push_back(drag.valueFor("volume"));
            });
    });
    scene->pointer().pressed({60, 9});
    EXPECT_EQ(changes, (std::vector<double>{0.25}));
    EXPECT_EQ(*drag.active, "volume");
    scene->pointer().moved({160, 9});
    settle();
    // The knob follows the pointer while the given value stays at 0.2.
    at(1);
    EXPECT_NEAR(knob(), 160, 0.75);
    EXPECT_EQ(changes, (std::vector<double>{0.25, 0.75}));
    scene->pointer().released({300, 9});
    EXPECT_EQ(commits, (std::vector<double>{1.0}));
    EXPECT_EQ(liveAtCommit, (std::vector<std::optional<double>>{0.75}));
    EXPECT_FALSE(drag.active->has_value());
    EXPECT_FALSE(drag.value->has_value());
    settle();
    at(2);
    EXPECT_NEAR(knob(), 50, 0.75);  // back to the value it was given
}

TEST_F(GlassSliderTest, ClickWithoutMovementChangesOnceThenCommitsTheSameValue) {
    hostSlider([&] {
        return GlassSlider(
            "volume", 0.2, ui::Color::red, drag, true, [&](double v) { changes.push_back(v); },
            [&](double v) { commits.push_back(v); });
    });
    scene->pointer().pressed({130, 9});
    scene->pointer().released({130, 9});
    EXPECT_EQ(changes, (std::vector<double>{0.6}));
    EXPECT_EQ(commits, (std::vector<double>{0.6}));
}

TEST_F(GlassSliderTest, WithoutValueOrInteractionThePointerDoesNothing) {
    // false comes last, so the knob check after the loop sees the slider that is not interactive.
    // In the other order it would meet the dimmed knob, which an opaque threshold misses as well.
    for (bool interactive : {true, false}) {
        const std::optional<double> value = interactive ? std::nullopt : std::optional<double>(0.5);
        hostSlider([&] {
            return GlassSlider(
                "volume", value, ui::Color::red, drag, interactive,
                [&](double v) { changes.push_back(v); }, [&](double v) { commits.push_back(v); });
        });
        scene->pointer().pressed({60, 9});
        scene->pointer().moved({100, 9});
        scene->pointer().released({100, 9});
        EXPECT_TRUE(changes.empty()) << interactive;
        EXPECT_TRUE(commits.empty()) << interactive;
        EXPECT_FALSE(drag.active->has_value()) << interactive;
    }
    // Not interactive: no knob at all.
    EXPECT_LT(knob(), 0);
}

}  // namespace
}  // namespace island
