/*
 * Checks that a long list builds only the rows near the viewport. The window calculation is tested
 * on its own with plain numbers, then through a hosted list whose row builder records each index
 * it is asked for. The fixture uses the same viewport, header and row height as most of the plain
 * cases, so the same offsets give the same ranges in both.
 */
#include "hub/HubRows.h"

#include <gtest/gtest.h>

#include "ui/SceneTestSupport.h"
#include "ui/drawing/Text.h"

namespace hub {
namespace {

// The ranges fit a stride of 46 (row 40, gap 6) with three spare rows on each side. At 252 + 4600
// the first visible row is 4600 / 46 = 100 and the last is 104, hence 97 up to but excluding 108.
// Both ends are held within the count: row 50 of 5 gives {5, 5}.
TEST(HubLazyRowsWindow, BuildsTheRowsNearTheViewport) {
    struct Case {
        const char* name;
        double offset, viewport;
        int count;
        double rowHeight;
        HubRowRange expected;
    };
    // Header 46 in every case: the rows begin at viewport + 52.
    for (const Case& c : {Case{"empty", 300, 200, 0, 40, {0, 0}},
                          Case{"homePageShowsTwoRows", 0, 200, 100, 40, {0, 2}},
                          Case{"unmeasuredAssumes480", 0, 0, 100, 40, {0, 13}},
                          Case{"middleOfALongList", 252 + 4600, 200, 10000, 40, {97, 108}},
                          Case{"lastRows", 252 + 46 * 98, 200, 100, 40, {95, 100}},
                          Case{"farBelowTheEndBuildsNothing", 252 + 46 * 50, 200, 5, 40, {5, 5}}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lazyrows::window(c.offset, c.viewport, 46, c.count, c.rowHeight), c.expected);
    }
}

class HubLazyRowsTest : public testing::Test, public uitest::SceneFixture {
protected:
    void SetUp() override {
        state.viewportHeight = 200;
        state.lowerHeaderHeight = 46;
        for (int i = 0; i < 10000; ++i) items.push_back(i);
    }
    void show() {
        host(
            [this] {
                return HubLazyRows<int>(
                           state, items, 40, key, [](int i) { return (long long)i; },
                           [this](const int& i) {
                               // Tests clear this record between steps, so it holds just the
                               // builds since then.
                               built.push_back(i);
                               return ui::Text(std::to_string(i));
                           })
                    .id("list");
            },
            {300, 200});
    }
    void scroll(double offset) {
        state.motion.scrollOffset = offset;
        settle();
        scene->renderNow();
    }

    HubState state;
    std::vector<int> items;
    std::vector<int> built;
    bool key = false;
};

TEST_F(HubLazyRowsTest, TenThousandRowsBuildOnlyTheWindow) {
    state.motion.scrollOffset = 252 + 4600;
    show();
    EXPECT_EQ(built.size(), 11u);
    EXPECT_EQ(built.front(), 97);
    EXPECT_EQ(built.back(), 107);
    // The gap lies between rows only, so the last stride loses its 6 points.
    EXPECT_EQ(frame("list")->height, 10000 * 46 - 6);

    // Less than a stride: same window, no row built again.
    built.clear();
    scroll(252 + 4600 + 20);
    EXPECT_TRUE(built.empty());
    // Five rows on: the new window.
    scroll(252 + 4600 + 230);
    // 4830 / 46 = 105, less three spare rows, is 102. Rows 102 to 107 were in the old window too
    // and are built again.
    EXPECT_EQ(built.size(), 11u);
    EXPECT_EQ(built.front(), 102);
}

TEST_F(HubLazyRowsTest, ANewKeyRebuildsTheVisibleRows) {
    show();
    EXPECT_EQ(built.size(), 2u);
    built.clear();
    scene->renderNow();
    EXPECT_TRUE(built.empty()) << "a redraw that changes nothing builds no row";
    // The items are unchanged; the key alone makes the visible rows build again.
    key = true;
    scene->renderNow();
    EXPECT_EQ(built.size(), 2u);
}

TEST(HubLazyRowsEmpty, IsZeroHighAndOneRowIsRowHigh) {
    uitest::SceneFixture f;
    HubState state;
    for (auto [count, height] : {std::pair{0, 0.0}, std::pair{1, 42.0}}) {
        std::vector<int> items(size_t(count), 7);
        f.host([&] {
            return ui::VStack({HubLazyRows<int>(
                                   state, items, 42, 0, [](int i) { return (long long)i; },
                                   [](const int&) { return ui::Text("x"); })
                                   .id("list")});
        });
        EXPECT_EQ(f.frame("list")->height, height);
    }
}

}  // namespace
}  // namespace hub
