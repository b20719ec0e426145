#pragma once
// Plain geometry in points, shared by the platform's screens and pointer
// events and by the view layer. The meaning of y (up or down) belongs to the
// space a value lives in: views lay out top-left, y down; the platform's
// screen space has its origin at the bottom-left of the primary screen, y up.
#include <algorithm>
#include <limits>

namespace rt {

constexpr double inf = std::numeric_limits<double>::infinity();

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
    Point operator+(Point o) const { return {x + o.x, y + o.y}; }
    Point operator-(Point o) const { return {x - o.x, y - o.y}; }
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static Rect of(Point origin, Size size) {
        return {origin.x, origin.y, size.width, size.height};
    }
    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    Point center() const { return {midX(), midY()}; }
    bool contains(Point p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    Rect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }
    // Negative amounts grow the rectangle.
    Rect insetBy(double dx, double dy) const {
        return {x + dx, y + dy, std::max(0.0, width - 2 * dx), std::max(0.0, height - 2 * dy)};
    }
    Rect united(const Rect& o) const {
        const double l = std::min(x, o.x), t = std::min(y, o.y);
        return {l, t, std::max(maxX(), o.maxX()) - l, std::max(maxY(), o.maxY()) - t};
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace rt
