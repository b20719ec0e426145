/*
 * Small value types that layout code passes around: edge sets and insets, relative points,
 * alignments, angles and size proposals. A parent describes its offer as a `ProposedSize`, and the
 * axis helpers at the end let one stack algorithm serve both directions by speaking of main and
 * cross lengths instead of width and height. The named constants are declared inside their types
 * and defined after them, because a type is incomplete within its own body.
 */
#pragma once
// Plain geometry in points: the coordinate space every view is laid out in.
// The origin is the top-left of the root view and y grows downwards; window
// hosting converts to and from the screen's own convention (see HostWindow).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "rt/Geometry.h"

namespace ui {

using rt::inf;
using rt::Point;
using rt::Rect;
using rt::Size;

enum class Axis : uint8_t { horizontal, vertical };

// A set of edges, as the declarative model's `Edge.Set`.
struct Edges {
    // One bit per edge, so sets combine with a bitwise or.
    uint8_t bits = 0;
    static constexpr uint8_t topBit = 1, leadingBit = 2, bottomBit = 4, trailingBit = 8;
    static const Edges top, leading, bottom, trailing, horizontal, vertical, all;
    constexpr Edges operator|(Edges o) const { return {static_cast<uint8_t>(bits | o.bits)}; }
    // True only when every edge of `o` is present: a set holding just leading does not have
    // horizontal. The empty set is contained in any set.
    constexpr bool has(Edges o) const { return (bits & o.bits) == o.bits; }
};

inline constexpr Edges Edges::top{Edges::topBit};
inline constexpr Edges Edges::leading{Edges::leadingBit};
inline constexpr Edges Edges::bottom{Edges::bottomBit};
inline constexpr Edges Edges::trailing{Edges::trailingBit};
inline constexpr Edges Edges::horizontal{Edges::leadingBit | Edges::trailingBit};
inline constexpr Edges Edges::vertical{Edges::topBit | Edges::bottomBit};
// 15 is 1 + 2 + 4 + 8, the four edge bits together; an added edge would have to be included here.
inline constexpr Edges Edges::all{15};

struct EdgeInsets {
    double top = 0;
    double leading = 0;
    double bottom = 0;
    double trailing = 0;
    static EdgeInsets all(double v) { return {v, v, v, v}; }
    // Edges not in the set get 0: `on(Edges::horizontal, 8)` gives top 0, leading 8, bottom 0,
    // trailing 8.
    static EdgeInsets on(Edges e, double v) {
        return {e.has(Edges::top) ? v : 0, e.has(Edges::leading) ? v : 0,
                e.has(Edges::bottom) ? v : 0, e.has(Edges::trailing) ? v : 0};
    }
    double horizontal() const { return leading + trailing; }
    double vertical() const { return top + bottom; }
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

// A point relative to a rectangle: (0,0) top-leading, (1,1) bottom-trailing.
struct UnitPoint {
    double x = 0.5;
    double y = 0.5;
    static const UnitPoint zero, center, top, bottom, leading, trailing, topLeading, topTrailing,
        bottomLeading, bottomTrailing;
    // For a rectangle at (10, 20) sized 100 by 50, bottom-trailing gives (110, 70) and center
    // gives (60, 45). Coordinates are not clamped, so values outside 0 to 1 give points outside
    // the rectangle.
    Point in(const Rect& r) const { return {r.x + x * r.width, r.y + y * r.height}; }
    friend bool operator==(const UnitPoint&, const UnitPoint&) = default;
};

inline constexpr UnitPoint UnitPoint::zero{0, 0};
inline constexpr UnitPoint UnitPoint::center{0.5, 0.5};
inline constexpr UnitPoint UnitPoint::top{0.5, 0};
inline constexpr UnitPoint UnitPoint::bottom{0.5, 1};
// Leading is x = 0, the left side, whatever the direction of the text.
inline constexpr UnitPoint UnitPoint::leading{0, 0.5};
inline constexpr UnitPoint UnitPoint::trailing{1, 0.5};
inline constexpr UnitPoint UnitPoint::topLeading{0, 0};
inline constexpr UnitPoint UnitPoint::topTrailing{1, 0};
inline constexpr UnitPoint UnitPoint::bottomLeading{0, 1};
inline constexpr UnitPoint UnitPoint::bottomTrailing{1, 1};

enum class HorizontalAlignment : uint8_t { leading, center, trailing };
enum class VerticalAlignment : uint8_t { top, center, bottom, firstTextBaseline, lastTextBaseline };

// The two axes are independent, and a constant that names one edge leaves the other axis centred:
// `leading` is centred vertically and `top` horizontally.
struct Alignment {
    HorizontalAlignment horizontal = HorizontalAlignment::center;
    VerticalAlignment vertical = VerticalAlignment::center;
    static const Alignment center, leading, trailing, top, bottom, topLeading, topTrailing,
        bottomLeading, bottomTrailing;
    friend bool operator==(const Alignment&, const Alignment&) = default;
};

inline constexpr Alignment Alignment::center{};
inline constexpr Alignment Alignment::leading{HorizontalAlignment::leading,
                                              VerticalAlignment::center};
inline constexpr Alignment Alignment::trailing{HorizontalAlignment::trailing,
                                               VerticalAlignment::center};
inline constexpr Alignment Alignment::top{HorizontalAlignment::center, VerticalAlignment::top};
inline constexpr Alignment Alignment::bottom{HorizontalAlignment::center,
                                             VerticalAlignment::bottom};
inline constexpr Alignment Alignment::topLeading{HorizontalAlignment::leading,
                                                 VerticalAlignment::top};
inline constexpr Alignment Alignment::topTrailing{HorizontalAlignment::trailing,
                                                  VerticalAlignment::top};
inline constexpr Alignment Alignment::bottomLeading{HorizontalAlignment::leading,
                                                    VerticalAlignment::bottom};
inline constexpr Alignment Alignment::bottomTrailing{HorizontalAlignment::trailing,
                                                     VerticalAlignment::bottom};

// Held in radians; `degrees(90)` stores about 1.5708. Nothing is reduced to one turn, so 0 and 360
// degrees compare unequal.
struct Angle {
    double radians = 0;
    static constexpr Angle degrees(double d) { return {d * 3.14159265358979323846 / 180.0}; }
    static constexpr Angle rad(double r) { return {r}; }
    double degreesValue() const { return radians * 180.0 / 3.14159265358979323846; }
    friend bool operator==(const Angle&, const Angle&) = default;
};

// What a parent offers a child. An absent dimension asks for the child's
// ideal size, 0 for its minimum and infinity for its maximum.
struct ProposedSize {
    std::optional<double> width;
    std::optional<double> height;
    static ProposedSize unspecified() { return {}; }
    static ProposedSize of(Size s) { return {s.width, s.height}; }
    std::optional<double> along(Axis a) const { return a == Axis::horizontal ? width : height; }
    // Builds a proposal from main and cross lengths: a vertical main of 100 with no cross gives an
    // absent width and a height of 100.
    static ProposedSize axes(Axis main, std::optional<double> m, std::optional<double> cross) {
        return main == Axis::horizontal ? ProposedSize{m, cross} : ProposedSize{cross, m};
    }
    // Absent dimensions replaced by `fallback`.
    Size replacingUnspecified(Size fallback) const {
        // Only absent dimensions are filled; a proposed 0 or infinity is kept, since both have a
        // meaning of their own.
        return {width.value_or(fallback.width), height.value_or(fallback.height)};
    }
    // An absent dimension equals only another absent one, not 0.
    friend bool operator==(const ProposedSize&, const ProposedSize&) = default;
};

// For a size 30 wide and 20 high, the length along the vertical axis is 20 and the length across
// it is 30.
inline double along(Size s, Axis a) {
    return a == Axis::horizontal ? s.width : s.height;
}
inline double across(Size s, Axis a) {
    return a == Axis::horizontal ? s.height : s.width;
}
// The inverse of `along` and `across`: vertical with main 20 and cross 30 gives back 30 wide and
// 20 high.
inline Size sizeAlong(Axis a, double main, double cross) {
    return a == Axis::horizontal ? Size{main, cross} : Size{cross, main};
}

}  // namespace ui
