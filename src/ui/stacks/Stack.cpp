/*
 * Arranges children in a line or on top of one another, with spacers as stretchable gaps. A linear
 * stack shares its main length among the children, then lines them up across the axis by a common
 * guide; sizing and placement both run this sharing, and nothing is kept between them. A layered
 * stack offers each child the whole proposal and aligns all of them at one point. Spacers only
 * report the length they would take; the linear stack recognises them and serves them after the
 * other children of equal priority.
 */
#include "ui/stacks/Stack.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ui {

namespace {

Axis otherAxis(Axis a) {
    return a == Axis::horizontal ? Axis::vertical : Axis::horizontal;
}

class StackNode final : public Node {
public:
    StackNode(Axis axis, std::optional<double> spacing, HorizontalAlignment h, VerticalAlignment v,
              std::vector<View> children)
        : axis_(axis),
          spacing_(spacing.value_or(kDefaultStackSpacing)),
          h_(h),
          v_(v),
          children_(std::move(children)) {}

    void build(Element& e, LayoutContext& ctx) const override {
        for (const auto& entry : flattenChildren(children_)) {
            // Passes the stack's axis along with each child, which ZStackNode does not; SpacerNode
            // sizes itself by its element's stackAxis.
            e.children.push_back(ctx.build(entry.view, &e, entry.key, e.env, axis_));
        }
    }

    Size sizeThatFits(Element& e, ProposedSize p, LayoutContext& ctx) const override {
        // The spacing sums here and in distribute need at least one child, since the unsigned
        // count minus 1 would wrap.
        if (e.children.empty()) return {};
        const std::vector<Size> sizes = distribute(e, p, ctx);
        double main = spacing_ * static_cast<double>(sizes.size() - 1);
        for (const Size& s : sizes) main += along(s, axis_);
        const auto [before, after] = crossExtent(e, sizes, ctx);
        return sizeAlong(axis_, main, before + after);
    }

    void place(Element& e, Rect frame, LayoutContext& ctx) const override {
        e.frame = frame;
        if (e.children.empty()) return;
        const ProposedSize p = ctx.proposalFor(e, frame.size());
        const std::vector<Size> sizes = distribute(e, p, ctx);
        const auto [before, after] = crossExtent(e, sizes, ctx);
        (void)after;
        // The cursor advances by each child's taken length plus the spacing. Across the axis, each
        // child starts at before - g, which puts all the guides on one line.
        double cursor = axis_ == Axis::horizontal ? frame.x : frame.y;
        for (size_t i = 0; i < sizes.size(); ++i) {
            Element& c = *e.children[i];
            const Size s = sizes[i];
            const double g = crossGuide(c, s, ctx);
            if (axis_ == Axis::horizontal) {
                ctx.place(c, {cursor, frame.y + before - g, s.width, s.height});
            } else {
                ctx.place(c, {frame.x + before - g, cursor, s.width, s.height});
            }
            cursor += along(s, axis_) + spacing_;
        }
    }

private:
    // Only the alignment across the axis is read, v_ in a horizontal stack and h_ in a vertical
    // one; the factories fill the other with center.
    double crossGuide(const Element& c, Size s, LayoutContext& ctx) const {
        return axis_ == Axis::horizontal ? ctx.guide(c, v_, s) : ctx.guide(c, h_, s);
    }

    // How far the children reach before and after the common cross guide.
    std::pair<double, double> crossExtent(Element& e, const std::vector<Size>& sizes,
                                          LayoutContext& ctx) const {
        // A guide at 15 in a height of 20 and one at 10 in a height of 30 give before 15 and after
        // 20, so the stack is 35 high, taller than either child.
        double before = 0, after = 0;
        for (size_t i = 0; i < sizes.size(); ++i) {
            const double g = crossGuide(*e.children[i], sizes[i], ctx);
            before = std::max(before, g);
            after = std::max(after, across(sizes[i], axis_) - g);
        }
        return {before, after};
    }

