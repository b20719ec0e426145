// The layout modifiers: padding, fixed and flexible frames, fixedSize,
// layout priority, offset, position, aspect ratio, alignment guides,
// overlay and background.
#include <algorithm>

#include "ui/core/Node.h"

namespace ui {

namespace {

// An unspecified length stays unspecified, and a given one stops at zero: 10 less insets of 16
// gives 0, not -6.
std::optional<double> shrink(std::optional<double> v, double by) {
    if (!v) return v;
    return std::max(0.0, *v - by);
}

// Where a child of size `child` goes inside `frame` under `alignment`.
Point aligned(const Rect& frame, const Element& c, Size child, Alignment alignment,
              LayoutContext& ctx) {
    // The anchor is a point in the frame, and the child is moved until its own guide meets it.
    // Centred in a frame 200 wide, a child 50 wide goes to 100 - 25 = 75.
    const double fx = ViewDimensions{frame.width, frame.height}[alignment.horizontal];
    // A bare frame has no text, so both baseline alignments anchor at its bottom edge; the child's
    // baseline, not its bottom, then lands there.
    const double fy = alignment.vertical == VerticalAlignment::firstTextBaseline ||
                              alignment.vertical == VerticalAlignment::lastTextBaseline
                          ? frame.height
                          : ViewDimensions{frame.width, frame.height}[alignment.vertical];
    // ctx.guide asks the child for an explicit guide first and falls back to its size, so a custom
    // alignment guide inside the child shifts it here.
    return {frame.x + fx - ctx.guide(c, alignment.horizontal, child),
            frame.y + fy - ctx.guide(c, alignment.vertical, child)};
}

// Measures the child in the proposal less the insets and adds them back to the answer. Sizing and
// placing both take the insets from resolved(), so the child's frame agrees with the measured size
// while the insets animate.
class PaddingNode final : public UnaryNode {
public:
    PaddingNode(View child, EdgeInsets insets) : UnaryNode(std::move(child)), insets_(insets) {}

    Size sizeThatFits(Element& e, ProposedSize p, LayoutContext& ctx) const override {
        const EdgeInsets in = resolved(e, ctx);
        // An empty view builds no child element, so only() can be null; the padding then still
        // takes its own room, 16 by 16 for insets of 8.
        Element* c = only(e);
        const Size s = c ? ctx.sizeThatFits(*c, {shrink(p.width, in.horizontal()),
                                                 shrink(p.height, in.vertical())})
                         : Size{};
        return {s.width + in.horizontal(), s.height + in.vertical()};
    }
    void place(Element& e, Rect frame, LayoutContext& ctx) const override {
        e.frame = frame;
        const EdgeInsets in = resolved(e, ctx);
        if (Element* c = only(e)) {
            // A frame smaller than the insets gives the child a length of zero rather than a
            // negative one.
            ctx.place(*c, {frame.x + in.leading, frame.y + in.top,
                           std::max(0.0, frame.width - in.horizontal()),
                           std::max(0.0, frame.height - in.vertical())});
        }
    }
    std::optional<double> explicitGuide(const Element& e, HorizontalAlignment g,
                                        Size s) const override {
        // The size passed in includes the padding, so the insets come off before the child is
        // asked. Its answer is in its own coordinates and is shifted by the leading inset; no
        // answer stays no answer, and the caller then uses the default for the padded size.
        auto v = UnaryNode::explicitGuide(
            e, g, {s.width - insets_.horizontal(), s.height - insets_.vertical()});
        return v ? std::optional(*v + insets_.leading) : std::nullopt;
    }
    std::optional<double> explicitGuide(const Element& e, VerticalAlignment g,
                                        Size s) const override {
        // The same conversion on the vertical axis: a child baseline at 12 under a top inset of 8
        // is reported as 20.
        auto v = UnaryNode::explicitGuide(
            e, g, {s.width - insets_.horizontal(), s.height - insets_.vertical()});
        return v ? std::optional(*v + insets_.top) : std::nullopt;
    }

private:
    // Each edge is looked up in its own slot, with the stored inset as the target value.
    EdgeInsets resolved(const Element& e, LayoutContext& ctx) const {
        return {ctx.animated(e, slotPaddingTop, insets_.top),
                ctx.animated(e, slotPaddingLeading, insets_.leading),
                ctx.animated(e, slotPaddingBottom, insets_.bottom),
                ctx.animated(e, slotPaddingTrailing, insets_.trailing)};
    }
    EdgeInsets insets_;
};

// A frame with one or both lengths fixed. A fixed axis ignores the proposal and the child's size;
// an axis left open behaves as if the frame were not there.
class FixedFrameNode final : public UnaryNode {
public:
    FixedFrameNode(View child, FrameOptions options)
        : UnaryNode(std::move(child)), options_(options) {}

