#pragma once
// A vertical scroll view: the content is offered the view's width and its
// ideal height, drawn clipped to the view and moved up by the scroll
// position. Scroll-wheel and trackpad events over it move the position,
// kept between 0 and the content's overflow. The position is the view's own
// (kept while it stays in the tree) or a binding's. While it scrolls (and a
// second after) an overlay indicator shows over the content's right edge.
// Page Up, Page Down, Home and End move it when no focused view takes them
// (ui/hosting/KeyboardDispatcher.h).
#include <optional>

#include "ui/core/Binding.h"
#include "ui/core/View.h"

namespace ui {

struct ScrollViewOptions {
    std::optional<Binding<double>> position;  // points from the top
};

View ScrollView(View content, ScrollViewOptions options = {});

}  // namespace ui
