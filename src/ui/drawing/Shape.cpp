/*
 * Builds outlines from a geometry plus a list of recorded operations, and the view nodes that
 * paint them. A Shape stores its operations unevaluated; Shape::path replays them for a concrete
 * rectangle, so one value serves any frame size. Filling or stroking wraps a copy of the shape in
 * a ShapeViewNode, which asks for the outline at draw and hit-test time. Animation works on a flat
 * list of numbers: animatableData writes it and Shape::path reads it back, so both must keep the
 * same order.
 */
#include "ui/drawing/Shape.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <optional>

#include "ui/core/Node.h"
#include "ui/drawing/Raster.h"
#include "ui/motion/ColorAnimation.h"

namespace ui {

namespace {

// Declares no animatable values of its own, so a shape built on it animates only through its
// trims.
class PathGeometry final : public ShapeGeometry {
public:
    explicit PathGeometry(std::function<Path(const Rect&)> fn) : fn_(std::move(fn)) {}
    Path path(const Rect& r) const override { return fn_(r); }

private:
    std::function<Path(const Rect&)> fn_;
};

enum class Paint { fill, stroke, strokeBorder };

QPen makePen(const QBrush& brush, const StrokeStyle& s) {
    QPen pen(brush, s.lineWidth);
    pen.setCapStyle(s.lineCap == LineCap::round    ? Qt::RoundCap
                    : s.lineCap == LineCap::square ? Qt::SquareCap
                                                   : Qt::FlatCap);
    pen.setJoinStyle(s.lineJoin == LineJoin::round   ? Qt::RoundJoin
                     : s.lineJoin == LineJoin::bevel ? Qt::BevelJoin
                                                     : Qt::SvgMiterJoin);
    pen.setMiterLimit(s.miterLimit);
    // A zero line width skips the dashes, since the lengths below are divided by it.
    if (!s.dash.empty() && s.lineWidth > 0) {
        // Qt counts dashes in line widths.
        QList<qreal> pattern;
        // A 6-point dash on a 2-point line becomes 3. Zero or negative lengths are raised to 0.001
        // points first, so each entry stays positive.
        for (double d : s.dash) pattern.push_back(std::max(d, 0.001) / s.lineWidth);
        // Dashes and gaps alternate in pairs, so an odd list is repeated once: 4, 2, 1 becomes 4,
        // 2, 1, 4, 2, 1 and the second round swaps dashes and gaps.
        if (pattern.size() % 2 == 1) pattern.append(pattern);
        pen.setDashPattern(pattern);
        pen.setDashOffset(s.dashPhase / s.lineWidth);
    }
    return pen;
}

class ShapeViewNode final : public Node {
public:
    ShapeViewNode(Shape shape, Paint paint, ShapeStyle style, StrokeStyle stroke, bool evenOdd)
        : shape_(std::move(shape)),
          paint_(paint),
          style_(std::move(style)),
          stroke_(std::move(stroke)),
          evenOdd_(evenOdd) {}

    Size sizeThatFits(Element&, ProposedSize p, LayoutContext&) const override {
        // Shapes take what they are offered; asked for their ideal, 10 points.
        return p.replacingUnspecified({10, 10});
    }

    void draw(const Element& e, DrawContext& dc) const override {
        const Path path = outline(e, dc.values());
        if (path.isEmpty()) return;
        const QBrush brush = animatedBrush(e, dc, style_, slotFillColor, e.frame);
        QPainter& p = dc.painter;
        p.setRenderHint(QPainter::Antialiasing, true);
        if (paint_ == Paint::fill) {
            QPainterPath qp = path.qt();
            qp.setFillRule(evenOdd_ ? Qt::OddEvenFill : Qt::WindingFill);
            // Only a solid brush is tried against the patch test; without a patch the whole path
            // is filled below.
            if (const auto inside =
                    brush.style() == Qt::SolidPattern ? patchWithin(p, qp) : std::nullopt) {
                // A frame redrawing a small patch inside a large shape (a
                // spinner's step over a panel's background): the patch is
                // all interior, where the outline's edges change nothing.
                // (A gradient is left to the path: the engine rounds its
                // colours differently for rectangles.)
                p.fillRect(*inside, brush);
                return;
            }
            p.fillPath(qp, brush);
        } else {
            p.strokePath(path.qt(), makePen(brush, stroke_));
        }
    }

