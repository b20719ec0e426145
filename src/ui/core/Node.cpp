#include "ui/core/Node.h"

#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <typeinfo>
#include <utility>

#include "ui/controls/ControlSupport.h"
#include "ui/drawing/Raster.h"
#include "ui/hosting/ViewRuntime.h"

namespace ui {

uint64_t hashCombine(uint64_t seed, uint64_t value) {
    // splitmix64 of the pair: cheap and well spread.
    uint64_t x = seed ^ (value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2));
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

uint64_t hashString(std::string_view s) {
    uint64_t h = 1469598103934665603ULL;  // FNV-1a
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

double ViewDimensions::operator[](HorizontalAlignment a) const {
    switch (a) {
        case HorizontalAlignment::leading:
            return 0;
        case HorizontalAlignment::center:
            return width / 2;
        case HorizontalAlignment::trailing:
            return width;
    }
    return 0;
}

double ViewDimensions::operator[](VerticalAlignment a) const {
    switch (a) {
        case VerticalAlignment::top:
            return 0;
        case VerticalAlignment::center:
            return height / 2;
        case VerticalAlignment::bottom:
            return height;
        case VerticalAlignment::firstTextBaseline:
            return firstBaseline.value_or(height);
        case VerticalAlignment::lastTextBaseline:
            return lastBaseline.value_or(height);
    }
    return 0;
}

// --- Flattening

void Node::flattenInto(std::vector<ChildEntry>&, uint64_t) const {}

namespace {

class GroupNode final : public Node {
public:
    explicit GroupNode(std::vector<std::pair<uint64_t, View>> children)
        : children_(std::move(children)) {}
    bool flattens() const override { return true; }
    void flattenInto(std::vector<ChildEntry>& out, uint64_t key) const override {
        for (const auto& [k, v] : children_) {
            if (v.isEmpty()) continue;
            if (v.node()->flattens()) {
                v.node()->flattenInto(out, hashCombine(key, k));
            } else {
                out.push_back({v, hashCombine(key, k)});
            }
        }
    }
    // Outside a container the group's children are layered like a ZStack.
    void build(Element& e, LayoutContext& ctx) const override {
        std::vector<ChildEntry> entries;
        flattenInto(entries, 0);
        for (const auto& s : entries) e.children.push_back(ctx.build(s.view, &e, s.key, e.env));
    }
    Size sizeThatFits(Element& e, ProposedSize p, LayoutContext& ctx) const override {
        Size out;
        for (Element* c : e.children) {
            const Size s = ctx.sizeThatFits(*c, p);
            out.width = std::max(out.width, s.width);
            out.height = std::max(out.height, s.height);
        }
        return out;
    }
    void place(Element& e, Rect frame, LayoutContext& ctx) const override {
        e.frame = frame;
        for (Element* c : e.children) {
            const Size s = ctx.sizeThatFits(*c, ProposedSize::of(frame.size()));
            ctx.place(*c,
                      {frame.midX() - s.width / 2, frame.midY() - s.height / 2, s.width, s.height});
        }
    }

private:
    std::vector<std::pair<uint64_t, View>> children_;
};

}  // namespace

std::vector<ChildEntry> flattenChildren(const std::vector<View>& views) {
    std::vector<ChildEntry> out;
    out.reserve(views.size());
    for (size_t i = 0; i < views.size(); ++i) {
        const View& v = views[i];
        // An empty slot still counts, so that a view after a false `if`
        // keeps its identity when the condition changes.
        if (v.isEmpty()) continue;
        if (v.node()->flattens()) {
            v.node()->flattenInto(out, hashCombine(0x51, i));
        } else {
            out.push_back({v, hashCombine(0x51, i)});
        }
    }
    return out;
}

View Group(std::vector<View> children) {
    std::vector<std::pair<uint64_t, View>> keyed;
    keyed.reserve(children.size());
    for (size_t i = 0; i < children.size(); ++i)
        keyed.emplace_back(hashCombine(0x51, i), std::move(children[i]));
    return KeyedGroup(std::move(keyed));
}

View KeyedGroup(std::vector<std::pair<uint64_t, View>> children) {
    return View(std::make_shared<GroupNode>(std::move(children)));
}

// --- View basics

View::View() = default;
View::View(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
bool View::isEmpty() const {
    return node_ == nullptr;
}

// --- Layout context

Element* LayoutContext::build(const View& view, Element* parent, uint64_t key,
                              std::shared_ptr<const Environment> env,
                              std::optional<Axis> stackAxis) {
    Element* slot;
    if (spare_ && !spare_->empty()) {
        slot = spare_->back();
        spare_->pop_back();
    } else {
        slot = &arena_.emplace_back();
    }
    Element& e = *slot;
    e.node = view.node().get();
    e.parent = parent;
    e.env = std::move(env);
    e.stackAxis = stackAxis;
    const uint64_t kind = e.node ? typeid(*e.node).hash_code() : 0;
    e.identity = hashCombine(parent ? parent->identity : 0x5EED, hashCombine(key, kind));
    if (e.node) {
        e.tag = e.node->tag();
        e.node->build(e, *this);
    }
    return &e;
}

Size LayoutContext::sizeThatFits(Element& e, ProposedSize p) {
    if (!e.node) return {};
    for (const auto& m : e.cache) {
        if (m.proposal == p) return m.size;
    }
    const Size s = e.node->sizeThatFits(e, p, *this);
    e.cache.push_back({p, s});
    return s;
}

ProposedSize LayoutContext::proposalFor(const Element& e, Size chosen) const {
    for (auto it = e.cache.rbegin(); it != e.cache.rend(); ++it) {
        if (it->size == chosen) return it->proposal;
    }
    return ProposedSize::of(chosen);
}

void LayoutContext::place(Element& e, Rect frame) {
    e.placed = true;
    if (!e.node) {
        e.frame = frame;
        return;
    }
    e.node->place(e, frame, *this);
}

double LayoutContext::guide(const Element& e, HorizontalAlignment g, Size size) {
    if (e.node) {
        if (auto v = e.node->explicitGuide(e, g, size)) return *v;
    }
    return ViewDimensions{size.width, size.height}[g];
}

double LayoutContext::guide(const Element& e, VerticalAlignment g, Size size) {
    if (e.node) {
        if (auto v = e.node->explicitGuide(e, g, size)) return *v;
    }
    return ViewDimensions{size.width, size.height}[g];
}

double ValueResolver::valueFor(const Element& e, uint32_t slot, double target) const {
    return value(e.identity, slot, target);
}

namespace {

// Room around a view's frame for what its drawing may overhang (glyphs,
// strokes centred on an edge): what a scene allows for when it works out
// the part of the device a frame redraws.
constexpr double kNodeDrawOverhang = 8;

// Where `e`'s subtree puts pixels, before `e`'s own effect, as `inkBounds`
// measures it; kept on the elements (see `Element::ink`).
const std::optional<Rect>& keptInk(const Element& e, const ValueResolver* values) {
    if (e.inkKnown && e.inkValues == values) return e.ink;
    std::optional<Rect> r;
    if (e.node->drawsItself(e)) r = e.frame;
    for (const Element* c : e.children) {
        if (!c->node || !c->placed) continue;
        const std::optional<Rect>& inner = keptInk(*c, values);
        if (!inner) continue;
        const Rect shown = shownInParent(*c, *inner, values);
        r = r ? r->united(shown) : shown;
    }
    e.ink = r;
    e.inkValues = values;
    e.inkKnown = true;
    return e.ink;
}

// A view (or a whole subtree) that draws wholly outside the part of the
// device a frame redraws (the device's own clip) is left out: the painter
// would cut every pixel of it, but only after shaping its glyphs or filling
// its paths. A record turning in a corner of the island then costs that
// corner, not the whole island's texts and shapes, nor a walk through them.
// Subtrees are only passed over while no view is on its way in or out: a
// transition draws what is no longer among the children.
bool drawsOutsideDevice(const Element& e, QPainter& p, const ValueResolver* values, bool subtrees) {
    if (!e.children.empty() && !subtrees) return false;
    const QPaintEngine* engine = p.paintEngine();
    if (!engine) return false;
    const QRegion clip = engine->systemClip();
    if (clip.isEmpty()) return false;
    Rect drawn = e.frame;
    if (!e.children.empty()) {
        const std::optional<Rect>& ink = keptInk(e, values);
        if (!ink) return false;
        drawn = *ink;
        if (const double out = e.node->drawOutset(e, values); out > 0)
            drawn = drawn.insetBy(-out, -out);
    }
    QTransform t = p.worldTransform();
    if (auto effect = e.node->effectTransform(e, values)) t = *effect * t;
    const double k = kNodeDrawOverhang;
    const QRectF box(drawn.x - k, drawn.y - k, drawn.width + 2 * k, drawn.height + 2 * k);
    // Against the clip's own rects, not their bounds: a frame that redraws a
    // ring round an opaque island, or two corners of it, leaves out what lies
    // between them.
    return !clip.intersects(t.mapRect(box).toAlignedRect());
}

}  // namespace

// The keyboard focus's ring around `e`'s frame.
static void drawFocusRing(QPainter& painter, const Element& e);

namespace {

bool among(const std::vector<const Element*>& sorted, const Element* e) {
    return std::binary_search(sorted.begin(), sorted.end(), e);
}

// Whether `e`, a child of an element holding the filter's first element (or
// the root), is drawn from that one on.
bool drawnFromFirst(const DrawFilter& filter, const Element& e) {
    if (&e == filter.first || !e.parent) return true;
    for (const Element* c : e.parent->children) {
        if (c == &e) return false;
        if (c == filter.first || among(*filter.around, c)) return true;
    }
    return true;
}

}  // namespace

void DrawContext::draw(const Element& e) {
    if (!e.node || !e.placed) return;
    if (watcher_ && watcher_->watches(e)) {
        watcher_->willDraw(e, painter);
        drawElement(e);
        watcher_->didDraw(e);
        return;
    }
    drawElement(e);
}

void DrawContext::drawElement(const Element& e) {
    ViewRuntime* rt = runtime();
    if (rt && rt->drawReplacing(e, *this)) return;
    DrawFilter* filter = filter_;
    if (filter) {
        // What holds the first element is passed through, never left out
        // as lying elsewhere: the rest's part begins inside it.
        if (among(*filter->around, &e)) {
            drawDirect(e);
            return;
        }
        if (drawnFromFirst(*filter, e) != (filter->part == DrawFilter::Part::from)) return;
    }
    if (drawsOutsideDevice(e, painter, values_, !rt || !rt->hasTransitions())) return;
    // A subtree lies wholly in one part.
    filter_ = nullptr;
    drawDirect(e);
    filter_ = filter;
    if (!rt) return;
    if (const auto ring = rt->focusRing(); ring && *ring == e.identity) drawFocusRing(painter, e);
}

static void drawFocusRing(QPainter& painter, const Element& e) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ring = controls::accent().toQColor(e.env->colorScheme);
    ring.setAlphaF(0.55);
    painter.setPen(QPen(ring, 3));
    painter.setBrush(Qt::NoBrush);
    const QRectF box(e.frame.x - 2, e.frame.y - 2, e.frame.width + 4, e.frame.height + 4);
    painter.drawRoundedRect(box, 5, 5);
    painter.restore();
}

void DrawContext::drawChildren(const Element& e) {
    for (const Element* c : e.children) draw(*c);
    if (ViewRuntime* rt = runtime()) rt->drawRemoved(e, *this);
}

void DrawContext::drawChildrenFaded(const Element& e, double opacity) {
    const double o = std::clamp(opacity, 0.0, 1.0);
    if (o <= 0) return;
    const double before = painter.opacity();
    painter.setOpacity(before * o);
    drawChildren(e);
    painter.setOpacity(before);
}

void DrawContext::drawDirect(const Element& e) {
    if (!e.node || !e.placed) return;
    if (auto t = e.node->effectTransform(e, values_)) {
        painter.save();
        painter.setTransform(*t, true);
        e.node->draw(e, *this);
        painter.restore();
        return;
    }
    e.node->draw(e, *this);
}

// --- Node defaults

void Node::build(Element&, LayoutContext&) const {}
void Node::place(Element& e, Rect frame, LayoutContext&) const {
    e.frame = frame;
}
void Node::draw(const Element& e, DrawContext& dc) const {
    dc.drawChildren(e);
}

// --- Unary modifiers

void UnaryNode::build(Element& e, LayoutContext& ctx) const {
    if (child_.isEmpty()) return;
    e.children.push_back(ctx.build(child_, &e, 0, childEnvironment(e), e.stackAxis));
}

namespace {
struct BuiltChild final : ElementState {
    View view;
};
}  // namespace

void BuiltChildNode::build(Element& e, LayoutContext& ctx) const {
    auto state = std::make_unique<BuiltChild>();
    state->view = makeChild(e, ctx);
    if (!state->view.isEmpty())
        e.children.push_back(ctx.build(state->view, &e, 0, childEnvironment(e), e.stackAxis));
    e.state = std::move(state);
}

Size UnaryNode::sizeThatFits(Element& e, ProposedSize p, LayoutContext& ctx) const {
    Element* c = only(e);
    return c ? ctx.sizeThatFits(*c, p) : Size{};
}

void UnaryNode::place(Element& e, Rect frame, LayoutContext& ctx) const {
    e.frame = frame;
    if (Element* c = only(e)) ctx.place(*c, frame);
}

double UnaryNode::layoutPriority(const Element& e) const {
    const Element* c = only(e);
    return c && c->node ? c->node->layoutPriority(*c) : 0;
}

int UnaryNode::gridColumnSpan(const Element& e) const {
    const Element* c = only(e);
    return c && c->node ? c->node->gridColumnSpan(*c) : 1;
}

std::optional<double> UnaryNode::explicitGuide(const Element& e, HorizontalAlignment g,
                                               Size s) const {
    const Element* c = only(e);
    return c && c->node ? c->node->explicitGuide(*c, g, s) : std::nullopt;
}

std::optional<double> UnaryNode::explicitGuide(const Element& e, VerticalAlignment g,
                                               Size s) const {
    const Element* c = only(e);
    return c && c->node ? c->node->explicitGuide(*c, g, s) : std::nullopt;
}

}  // namespace ui
