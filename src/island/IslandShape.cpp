/*
 * Chooses the island's corner radii for a presentation and turns them into a path, shrinking a
 * radius that the rectangle has no room for.
 */
#include "island/IslandShape.h"

#include <algorithm>

namespace island {

IslandShape IslandShape::forPresentation(IslandModel::Presentation presentation, double height,
                                         bool floating) {
    using P = IslandModel::Presentation;
    switch (presentation) {
        case P::hidden:
            return {0, 9, floating ? 9.0 : 0.0};
        case P::compact:
            // Half the height makes the ends fully round: 32 points high gives a radius of 16.
            return {0, height / 2, floating ? height / 2 : 0.0};
        case P::expanded:
            return {floating ? 0.0 : 8.0, 22, floating ? 22.0 : 0.0};
    }
    return {};
}

ui::Path IslandShape::path(const ui::Rect& r) const {
    const double w = r.width, h = r.height;
    ui::Path p;
    if (topRadius > 0) {
        const double top = std::min({topRadius, w / 2, h / 2});
        const double bottom = std::max(0.0, std::min({bottomRadius, w / 2, h / 2}));
        p.addRoundedRect(r, ui::CornerRadii{top, bottom, bottom, top},
                         ui::RoundedCornerStyle::continuous);
        return p;
    }
    const double left = r.x, right = r.maxX(), top = r.y, bottom = r.maxY();
    // Ears take at most a quarter of the width each, and the bottom corners share what is left, so
    // opposite curves cannot cross. A 20 by 100 rectangle with radii 8 and 22 gets ears of 5 and
    // bottom corners of 5.
    const double e = std::max(0.0, std::min(w / 4, earRadius));
    const double b = std::max(0.0, std::min({h / 2, (w - 2 * e) / 2, bottomRadius}));
    p.move({left, top});
    p.addQuadCurve({left + e, top + e}, {left + e, top});
    p.addLine({left + e, bottom - b});
    p.addQuadCurve({left + e + b, bottom}, {left + e, bottom});
    p.addLine({right - e - b, bottom});
    p.addQuadCurve({right - e, bottom - b}, {right - e, bottom});
    p.addLine({right - e, top + e});
    p.addQuadCurve({right, top}, {right - e, top});
    p.closeSubpath();
    return p;
}

}  // namespace island
