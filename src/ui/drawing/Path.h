#pragma once
// A path of lines, curves and arcs in points, as shapes and canvases draw
// them. Angles run from the trailing direction towards the bottom (clockwise
// on screen); `clockwise` in `addArc` keeps the declarative model's meaning
// in a y-down space, so `clockwise = false` sweeps clockwise on screen.
#include <QPainterPath>

#include "ui/core/Geometry.h"

namespace ui {

enum class RoundedCornerStyle : uint8_t { circular, continuous };

struct CornerRadii {
    double topLeading = 0, bottomLeading = 0, bottomTrailing = 0, topTrailing = 0;
    static CornerRadii all(double r) { return {r, r, r, r}; }
    friend bool operator==(const CornerRadii&, const CornerRadii&) = default;
};

class Path {
public:
    Path() = default;
    explicit Path(QPainterPath p) : path_(std::move(p)) {}

    Path& move(Point to);
    Path& addLine(Point to);
    Path& addQuadCurve(Point to, Point control);
    Path& addCurve(Point to, Point control1, Point control2);
    Path& addArc(Point center, double radius, Angle startAngle, Angle endAngle, bool clockwise);
    Path& addRect(const Rect& r);
    Path& addEllipse(const Rect& r);
    Path& addRoundedRect(const Rect& r, CornerRadii radii,
                         RoundedCornerStyle style = RoundedCornerStyle::continuous);
    Path& addPath(const Path& other);
    Path& closeSubpath();

    bool isEmpty() const { return path_.isEmpty(); }
    Rect boundingRect() const;
    bool contains(Point p) const { return path_.contains(QPointF(p.x, p.y)); }
    // The part of the path between the fractions `from` and `to` of its length.
    Path trimmed(double from, double to) const;
    Path transformed(const QTransform& t) const { return Path(t.map(path_)); }

    const QPainterPath& qt() const { return path_; }

private:
    QPainterPath path_;
};

}  // namespace ui
