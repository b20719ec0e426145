#pragma once
// The machinery behind `View`: a node describes one view kind; an element is
// one instance of a node in one layout pass, with its environment, identity,
// children and frame. Layout and drawing run on elements, so the same view
// value may appear in several places.
//
// Identity: every element has a 64-bit identity derived from its parent's
// identity and its place among its siblings (its index and node kind) or, for
// explicit ids and ForEach items, from the id. Identities are stable across
// layouts of equal trees, which is what animation between renders keys on.
#include <QTransform>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/core/View.h"

class QPainter;

namespace ui {

class Node;
class LayoutContext;
class TransactionScope;
struct PreferenceObserver;
class DrawContext;
class ViewRuntime;

// Mixes `value` into a running identity hash.
uint64_t hashCombine(uint64_t seed, uint64_t value);
uint64_t hashString(std::string_view s);

// Where animation plugs in: supplies the value an animatable property shows
// in the current render for the element with the given identity. Without a
// resolver every property shows its target.
class ValueResolver {
public:
    virtual ~ValueResolver() = default;
    virtual double value(uint64_t identity, uint32_t slot, double target) const = 0;
    // The same for an element: resolvers that need its place in the tree
    // (the animation in effect above it) override this one.
    virtual double valueFor(const Element& e, uint32_t slot, double target) const;
    // The per-host runtime behind this resolver (state, lifecycle,
    // transitions), if any.
    virtual ViewRuntime* runtime() const { return nullptr; }
    // Nothing in `e`'s subtree is in motion or in a transition: drawn now,
    // it looks as it will when left alone.
    virtual bool isSettled(const Element&) const { return true; }
};

// The animatable properties of the built-in nodes. Custom shapes and
// animatable views use `customSlot + i`. A host's runtime reads the layout
// inputs (frame sizes, padding) at their targets and animates the frames
// they produce instead (`slotLayout*`).
enum AnimatableSlot : uint32_t {
    slotFrameWidth = 1,
    slotFrameHeight,
    slotOffsetX,
    slotOffsetY,
    slotOpacity,
    slotScaleX,
    slotScaleY,
    slotRotation,
    slotBlur,
    slotTrimFrom,
    slotTrimTo,
    slotPaddingTop,
    slotPaddingLeading,
    slotPaddingBottom,
    slotPaddingTrailing,
    // An element's frame relative to its parent's, animated between layouts.
    slotLayoutX,
    slotLayoutY,
    slotLayoutWidth,
    slotLayoutHeight,
    // Solid colours (red, green, blue, alpha in that order).
    slotFillColor = 32,
    slotForegroundColor = 40,
    customSlot = 64
};

// Extra state a node keeps on its element (text lines, a built subtree).
struct ElementState {
    virtual ~ElementState() = default;
};

struct Element {
    const Node* node = nullptr;
    Element* parent = nullptr;
    std::shared_ptr<const Environment> env;
    uint64_t identity = 0;
    const std::string* tag = nullptr;  // the explicit string id, if any
    std::optional<Axis> stackAxis;     // the axis of the stack this element sits in
    std::vector<Element*> children;    // in drawing order (back to front)
    Rect frame;  // in root coordinates: the layout's, or with a runtime the animated one shown
    bool placed = false;
    std::unique_ptr<ElementState> state;

    struct Measured {
        ProposedSize proposal;
        Size size;
    };
    std::vector<Measured> cache;

    // Where the subtree put pixels when last drawn under `inkValues` (its
    // ink bounds, before its own effect): kept while the subtree stays as it
    // is, so that a frame redrawing a corner passes over the rest of the tree
    // without measuring it again. A rebuild clears it here and above.
    mutable std::optional<Rect> ink;
    mutable const ValueResolver* inkValues = nullptr;
    mutable bool inkKnown = false;
    void forgetInk() {
        for (Element* a = this; a && a->inkKnown; a = a->parent) a->inkKnown = false;
    }

    const Environment& environment() const { return *env; }
    template <class S>
    S* stateAs() const {
        return static_cast<S*>(state.get());
    }
};

// A child before it becomes an element: its view and its identity component.
struct ChildEntry {
    View view;
    uint64_t key = 0;
};

// Flattens groups, ForEach and empty views into the children a container
// lays out, each with its identity component.
std::vector<ChildEntry> flattenChildren(const std::vector<View>& views);
// A group whose children carry their own identity components (ForEach).
View KeyedGroup(std::vector<std::pair<uint64_t, View>> children);

class LayoutContext {
public:
    // `spare`: emptied elements of the arena to take before adding new ones.
    explicit LayoutContext(std::deque<Element>& arena, const ValueResolver* values = nullptr,
                           std::vector<Element*>* spare = nullptr)
        : arena_(arena), values_(values), spare_(spare) {}