    bool hitsSelf(const Element& e, Point pt) const override {
        // Passing no resolver means hits are tested against the shape's own values, not the
        // in-between ones that draw may be showing.
        const Path path = outline(e, nullptr);
        if (paint_ == Paint::fill) return path.contains(pt);
        QPainterPathStroker stroker;
        // Lines thinner than one point are hit as if one point wide, so a hairline can still be
        // picked.
        stroker.setWidth(std::max(1.0, stroke_.lineWidth));
        return stroker.createStroke(path.qt()).contains(QPointF(pt.x, pt.y));
    }

private:
    Path outline(const Element& e, const ValueResolver* values) const {
        Rect r = e.frame;
        // The stroke is centred on its path, so a 4-point border insets the rectangle by 2 and its
        // outer edge meets the frame.
        if (paint_ == Paint::strokeBorder)
            r = r.insetBy(stroke_.lineWidth / 2, stroke_.lineWidth / 2);
        if (values) {
            std::vector<double> data = shape_.animatableData();
            for (size_t i = 0; i < data.size(); ++i) {
                // Each number is looked up by its position, customSlot plus i, so a shape has to
                // report its values in the same order from one render to the next. The shape's own
                // number is passed along as the target.
                data[i] = values->valueFor(e, customSlot + static_cast<uint32_t>(i), data[i]);
            }
            return shape_.path(r, &data);
        }
        return shape_.path(r);
    }

