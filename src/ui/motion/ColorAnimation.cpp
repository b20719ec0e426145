/*
 * Turns a shape style into a brush whose solid colour is animated one component at a time, while
 * every other style goes straight to makeBrush at its target.
 */
#include "ui/motion/ColorAnimation.h"

#include <QColor>

namespace ui {

namespace {

bool isSolid(const ShapeStyle& style, const ShapeStyle& foreground) {
    if (std::holds_alternative<Color>(style.kind())) return true;
    if (!std::holds_alternative<HierarchicalLevel>(style.kind())) return false;
    // A level takes its colour from the foreground, so it is solid only if the foreground is a
    // colour or a level too.
    return std::holds_alternative<Color>(foreground.kind()) ||
           std::holds_alternative<HierarchicalLevel>(foreground.kind());
}

}  // namespace

QBrush animatedBrush(const Element& e, DrawContext& dc, const ShapeStyle& style, uint32_t slot,
                     const Rect& bounds) {
    const Environment& env = *e.env;
    if (!dc.values() || !isSolid(style, env.foregroundBase))
        return makeBrush(style, env.foregroundBase, env.colorScheme, bounds);
    const Rgba c =
        representativeColor(style, env.foregroundBase, env.colorScheme).resolve(env.colorScheme);
    auto component = [&](uint32_t i, double v) {
        // A spring can carry a component past its target, say to 1.04, so the shown value is cut
        // to 0 ... 1.
        return std::clamp(dc.animated(e, slot + i, v), 0.0, 1.0);
    };
    QColor q;
    q.setRgbF(static_cast<float>(component(0, c.r)), static_cast<float>(component(1, c.g)),
              static_cast<float>(component(2, c.b)), static_cast<float>(component(3, c.a)));
    return QBrush(q);
}

}  // namespace ui
