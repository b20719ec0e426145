#pragma once
// Hit testing and the pointer handlers views attach.
//
// A point hits what is drawn there: a shape inside its outline (or along its
// stroke), a text, image or canvas inside its frame. Containers are hit only
// through their children. A content shape replaces a view's hit area with
// the shape over its frame (a tap anywhere inside counts, nothing outside
// does); `allowsHitTesting(false)`, hidden and fully transparent views are
// never hit. Geometry effects (offset, scale, rotation) move the hit area
// with the drawing.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/core/Node.h"

namespace ui {

struct TapHandler {
    int count = 1;
    std::function<void()> action;
};

struct LongPressHandler {
    double minimumDuration = 0.5;
    double maximumDistance = 10;
    std::function<void()> action;
};

// The pointer handlers one modifier attaches.
struct PointerHandlers {
    std::optional<TapHandler> tap;
    std::function<void(bool)> hover;
    std::optional<DragGesture> drag;
    std::function<void(const ScrollEvent&)> scroll;
    std::optional<LongPressHandler> longPress;
    std::optional<std::string> help;
};

// The handlers attached by an element's node, if any.
const PointerHandlers* pointerHandlers(const Element& e);

// The chain of elements under `p` (root points), from the root to the
// deepest element hit; empty when nothing is hit.
std::vector<const Element*> hitTest(const Element& root, Point p,
                                    const ValueResolver* values = nullptr);

// `p` (root points) in `e`'s own coordinates: origin at the top-leading
// corner of its frame, after the geometry effects of it and its ancestors.
Point toLocal(const Element& e, Point p, const ValueResolver* values = nullptr);
// Where `e`'s frame is drawn, in root points: the bounds of its frame after
// the geometry effects of it and its ancestors (a scrolled list's offset
// among them).
Rect drawnFrame(const Element& e, const ValueResolver* values = nullptr);

}  // namespace ui
