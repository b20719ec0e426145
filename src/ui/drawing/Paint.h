#pragma once
// What fills a shape or colours a text: a colour, a gradient, or one of the
// foreground levels (primary, secondary, ...) that resolve against the
// environment's foreground style and colour scheme.
#include <initializer_list>
#include <variant>
#include <vector>

#include "ui/drawing/Color.h"
#include "ui/core/Geometry.h"

class QBrush;

namespace ui {

struct Gradient {
    struct Stop {
        Color color;
        double location = 0;
        friend bool operator==(const Stop&, const Stop&) = default;
    };
    std::vector<Stop> stops;

    // Evenly spaced colours.
    static Gradient colors(std::initializer_list<Color> colors);
    static Gradient withStops(std::initializer_list<Stop> stops) {
        return {std::vector<Stop>(stops)};
    }
    friend bool operator==(const Gradient&, const Gradient&) = default;
};

struct LinearGradient {
    Gradient gradient;
    UnitPoint startPoint = UnitPoint::top;
    UnitPoint endPoint = UnitPoint::bottom;
    friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

struct RadialGradient {
    Gradient gradient;
    UnitPoint center = UnitPoint::center;
    double startRadius = 0;
    double endRadius = 0;
    friend bool operator==(const RadialGradient&, const RadialGradient&) = default;
};

// Sweeps clockwise from `startAngle` (0 = trailing) to `endAngle`.
struct AngularGradient {
    Gradient gradient;
    UnitPoint center = UnitPoint::center;
    Angle startAngle{};
    Angle endAngle = Angle::degrees(360);
    friend bool operator==(const AngularGradient&, const AngularGradient&) = default;
};

// The foreground levels. `foreground` is whatever the environment's
// foreground style is; the others are that style at decreasing emphasis.
enum class HierarchicalLevel : uint8_t { foreground, primary, secondary, tertiary, quaternary };

class ShapeStyle {
public:
    using Kind =
        std::variant<Color, LinearGradient, RadialGradient, AngularGradient, HierarchicalLevel>;

    ShapeStyle() : kind_(HierarchicalLevel::foreground) {}
    ShapeStyle(Color c) : kind_(c) {}
    ShapeStyle(LinearGradient g) : kind_(std::move(g)) {}
    ShapeStyle(RadialGradient g) : kind_(std::move(g)) {}
    ShapeStyle(AngularGradient g) : kind_(std::move(g)) {}
    ShapeStyle(HierarchicalLevel l) : kind_(l) {}

    static ShapeStyle primary() { return HierarchicalLevel::primary; }
    static ShapeStyle secondary() { return HierarchicalLevel::secondary; }
    static ShapeStyle tertiary() { return HierarchicalLevel::tertiary; }
    static ShapeStyle quaternary() { return HierarchicalLevel::quaternary; }
    static ShapeStyle foreground() { return HierarchicalLevel::foreground; }

    ShapeStyle opacity(double o) const {
        ShapeStyle s = *this;
        s.opacity_ *= o;
        return s;
    }
    const Kind& kind() const { return kind_; }
    double opacityFactor() const { return opacity_; }
    friend bool operator==(const ShapeStyle&, const ShapeStyle&) = default;

private:
    Kind kind_;
    double opacity_ = 1;
};

// Alpha of each hierarchical level relative to the primary.
double hierarchicalAlpha(HierarchicalLevel level, ColorScheme scheme);

// A brush for `style` filling `bounds`; `foreground` is the environment's
// foreground style (itself never `HierarchicalLevel::foreground`).
QBrush makeBrush(const ShapeStyle& style, const ShapeStyle& foreground, ColorScheme scheme,
                 const Rect& bounds);
// The plain colour of a style (a gradient gives its first stop).
Color representativeColor(const ShapeStyle& style, const ShapeStyle& foreground,
                          ColorScheme scheme);

}  // namespace ui
