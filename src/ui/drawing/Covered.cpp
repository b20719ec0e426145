/*
 * Carries rects on a marker node and finds them from an element inside by climbing its parents;
 * the nearest marker wins and outer ones are not consulted.
 */
#include "ui/drawing/Covered.h"

namespace ui {

namespace {

class CoveredNode final : public UnaryNode {
public:
    CoveredNode(View child, std::vector<Rect> rects)
        : UnaryNode(std::move(child)), rects_(std::move(rects)) {}
    const std::vector<Rect>& rects() const { return rects_; }

private:
    std::vector<Rect> rects_;
};

}  // namespace

View coveredWithin(const View& view, std::vector<Rect> rects) {
    return View(std::make_shared<CoveredNode>(view, std::move(rects)));
}

std::vector<Rect> coveredAround(const Element& e, const ValueResolver* values) {
    const Element* marked = &e;
    const CoveredNode* node = nullptr;
    for (; marked; marked = marked->parent) {
        if ((node = dynamic_cast<const CoveredNode*>(marked->node))) break;
    }
    if (!node || !marked->placed) return {};
    // Starts at the marker itself: effects further in, between it and e, do not move the rects.
    for (const Element* a = marked; a; a = a->parent) {
        if (a->node && a->node->effectTransform(*a, values)) return {};
    }
    std::vector<Rect> out;
    // A rect at (5, 5) in a view whose frame starts at (100, 20) comes out at (105, 25).
    for (const Rect& r : node->rects())
        out.push_back({marked->frame.x + r.x, marked->frame.y + r.y, r.width, r.height});
    return out;
}

}  // namespace ui