    Size sizeThatFits(Element& e, ProposedSize p, LayoutContext& ctx) const override {
        const ProposedSize own = dims(e, ctx);
        // With both lengths known the child isn't measured at all here; its first measurement
        // comes in place().
        if (own.width && own.height) return {*own.width, *own.height};
        Element* c = only(e);
        // With width 100 and no height, a proposal of 300 by 200 reaches the child as 100 by 200.
        // If the child answers 80 by 30, the frame is 100 by 30.
        const Size s = c ? ctx.sizeThatFits(*c, {own.width ? own.width : p.width,
                                                 own.height ? own.height : p.height})
                         : Size{};
        return {own.width.value_or(s.width), own.height.value_or(s.height)};
    }
    void place(Element& e, Rect frame, LayoutContext& ctx) const override {
        e.frame = frame;
        Element* c = only(e);
        if (!c) return;
        const ProposedSize own = dims(e, ctx);
        // Only the chosen size arrives here, so the proposal that led to it is looked up in the
        // element's cache. Measuring the child with that same proposal gives the size the frame
        // was computed from; the frame's size alone could make an open axis answer differently.
        const ProposedSize p = ctx.proposalFor(e, frame.size());
        const Size s = ctx.sizeThatFits(
            *c, {own.width ? own.width : p.width, own.height ? own.height : p.height});
        // The child keeps its own size even when it is larger than the frame: one 140 wide,
        // centred in 100, starts at 50 - 70 = -20 and overhangs both sides.
        ctx.place(*c, Rect::of(aligned(frame, *c, s, options_.alignment, ctx), s));
    }
    // Explicit guides of the child stop here, so a container aligns the frame by its own edges and
    // centre, not by something inside it.
    std::optional<double> explicitGuide(const Element&, HorizontalAlignment, Size) const override {
        return {};
    }
    std::optional<double> explicitGuide(const Element&, VerticalAlignment, Size) const override {
        return {};
    }

private:
    // An axis without a fixed length stays unset in the result, which is how the callers tell it
    // apart from a length of zero. A negative length, given or animated, becomes zero.
    ProposedSize dims(const Element& e, LayoutContext& ctx) const {
        ProposedSize d;
        if (options_.width)
            d.width = std::max(0.0, ctx.animated(e, slotFrameWidth, *options_.width));
        if (options_.height)
            d.height = std::max(0.0, ctx.animated(e, slotFrameHeight, *options_.height));
        return d;
    }
    FrameOptions options_;
};

// A frame bounded by minimum and maximum lengths. The proposal is clamped first, the child is
// measured with it, and resolve() then picks the frame's length from both.
class FlexFrameNode final : public UnaryNode {
public:
    FlexFrameNode(View child, FlexFrameOptions options)
        : UnaryNode(std::move(child)), options_(options) {}