    Shape shape_;
    Paint paint_;
    ShapeStyle style_;
    StrokeStyle stroke_;
    bool evenOdd_;
};

std::shared_ptr<const Node> makeNode(const Shape& shape, Paint paint, const ShapeStyle& style,
                                     const StrokeStyle& stroke, bool evenOdd) {
    return std::make_shared<ShapeViewNode>(shape, paint, style, stroke, evenOdd);
}

// The node of a shape used directly as a view: filled with the foreground
// style. Built lazily so that the shape value can hold the node that holds
// the shape.
class DefaultFillNode final : public BuiltChildNode {
public:
    DefaultFillNode(std::shared_ptr<const ShapeGeometry> g, std::vector<Shape::Op> ops)
        : geometry_(std::move(g)), ops_(std::move(ops)) {}

protected:
    View makeChild(Element&, LayoutContext&) const override {
        // The new Shape gets a DefaultFillNode too, but fill returns a view on a ShapeViewNode, so
        // the expansion ends after one step.
        return Shape(geometry_, ops_).fill();
    }

private:
    std::shared_ptr<const ShapeGeometry> geometry_;
    std::vector<Shape::Op> ops_;
};

}  // namespace

// The View base is initialised before the members, so the node takes its copies of geometry and
// ops before the moves below empty the parameters.
Shape::Shape(std::shared_ptr<const ShapeGeometry> geometry, std::vector<Op> ops)
    : View(std::make_shared<DefaultFillNode>(geometry, ops)),
      geometry_(std::move(geometry)),
      ops_(std::move(ops)) {}

Shape Shape::fromPath(std::function<Path(const Rect&)> makePath) {
    return Shape(std::make_shared<PathGeometry>(std::move(makePath)));
}

// Lists the geometry's numbers first, then from and to for each trim in operation order. Insets
// and transforms add nothing, so they do not animate through this list.
std::vector<double> Shape::animatableData() const {
    std::vector<double> out = geometry_->animatableData();
    for (const Op& op : ops_) {
        if (const auto* t = std::get_if<Trim>(&op)) {
            out.push_back(t->from);
            out.push_back(t->to);
        }
    }
    return out;
}

// Replays the operations in order in two stages: insets shrink the rectangle while there is no
// path yet, and the first trim or transform turns the rectangle into a path that later ones
// modify. With four corner radii and two trims, values 0 to 3 go to the geometry, 4 and 5 to the
// first trim, 6 and 7 to the second.
Path Shape::path(const Rect& rect, const std::vector<double>* values) const {
    const ShapeGeometry* g = geometry_.get();
    // Owns the animated copy for the whole call, because g is a bare pointer into it.
    std::shared_ptr<const ShapeGeometry> animated;
    size_t next = 0;
    if (values) {
        const size_t own = geometry_->animatableData().size();
        // A list too short for the geometry leaves the original in use, as does a geometry that
        // returns no animated copy.
        if (own > 0 && values->size() >= own) {
            animated = geometry_->withAnimatableData(
                std::vector<double>(values->begin(), values->begin() + own));
            if (animated) g = animated.get();
        }
        next = own;
    }
    Rect r = rect;
    std::optional<Path> path;
    for (const Op& op : ops_) {
        if (const auto* in = std::get_if<Inset>(&op)) {
            if (!path) r = r.insetBy(in->amount, in->amount);
        } else if (const auto* t = std::get_if<Trim>(&op)) {
            double from = t->from, to = t->to;
            if (values && next + 1 < values->size()) {
                from = (*values)[next];
                to = (*values)[next + 1];
            }
            // Advances even when the trim fell back to its own numbers, so the next trim looks at
            // its own pair.
            next += 2;
            path = (path ? *path : g->path(r)).trimmed(from, to);
        } else if (const auto* x = std::get_if<Transform>(&op)) {
            // The anchor is taken from the rectangle as inset so far, not from the path's bounds.
            const Point a = x->anchor.in(r);
            QTransform q;
            // QTransform applies the last call to a point first: move the anchor to the origin,
            // scale, rotate, then move back with the offset. Doubling about (50, 50) takes (60,
            // 50) to (10, 0), (20, 0) and finally (70, 50).
            q.translate(a.x + x->dx, a.y + x->dy);
            q.rotateRadians(x->rotation.radians);
            q.scale(x->scaleX, x->scaleY);
            q.translate(-a.x, -a.y);
            path = (path ? *path : g->path(r)).transformed(q);
        }
    }
    return path ? *path : g->path(r);
}

// Modifiers leave this shape untouched and return a new one with the operation appended, so call
// order is drawing order; the geometry is shared rather than copied.
Shape Shape::inset(double amount) const {
    auto ops = ops_;
    ops.push_back(Inset{amount});
    return Shape(geometry_, std::move(ops));
}
Shape Shape::trim(double from, double to) const {
    auto ops = ops_;
    ops.push_back(Trim{from, to});
    return Shape(geometry_, std::move(ops));
}
Shape Shape::rotation(Angle angle, UnitPoint anchor) const {
    auto ops = ops_;
    ops.push_back(Transform{angle, 1, 1, 0, 0, anchor});
    return Shape(geometry_, std::move(ops));
}
// With no rotation and unit scale the moves to and from the anchor cancel, which leaves only x and
// y.
Shape Shape::offset(double x, double y) const {
    auto ops = ops_;
    ops.push_back(Transform{{}, 1, 1, x, y, UnitPoint::center});
    return Shape(geometry_, std::move(ops));
}
Shape Shape::scale(double x, double y, UnitPoint anchor) const {
    auto ops = ops_;
    ops.push_back(Transform{{}, x, y, 0, 0, anchor});
    return Shape(geometry_, std::move(ops));
}

View Shape::fill(const ShapeStyle& style, bool evenOdd) const {
    return View(makeNode(*this, Paint::fill, style, {}, evenOdd));
}
View Shape::stroke(const ShapeStyle& style, double lineWidth) const {
    return stroke(style, StrokeStyle{lineWidth});
}
View Shape::stroke(const ShapeStyle& style, const StrokeStyle& s) const {
    return View(makeNode(*this, Paint::stroke, style, s, false));
}
View Shape::strokeBorder(const ShapeStyle& style, double lineWidth) const {
    return strokeBorder(style, StrokeStyle{lineWidth});
}
View Shape::strokeBorder(const ShapeStyle& style, const StrokeStyle& s) const {
    return View(makeNode(*this, Paint::strokeBorder, style, s, false));
}

Shape Rectangle() {
    return Shape::fromPath([](const Rect& r) { return Path().addRect(r); });
}

Shape RoundedRectangle(double cornerRadius, RoundedCornerStyle style) {
    return UnevenRoundedRectangle(CornerRadii::all(cornerRadius), style);
}

namespace {
struct RoundedGeometry {
    CornerRadii radii;
    RoundedCornerStyle style;
    Path path(const Rect& r) const { return Path().addRoundedRect(r, radii, style); }
    std::vector<double> animatableData() const {
        return {radii.topLeading, radii.bottomLeading, radii.bottomTrailing, radii.topTrailing};
    }
    // Needs four values; Shape::path passes exactly as many as animatableData reports.
    void setAnimatableData(const std::vector<double>& v) { radii = {v[0], v[1], v[2], v[3]}; }
};
}  // namespace

Shape UnevenRoundedRectangle(CornerRadii radii, RoundedCornerStyle style) {
    return Shape::custom(RoundedGeometry{radii, style});
}

Shape Capsule(RoundedCornerStyle) {
    // At half the short side a smooth corner has no room and is circular.
    return Shape::fromPath([](const Rect& r) {
        return Path().addRoundedRect(r, CornerRadii::all(std::min(r.width, r.height) / 2),
                                     RoundedCornerStyle::circular);
    });
}

// Circles and ellipses start at the trailing point and run clockwise on
// screen, so that a trim from 0 sweeps from three o'clock downwards.
Shape Circle() {
    return Shape::fromPath([](const Rect& r) {
        // The short side sets the diameter: a 100 by 40 rectangle gives a radius of 20 around its
        // centre.
        const double d = std::min(r.width, r.height);
        return Path().addArc(r.center(), d / 2, Angle{}, Angle::degrees(360), false).closeSubpath();
    });
}

Shape Ellipse() {
    return Shape::fromPath([](const Rect& r) {
        const Path unit =
            Path().addArc({0, 0}, 1, Angle{}, Angle::degrees(360), false).closeSubpath();
        QTransform t;
        t.translate(r.midX(), r.midY());
        // Scaling is called last and so acts first, on the circle at the origin. In a 100 by 40
        // rectangle the start point (1, 0) lands 50 points right of the centre.
        t.scale(r.width / 2, r.height / 2);
        return unit.transformed(t);
    });
}

View Fill(const ShapeStyle& style) {
    return Rectangle().fill(style);
}

}  // namespace ui
