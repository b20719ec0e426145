#include "island/Glass.h"

#include "island/IslandTheme.h"
#include "ui/drawing/Shape.h"

namespace island {

using namespace ui;

View GlassIcon(View content, Color tint) {
    // The slot's symbol already carries the tile's tint; the glass stays
    // clear like the cards around it.
    (void)tint;
    if (!IslandTheme::glass()) return content;
    return content.frame(30, 30).glassEffect(RoundedRectangle(9));
}

View GlassCircle(View content, bool active, Color color) {
    if (IslandTheme::glass())
        return content.glassEffect(
            Circle(), active ? std::optional(Color::white.opacity(0.6)) : std::nullopt);
    return content.background(active ? color : color.opacity(0.2), Circle());
}

}  // namespace island
