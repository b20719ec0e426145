#pragma once
// Grids.
//
// `Grid` lays rows of cells out in shared columns: a cell spans
// `.gridCellColumns(n)` columns; a child that is not a `GridRow` takes a row
// of its own across all columns. Columns share the width like a stack's
// children share its length (least flexible first); each row is as tall as
// its tallest cell.
//
// `LazyVGrid` fills rows of fixed, flexible or adaptive columns with its
// children in order, taking the whole width offered.
#include <optional>
#include <vector>

#include "ui/core/View.h"

namespace ui {

struct GridOptions {
    Alignment alignment = Alignment::center;
    std::optional<double> horizontalSpacing;
    std::optional<double> verticalSpacing;
};

View Grid(std::vector<View> rows);
View Grid(GridOptions options, std::vector<View> rows);
View GridRow(std::vector<View> cells);

struct GridItem {
    enum class Kind : uint8_t { fixed, flexible, adaptive };
    Kind kind = Kind::flexible;
    double minimum = 10;
    double maximum = inf;
    std::optional<double> spacing;  // after this column
    std::optional<Alignment> alignment;

    static GridItem fixed(double size) { return {Kind::fixed, size, size}; }
    static GridItem flexible(double minimum = 10, double maximum = inf) {
        return {Kind::flexible, minimum, maximum};
    }
    static GridItem adaptive(double minimum, double maximum = inf) {
        return {Kind::adaptive, minimum, maximum};
    }
    GridItem withSpacing(double s) const {
        GridItem g = *this;
        g.spacing = s;
        return g;
    }
};

struct LazyVGridOptions {
    std::vector<GridItem> columns;
    HorizontalAlignment alignment = HorizontalAlignment::center;
    std::optional<double> spacing;  // between rows
};

View LazyVGrid(LazyVGridOptions options, std::vector<View> children);

}  // namespace ui
