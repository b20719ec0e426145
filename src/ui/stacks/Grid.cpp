/*
 * Lays out two kinds of grid: one whose rows share column widths worked out from their cells, and
 * one whose columns are described up front and filled with children in order. Both build their
 * child elements first, then answer sizing and placement from a plan of column widths, positions
 * and row heights. The plan is not kept: each call computes it anew, and placement starts from the
 * proposal that ctx.proposalFor returns. Cells inside a grid row are measured and placed by the
 * enclosing grid, not by the row.
 */
#include "ui/stacks/Grid.h"

#include <algorithm>
#include <numeric>

#include "ui/core/Node.h"
#include "ui/stacks/Stack.h"

namespace ui {

namespace {

class GridRowNode final : public Node {
public:
    explicit GridRowNode(std::vector<View> cells) : cells_(std::move(cells)) {}
    // makePlan tests this to tell a row, whose children become cells, from a plain child that gets
    // a row to itself.
    bool isGridRow() const override { return true; }
    void build(Element& e, LayoutContext& ctx) const override {
        for (const auto& s : flattenChildren(cells_))
            e.children.push_back(ctx.build(s.view, &e, s.key, e.env));
    }
    // Outside a grid a row is a horizontal stack of its cells.
    Size sizeThatFits(Element& e, ProposedSize, LayoutContext& ctx) const override {
        // The proposal is ignored: cells are measured with an empty one and their widths add up
        // without spacing, so cells of 30x10 and 50x20 give 80x20.
        Size out;
        for (Element* c : e.children) {
            const Size s = ctx.sizeThatFits(*c, {});
            out.width += s.width;
            out.height = std::max(out.height, s.height);
        }
        return out;
    }

private:
    std::vector<View> cells_;
};

struct Cell {
    Element* element;
    size_t column;
    size_t span;
};

class GridNode final : public Node {
public:
    GridNode(GridOptions options, std::vector<View> rows)
        : options_(options), rows_(std::move(rows)) {}

    void build(Element& e, LayoutContext& ctx) const override {
        for (const auto& s : flattenChildren(rows_))
            e.children.push_back(ctx.build(s.view, &e, s.key, e.env));
    }

    Size sizeThatFits(Element& e, ProposedSize p, LayoutContext& ctx) const override {
        const Plan plan = makePlan(e, p, ctx);
        return plan.size;
    }

    void place(Element& e, Rect frame, LayoutContext& ctx) const override {
        e.frame = frame;
        const Plan plan = makePlan(e, ctx.proposalFor(e, frame.size()), ctx);
        double y = frame.y;
        for (size_t r = 0; r < plan.rows.size(); ++r) {
            const auto& row = plan.rows[r];
            // The row element gets a frame as wide as the whole grid; its cells are then placed in
            // the same coordinates as the grid's frame.
            if (row.rowElement) {
                ctx.place(*row.rowElement, {frame.x, y, plan.size.width, plan.heights[r]});
            }
            for (const Cell& c : row.cells) {
                const double x = frame.x + plan.offsets[c.column];
                const double w = spanWidth(plan, c.column, c.span);
                const Rect cell{x, y, w, plan.heights[r]};
                // Offering the full cell, height included, lets a stretching child fill the row;
                // makePlan had to leave the height open because the row's height was not known
                // yet. The child is then placed so that its own guide meets the cell's guide.
                const Size s = ctx.sizeThatFits(*c.element, {w, plan.heights[r]});
                const double fx = ViewDimensions{w, cell.height}[options_.alignment.horizontal];
                const double fy = ViewDimensions{w, cell.height}[options_.alignment.vertical];
                ctx.place(*c.element,
                          {cell.x + fx - ctx.guide(*c.element, options_.alignment.horizontal, s),
                           cell.y + fy - ctx.guide(*c.element, options_.alignment.vertical, s),
                           s.width, s.height});
            }
            y += plan.heights[r] + vspacing();
        }
    }

private:
    struct Row {
        Element* rowElement = nullptr;  // the GridRow, when the row is one
        std::vector<Cell> cells;
    };
    struct Plan {
        std::vector<Row> rows;
        std::vector<double> widths, offsets, heights;
        Size size;
    };

