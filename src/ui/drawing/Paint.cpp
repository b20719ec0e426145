/*
 * Turns style values into Qt brushes, or into a single colour standing for the style. Both
 * conversions branch on the style's kind: colours and gradients are converted directly with the
 * style's opacity applied, while a hierarchical level is first resolved against the foreground
 * style and then sent through the same function again. Resolving replaces a foreground that is
 * itself a level with the label colour, so the second pass meets a colour or gradient and the
 * recursion ends.
 */
#include "ui/drawing/Paint.h"

#include <QBrush>
#include <QConicalGradient>
#include <QLinearGradient>
#include <QRadialGradient>
#include <cmath>

namespace ui {

// Spaces the colours evenly: three land at 0, 0.5 and 1. A single colour goes to 0, which avoids
// dividing by zero.
Gradient Gradient::colors(std::initializer_list<Color> colors) {
    Gradient g;
    const size_t n = colors.size();
    size_t i = 0;
    for (const Color& c : colors) {
        g.stops.push_back({c, n <= 1 ? 0.0 : static_cast<double>(i) / static_cast<double>(n - 1)});
        ++i;
    }
    return g;
}

double hierarchicalAlpha(HierarchicalLevel level, ColorScheme scheme) {
    // The label colours' alphas: the secondary text of the dark scheme is a
    // little brighter than the light one's.
    switch (level) {
        case HierarchicalLevel::foreground:
        case HierarchicalLevel::primary:
            return 1.0;
        case HierarchicalLevel::secondary:
            // Divided by 0.85 because the label colour already carries that alpha: in the dark
            // scheme 0.55 / 0.85 is about 0.647, and 0.647 of 0.85 brings the result back to 0.55.
            return scheme == ColorScheme::dark ? 0.55 / 0.85 : 0.5 / 0.85;
        case HierarchicalLevel::tertiary:
            return scheme == ColorScheme::dark ? 0.25 / 0.85 : 0.26 / 0.85;
        case HierarchicalLevel::quaternary:
            return 0.1 / 0.85;
    }
    return 1.0;
}

namespace {

// The primary label colour when nothing set a foreground style.
const Color kLabel = Color::adaptive({0, 0, 0, 0.85}, {1, 1, 1, 0.85});

template <class G>
void addStops(G& qg, const Gradient& g, ColorScheme scheme, double alpha, bool reversed) {
    QGradientStops stops;
    for (const auto& s : g.stops) {
        QColor c = s.color.opacity(alpha).toQColor(scheme);
        // Reversing mirrors a stop, so 0.25 becomes 0.75; the clamp keeps positions within the 0
        // to 1 that Qt accepts.
        const double at = std::clamp(reversed ? 1.0 - s.location : s.location, 0.0, 1.0);
        stops.push_back({at, c});
    }
    // Qt expects stops in ascending order, and reversing has just turned an ascending list round.
    std::sort(stops.begin(), stops.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    qg.setStops(stops);
}

// Resolves a hierarchical level against the foreground style.
ShapeStyle resolveLevel(HierarchicalLevel level, const ShapeStyle& foreground, ColorScheme scheme) {
    ShapeStyle base = foreground;
    if (auto* l = std::get_if<HierarchicalLevel>(&base.kind())) {
        (void)l;
        // The swap to the label colour would lose the opacity set on the foreground, so it is
        // carried over.
        base = ShapeStyle(kLabel).opacity(foreground.opacityFactor());
    }
    return base.opacity(hierarchicalAlpha(level, scheme));
}

}  // namespace

QBrush makeBrush(const ShapeStyle& style, const ShapeStyle& foreground, ColorScheme scheme,
                 const Rect& r) {
    const double alpha = style.opacityFactor();
    return std::visit(
        [&](const auto& k) -> QBrush {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Color>) {
                return QBrush(k.opacity(alpha).toQColor(scheme));
            } else if constexpr (std::is_same_v<K, LinearGradient>) {
                // The unit points are resolved inside r, so the brush fits that rectangle only and
                // another one needs its own brush.
                const Point a = k.startPoint.in(r), b = k.endPoint.in(r);
                QLinearGradient g(a.x, a.y, b.x, b.y);
                addStops(g, k.gradient, scheme, alpha, false);
                return QBrush(g);
            } else if constexpr (std::is_same_v<K, RadialGradient>) {
                const Point c = k.center.in(r);
                // The focal point equals the centre, which keeps both circles concentric, with the
                // start radius as the inner one. An end radius of zero or less becomes 0.001, so
                // the gradient never has an empty extent.
                QRadialGradient g(QPointF(c.x, c.y), std::max(k.endRadius, 0.001),
                                  QPointF(c.x, c.y), std::max(0.0, k.startRadius));
                addStops(g, k.gradient, scheme, alpha, false);
                return QBrush(g);
            } else if constexpr (std::is_same_v<K, AngularGradient>) {
                const Point c = k.center.in(r);
                // Qt sweeps counter-clockwise; ours sweeps clockwise, so the
                // stops run backwards from the negated start angle.
                QConicalGradient g(c.x, c.y, -k.startAngle.degreesValue());
                // Reversed, the first stop lies at 1, where Qt's full turn ends on the ray it
                // began from; going clockwise from there meets the stops in their listed order.
                addStops(g, k.gradient, scheme, alpha, true);
                return QBrush(g);
            } else {
                // The style's own opacity is added here because the nested call reads its alpha
                // from the resolved style alone.
                ShapeStyle resolved = resolveLevel(k, foreground, scheme).opacity(alpha);
                return makeBrush(resolved, foreground, scheme, r);
            }
        },
        style.kind());
}

Color representativeColor(const ShapeStyle& style, const ShapeStyle& foreground,
                          ColorScheme scheme) {
    const double alpha = style.opacityFactor();
    return std::visit(
        [&](const auto& k) -> Color {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Color>) {
                return k.opacity(alpha);
            } else if constexpr (std::is_same_v<K, HierarchicalLevel>) {
                return representativeColor(resolveLevel(k, foreground, scheme).opacity(alpha),
                                           foreground, scheme);
            } else {
                // Takes the stop listed first, whatever its location; a gradient without stops
                // gives a clear colour.
                return k.gradient.stops.empty() ? Color::clear
                                                : k.gradient.stops.front().color.opacity(alpha);
            }
        },
        style.kind());
}

}  // namespace ui
