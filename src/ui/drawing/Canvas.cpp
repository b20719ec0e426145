/*
 * Lets a closure draw straight onto a QPainter, in points measured from its view's top-left
 * corner. At draw time the canvas node shifts the painter to its frame and hands the closure a
 * context and the frame's size. Transform, clip and blend mode live in the painter, opacity in the
 * context as well, so both must be saved and restored together.
 */
#include "ui/drawing/Canvas.h"

#include <QPainter>

#include "ui/core/Node.h"
#include "ui/drawing/Raster.h"

namespace ui {

GraphicsContext::GraphicsContext(QPainter& painter, ColorScheme scheme,
                                 const ShapeStyle& foreground)
    : p_(painter), scheme_(scheme), foreground_(foreground), baseOpacity_(painter.opacity()) {}

void GraphicsContext::fill(const Path& path, const ShapeStyle& style, bool evenOdd) {
    QPainterPath qp = path.qt();
    qp.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    p_.fillPath(qp, makeBrush(style, foreground_, scheme_, path.boundingRect()));
}

void GraphicsContext::stroke(const Path& path, const ShapeStyle& style, const StrokeStyle& s) {
    QPen pen(makeBrush(style, foreground_, scheme_, path.boundingRect()), s.lineWidth);
    pen.setCapStyle(s.lineCap == LineCap::round    ? Qt::RoundCap
                    : s.lineCap == LineCap::square ? Qt::SquareCap
                                                   : Qt::FlatCap);
    // SvgMiterJoin falls back to a bevel past the miter limit, where Qt's plain MiterJoin would
    // cut the tip off at it.
    pen.setJoinStyle(s.lineJoin == LineJoin::round   ? Qt::RoundJoin
                     : s.lineJoin == LineJoin::bevel ? Qt::BevelJoin
                                                     : Qt::SvgMiterJoin);
    pen.setMiterLimit(s.miterLimit);
    p_.strokePath(path.qt(), pen);
}

void GraphicsContext::translateBy(double x, double y) {
    p_.translate(x, y);
}
void GraphicsContext::scaleBy(double x, double y) {
    p_.scale(x, y);
}
void GraphicsContext::rotate(Angle a) {
    p_.rotate(a.degreesValue());
}
// Clips only narrow; drawing outside one again takes an enclosing withState.
void GraphicsContext::clip(const Path& path) {
    p_.setClipPath(path.qt(), Qt::IntersectClip);
}
double GraphicsContext::opacity() const {
    return opacity_;
}
void GraphicsContext::setOpacity(double o) {
    opacity_ = o;
    // QPainter replaces its opacity instead of multiplying, so the one found at construction is
    // folded in: a painter that came in at 0.5 and is set to 0.4 here draws at 0.2.
    p_.setOpacity(baseOpacity_ * o);
}
void GraphicsContext::setBlendMode(BlendMode mode) {
    p_.setCompositionMode(compositionMode(mode));
}

void GraphicsContext::withState(const std::function<void(GraphicsContext&)>& fn) {
    p_.save();
    const double before = opacity_;
    fn(*this);
    // The painter's restore does not reach this member; left alone, opacity() would go on
    // reporting what fn set.
    opacity_ = before;
    p_.restore();
}

namespace {

class CanvasNode final : public Node {
public:
    explicit CanvasNode(std::function<void(GraphicsContext&, Size)> fn) : fn_(std::move(fn)) {}
    // A dimension the proposal leaves open becomes 10 points; a given one is taken whole.
    Size sizeThatFits(Element&, ProposedSize p, LayoutContext&) const override {
        return p.replacingUnspecified({10, 10});
    }
    void draw(const Element& e, DrawContext& dc) const override {
        QPainter& p = dc.painter;
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.translate(e.frame.x, e.frame.y);
        GraphicsContext g(p, e.env->colorScheme, e.env->foregroundBase);
        fn_(g, e.frame.size());
        p.restore();
    }
    bool hitsSelf(const Element& e, Point pt) const override { return e.frame.contains(pt); }

private:
    std::function<void(GraphicsContext&, Size)> fn_;
};

}  // namespace

View Canvas(std::function<void(GraphicsContext&, Size)> draw) {
    return View(std::make_shared<CanvasNode>(std::move(draw)));
}

}  // namespace ui