    double hspacing() const { return options_.horizontalSpacing.value_or(kDefaultStackSpacing); }
    double vspacing() const { return options_.verticalSpacing.value_or(kDefaultStackSpacing); }
    // Adds the covered columns and the gaps between them: widths 40 and 60 with spacing 8 give 108
    // for a span of 2. The span must be at least 1, as span - 1 is unsigned.
    double spanWidth(const Plan& plan, size_t column, size_t span) const {
        double w = 0;
        for (size_t i = column; i < column + span && i < plan.widths.size(); ++i)
            w += plan.widths[i];
        return w + hspacing() * static_cast<double>(span - 1);
    }

    // The order of steps matters: count the columns, settle their widths, derive offsets, then
    // measure row heights, because a cell's height depends on the width it ends up with. The
    // proposed height is not used.
    Plan makePlan(Element& e, ProposedSize p, LayoutContext& ctx) const {
        Plan plan;
        size_t columns = 0;
        for (Element* child : e.children) {
            Row row;
            if (child->node && child->node->isGridRow()) {
                row.rowElement = child;
                // Cells follow one another without gaps, so a cell of span 2 at column 0 puts the
                // next one at column 2; the longest row sets the column count.
                size_t col = 0;
                for (Element* cell : child->children) {
                    const size_t span =
                        static_cast<size_t>(cell->node ? cell->node->gridColumnSpan(*cell) : 1);
                    row.cells.push_back({cell, col, span});
                    col += span;
                }
                columns = std::max(columns, col);
            } else {
                row.cells.push_back({child, 0, 0});  // spans all columns, fixed below
            }
            plan.rows.push_back(std::move(row));
        }
        // Keeps at least one column, so that columns - 1 below cannot wrap and a grid of only
        // full-width children has a column for them.
        columns = std::max<size_t>(columns, 1);
        for (Row& row : plan.rows) {
            // When the grid has a single column this span is 1 and the child helps to set the
            // column's width; with more columns it affects only the height of its row.
            if (!row.rowElement) row.cells.front().span = columns;
        }

        // Column widths: columns share the width by flexibility, each as wide
        // as its widest single-column cell for the share it is offered.
        auto columnWidth = [&](size_t c, std::optional<double> offer) {
            double w = 0;
            bool any = false;
            for (Row& row : plan.rows) {
                for (const Cell& cell : row.cells) {
                    // Cells that span several columns do not widen them, so a column covered only
                    // by such cells counts as empty.
                    if (cell.column == c && cell.span == 1) {
                        w = std::max(w,
                                     ctx.sizeThatFits(*cell.element, {offer, std::nullopt}).width);
                        any = true;
                    }
                }
            }
            if (!any) return offer ? *offer : 0.0;  // an empty column takes its share
            return w;
        };
        plan.widths.assign(columns, 0);
        if (!p.width) {
            for (size_t c = 0; c < columns; ++c) plan.widths[c] = columnWidth(c, std::nullopt);
        } else {
            std::vector<std::pair<double, size_t>> order;
            for (size_t c = 0; c < columns; ++c) {
                // Flexibility is the width at an unlimited offer minus the width at zero. An empty
                // column returns whatever it is offered, so it comes out infinitely flexible and
                // sorts behind the columns with a limit.
                order.emplace_back(columnWidth(c, inf) - columnWidth(c, 0.0), c);
            }
            std::stable_sort(order.begin(), order.end(),
                             [](auto& a, auto& b) { return a.first < b.first; });
            double remaining = *p.width - hspacing() * static_cast<double>(columns - 1);
            size_t left = columns;
            for (const auto& [flex, c] : order) {
                // What a rigid column leaves unused goes to the later ones: with 208 to share, two
                // columns are first offered 104 each; if the first takes 50, the second is offered
                // 158. A column may also take more than its offer, so the remainder can fall below
                // zero and is then offered as 0.
                const double offer = std::max(0.0, remaining / static_cast<double>(left--));
                plan.widths[c] = columnWidth(c, offer);
                remaining -= plan.widths[c];
            }
        }
        plan.offsets.assign(columns, 0);
        for (size_t c = 1; c < columns; ++c)
            plan.offsets[c] = plan.offsets[c - 1] + plan.widths[c - 1] + hspacing();

        double height = 0;
        for (Row& row : plan.rows) {
            double h = 0;
            for (const Cell& cell : row.cells) {
                h = std::max(
                    h, ctx.sizeThatFits(*cell.element,
                                        {spanWidth(plan, cell.column, cell.span), std::nullopt})
                           .height);
            }
            plan.heights.push_back(h);
            height += h;
        }
        // Without this check, size() - 1 would wrap for a grid with no rows.
        if (!plan.rows.empty()) height += vspacing() * static_cast<double>(plan.rows.size() - 1);
        plan.size = {spanWidth(plan, 0, columns), height};
        return plan;
    }

