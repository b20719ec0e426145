// Grids with spanning cells and lazy grids with flexible columns.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "ui/stacks/Grid.h"
#include "ui/core/Layout.h"
#include "ui/drawing/Shape.h"

using namespace ui;

namespace {

// Checks how grids work out column widths, row positions and spans. A tile stretches to the width
// of its column and keeps a fixed height, so its frame shows directly what the grid gave it;
// rectangles of fixed size show the opposite case, where the cells decide the columns. Each test
// lays a grid out in a container and compares frames, found by id, with numbers derived from the
// container, the spacing and the cell sizes.
View tile(const char* id, double height = 20) {
    return Rectangle().frame({.maxWidth = inf}).frame({.height = height}).id(id);
}

TEST(Grid, ColumnsShareWidthAndSpansJoinThem) {
    const View grid =
        Grid({.horizontalSpacing = 8, .verticalSpacing = 6},
             {GridRow({tile("a"), tile("b"), tile("c")}),
              GridRow({tile("wide", 30).gridCellColumns(2), tile("d", 30)}), tile("full", 10)});
    LayoutResult r(
        grid.frame({.maxWidth = inf, .maxHeight = inf, .alignment = Alignment::topLeading}),
        {300, 200});
    // Three columns have two gaps of 8 between them, so 284 points are shared, about 94.67 each.
    const double col = (300 - 16) / 3.0;
    struct Row {
        const char* id;
        Rect frame;
    };
    // Row two starts at 20 + 6 = 26 and the last at 26 + 30 + 6 = 62. The spanning cell also
    // covers the gap it crosses, and a tile outside any GridRow takes the whole width.
    for (const Row& row :
         {Row{"a", {0, 0, col, 20}}, Row{"b", {col + 8, 0, col, 20}},
          Row{"c", {2 * col + 16, 0, col, 20}}, Row{"wide", {0, 26, 2 * col + 8, 30}},
          Row{"d", {2 * col + 16, 26, col, 30}}, Row{"full", {0, 62, 300, 10}}}) {
        SCOPED_TRACE(row.id);
        const Rect f = *r.frame(row.id);
        EXPECT_NEAR(f.x, row.frame.x, 1e-9);
        EXPECT_NEAR(f.y, row.frame.y, 1e-9);
        EXPECT_NEAR(f.width, row.frame.width, 1e-9);
        EXPECT_NEAR(f.height, row.frame.height, 1e-9);
    }
}

TEST(Grid, FixedColumnsKeepTheirWidthAndCellsAlign) {
    const View grid =
        Grid({.alignment = Alignment::leading, .horizontalSpacing = 4, .verticalSpacing = 0},
             {GridRow({Rectangle().frame(40, 10).id("a"), Rectangle().frame(10, 10).id("b")}),
              GridRow({Rectangle().frame(20, 10).id("c"), Rectangle().frame(30, 10).id("d")})});
    LayoutResult r(grid.id("g"), {200, 100});
    // Each column is as wide as its widest cell, 40 from "a" and 30 from "d"; the rest of the 200
    // points stays unused.
    EXPECT_EQ(r.frame("g")->width, 40 + 4 + 30);
    EXPECT_EQ(r.frame("c")->x, r.frame("a")->x);  // leading in its 40-point column
    EXPECT_EQ(r.frame("b")->x, r.frame("d")->x);  // column two starts at 44
    // Measured from the grid's own edge, so it does not matter where the grid sits in the
    // container.
    EXPECT_EQ(r.frame("b")->x - r.frame("g")->x, 44);
}

TEST(LazyVGrid, FlexibleColumnsFillRowsInOrder) {
    const View grid = LazyVGrid(
        {.columns = {GridItem::flexible(10).withSpacing(8), GridItem::flexible(10)}, .spacing = 6},
        {tile("0"), tile("1"), tile("2", 40)});
    LayoutResult r(grid.id("g"), {300, 200});
    // Rows of 20 and 40 with a gap of 6 make 66, centred in 200 at 67. The columns are (300 - 8) /
    // 2 = 146 wide, and the second row starts at 67 + 20 + 6 = 93.
    EXPECT_EQ(*r.frame("g"), (Rect{0, 67, 300, 66}));
    EXPECT_EQ(*r.frame("0"), (Rect{0, 67, 146, 20}));
    EXPECT_EQ(*r.frame("1"), (Rect{154, 67, 146, 20}));
    EXPECT_EQ(*r.frame("2"), (Rect{0, 93, 146, 40}));
}

TEST(LazyVGrid, FixedAndAdaptiveColumns) {
    // One fixed column of 50, then as many columns of at least 60 as fit.
    const View grid = LazyVGrid(
        {.columns = {GridItem::fixed(50).withSpacing(10), GridItem::adaptive(60).withSpacing(10)}},
        {tile("0"), tile("1"), tile("2"), tile("3")});
    LayoutResult r(grid, {270, 100});
    EXPECT_EQ(r.frame("0")->width, 50);
    // 270 - 60 = 210 left: three adaptive columns of (210 - 20) / 3.
    EXPECT_NEAR(r.frame("1")->width, 190.0 / 3, 1e-9);
    // Three columns of 60 with two gaps need 200 of the 210 points; a fourth would need 270. Tile
    // 3 is thus in the last column of the first row, past two adaptive columns and their gaps.
    EXPECT_NEAR(r.frame("3")->x, 60 + 2 * (190.0 / 3 + 10), 1e-9);
}

}  // namespace