    Size sizeThatFits(Element& e, ProposedSize p, LayoutContext& ctx) const override {
        const ProposedSize cp = childProposal(p);
        Element* c = only(e);
        const Size s = c ? ctx.sizeThatFits(*c, cp) : Size{};
        // resolve() gets the clamped proposal, not the raw one, so an ideal length counts as
        // proposed when the parent left the axis open.
        return {resolve(s.width, cp.width, options_.minWidth, options_.maxWidth),
                resolve(s.height, cp.height, options_.minHeight, options_.maxHeight)};
    }
    void place(Element& e, Rect frame, LayoutContext& ctx) const override {
        e.frame = frame;
        Element* c = only(e);
        if (!c) return;
        // Goes through the same recovery and clamping as sizing, so the child is asked with the
        // proposal it was measured by and its cached size can answer.
        const Size s = ctx.sizeThatFits(*c, childProposal(ctx.proposalFor(e, frame.size())));
        ctx.place(*c, Rect::of(aligned(frame, *c, s, options_.alignment, ctx), s));
    }
    // As in the fixed frame, the child's explicit guides don't pass outwards.
    std::optional<double> explicitGuide(const Element&, HorizontalAlignment, Size) const override {
        return {};
    }
    std::optional<double> explicitGuide(const Element&, VerticalAlignment, Size) const override {
        return {};
    }

private:
    static std::optional<double> clampProposal(std::optional<double> v, std::optional<double> ideal,
                                               std::optional<double> lo, std::optional<double> hi) {
        // The ideal length stands in for a missing proposal. Without one the axis stays
        // unspecified, and the bounds apply only to the result, in resolve().
        if (!v) v = ideal;
        if (!v) return v;
        // The maximum is applied last, so it wins if the minimum is larger. With bounds 100 and
        // 300, a proposal of 50 becomes 100 and one of 500 becomes 300.
        if (lo && *lo > *v) v = lo;
        if (hi && *hi < *v) v = hi;
        return v;
    }
    ProposedSize childProposal(ProposedSize p) const {
        return {
            clampProposal(p.width, options_.idealWidth, options_.minWidth, options_.maxWidth),
            clampProposal(p.height, options_.idealHeight, options_.minHeight, options_.maxHeight)};
    }
    // The frame's length on one axis given the child's and the (clamped)
    // proposal: as close to the proposal as the bounds allow, never less
    // than the child unless bounded above.
    static double resolve(double child, std::optional<double> proposed, std::optional<double> lo,
                          std::optional<double> hi) {
        // Without bounds the frame simply has the child's length, whatever was proposed.
        double r = child;
        if (proposed) {
            // A minimum lets the frame shrink below the child towards the proposal: child 200,
            // proposal 120 and minimum 100 give 120.
            if (lo) r = std::max(*lo, std::min(r, *proposed));
            // A maximum lets the frame grow past the child to the proposal: child 80, proposal 300
            // and an infinite maximum give 300, which is how a view fills its space.
            if (hi) r = std::min(*hi, std::max(r, *proposed));
        } else {
            // With nothing proposed there is nothing to fill, so the child's length is merely kept
            // within the bounds.
            if (lo) r = std::max(r, *lo);
            if (hi) r = std::min(r, *hi);
        }
        return r;
    }
    FlexFrameOptions options_;
};

// Hides the proposal from the child on the chosen axes, so it answers with its ideal length there
// even if that exceeds what the parent offered.
class FixedSizeNode final : public UnaryNode {
public:
    FixedSizeNode(View child, bool h, bool v) : UnaryNode(std::move(child)), h_(h), v_(v) {}
    Size sizeThatFits(Element& e, ProposedSize p, LayoutContext& ctx) const override {
        Element* c = only(e);
        return c ? ctx.sizeThatFits(*c, adjust(p)) : Size{};
    }
    void place(Element& e, Rect frame, LayoutContext& ctx) const override {
        e.frame = frame;
        Element* c = only(e);
        if (!c) return;
        const Size s = ctx.sizeThatFits(*c, adjust(ctx.proposalFor(e, frame.size())));
        // Centring matters when the frame given differs from the child's size: the excess or the
        // gap is split evenly between both sides.
        ctx.place(*c, {frame.midX() - s.width / 2, frame.midY() - s.height / 2, s.width, s.height});
    }

private:
    ProposedSize adjust(ProposedSize p) const {
        if (h_) p.width.reset();
        if (v_) p.height.reset();
        return p;
    }
    bool h_, v_;
};

class PriorityNode final : public UnaryNode {
public:
    PriorityNode(View child, double priority) : UnaryNode(std::move(child)), priority_(priority) {}
    // Answers without asking the child, while other unary modifiers forward the question. With
    // nested priorities the outermost one therefore counts.
    double layoutPriority(const Element&) const override { return priority_; }

private:
    double priority_;
};

// Moves the drawing and not the layout: sizing and placing are inherited unchanged, so the
// element's frame and its neighbours stay where they were.
class OffsetNode final : public UnaryNode {
public:
    OffsetNode(View child, double x, double y) : UnaryNode(std::move(child)), x_(x), y_(y) {}
    std::optional<QTransform> effectTransform(const Element& e,
                                              const ValueResolver* r) const override {
        // Without a resolver the target offset applies directly; with one, each axis is looked up
        // in its own slot.
        const double x = r ? r->valueFor(e, slotOffsetX, x_) : x_;
        const double y = r ? r->valueFor(e, slotOffsetY, y_) : y_;
        // With no transform, DrawContext::drawDirect draws straight away and skips saving and
        // restoring the painter.
        if (x == 0 && y == 0) return std::nullopt;
        return QTransform::fromTranslate(x, y);
    }

private:
    double x_, y_;
};

// Takes the space offered and puts the child's centre at a point measured from the top-leading
// corner of that space.
class PositionNode final : public UnaryNode {
public:
    PositionNode(View child, double x, double y) : UnaryNode(std::move(child)), x_(x), y_(y) {}
    Size sizeThatFits(Element& e, ProposedSize p, LayoutContext& ctx) const override {
        Element* c = only(e);
        // The empty proposal yields the child's ideal size, which is used for the axes the parent
        // left unspecified.
        const Size ideal = c ? ctx.sizeThatFits(*c, {}) : Size{};
        return p.replacingUnspecified(ideal);
    }
    void place(Element& e, Rect frame, LayoutContext& ctx) const override {
        e.frame = frame;
        Element* c = only(e);
        if (!c) return;
        const Size s = ctx.sizeThatFits(*c, ProposedSize::of(frame.size()));
        // In a frame starting at 10, x = 50 puts a child 40 wide at 10 + 50 - 20 = 40. Nothing
        // keeps the child inside the frame.
        ctx.place(*c, {frame.x + x_ - s.width / 2, frame.y + y_ - s.height / 2, s.width, s.height});
    }
    std::optional<double> explicitGuide(const Element&, HorizontalAlignment, Size) const override {
        return {};
    }
    std::optional<double> explicitGuide(const Element&, VerticalAlignment, Size) const override {
        return {};
    }

private:
    double x_, y_;
};

// Turns the proposal into one with the wanted ratio and takes whatever size the child answers. A
// child that ignores its proposal is not forced into the ratio.
class AspectRatioNode final : public UnaryNode {
public:
    AspectRatioNode(View child, std::optional<double> ratio, ContentMode mode)
        : UnaryNode(std::move(child)), ratio_(ratio), mode_(mode) {}
    Size sizeThatFits(Element& e, ProposedSize p, LayoutContext& ctx) const override {
        Element* c = only(e);
        return c ? ctx.sizeThatFits(*c, childProposal(*c, p, ctx)) : Size{};
    }
    void place(Element& e, Rect frame, LayoutContext& ctx) const override {
        e.frame = frame;
        Element* c = only(e);
        if (!c) return;
        // Rebuilds the proposal used for sizing, since the frame's size alone doesn't tell what
        // was offered, then centres the child.
        const Size s =
            ctx.sizeThatFits(*c, childProposal(*c, ctx.proposalFor(e, frame.size()), ctx));
        ctx.place(*c, {frame.midX() - s.width / 2, frame.midY() - s.height / 2, s.width, s.height});
    }

private:
    ProposedSize childProposal(Element& c, ProposedSize p, LayoutContext& ctx) const {
        const Size ideal = ctx.sizeThatFits(c, {});
        // Without a given ratio the child's ideal size supplies it; an ideal height of zero would
        // divide by zero, so the ratio is then 1.
        double r = ratio_.value_or(ideal.height > 0 ? ideal.width / ideal.height : 1.0);
        // The negated comparison also catches NaN, which a plain r <= 0 would let through.
        if (!(r > 0) || !std::isfinite(r)) r = 1;
        // An infinite length counts as not given: it can't be scaled by the ratio, so the other
        // axis decides.
        const bool w = p.width && std::isfinite(*p.width);
        const bool h = p.height && std::isfinite(*p.height);
        if (w && h) {
            // Both candidates are widths. For 300 by 100 at ratio 2 they are 300 and 200: fit
            // takes 200 by 100, fill takes 300 by 150 and overflows the height.
            const double byWidth = *p.width, byHeight = *p.height * r;
            const double width = mode_ == ContentMode::fit ? std::min(byWidth, byHeight)
                                                           : std::max(byWidth, byHeight);
            return {width, width / r};
        }
        if (w) return {*p.width, *p.width / r};
        if (h) return {*p.height * r, *p.height};
        // With no usable length the ideal width is kept and the height follows from it: an ideal
        // of 100 by 100 at ratio 2 gives 100 by 50.
        return {ideal.width, ideal.width / r};
    }
    std::optional<double> ratio_;
    ContentMode mode_;
};

// Replaces one alignment guide of the child with a computed value. The view functions below set
// either h_ or v_, so guides on the other axis always come from the child.
class AlignmentGuideNode final : public UnaryNode {
public:
    AlignmentGuideNode(View child, std::optional<HorizontalAlignment> h,
                       std::optional<VerticalAlignment> v,
                       std::function<double(const ViewDimensions&)> fn)
        : UnaryNode(std::move(child)), h_(h), v_(v), fn_(std::move(fn)) {}
    std::optional<double> explicitGuide(const Element& e, HorizontalAlignment g,
                                        Size s) const override {
        // The function runs whenever this guide is asked for, with the size passed by the caller;
        // other guides are forwarded to the child.
        if (h_ && *h_ == g) return fn_(dimensions(e, s));
        return UnaryNode::explicitGuide(e, g, s);
    }
    std::optional<double> explicitGuide(const Element& e, VerticalAlignment g,
                                        Size s) const override {
        if (v_ && *v_ == g) return fn_(dimensions(e, s));
        return UnaryNode::explicitGuide(e, g, s);
    }

private:
    ViewDimensions dimensions(const Element& e, Size s) const {
        ViewDimensions d{s.width, s.height};
        // The qualified call bypasses this class's override and asks the child. A virtual call
        // would come back to fn_ when the replaced guide is itself a baseline, and recurse without
        // end.
        d.firstBaseline = UnaryNode::explicitGuide(e, VerticalAlignment::firstTextBaseline, s);
        d.lastBaseline = UnaryNode::explicitGuide(e, VerticalAlignment::lastTextBaseline, s);
        return d;
    }
    std::optional<HorizontalAlignment> h_;
    std::optional<VerticalAlignment> v_;
    std::function<double(const ViewDimensions&)> fn_;
};

// Overlay and background: the primary view alone decides the size; the
// other is offered that size and aligned on it.
class LayeredNode final : public Node {
public:
    LayeredNode(View primary, View secondary, Alignment a, bool behind)
        : primary_(std::move(primary)),
          secondary_(std::move(secondary)),
          alignment_(a),
          behind_(behind) {}

