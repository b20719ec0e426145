/*
 * Checks the island's outline in two separate steps: the corner radii a presentation gets, and the
 * points covered by a path built from given radii. The first test asks forPresentation for the
 * radii. The second bypasses it and hands its own radii straight to path(), so it can also try
 * values that are too large or negative. Both tests run through a table and put the row's inputs
 * or name in the failure message.
 */
#include "island/IslandShape.h"

#include <gtest/gtest.h>

#include <vector>

namespace island {
namespace {

using Presentation = IslandModel::Presentation;

TEST(IslandShapeTest, RadiiByPresentation) {
    struct Row {
        Presentation presentation;
        bool floating;
        double ear, bottom, top;
    };
    // Floating drops the ears and repeats the bottom radius at the top: expanded goes from ear 8,
    // bottom 22, top 0 to ear 0, bottom 22, top 22.
    const Row rows[] = {
        {Presentation::hidden, false, 0, 9, 0},    {Presentation::hidden, true, 0, 9, 9},
        {Presentation::compact, false, 0, 15, 0},  {Presentation::compact, true, 0, 15, 15},
        {Presentation::expanded, false, 8, 22, 0}, {Presentation::expanded, true, 0, 22, 22},
    };
    for (const Row& r : rows) {
        const IslandShape s = IslandShape::forPresentation(r.presentation, 30, r.floating);
        EXPECT_EQ(s.earRadius, r.ear) << IslandModel::name(r.presentation) << r.floating;
        EXPECT_EQ(s.bottomRadius, r.bottom) << IslandModel::name(r.presentation) << r.floating;
        EXPECT_EQ(s.topRadius, r.top) << IslandModel::name(r.presentation) << r.floating;
    }
}

TEST(IslandShapeTest, OutlineCoversWhatItShould) {
    struct Probe {
        ui::Point p;
        bool inside;
    };
    struct Row {
        const char* name;
        // Filled in the order ear, bottom, top, so {8, 22, 0} is an ear of 8 over a bottom radius
        // of 22.
        IslandShape shape;
        ui::Rect rect;
        std::vector<Probe> probes;
    };
    // Probes lie just either side of where the edge should run. Ears of 100 on a width of 40 are
    // cut to 10, so the body spans x 10 to 30, and 9.5 is out while 10.5 is in. With ears of 8,
    // the width left is 24, so a bottom radius of 30 becomes 12 and the curve starts at y 88, just
    // under the probe at 87.5.
    const Row rows[] = {
        {"hidden around the notch: flat square top, round bottom corners",
         {0, 9, 0},
         {0, 0, 181, 30},
         {{{0.5, 0.5}, true},
          {{180.5, 0.5}, true},
          {{0.5, 29.5}, false},
          {{180.5, 29.5}, false},
          {{10, 29.5}, true},
          {{0.5, 20.5}, true}}},
        {"ears flare into the screen edge",
         {8, 22, 0},
         {0, 0, 433, 152},
         {{{3, 0.2}, true},
          {{1, 4}, false},
          {{7.5, 50}, false},
          {{8.5, 50}, true},
          {{430, 0.2}, true},
          {{425.5, 50}, false}}},
        {"ears limited to a quarter of the width",
         {100, 0, 0},
         {0, 0, 40, 40},
         {{{9.5, 20}, false}, {{10.5, 20}, true}, {{29.5, 20}, true}, {{30.5, 20}, false}}},
        {"bottom radius limited to half the height",
         {0, 100, 0},
         {0, 0, 100, 40},
         {{{0.5, 19.5}, true}, {{1, 39}, false}, {{50, 39.5}, true}}},
        {"bottom radius limited to half the width between the ears",
         {8, 30, 0},
         {0, 0, 40, 100},
         {{{8.5, 87.5}, true}, {{9, 99.5}, false}, {{20, 99.5}, true}}},
        {"a negative bottom radius counts as none",
         {0, -5, 0},
         {0, 0, 100, 30},
         {{{0.2, 29.8}, true}, {{99.8, 29.8}, true}}},
        {"floating: every corner rounded, top like bottom",
         {0, 15, 15},
         {0, 0, 128, 30},
         {{{0.5, 0.5}, false},
          {{127.5, 0.5}, false},
          {{0.5, 29.5}, false},
          {{64, 0.5}, true},
          {{0.5, 15}, true}}},
    };
    for (const Row& r : rows) {
        const ui::Path path = r.shape.path(r.rect);
        for (const Probe& p : r.probes)
            EXPECT_EQ(path.contains(p.p), p.inside) << r.name << " at " << p.p.x << ", " << p.p.y;
    }
}

}  // namespace
}  // namespace island
