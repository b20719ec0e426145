#pragma once
// The numeric-text content transition: drawn by the text itself because it
// moves single characters.
#include "ui/core/Node.h"

namespace ui {

// Draws the change from the text element `old` to `now` at progress `p`:
// characters equal at the same place counted from the end glide from their
// old position to the new one; the others roll, the old one out at the top
// and the new one in from below (the other way when `countsDown`), fading.
// False when either element is not a one-line text (the caller cross-fades).
bool drawTextTransition(DrawContext& dc, const Element& old, const Element& now, double p,
                        bool countsDown);

}  // namespace ui