    // Makes an element for `view` under `parent` and builds its subtree.
    Element* build(const View& view, Element* parent, uint64_t key,
                   std::shared_ptr<const Environment> env,
                   std::optional<Axis> stackAxis = std::nullopt);
    Size sizeThatFits(Element& e, ProposedSize p);
    void place(Element& e, Rect frame);
    // The proposal under which `e` chose `chosen` (its last such
    // measurement), so that placement repeats the measurement that sized it.
    ProposedSize proposalFor(const Element& e, Size chosen) const;

    double animated(const Element& e, uint32_t slot, double target) const {
        return values_ ? values_->valueFor(e, slot, target) : target;
    }
    const ValueResolver* values() const { return values_; }
    ViewRuntime* runtime() const { return values_ ? values_->runtime() : nullptr; }

    // The position of `g` in `e` of size `size`: explicit guides win.
    double guide(const Element& e, HorizontalAlignment g, Size size);
    double guide(const Element& e, VerticalAlignment g, Size size);

    // While `e` alone is built again (a timeline's next entry), what it held
    // before: a node that finds it would build the same content may leave
    // its children out, and the rebuild keeps the old ones.
    void setRebuilding(const Element* e, const ElementState* before) {
        rebuilding_ = e;
        before_ = before;
    }
    const ElementState* stateBefore(const Element& e) const {
        return &e == rebuilding_ ? before_ : nullptr;
    }

private:
    std::deque<Element>& arena_;
    const ValueResolver* values_;
    std::vector<Element*>* spare_;
    const Element* rebuilding_ = nullptr;
    const ElementState* before_ = nullptr;
};

// A part of the tree drawn alone. A host that keeps the pixels under its
// timelines draws what comes before the first of them once, then frame
// after frame only the rest over those pixels, with what lies round them
// (clips, fades, transforms) applied as it would be (ui/hosting/Scene.cpp).
struct DrawFilter {
    enum class Part { before, from };
    Part part;
    // The first element of the rest in drawing order, and the elements it
    // lies in (sorted), which must draw their children in place.
    const Element* first = nullptr;
    const std::vector<const Element*>* around = nullptr;
};

// Hears where chosen elements' drawing begins and ends: a recording that
// keeps each one's share, to record that share alone again later.
class DrawWatcher {
public:
    virtual ~DrawWatcher() = default;
    virtual bool watches(const Element& e) const = 0;
    virtual void willDraw(const Element& e, const QPainter& painter) = 0;
    virtual void didDraw(const Element& e) = 0;
};

class DrawContext {
public:
    DrawContext(QPainter& painter, double deviceScale, const ValueResolver* values)
        : painter(painter), deviceScale(deviceScale), values_(values) {}
    QPainter& painter;
    double deviceScale;  // device pixels per point at the root

    double animated(const Element& e, uint32_t slot, double target) const {
        return values_ ? values_->valueFor(e, slot, target) : target;
    }
    const ValueResolver* values() const { return values_; }
    ViewRuntime* runtime() const { return values_ ? values_->runtime() : nullptr; }
    // Draws `e` (through a running transition when it has one).
    void draw(const Element& e);
    // Draws `e` itself, with its geometry effect.
    void drawDirect(const Element& e);
    // The children, then views just removed from `e` still on their way out.
    void drawChildren(const Element& e);
    // The same at `opacity` (0...1) times the opacity in effect; nothing at 0.
    void drawChildrenFaded(const Element& e, double opacity);
    // Draws only the part `filter` names from here on (none: everything).
    // A context made for drawing off-screen has none.
    void setFilter(DrawFilter* filter) { filter_ = filter; }
    void setWatcher(DrawWatcher* watcher) { watcher_ = watcher; }

private:
    void drawElement(const Element& e);
    const ValueResolver* values_;
    DrawFilter* filter_ = nullptr;
    DrawWatcher* watcher_ = nullptr;
};

class Node {
public:
    virtual ~Node() = default;

    // Creates the element's children (default: none).
    virtual void build(Element& e, LayoutContext& ctx) const;
    virtual Size sizeThatFits(Element& e, ProposedSize p, LayoutContext& ctx) const = 0;
    // Sets the frame and places the children (default: the frame only).
    virtual void place(Element& e, Rect frame, LayoutContext& ctx) const;
    virtual void draw(const Element& e, DrawContext& dc) const;

    // Stack traits.
    virtual double layoutPriority(const Element&) const { return 0; }
    virtual bool isSpacer() const { return false; }
    // Groups, ForEach and empty views expand into their parent's children.
    virtual bool flattens() const { return false; }
    virtual void flattenInto(std::vector<ChildEntry>& out, uint64_t key) const;
    virtual int gridColumnSpan(const Element&) const { return 1; }
    virtual bool isGridRow() const { return false; }

    // Explicit alignment guides (text baselines, `alignmentGuide`).
    virtual std::optional<double> explicitGuide(const Element&, HorizontalAlignment, Size) const {
        return std::nullopt;
    }
    virtual std::optional<double> explicitGuide(const Element&, VerticalAlignment, Size) const {
        return std::nullopt;
    }