    GridOptions options_;
    std::vector<View> rows_;
};

class LazyVGridNode final : public Node {
public:
    LazyVGridNode(LazyVGridOptions options, std::vector<View> children)
        : options_(std::move(options)), children_(std::move(children)) {}

    void build(Element& e, LayoutContext& ctx) const override {
        for (const auto& s : flattenChildren(children_))
            e.children.push_back(ctx.build(s.view, &e, s.key, e.env));
    }
    Size sizeThatFits(Element& e, ProposedSize p, LayoutContext& ctx) const override {
        return plan(e, p, ctx).size;
    }
    void place(Element& e, Rect frame, LayoutContext& ctx) const override {
        e.frame = frame;
        const Plan pl = plan(e, ctx.proposalFor(e, frame.size()), ctx);
        const size_t n = pl.columns.size();
        // Columns narrower than the grid sit by the grid's alignment.
        const double used = pl.columnsWidth;
        // frame.width - used is the slack beside the columns, and the guide's position within it
        // is how far all of them shift.
        const double shift = ViewDimensions{frame.width - used, 0}[options_.alignment];
        double y = frame.y;
        for (size_t i = 0; i < e.children.size(); ++i) {
            const size_t col = i % n, row = i / n;
            // y moves on only when a new row starts, by the height of the row just finished.
            if (col == 0 && row > 0) y += pl.rowHeights[row - 1] + rowSpacing();
            Element& c = *e.children[i];
            const Column& column = pl.columns[col];
            // This is the proposal plan() used for the child, with the height left open, so the
            // size agrees with the row height measured there.
            const Size s = ctx.sizeThatFits(c, {column.width, std::nullopt});
            const Alignment a = column.alignment;
            const double fx = ViewDimensions{column.width, pl.rowHeights[row]}[a.horizontal];
            const double fy = ViewDimensions{column.width, pl.rowHeights[row]}[a.vertical];
            ctx.place(c, {frame.x + shift + column.x + fx - ctx.guide(c, a.horizontal, s),
                          y + fy - ctx.guide(c, a.vertical, s), s.width, s.height});
        }
    }

private:
    struct Column {
        double x = 0, width = 0;
        Alignment alignment;
    };
    struct Plan {
        std::vector<Column> columns;
        std::vector<double> rowHeights;
        double columnsWidth = 0;
        Size size;
    };
    double rowSpacing() const { return options_.spacing.value_or(kDefaultStackSpacing); }