    // Returns the sizes in child order, although the offers are made by priority and flexibility.
    // Each child gets the same cross proposal.
    std::vector<Size> distribute(Element& e, ProposedSize p, LayoutContext& ctx) const {
        const size_t n = e.children.size();
        const std::optional<double> cross = p.along(otherAxis(axis_));
        std::vector<Size> sizes(n);
        const std::optional<double> main = p.along(axis_);
        // Without a main length there is nothing to share out, so each child is measured with that
        // length left open.
        if (!main) {
            for (size_t i = 0; i < n; ++i) {
                sizes[i] = ctx.sizeThatFits(*e.children[i],
                                            ProposedSize::axes(axis_, std::nullopt, cross));
            }
            return sizes;
        }
        struct Info {
            size_t index;
            double priority;
            double flexibility;
            double minimum;
            // Holds the length taken at an unlimited offer, so it is infinite for a child that
            // stretches without end.
            double ideal;
            bool spacer;
        };
        std::vector<Info> infos;
        infos.reserve(n);
        for (size_t i = 0; i < n; ++i) {
            Element& c = *e.children[i];
            // Probing with 0 and with inf gives the range of lengths a child takes; a child that
            // is 80 long either way has flexibility 0 and comes early in its group.
            const double lo =
                along(ctx.sizeThatFits(c, ProposedSize::axes(axis_, 0.0, cross)), axis_);
            const double hi =
                along(ctx.sizeThatFits(c, ProposedSize::axes(axis_, inf, cross)), axis_);
            infos.push_back({i, c.node ? c.node->layoutPriority(c) : 0, hi - lo, lo, hi,
                             c.node && c.node->isSpacer()});
        }
        // Sorting by priority first makes each priority one contiguous run, which the grouping
        // loop below relies on; ties keep child order.
        std::stable_sort(infos.begin(), infos.end(), [](const Info& a, const Info& b) {
            if (a.priority != b.priority) return a.priority > b.priority;
            return a.flexibility < b.flexibility;
        });
        double remaining = *main - spacing_ * static_cast<double>(n - 1);
        // What counts against the remainder is the length the child takes, which may be more or
        // less than its offer.
        const auto offerTo = [&](const Info& info, double offer) {
            const Size s = ctx.sizeThatFits(*e.children[info.index],
                                            ProposedSize::axes(axis_, std::max(0.0, offer), cross));
            sizes[info.index] = s;
            remaining -= along(s, axis_);
            return along(s, axis_);
        };
        size_t start = 0;
        while (start < infos.size()) {
            size_t end = start;
            while (end < infos.size() && infos[end].priority == infos[start].priority) ++end;
            // Lower priorities are served later, but their minimum lengths are set aside now, so
            // this group is not offered that room.
            double reservedLater = 0;
            for (size_t j = end; j < infos.size(); ++j) reservedLater += infos[j].minimum;
            // Spacers take what their neighbours leave: the others of the group share the
            // room first (least flexible first, so a button keeps its ideal size before a
            // text shrinks), with only the spacers' minimum lengths held back for them.
            double spacerMinimum = 0;
            size_t others = 0, spacers = 0;
            for (size_t j = start; j < end; ++j) {
                if (infos[j].spacer) {
                    spacerMinimum += infos[j].minimum;
                    ++spacers;
                } else {
                    ++others;
                }
            }
            double available = remaining - reservedLater - spacerMinimum;
            double othersMinimum = 0;
            for (size_t j = start; j < end; ++j)
                if (!infos[j].spacer) othersMinimum += infos[j].minimum;
            for (size_t j = start; j < end && others > 0; ++j) {
                if (infos[j].spacer) continue;
                othersMinimum -= infos[j].minimum;
                // A child with a size of its own (a button, a line of text) may have it while
                // the more flexible ones after it still get their minimum: those shrink first.
                const double share = available / static_cast<double>(others);
                double offer = share;
                // With 100 for a button of 80 and a text of minimum 20, the share is 50; the
                // button wants 80 and 100 - 20 allows it, so it is offered 80 and the text gets
                // the last 20. A child with an infinite length gets the plain share, as it would
                // otherwise claim everything above the others' minimums.
                if (std::isfinite(infos[j].ideal) && infos[j].ideal > share)
                    offer = std::max(share, std::min(infos[j].ideal, available - othersMinimum));
                available -= offerTo(infos[j], offer);
                --others;
            }
            // Starts again from remaining, which offerTo keeps up to date, so the minimums held
            // back for the spacers are included: 180 left for two spacers offers each 90.
            available = remaining - reservedLater;
            for (size_t j = start; j < end && spacers > 0; ++j) {
                if (!infos[j].spacer) continue;
                available -= offerTo(infos[j], available / static_cast<double>(spacers));
                --spacers;
            }
            start = end;
        }
        return sizes;
    }

