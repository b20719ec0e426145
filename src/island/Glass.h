#pragma once
// The two glass decorations shared by the hub's tiles and the Focus page.
// Both read the island theme on every rebuild: in the glass theme they lay
// the view layer's glass under the content, otherwise the classic look.
#include "ui/core/View.h"
#include "ui/drawing/Color.h"

namespace island {

// A tile's icon slot: in the glass theme a 30 x 30 glass square with
// rounded corners; the content unchanged otherwise.
ui::View GlassIcon(ui::View content, ui::Color tint);
// A round backing: in the glass theme a glass circle, tinted white when
// active; otherwise a circle of `color`, faint when not active.
ui::View GlassCircle(ui::View content, bool active, ui::Color color);

}  // namespace island
