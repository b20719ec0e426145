#pragma once
// Solid colours animate like any number: the four components of a fill or
// foreground colour are read through the value resolver, so a fill that
// turns from white to blue in an animated change blends over the animation.
// Gradients show their target at once.
#include <QBrush>

#include "ui/core/Node.h"

namespace ui {

// The brush for `style` drawn by `e` in `bounds`, with a solid colour's
// components read through the resolver at `slot` ... `slot + 3`.
QBrush animatedBrush(const Element& e, DrawContext& dc, const ShapeStyle& style, uint32_t slot,
                     const Rect& bounds);
// The same for the element's foreground style (texts and symbols).
inline QBrush foregroundBrush(const Element& e, DrawContext& dc) {
    return animatedBrush(e, dc, e.env->foregroundStyle, slotForegroundColor, e.frame);
}

}  // namespace ui
