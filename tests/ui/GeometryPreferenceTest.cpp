// Geometry readers and preferences: the hub measures its pages this way.
#include <gtest/gtest.h>

#include <map>

#include "UiTestSupport.h"
#include "ui/core/GeometryReader.h"
#include "ui/core/Layout.h"
#include "ui/drawing/Shape.h"
#include "ui/stacks/Stack.h"

using namespace ui;

namespace {

// Checks how values attached to views travel up the layout tree, and how a view can be built from
// the size it is given. A key type supplies a starting value and a merge step; views write values
// under that key, and a LayoutResult lays the tree out in a fixed container. The tests then read
// the merged value at the root, at an id, or from the recorded observations. The two subjects meet
// in `measured`, which writes a height that a geometry reader found.
struct PageHeightKey {
    using Value = std::map<int, double>;
    static Value defaultValue() { return {}; }
    // Merges entry by entry, so pages with different indexes sit side by side: {0: 1, 1: 1}
    // followed by {1: 2} gives {0: 1, 1: 2}.
    static void reduce(Value& value, const Value& next) {
        for (const auto& [k, v] : next) value[k] = v;  // the later value wins
    }
};

// Adds instead of replacing, so each view that writes a value shows in the total.
struct SumKey {
    using Value = double;
    static Value defaultValue() { return 0; }
    static void reduce(Value& value, const Value& next) { value += next; }
};

// The reader sits in the background, which is offered the size of the view in front and does not
// change it. It therefore sees `height`, not the height of the container.
View measured(int index, double height) {
    return Rectangle()
        .frame({.height = height})
        .background(GeometryReader([index](const GeometryProxy& g) {
            // A clear fill draws nothing visible and is there to carry the value.
            return Fill(Color::clear).preference<PageHeightKey>({{index, g.size.height}});
        }));
}

TEST(Preferences, PagesReportTheirMeasuredHeights) {
    LayoutResult r(HStack({.alignment = VerticalAlignment::top, .spacing = 0},
                          {measured(0, 120), measured(1, 40), measured(2, 75)}),
                   {300, 200});
    // The row is 120 high and the container 200, yet the shorter pages still report 40 and 75.
    EXPECT_EQ(r.preference<PageHeightKey>(), (PageHeightKey::Value{{0, 120}, {1, 40}, {2, 75}}));
}

TEST(Preferences, MergeRuleAndOverride) {
    // A repeated key takes the later value; a writer replaces its subtree's values.
    LayoutResult r(VStack({Fill(Color::red).preference<PageHeightKey>({{0, 1}, {1, 1}}),
                           Fill(Color::red).preference<PageHeightKey>({{1, 2}}),
                           VStack({Fill(Color::red).preference<PageHeightKey>({{5, 5}})})
                               .preference<PageHeightKey>({{2, 3}})
                               .id("outer")}),
                   {100, 100});
    // Key 5 is gone because the stack around it wrote {2: 3} over its subtree.
    EXPECT_EQ(r.preference<PageHeightKey>(), (PageHeightKey::Value{{0, 1}, {1, 2}, {2, 3}}));
    EXPECT_EQ(r.preference<PageHeightKey>("outer"), (PageHeightKey::Value{{2, 3}}));
}

TEST(Preferences, ViewsWithoutAValueDoNotReduce) {
    LayoutResult r(VStack({Fill(Color::red).preference<SumKey>(2), Fill(Color::red),
                           Fill(Color::red).preference<SumKey>(3)}),
                   {10, 10});
    EXPECT_EQ(r.preference<SumKey>(), 5);
    LayoutResult none(Fill(Color::red), {10, 10});
    EXPECT_EQ(none.preference<SumKey>(), 0);
}

TEST(Preferences, ObserversSeeTheirSubtree) {
    LayoutResult r(VStack({measured(0, 30),
                           measured(1, 50).onPreferenceChange<PageHeightKey>([](const auto&) {})})
                       .onPreferenceChange<PageHeightKey>([](const auto&) {}),
                   {100, 100});
    const auto obs = r.preferenceObservations();
    ASSERT_EQ(obs.size(), 2u);
    // The outer observer comes first. The values are held as std::any, so the cast must name the
    // exact map type or it throws.
    EXPECT_EQ(std::any_cast<PageHeightKey::Value>(obs[0].value),
              (PageHeightKey::Value{{0, 30}, {1, 50}}));
    EXPECT_EQ(std::any_cast<PageHeightKey::Value>(obs[1].value), (PageHeightKey::Value{{1, 50}}));
}

TEST(GeometryReader, TakesTheOfferAndPlacesContentTopLeading) {
    // Filled in by the builder during layout, so both must be declared before the LayoutResult.
    Size seen;
    Rect seenFrame;
    LayoutResult r(
        VStack({.spacing = 0}, {Rectangle().frame({.height = 30}),
                                GeometryReader([&](const GeometryProxy& g) {
                                    seen = g.size;
                                    seenFrame = g.frameInRoot;
                                    return Rectangle().frame(g.size.width / 2, 10).id("half");
                                }).id("reader")}),
        {200, 100});
    // The fixed rectangle takes 30 of the 100 points, which leaves 70 for the reader.
    EXPECT_EQ(seen, (Size{200, 70}));
    EXPECT_EQ(seenFrame, (Rect{0, 30, 200, 70}));
    EXPECT_EQ(*r.frame("reader"), (Rect{0, 30, 200, 70}));
    EXPECT_EQ(*r.frame("half"), (Rect{0, 30, 100, 10}));
}

}  // namespace