    Plan plan(Element& e, ProposedSize p, LayoutContext& ctx) const {
        // Adaptive items become as many flexible columns as fit.
        std::vector<GridItem> items;
        // Counts each column at its minimum plus its spacing, so that an adaptive item can take
        // out its own part and see what the others leave it.
        double minTotal = 0;
        for (const GridItem& item : options_.columns)
            minTotal += item.minimum + item.spacing.value_or(kDefaultStackSpacing);
        std::optional<double> width;
        // An infinite offer is treated as no width at all, since it cannot be divided into
        // columns.
        if (p.width && std::isfinite(*p.width)) width = *p.width;
        const double widthValue = width.value_or(0);
        for (const GridItem& item : options_.columns) {
            if (item.kind != GridItem::Kind::adaptive) {
                items.push_back(item);
                continue;
            }
            const double spacing = item.spacing.value_or(kDefaultStackSpacing);
            const double avail =
                width ? widthValue - (minTotal - item.minimum - spacing) : item.minimum;
            // A run of columns has one gap fewer than it has columns, hence the added spacing: 320
            // available with minimum 100 and spacing 10 gives floor(330 / 110) = 3. One column is
            // kept even when the minimum does not fit, and without a width avail equals the
            // minimum, which also gives one.
            const int count = std::max(
                1, static_cast<int>(std::floor((avail + spacing) / (item.minimum + spacing))));
            for (int i = 0; i < count; ++i)
                items.push_back({GridItem::Kind::flexible, item.minimum, item.maximum, item.spacing,
                                 item.alignment});
        }
        Plan pl;
        if (items.empty()) return pl;
        double spacingTotal = 0;
        for (size_t i = 0; i + 1 < items.size(); ++i)
            spacingTotal += items[i].spacing.value_or(kDefaultStackSpacing);
        double fixed = 0;
        size_t flexible = 0;
        double flexMin = 0;
        for (const GridItem& item : items) {
            if (item.kind == GridItem::Kind::fixed) {
                fixed += item.minimum;
            } else {
                ++flexible;
                flexMin += item.minimum;
            }
        }
        double remaining =
            (width ? widthValue : fixed + flexMin + spacingTotal) - fixed - spacingTotal;
        double x = 0;
        for (const GridItem& item : items) {
            Column c;
            c.alignment = item.alignment.value_or(Alignment::center);
            if (item.kind == GridItem::Kind::fixed) {
                c.width = item.minimum;
            } else {
                // Each flexible column gets an even share of what is left, so one stopped at its
                // maximum leaves more for those after it: 300 for two columns, the first capped at
                // 100, gives 100 and 200. The upper bound is raised to the minimum because
                // std::clamp needs its bounds in order.
                c.width = std::clamp(remaining / static_cast<double>(flexible), item.minimum,
                                     std::max(item.minimum, item.maximum));
                remaining -= c.width;
                --flexible;
            }
            c.x = x;
            x += c.width + item.spacing.value_or(kDefaultStackSpacing);
            pl.columns.push_back(c);
        }
        // The spacing after the last column is left out here, just as in spacingTotal.
        pl.columnsWidth = pl.columns.back().x + pl.columns.back().width;
        const size_t n = pl.columns.size();
        double height = 0;
        for (size_t i = 0; i < e.children.size(); ++i) {
            const size_t row = i / n;
            if (row >= pl.rowHeights.size()) pl.rowHeights.push_back(0);
            const Size s =
                ctx.sizeThatFits(*e.children[i], {pl.columns[i % n].width, std::nullopt});
            pl.rowHeights[row] = std::max(pl.rowHeights[row], s.height);
        }
        for (double h : pl.rowHeights) height += h;
        if (!pl.rowHeights.empty())
            height += rowSpacing() * static_cast<double>(pl.rowHeights.size() - 1);
        // Minimums can push the columns past the offered width, and the grid then reports the
        // larger width.
        pl.size = {width ? std::max(widthValue, pl.columnsWidth) : pl.columnsWidth, height};
        return pl;
    }

    LazyVGridOptions options_;
    std::vector<View> children_;
};

}  // namespace

View Grid(std::vector<View> rows) {
    return Grid(GridOptions{}, std::move(rows));
}
View Grid(GridOptions options, std::vector<View> rows) {
    return View(std::make_shared<GridNode>(options, std::move(rows)));
}
View GridRow(std::vector<View> cells) {
    return View(std::make_shared<GridRowNode>(std::move(cells)));
}
View LazyVGrid(LazyVGridOptions options, std::vector<View> children) {
    return View(std::make_shared<LazyVGridNode>(std::move(options), std::move(children)));
}

}  // namespace ui