    // Geometry effects: the transform from the subtree's layout coordinates
    // (root points) to where it is shown, applied when drawing and inverted
    // for hit testing.
    virtual std::optional<QTransform> effectTransform(const Element&, const ValueResolver*) const {
        return std::nullopt;
    }
    // Where `bounds` may be shown by an effect read when drawn (which the
    // view may change without being built again), for every value it can
    // take; none: where `effectTransform` puts them now.
    virtual std::optional<Rect> sweptBounds(const Element&, const Rect& /*bounds*/) const {
        return std::nullopt;
    }
    // Whether the node puts anything within its own frame (else it only
    // draws its children): leaves but spacers do.
    virtual bool drawsItself(const Element& e) const { return e.children.empty() && !isSpacer(); }
    // Whether the node's drawing is its children's, drawn straight onto the
    // painter it is given (under a transform, clip or fade of its own): a
    // node that draws them off-screen to process or composite them (a mask,
    // a blur, a group) or shows them as a kept picture says no, and so must
    // any new node whose `draw` does more than that.
    virtual bool drawsChildrenInPlace(const Element&) const { return true; }
    // How far past its subtree's visual bounds this node's drawing reaches
    // (a blur's or a shadow's spread), in points.
    virtual double drawOutset(const Element&, const ValueResolver*) const { return 0; }
    // Hit testing. `hitsSelf`: the point (root layout coordinates of this
    // element) is on something this node draws. `hitShape`: a content shape
    // that replaces the subtree's own hit area.
    virtual bool hitsSelf(const Element&, Point) const { return false; }
    virtual bool allowsHitTesting(const Element&) const { return true; }
    virtual const Shape* contentShape() const { return nullptr; }
    // The explicit id string this node gives, if any.
    virtual const std::string* tag() const { return nullptr; }
    // An element laid out with this one that is not among its children
    // (a mask): found by id, never drawn or hit on its own.
    virtual const Element* auxiliary(const Element&) const { return nullptr; }

    // What the node shows, as a key that changes when the content does (a
    // text's string, a symbol's name): a change runs a content transition.
    virtual std::optional<uint64_t> contentKey(const Element&) const { return std::nullopt; }
    // Called once the layout of a frame with a runtime is placed and its
    // frames are final (lifecycle handlers register here).
    virtual void didLayout(const Element&, ViewRuntime&) const {}
    // The node's edit of the transaction for its subtree (an implicit
    // animation), and its observer of a preference, if it has them. Every
    // frame looks for them up the ancestors of each changing value and
    // through the whole tree: asked of the node, not found by a cast.
    virtual const TransactionScope* transactionScope() const { return nullptr; }
    virtual const PreferenceObserver* observedPreference() const { return nullptr; }
    // Whether the subtree built now (state `now`) shows just what the one
    // built before it (state `before`) showed, for a rebuild to keep the
    // elements it has; false when the node cannot tell.
    virtual bool showsSameContent(const ElementState& /*before*/,
                                  const ElementState& /*now*/) const {
        return false;
    }
    // Whether the subtree built now has the very views of the one before,
    // which draw differently now (what they read when drawn changed): the
    // elements are kept and drawn again; false when the node cannot tell.
    virtual bool drawsSameViewsAgain(const ElementState& /*before*/,
                                     const ElementState& /*now*/) const {
        return false;
    }
    // A key naming all that the subtree draws: two elements with one key and
    // one frame draw the same pixels (a picture kept by its key), so a host
    // may keep those pixels instead of drawing them again; none when the node
    // cannot tell.
    virtual std::optional<uint64_t> pictureKey(const Element&) const { return std::nullopt; }
};

// A modifier around one child: by default everything passes through.
class UnaryNode : public Node {
public:
    explicit UnaryNode(View child) : child_(std::move(child)) {}
    const View& child() const { return child_; }

    void build(Element& e, LayoutContext& ctx) const override;
    Size sizeThatFits(Element& e, ProposedSize p, LayoutContext& ctx) const override;
    void place(Element& e, Rect frame, LayoutContext& ctx) const override;
    double layoutPriority(const Element& e) const override;
    int gridColumnSpan(const Element& e) const override;
    std::optional<double> explicitGuide(const Element& e, HorizontalAlignment g,
                                        Size s) const override;
    std::optional<double> explicitGuide(const Element& e, VerticalAlignment g,
                                        Size s) const override;

protected:
    // The one child element (absent for an empty child).
    static Element* only(const Element& e) {
        return e.children.empty() ? nullptr : e.children.front();
    }
    // The environment the child sees (default: unchanged).
    virtual std::shared_ptr<const Environment> childEnvironment(const Element& e) const {
        return e.env;
    }

private:
    View child_;
};

// A unary node whose child is a view made while building (from keyframes,
// state, the build context or a gesture wrapped round a stored view). The
// element keeps that view alive, since the child element points at its node;
// layout passes through as for any unary node.
class BuiltChildNode : public UnaryNode {
public:
    BuiltChildNode() : UnaryNode(View()) {}
    void build(Element& e, LayoutContext& ctx) const override;

protected:
    virtual View makeChild(Element& e, LayoutContext& ctx) const = 0;
};

}  // namespace ui
