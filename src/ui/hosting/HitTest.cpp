/*
 * Finds the elements under a point and converts between root points and an element's own. hit goes
 * down from the root, undoing each effect transform before it tests anything; toLocal undoes the
 * same transforms for one element, and drawnFrame applies them in the other direction. The View
 * modifiers wrap a view in a node: pointer handlers are read back through pointerHandlers, while
 * content shapes and disabled hit testing are asked for by hit itself.
 */
#include "ui/hosting/HitTest.h"

#include "ui/drawing/Shape.h"

namespace ui {

namespace {

class PointerNode final : public UnaryNode {
public:
    PointerNode(View child, PointerHandlers h)
        : UnaryNode(std::move(child)), handlers_(std::move(h)) {}
    const PointerHandlers& handlers() const { return handlers_; }

private:
    PointerHandlers handlers_;
};

class ContentShapeNode final : public UnaryNode {
public:
    ContentShapeNode(View child, Shape shape)
        : UnaryNode(std::move(child)), shape_(std::move(shape)) {}
    const Shape* contentShape() const override { return &shape_; }

private:
    Shape shape_;
};

class HitTestingNode final : public UnaryNode {
public:
    HitTestingNode(View child, bool enabled) : UnaryNode(std::move(child)), enabled_(enabled) {}
    bool allowsHitTesting(const Element&) const override { return enabled_; }

private:
    bool enabled_;
};

// On true, `path` ends with the deepest element hit; on false it is as the caller left it. `p` is
// a copy, so a transform undone here affects this subtree and not its siblings.
bool hit(const Element& e, Point p, const ValueResolver* values,
         std::vector<const Element*>& path) {
    if (!e.node || !e.placed || !e.node->allowsHitTesting(e)) return false;
    // Frames are kept as they are before the effect, so the point is moved back instead. With a
    // shift of 10 to the right, a point at x 25 is tested at x 15.
    if (auto t = e.node->effectTransform(e, values)) {
        bool invertible = false;
        const QTransform inv = t->inverted(&invertible);
        // A view scaled to zero has no inverse and covers no area, so nothing in it is hit.
        if (!invertible) return false;
        const QPointF q = inv.map(QPointF(p.x, p.y));
        p = {q.x(), q.y()};
    }
    path.push_back(&e);
    if (const Shape* shape = e.node->contentShape()) {
        // Outside the shape the children are not tried either, even where they reach beyond it.
        if (!shape->path(e.frame).contains(p)) {
            path.pop_back();
            return false;
        }
        for (auto it = e.children.rbegin(); it != e.children.rend(); ++it) {
            if (hit(**it, p, values, path)) return true;
        }
        return true;
    }
    // Last child first, so the later of two overlapping siblings wins. The point goes down without
    // subtracting this frame's origin: frames share one coordinate space.
    for (auto it = e.children.rbegin(); it != e.children.rend(); ++it) {
        if (hit(**it, p, values, path)) return true;
    }
    if (e.node->hitsSelf(e, p)) return true;
    path.pop_back();
    return false;
}

}  // namespace

const PointerHandlers* pointerHandlers(const Element& e) {
    const auto* n = dynamic_cast<const PointerNode*>(e.node);
    return n ? &n->handlers() : nullptr;
}

std::vector<const Element*> hitTest(const Element& root, Point p, const ValueResolver* values) {
    std::vector<const Element*> path;
    hit(root, p, values, path);
    return path;
}

Point toLocal(const Element& e, Point p, const ValueResolver* values) {
    std::vector<const Element*> chain;
    for (const Element* x = &e; x; x = x->parent) chain.push_back(x);
    // The chain was gathered from the element up, but the outermost transform must be undone
    // first, hence the reverse walk.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Element& x = **it;
        if (!x.node) continue;
        if (auto t = x.node->effectTransform(x, values)) {
            const QPointF q = t->inverted().map(QPointF(p.x, p.y));
            p = {q.x(), q.y()};
        }
    }
    return {p.x - e.frame.x, p.y - e.frame.y};
}

Rect drawnFrame(const Element& e, const ValueResolver* values) {
    QRectF r(e.frame.x, e.frame.y, e.frame.width, e.frame.height);
    for (const Element* x = &e; x; x = x->parent) {
        if (!x->node) continue;
        // Innermost first. Each step keeps only an upright bounding box, so nested rotations can
        // give more than the drawing covers: a 10 by 10 frame turned 45 degrees twice grows to
        // about 14, then 20.
        if (auto t = x->node->effectTransform(*x, values)) r = t->mapRect(r);
    }
    return {r.x(), r.y(), r.width(), r.height()};
}

namespace {
// One node per modifier: chained modifiers nest, with the last one applied outermost.
View withHandlers(const View& v, PointerHandlers h) {
    return View(std::make_shared<PointerNode>(v, std::move(h)));
}
}  // namespace

View View::onTapGesture(int count, std::function<void()> action) const {
    PointerHandlers h;
    // A count of zero or less becomes a single tap.
    h.tap = TapHandler{std::max(1, count), std::move(action)};
    return withHandlers(*this, std::move(h));
}
View View::onHover(std::function<void(bool)> action) const {
    PointerHandlers h;
    h.hover = std::move(action);
    return withHandlers(*this, std::move(h));
}
View View::gesture(DragGesture drag) const {
    PointerHandlers h;
    h.drag = std::move(drag);
    return withHandlers(*this, std::move(h));
}
View View::onScroll(std::function<void(const ScrollEvent&)> action) const {
    PointerHandlers h;
    h.scroll = std::move(action);
    return withHandlers(*this, std::move(h));
}
View View::onLongPressGesture(std::function<void()> action, double minimumDuration,
                              double maximumDistance) const {
    PointerHandlers h;
    h.longPress = LongPressHandler{minimumDuration, maximumDistance, std::move(action)};
    return withHandlers(*this, std::move(h));
}
View View::help(std::string text) const {
    PointerHandlers h;
    h.help = std::move(text);
    return withHandlers(*this, std::move(h));
}
View View::contentShape(const Shape& shape) const {
    return View(std::make_shared<ContentShapeNode>(*this, shape));
}
View View::allowsHitTesting(bool enabled) const {
    return View(std::make_shared<HitTestingNode>(*this, enabled));
}

}  // namespace ui
