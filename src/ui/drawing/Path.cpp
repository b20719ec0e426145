/*
 * Builds vector outlines on one QPainterPath and measures or cuts them. The adding calls append in
 * call order and return the object itself, so they chain, and lines, curves and arcs go on from
 * wherever the previous call ended. A rounded rectangle is first assembled from four corner pieces
 * in a path of its own and then appended whole. Trimming leaves the path untouched and hands back
 * a new one.
 */
#include "ui/drawing/Path.h"

#include <QTransform>
#include <cmath>

namespace ui {

Path& Path::move(Point to) {
    path_.moveTo(to.x, to.y);
    return *this;
}
Path& Path::addLine(Point to) {
    path_.lineTo(to.x, to.y);
    return *this;
}
// The end point comes first here while Qt wants the control point first, so the arguments swap
// places.
Path& Path::addQuadCurve(Point to, Point c) {
    path_.quadTo(c.x, c.y, to.x, to.y);
    return *this;
}
Path& Path::addCurve(Point to, Point c1, Point c2) {
    path_.cubicTo(c1.x, c1.y, c2.x, c2.y, to.x, to.y);
    return *this;
}

// The sign of the sweep decides the direction, so it is first brought to the side that `clockwise`
// asks for. From 270 to 90 degrees with `clockwise` false, -180 becomes +180; with true it stays
// -180.
Path& Path::addArc(Point c, double radius, Angle startAngle, Angle endAngle, bool clockwise) {
    constexpr double twoPi = 2 * 3.14159265358979323846;
    double sweep = endAngle.radians - startAngle.radians;
    if (!clockwise) {
        // More than a turn is cut to exactly one: 0 to 720 degrees draws a single circle.
        if (sweep >= twoPi) {
            sweep = twoPi;
        } else {
            while (sweep < 0) sweep += twoPi;
        }
    } else {
        if (sweep <= -twoPi) {
            sweep = -twoPi;
        } else {
            while (sweep > 0) sweep -= twoPi;
        }
    }
    const QRectF box(c.x - radius, c.y - radius, 2 * radius, 2 * radius);
    const QPointF start(c.x + radius * std::cos(startAngle.radians),
                        c.y + radius * std::sin(startAngle.radians));
    // Counts elements rather than asking isEmpty(), which is also true for a path holding just a
    // move: that point still has to be joined to the arc by a line.
    if (path_.elementCount() == 0) {
        path_.moveTo(start);
    } else {
        path_.lineTo(start);
    }
    // Qt's angles run counter-clockwise on screen; ours clockwise.
    path_.arcTo(box, -startAngle.degreesValue(), -sweep * 180.0 / 3.14159265358979323846);
    return *this;
}

Path& Path::addRect(const Rect& r) {
    path_.addRect(r.x, r.y, r.width, r.height);
    return *this;
}
Path& Path::addEllipse(const Rect& r) {
    path_.addEllipse(r.x, r.y, r.width, r.height);
    return *this;
}
Path& Path::addPath(const Path& other) {
    path_.addPath(other.path_);
    return *this;
}
Path& Path::closeSubpath() {
    path_.closeSubpath();
    return *this;
}

Rect Path::boundingRect() const {
    const QRectF b = path_.boundingRect();
    return {b.x(), b.y(), b.width(), b.height()};
}

namespace {

struct Vec {
    double x, y;
};

// One corner, walked clockwise: `c` the corner point, `u` the direction of
// the incoming edge, `v` of the outgoing one. Points are given as (a, b):
// `a` back along the incoming edge, `b` forward along the outgoing one.
void corner(QPainterPath& p, Vec c, Vec u, Vec v, double r, RoundedCornerStyle style, double room) {
    // For the top right corner at (100, 0), with u = (1, 0) and v = (0, 1), at(10, 0) is (90, 0)
    // and at(0, 10) is (100, 10).
    auto at = [&](double a, double b) {
        return QPointF(c.x - a * u.x + b * v.x, c.y - a * u.y + b * v.y);
    };
    if (r <= 0) {
        p.lineTo(at(0, 0));
        return;
    }
    // The smooth corner's curve reaches 1.528 r along each edge; where there
    // is no room for that it falls back to a circular corner.
    if (style == RoundedCornerStyle::continuous && r * 1.52866483 <= room) {
        // The pieces mirror each other about the corner's diagonal: the second half repeats the
        // first one's numbers with a and b swapped. With r = 10 and room 20 the reach is 15.3 and
        // this branch runs; r = 14 would need 21.4 and gets the circular corner.
        p.lineTo(at(1.52866483 * r, 0));
        p.cubicTo(at(1.08849323 * r, 0), at(0.86840689 * r, 0.02220560 * r),
                  at(0.66993427 * r, 0.06549600 * r));
        p.lineTo(at(0.63149399 * r, 0.07491100 * r));
        p.cubicTo(at(0.37282300 * r, 0.16905593 * r), at(0.16905593 * r, 0.37282300 * r),
                  at(0.07491100 * r, 0.63149399 * r));
        p.lineTo(at(0.06549600 * r, 0.66993427 * r));
        p.cubicTo(at(0.02220560 * r, 0.86840689 * r), at(0, 1.08849323 * r), at(0, 1.52866483 * r));
        return;
    }
    // The usual factor for a quarter circle drawn as one cubic: each control point lies k * r from
    // its end of the arc.
    constexpr double k = 0.5522847498;
    p.lineTo(at(r, 0));
    p.cubicTo(at(r * (1 - k), 0), at(0, r * (1 - k)), at(0, r));
}

}  // namespace

Path& Path::addRoundedRect(const Rect& r, CornerRadii radii, RoundedCornerStyle style) {
    // Half the shorter side is the most a corner may take, so neighbours cannot overlap. A 100 by
    // 40 rectangle with radius 50 gets radius 20 and becomes a capsule.
    const double room = std::min(r.width, r.height) / 2;
    auto clampR = [&](double v) { return std::clamp(v, 0.0, room); };
    const double tl = clampR(radii.topLeading), tr = clampR(radii.topTrailing),
                 br = clampR(radii.bottomTrailing), bl = clampR(radii.bottomLeading);
    QPainterPath p;
    // Starts where the last corner will end. The condition must match the one in corner(), or the
    // closing line would run back over the top edge.
    p.moveTo(r.x + (tl > 0 && style == RoundedCornerStyle::continuous && tl * 1.52866483 <= room
                        ? 1.52866483 * tl
                        : tl),
             r.y);
    // The order is fixed: each corner begins with a line from the end of the one before, which
    // draws the straight edge between them.
    corner(p, {r.maxX(), r.y}, {1, 0}, {0, 1}, tr, style, room);
    corner(p, {r.maxX(), r.maxY()}, {0, 1}, {-1, 0}, br, style, room);
    corner(p, {r.x, r.maxY()}, {-1, 0}, {0, -1}, bl, style, room);
    corner(p, {r.x, r.y}, {0, -1}, {1, 0}, tl, style, room);
    p.closeSubpath();
    path_.addPath(p);
    return *this;
}

Path Path::trimmed(double from, double to) const {
    from = std::clamp(from, 0.0, 1.0);
    to = std::clamp(to, 0.0, 1.0);
    if (to <= from) return Path();
    // The whole path comes back with its curves intact; a real cut below consists of straight
    // segments.
    if (from <= 0 && to >= 1) return *this;
    // Flattened finely (the path scaled up first) and cut by length.
    constexpr double zoom = 8;
    const QList<QPolygonF> polys = path_.toSubpathPolygons(QTransform::fromScale(zoom, zoom));
    double total = 0;
    for (const QPolygonF& poly : polys) {
        for (int i = 1; i < poly.size(); ++i) total += QLineF(poly[i - 1], poly[i]).length();
    }
    if (total <= 0) return Path();
    // Lengths are in zoomed units. A 10 by 10 rectangle measures 320, so from = 0.125 gives a =
    // 40, halfway along its first side.
    const double a = from * total, b = to * total;
    QPainterPath out;
    // Runs on across subpaths: the fractions refer to the length of them all together.
    double run = 0;
    for (const QPolygonF& poly : polys) {
        // Reset for each subpath, so that no line bridges the gap between two.
        bool drawing = false;
        for (int i = 1; i < poly.size(); ++i) {
            const QLineF seg(poly[i - 1], poly[i]);
            const double len = seg.length();
            const double s0 = run, s1 = run + len;
            run = s1;
            // Zero-length segments are left out as well, since the steps below divide by `len`.
            if (s1 < a || s0 > b || len <= 0) {
                drawing = false;
                continue;
            }
            const QPointF p0 = seg.pointAt(std::max(0.0, (a - s0) / len));
            const QPointF p1 = seg.pointAt(std::min(1.0, (b - s0) / len));
            if (!drawing) {
                out.moveTo(p0 / zoom);
                drawing = true;
            }
            out.lineTo(p1 / zoom);
        }
    }
    return Path(out);
}

}  // namespace ui