    void build(Element& e, LayoutContext& ctx) const override {
        // The keys 0 and 1 follow the role, not the drawing order, since the key is part of the
        // element's identity. The primary also inherits the stack axis, because it stands in the
        // stack in place of this node; the secondary doesn't.
        Element* p = ctx.build(primary_, &e, 0, e.env, e.stackAxis);
        Element* s = ctx.build(secondary_, &e, 1, e.env);
        // Children are drawn in list order, so a background comes first and an overlay last.
        // primary() and secondary() rely on this order.
        if (behind_) {
            e.children = {s, p};
        } else {
            e.children = {p, s};
        }
    }
    Size sizeThatFits(Element& e, ProposedSize p, LayoutContext& ctx) const override {
        return ctx.sizeThatFits(primary(e), p);
    }
    void place(Element& e, Rect frame, LayoutContext& ctx) const override {
        e.frame = frame;
        ctx.place(primary(e), frame);
        Element& s = secondary(e);
        // The secondary is measured after the primary has its frame. It may answer with a larger
        // size and then overhangs without affecting the layout.
        const Size size = ctx.sizeThatFits(s, ProposedSize::of(frame.size()));
        ctx.place(s, Rect::of(aligned(frame, s, size, alignment_, ctx), size));
    }
    // Priority, column span and guides come from the primary, so adding a layer doesn't change how
    // a container treats the view. An empty primary has no node and gives the defaults.
    double layoutPriority(const Element& e) const override {
        const Element& p = primary(e);
        return p.node ? p.node->layoutPriority(p) : 0;
    }
    int gridColumnSpan(const Element& e) const override {
        const Element& p = primary(e);
        return p.node ? p.node->gridColumnSpan(p) : 1;
    }
    std::optional<double> explicitGuide(const Element& e, HorizontalAlignment g,
                                        Size s) const override {
        const Element& p = primary(e);
        return p.node ? p.node->explicitGuide(p, g, s) : std::nullopt;
    }
    std::optional<double> explicitGuide(const Element& e, VerticalAlignment g,
                                        Size s) const override {
        const Element& p = primary(e);
        return p.node ? p.node->explicitGuide(p, g, s) : std::nullopt;
    }

private:
    // Both elements always exist, since building an empty view still yields an element, only
    // without a node; the dereference relies on that.
    Element& primary(const Element& e) const { return *e.children[behind_ ? 1 : 0]; }
    Element& secondary(const Element& e) const { return *e.children[behind_ ? 0 : 1]; }
    View primary_, secondary_;
    Alignment alignment_;
    bool behind_;
};

class GridSpanNode final : public UnaryNode {
public:
    // A cell covers at least one column, so a count of 0 or less becomes 1.
    GridSpanNode(View child, int span) : UnaryNode(std::move(child)), span_(std::max(1, span)) {}
    int gridColumnSpan(const Element&) const override { return span_; }

private:
    int span_;
};

}  // namespace

// Like the other modifiers here, this returns a new view wrapping the current one, so the order of
// calls sets the nesting: padding before a frame lies inside it.
View View::padding(double length) const {
    return padding(EdgeInsets::all(length));
}
View View::padding(Edges edges, double length) const {
    return padding(EdgeInsets::on(edges, length));
}
View View::padding(EdgeInsets insets) const {
    return View(std::make_shared<PaddingNode>(*this, insets));
}
View View::frame(FrameOptions options) const {
    return View(std::make_shared<FixedFrameNode>(*this, options));
}
View View::frame(FlexFrameOptions options) const {
    return View(std::make_shared<FlexFrameNode>(*this, options));
}
// Both lengths are set, so this frame never depends on the child's size.
View View::frame(double w, double h, Alignment a) const {
    return frame(FrameOptions{w, h, a});
}
View View::fixedSize(bool h, bool v) const {
    return View(std::make_shared<FixedSizeNode>(*this, h, v));
}
View View::layoutPriority(double p) const {
    return View(std::make_shared<PriorityNode>(*this, p));
}
View View::offset(double x, double y) const {
    return View(std::make_shared<OffsetNode>(*this, x, y));
}
View View::position(double x, double y) const {
    return View(std::make_shared<PositionNode>(*this, x, y));
}
View View::aspectRatio(std::optional<double> ratio, ContentMode mode) const {
    return View(std::make_shared<AspectRatioNode>(*this, ratio, mode));
}
View View::alignmentGuide(HorizontalAlignment g,
                          std::function<double(const ViewDimensions&)> fn) const {
    // The unset vertical alignment makes the node forward every vertical guide.
    return View(std::make_shared<AlignmentGuideNode>(*this, g, std::nullopt, std::move(fn)));
}
View View::alignmentGuide(VerticalAlignment g,
                          std::function<double(const ViewDimensions&)> fn) const {
    return View(std::make_shared<AlignmentGuideNode>(*this, std::nullopt, g, std::move(fn)));
}
// An empty layer keeps its place: a view whose overlay or background comes
// and goes keeps its identity, so a text field under it keeps the focus and
// its caret and nothing fades in again.
View View::overlay(View content, Alignment a) const {
    // Two empty views give back the empty view itself, which containers skip. If just one is empty
    // the layer is still built.
    if (isEmpty() && content.isEmpty()) return *this;
    return View(std::make_shared<LayeredNode>(*this, std::move(content), a, false));
}
View View::background(View content, Alignment a) const {
    if (isEmpty() && content.isEmpty()) return *this;
    // The last argument is the sole difference from an overlay: it puts the content behind the
    // view.
    return View(std::make_shared<LayeredNode>(*this, std::move(content), a, true));
}
View View::gridCellColumns(int count) const {
    return View(std::make_shared<GridSpanNode>(*this, count));
}

}  // namespace ui