    Axis axis_;
    double spacing_;
    HorizontalAlignment h_;
    VerticalAlignment v_;
    std::vector<View> children_;
};

class ZStackNode final : public Node {
public:
    ZStackNode(Alignment a, std::vector<View> children)
        : alignment_(a), children_(std::move(children)) {}

    void build(Element& e, LayoutContext& ctx) const override {
        for (const auto& entry : flattenChildren(children_))
            e.children.push_back(ctx.build(entry.view, &e, entry.key, e.env));
    }

    Size sizeThatFits(Element& e, ProposedSize p, LayoutContext& ctx) const override {
        if (e.children.empty()) return {};
        const Extent x = extent(e, p, ctx);
        return {x.left + x.right, x.top + x.bottom};
    }

    void place(Element& e, Rect frame, LayoutContext& ctx) const override {
        e.frame = frame;
        if (e.children.empty()) return;
        const ProposedSize p = ctx.proposalFor(e, frame.size());
        const Extent x = extent(e, p, ctx);
        for (Element* c : e.children) {
            // Uses the same proposal as extent, so the guides here match the ones the extent was
            // built from.
            const Size s = ctx.sizeThatFits(*c, p);
            const double gx = ctx.guide(*c, alignment_.horizontal, s);
            const double gy = ctx.guide(*c, alignment_.vertical, s);
            ctx.place(*c, {frame.x + x.left - gx, frame.y + x.top - gy, s.width, s.height});
        }
    }

private:
    struct Extent {
        double left = 0, right = 0, top = 0, bottom = 0;
    };
    // Measures how far the children reach on each side of the shared guide point. Widths 100 and
    // 40 with guides at 50 and 20 give left 50 and right 50, and place then puts the narrow child
    // at 50 - 20 = 30.
    Extent extent(Element& e, ProposedSize p, LayoutContext& ctx) const {
        Extent x;
        for (Element* c : e.children) {
            const Size s = ctx.sizeThatFits(*c, p);
            const double gx = ctx.guide(*c, alignment_.horizontal, s);
            const double gy = ctx.guide(*c, alignment_.vertical, s);
            x.left = std::max(x.left, gx);
            x.right = std::max(x.right, s.width - gx);
            x.top = std::max(x.top, gy);
            x.bottom = std::max(x.bottom, s.height - gy);
        }
        return x;
    }

    Alignment alignment_;
    std::vector<View> children_;
};

class SpacerNode final : public Node {
public:
    // An explicit 0 is kept; the default applies only when no length is given.
    explicit SpacerNode(std::optional<double> minLength)
        : minLength_(minLength.value_or(kDefaultStackSpacing)) {}
    bool isSpacer() const override { return true; }
    Size sizeThatFits(Element& e, ProposedSize p, LayoutContext&) const override {
        // An offer can raise the length but not bring it below minLength_. An offer of inf returns
        // inf, so the flexibility that distribute computes for a spacer in its stack is infinite.
        auto length = [&](std::optional<double> offered) {
            return offered ? std::max(minLength_, *offered) : minLength_;
        };
        // Within a stack the spacer has no size across the axis and adds no thickness; elsewhere
        // it stretches in both directions.
        if (e.stackAxis) {
            return sizeAlong(*e.stackAxis, length(p.along(*e.stackAxis)), 0);
        }
        return {length(p.width), length(p.height)};
    }

private:
    double minLength_;
};

}  // namespace

View HStack(std::vector<View> children) {
    return HStack(HStackOptions{}, std::move(children));
}
View HStack(HStackOptions options, std::vector<View> children) {
    return View(std::make_shared<StackNode>(Axis::horizontal, options.spacing,
                                            HorizontalAlignment::center, options.alignment,
                                            std::move(children)));
}
View VStack(std::vector<View> children) {
    return VStack(VStackOptions{}, std::move(children));
}
View VStack(VStackOptions options, std::vector<View> children) {
    return View(std::make_shared<StackNode>(Axis::vertical, options.spacing, options.alignment,
                                            VerticalAlignment::center, std::move(children)));
}
View ZStack(std::vector<View> children) {
    return ZStack(ZStackOptions{}, std::move(children));
}
View ZStack(ZStackOptions options, std::vector<View> children) {
    return View(std::make_shared<ZStackNode>(options.alignment, std::move(children)));
}
View Spacer(std::optional<double> minLength) {
    return View(std::make_shared<SpacerNode>(minLength));
}

}  // namespace ui
