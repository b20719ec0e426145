// The drawing effects: opacity, scale and rotation, clipping, masks, blur,
// shadow, blend modes, colour filters, compositing groups and the glass
// material, plus the style backgrounds.
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "ui/core/Node.h"
#include "ui/drawing/Raster.h"
#include "ui/drawing/Shape.h"

namespace ui {

namespace {

// Runs inside the renderLayer callbacks below. It must be given the callback's own context:
// passing the outer one would paint the children straight onto the target instead of into the
// layer.
void drawSubtree(const Element& e, DrawContext& dc) {
    dc.drawChildren(e);
}

class OpacityNode final : public UnaryNode {
public:
    OpacityNode(View child, double opacity) : UnaryNode(std::move(child)), opacity_(opacity) {}
    void draw(const Element& e, DrawContext& dc) const override {
        // The drawn opacity may be partway to its target, while allowsHitTesting reads the target
        // itself. A view fading out to 0 therefore stops being hit as soon as the fade begins.
        dc.drawChildrenFaded(e, dc.animated(e, slotOpacity, opacity_));
    }
    // A fully transparent view is not hit.
    bool allowsHitTesting(const Element&) const override { return opacity_ > 0; }

private:
    double opacity_;
};

// Reads the shared number afresh at each draw, so its owner can change the opacity without
// building a new view. A null pointer draws fully opaque. Hit testing is left to the base class,
// whatever the number is.
class LiveOpacityNode final : public UnaryNode {
public:
    LiveOpacityNode(View child, std::shared_ptr<const double> live)
        : UnaryNode(std::move(child)), live_(std::move(live)) {}
    void draw(const Element& e, DrawContext& dc) const override {
        dc.drawChildrenFaded(e, live_ ? *live_ : 1.0);
    }

private:
    std::shared_ptr<const double> live_;
};

// Turned by `radians` and scaled about `anchor`.
QTransform turnedAbout(Point anchor, double radians, double sx = 1, double sy = 1) {
    // QTransform applies the last call to a point first: move the anchor to the origin, scale,
    // turn, move back. With anchor (10, 10), sx 2 and no turn, (12, 10) becomes (2, 0), then (4,
    // 0), then (14, 10).
    QTransform t;
    t.translate(anchor.x, anchor.y);
    t.rotateRadians(radians);
    t.scale(sx, sy);
    t.translate(-anchor.x, -anchor.y);
    return t;
}

class TransformEffectNode final : public UnaryNode {
public:
    TransformEffectNode(View child, double sx, double sy, Angle rotation, UnitPoint anchor)
        : UnaryNode(std::move(child)), sx_(sx), sy_(sy), rotation_(rotation), anchor_(anchor) {}
    std::optional<QTransform> effectTransform(const Element& e,
                                              const ValueResolver* r) const override {
        // With a resolver each value may be partway through an animation; without one the target
        // values are used, which gives the transform at rest.
        auto v = [&](uint32_t slot, double target) {
            return r ? r->valueFor(e, slot, target) : target;
        };
        const double sx = v(slotScaleX, sx_), sy = v(slotScaleY, sy_),
                     rot = v(slotRotation, rotation_.radians);
        // Tested on the resolved values, not the targets, so a view still animating towards
        // identity keeps its transform until it gets there. The exact comparison is enough because
        // a near miss only costs a transform.
        if (sx == 1 && sy == 1 && rot == 0) return std::nullopt;
        return turnedAbout(anchor_.in(e.frame), rot, sx, sy);
    }

private:
    double sx_, sy_;
    Angle rotation_;
    UnitPoint anchor_;
};

class LiveRotationNode final : public UnaryNode {
public:
    LiveRotationNode(View child, std::shared_ptr<const Angle> live, UnitPoint anchor)
        : UnaryNode(std::move(child)), live_(std::move(live)), anchor_(anchor) {}
    std::optional<QTransform> effectTransform(const Element& e,
                                              const ValueResolver*) const override {
        // Even unturned it is a transform: what is worked out once for the
        // subtree (covered parts) must not count on it staying put.
        return turnedAbout(anchor_.in(e.frame), live_ ? live_->radians : 0);
    }
    // The circle the corners sweep round the anchor holds them at any angle.
    std::optional<Rect> sweptBounds(const Element& e, const Rect& b) const override {
        const Point a = anchor_.in(e.frame);
        // On each axis this is the distance from the anchor to the farther edge, also when the
        // anchor lies outside `b`; the hypotenuse is then the farthest corner. For a 40 by 30 rect
        // at the origin turned about (20, 15), dx is 20, dy 15 and reach 25, giving a 50 by 50
        // square at (-5, -10).
        const double dx = std::max(a.x - b.x, b.x + b.width - a.x);
        const double dy = std::max(a.y - b.y, b.y + b.height - a.y);
        const double reach = std::hypot(dx, dy);
        return Rect{a.x - reach, a.y - reach, 2 * reach, 2 * reach};
    }

private:
    std::shared_ptr<const Angle> live_;
    UnitPoint anchor_;
};

// Keeps only the parts of a layer inside `path` (anti-aliased): everything
// outside is cleared in proportion to its coverage.
void keepInside(Layer& layer, const QPainterPath& path, const QTransform& world) {
    // `path` is in view coordinates and the layer's origin in device pixels, so the path goes
    // through `world` first and is then shifted to the image's own top-left.
    const QTransform toLayer =
        world * QTransform::fromTranslate(-layer.origin.x(), -layer.origin.y());
    QPainterPath outside;
    // One pixel larger than the image on each side, so the rectangle's own edges fall outside it
    // and leave the border pixels alone. Under the odd-even rule a point in the rectangle only is
    // filled, and a point in both rectangle and path is not.
    outside.addRect(QRectF(layer.image.rect()).adjusted(-1, -1, 1, 1));
    outside.addPath(toLayer.map(path));
    outside.setFillRule(Qt::OddEvenFill);
    QPainter lp(&layer.image);
    lp.setRenderHint(QPainter::Antialiasing, true);
    // Clear ignores the brush colour; only coverage counts. A pixel half outside the path loses
    // half of its alpha, which gives the soft edge.
    lp.setCompositionMode(QPainter::CompositionMode_Clear);
    lp.fillPath(outside, Qt::black);
}

// Clips by the painter's own clip, without a layer. The path is kept on the node between draws,
// keyed by the frame and the shape's animated data; the shape itself doesn't change after
// construction, so those two are enough to tell when the path is stale.
class ClipNode final : public UnaryNode {
public:
    ClipNode(View child, std::optional<Shape> shape)
        : UnaryNode(std::move(child)), shape_(std::move(shape)) {}
    void draw(const Element& e, DrawContext& dc) const override {
        // The raster engine clips to a path with anti-aliased edges.
        QPainter& p = dc.painter;
        // The matching restore takes the clip and the render hint off again, so that siblings
        // drawn later are not cut.
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        if (shape_) {
            // The clip follows the shape's animated values, as a filled copy
            // of the same shape does.
            std::vector<double> data = shape_->animatableData();
            // Each number of the shape has its own slot, counted up from customSlot, so the
            // numbers animate independently. Their order in animatableData must stay the same from
            // frame to frame.
            for (size_t i = 0; i < data.size(); ++i)
                data[i] = dc.animated(e, customSlot + static_cast<uint32_t>(i), data[i]);
            // Frame after frame of a timeline inside, the outline stays.
            if (e.frame != lastFrame_ || data != lastData_ || lastPath_.isEmpty()) {
                // The path has to be made before `data` is moved into lastData_ below. An empty
                // kept path also leads here, which covers the first draw.
                lastPath_ = shape_->path(e.frame, &data).qt();
                lastFrame_ = e.frame;
                lastData_ = std::move(data);
            }
            const QPainterPath clip = lastPath_;
            // A patch redrawn inside the shape (a record turning in the
            // island) is not clipped: the outline would be rasterised for
            // pixels it covers wholly.
            if (!patchWithin(p, clip)) p.setClipPath(clip, Qt::IntersectClip);
        } else {
            // Intersecting narrows the clip an enclosing view has set; replacing it would let the
            // children show outside that view.
            p.setClipRect(QRectF(e.frame.x, e.frame.y, e.frame.width, e.frame.height),
                          Qt::IntersectClip);
        }
        dc.drawChildren(e);
        p.restore();
    }

private:
    std::optional<Shape> shape_;
    mutable Rect lastFrame_;
    mutable std::vector<double> lastData_;
    mutable QPainterPath lastPath_;
};

// Filled in by build and read by place, auxiliary and draw. The pointer does not own the mask
// element.
struct MaskState final : ElementState {
    Element* mask = nullptr;
};

class MaskNode final : public UnaryNode {
public:
    MaskNode(View child, View mask, Alignment a)
        : UnaryNode(std::move(child)), mask_(std::move(mask)), alignment_(a) {}
    void build(Element& e, LayoutContext& ctx) const override {
        UnaryNode::build(e, ctx);
        // The mask is laid out like an overlay but is not a child: it is
        // neither drawn nor hit on its own.
        auto state = std::make_unique<MaskState>();
        state->mask = ctx.build(mask_, &e, 1, e.env);
        e.state = std::move(state);
    }
    void place(Element& e, Rect frame, LayoutContext& ctx) const override {
        UnaryNode::place(e, frame, ctx);
        // Dereferenced without a check here and in draw, so build must have run for this element
        // first.
        Element& m = *e.stateAs<MaskState>()->mask;
        const Size s = ctx.sizeThatFits(m, ProposedSize::of(frame.size()));
        // Lines up the guide of the frame with the same guide of the mask. If the frame's guide is
        // at 50 and the mask's at 20, the mask starts 30 to the right of the frame's left edge.
        const double fx = ViewDimensions{frame.width, frame.height}[alignment_.horizontal];
        const double fy = ViewDimensions{frame.width, frame.height}[alignment_.vertical];
        ctx.place(m, {frame.x + fx - ctx.guide(m, alignment_.horizontal, s),
                      frame.y + fy - ctx.guide(m, alignment_.vertical, s), s.width, s.height});
    }
    bool drawsChildrenInPlace(const Element&) const override { return false; }
    const Element* auxiliary(const Element& e) const override {
        const auto* state = e.stateAs<MaskState>();
        return state ? state->mask : nullptr;
    }
    void draw(const Element& e, DrawContext& dc) const override {
        // Content and mask are rendered over the same bounds. The mask's image only acts on pixels
        // it is drawn over, so content reaching beyond it would stay unmasked.
        const Rect bounds = visualBounds(e, dc.values());
        Layer content = renderLayer(dc, bounds, [&](DrawContext& inner) { drawSubtree(e, inner); });
        if (content.isNull()) return;
        const Element& m = *e.stateAs<MaskState>()->mask;
        Layer mask = renderLayer(dc, bounds, [&](DrawContext& inner) { inner.draw(m); });
        QPainter lp(&content.image);
        // DestinationIn keeps the content's colour and multiplies it by the mask's alpha; the
        // mask's own colours play no part. Content alpha 200 under mask alpha 128 comes out at
        // about 100.
        lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        lp.drawImage(mask.origin - content.origin, mask.image);
        // Ended by hand so that the image is no longer being painted on when it is composited.
        lp.end();
        compositeLayer(dc.painter, content);
    }

private:
    View mask_;
    Alignment alignment_;
};

class BlurNode final : public UnaryNode {
public:
    BlurNode(View child, double radius) : UnaryNode(std::move(child)), radius_(radius) {}
    void draw(const Element& e, DrawContext& dc) const override {
        // Clamped because an animated value can run past its target, and a radius below zero has
        // no meaning.
        const double radius = std::max(0.0, dc.animated(e, slotBlur, radius_));
        if (radius <= 0) {
            dc.drawChildren(e);
            return;
        }
        // A negative inset grows the rect. A Gaussian has almost faded out at three sigma, so a
        // radius of 4 needs 12 units of room on each side. drawOutset reports the same margin and
        // must change along with this one.
        const Rect bounds = visualBounds(e, dc.values()).insetBy(-3 * radius, -3 * radius);
        // The radius is in view units, the blur works on pixels: radius 4 at scale 2 is a sigma of
        // 8.
        const double sigma = radius * transformScale(dc.painter.worldTransform());
        // The layer is rendered smaller by this factor, so sigma is divided by it too. A sigma of
        // 8 at a factor of 2 blurs the small image by 4, the same spread once enlarged.
        const int downscale = blurDownscale(sigma);
        Layer layer = renderLayer(
            dc, bounds, [&](DrawContext& inner) { drawSubtree(e, inner); }, downscale);
        // A radius on its way to another is a step of a view blurring in or
        // out (a notification's card giving way to the next), drawn once:
        // kept, such steps would only push out the blurs that recur (a
        // glow's outlines) and hold the memory of a hundred frames.
        if (radius != radius_)
            gaussianBlur(layer.image, sigma / downscale);
        else
            gaussianBlurReusing(layer.image, sigma / downscale);
        compositeLayer(dc.painter, layer);
    }

    // Stays false at radius 0 as well, though draw then paints the children directly, so the
    // answer does not change in the middle of an animation.
    bool drawsChildrenInPlace(const Element&) const override { return false; }
    double drawOutset(const Element& e, const ValueResolver* values) const override {
        return 3 * std::max(0.0, values ? values->valueFor(e, slotBlur, radius_) : radius_);
    }

private:
    double radius_;
};

class ShadowNode final : public UnaryNode {
public:
    ShadowNode(View child, Color color, double radius, double x, double y)
        : UnaryNode(std::move(child)), color_(color), radius_(radius), x_(x), y_(y) {}
    void draw(const Element& e, DrawContext& dc) const override {
        QPainter& p = dc.painter;
        const QTransform world = p.worldTransform();
        // Room for the blur plus the larger of the two offsets, applied to all four sides: radius
        // 4 with offset (0, 2) grows the bounds by 14. drawOutset uses the same sum; if the two
        // drift apart, the shadow can be cut off or leave pixels behind.
        const double grow = 3 * radius_ + std::max(std::abs(x_), std::abs(y_));
        Layer layer = renderLayer(dc, visualBounds(e, dc.values()).insetBy(-grow, -grow),
                                  [&](DrawContext& inner) { drawSubtree(e, inner); });
        if (layer.isNull()) return;
        Layer shadow = layer;
        // The shadow gets pixels of its own, since it is recoloured and blurred while the original
        // is still needed for the last step.
        shadow.image = layer.image.copy();
        {
            QPainter sp(&shadow.image);
            // SourceIn replaces the colour and keeps the shape, scaling the shadow colour by the
            // content's alpha, so translucent content casts a fainter shadow. The braces end the
            // painter before the blur changes the image.
            sp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            sp.fillRect(shadow.image.rect(), color_.toQColor(e.env->colorScheme));
        }
        gaussianBlurReusing(shadow.image, radius_ * transformScale(world));
        // Subtracting the mapped origin removes the translation and leaves scale and rotation. At
        // scale 2 an offset of (0, 2) becomes (0, 4) pixels, and in a turned view the shadow turns
        // along.
        const QPointF offset = world.map(QPointF(x_, y_)) - world.map(QPointF(0, 0));
        compositeLayer(p, shadow, QPainter::CompositionMode_SourceOver, offset);
        compositeLayer(p, layer);
    }

    bool drawsChildrenInPlace(const Element&) const override { return false; }
    double drawOutset(const Element&, const ValueResolver*) const override {
        return 3 * radius_ + std::max(std::abs(x_), std::abs(y_));
    }

private:
    Color color_;
    double radius_, x_, y_;
};

// Draws the subtree into its own layer, then composites it with a mode.
class LayerNode final : public UnaryNode {
public:
    LayerNode(View child, BlendMode mode) : UnaryNode(std::move(child)), mode_(mode) {}
    bool drawsChildrenInPlace(const Element&) const override { return false; }
    void draw(const Element& e, DrawContext& dc) const override {
        // Overlapping children blend with each other inside the layer first, so the mode is
        // applied once, between the finished result and what lies beneath it.
        Layer layer = renderLayer(dc, visualBounds(e, dc.values()),
                                  [&](DrawContext& inner) { drawSubtree(e, inner); });
        compositeLayer(dc.painter, layer, compositionMode(mode_));
    }

private:
    BlendMode mode_;
};

// The neutral amount differs: 0 leaves the picture unchanged for grayscale and brightness, 1 does
// so for contrast.
enum class Filter { grayscale, brightness, contrast };

class ColorFilterNode final : public UnaryNode {
public:
    ColorFilterNode(View child, Filter f, double amount)
        : UnaryNode(std::move(child)), filter_(f), amount_(amount) {}
    bool drawsChildrenInPlace(const Element&) const override { return false; }
    void draw(const Element& e, DrawContext& dc) const override {
        Layer layer = renderLayer(dc, visualBounds(e, dc.values()),
                                  [&](DrawContext& inner) { drawSubtree(e, inner); });
        if (layer.isNull()) return;
        // Premultiplied channels are already scaled by alpha, which would throw off the sums:
        // half-transparent white is stored as about 128 but must be filtered as 255.
        QImage img = layer.image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < img.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                const QRgb px = row[x];
                if (qAlpha(px) == 0) continue;
                double r = qRed(px) / 255.0, g = qGreen(px) / 255.0, b = qBlue(px) / 255.0;
                apply(r, g, b);
                auto to8 = [](double v) {
                    // Brightness and contrast can leave the range 0 to 1, so clamping comes before
                    // rounding: 0.9 brightened by 0.3 gives 1.2 and is stored as 255.
                    return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
                };
                row[x] = qRgba(to8(r), to8(g), to8(b), qAlpha(px));
            }
        }
        layer.image = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        compositeLayer(dc.painter, layer);
    }

private:
    void apply(double& r, double& g, double& b) const {
        switch (filter_) {
            case Filter::grayscale: {
                // The weights add up to 1, so a pixel that is already grey keeps its value. Pure
                // red at amount 1 ends at 0.2126 in all three channels, stored as 54.
                const double l = 0.2126 * r + 0.7152 * g + 0.0722 * b;
                // An amount above 1 would push the channels past grey towards the opposite colour.
                const double a = std::clamp(amount_, 0.0, 1.0);
                r += (l - r) * a;
                g += (l - g) * a;
                b += (l - b) * a;
                break;
            }
            case Filter::brightness:
                r += amount_;
                g += amount_;
                b += amount_;
                break;
            case Filter::contrast:
                // Stretches the distance from mid-grey. At amount 2, 0.75 becomes 1 and 0.25
                // becomes 0; at amount 0 the whole picture turns mid-grey.
                r = (r - 0.5) * amount_ + 0.5;
                g = (g - 0.5) * amount_ + 0.5;
                b = (b - 0.5) * amount_ + 0.5;
                break;
        }
    }
    Filter filter_;
    double amount_;
};

// The glass material, approximated: what is already drawn under the shape,
// blurred and tinted, with a faint light rim.
class GlassNode final : public UnaryNode {
public:
    GlassNode(View child, Shape shape, std::optional<Color> tint)
        : UnaryNode(std::move(child)), shape_(std::move(shape)), tint_(tint) {}
    // The backdrop it blurs fills its shape.
    bool drawsItself(const Element&) const override { return true; }
    // The order matters: the backdrop is read from the target before anything of this view is
    // painted, then come tint, rim and children. Painted earlier, they would be blurred into their
    // own background.
    void draw(const Element& e, DrawContext& dc) const override {
        QPainter& p = dc.painter;
        const QTransform world = p.worldTransform();
        const Path outline = shape_.path(e.frame);
        // Only a QImage lets the pixels already drawn be read back. On another device the glass is
        // just tint and rim.
        auto* device = dynamic_cast<QImage*>(p.device());
        if (device) {
            const double sigma = kBlurRadius * transformScale(world);
            // Takes in three sigma around the frame, 36 pixels at scale 1, so that the blur near
            // the edge mixes in what lies just outside. Cutting to the device matters because
            // QImage::copy fills anything beyond the image with transparent pixels, which would
            // fade the edges.
            const QRect area =
                world.mapRect(QRectF(e.frame.x, e.frame.y, e.frame.width, e.frame.height))
                    .toAlignedRect()
                    .adjusted(-static_cast<int>(3 * sigma), -static_cast<int>(3 * sigma),
                              static_cast<int>(3 * sigma), static_cast<int>(3 * sigma))
                    .intersected(device->rect());
            if (!area.isEmpty()) {
                Layer backdrop;
                backdrop.origin = area.topLeft();
                backdrop.image =
                    device->copy(area).convertToFormat(QImage::Format_ARGB32_Premultiplied);
                gaussianBlurReusing(backdrop.image, sigma);
                // Clipped after the blur; the other way round, the cleared outside would bleed
                // inwards and the edge would be soft.
                keepInside(backdrop, outline.qt(), world);
                compositeLayer(p, backdrop);
            }
        }
        const ColorScheme scheme = e.env->colorScheme;
        const Color tint = tint_ ? tint_->opacity(0.35)
                                 : (scheme == ColorScheme::dark ? Color::ofWhite(0.1, 0.18)
                                                                : Color::ofWhite(1, 0.35));
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillPath(outline.qt(), tint.toQColor(scheme));
        // The pen is centred on the outline and scales with the view: 0.5 units is one device
        // pixel at scale 2, half of it outside the shape.
        p.strokePath(outline.qt(), QPen(Color::ofWhite(1, 0.18).toQColor(scheme), 0.5));
        p.restore();
        // Drawn after the restore and without a clip, so children may reach beyond the glass.
        dc.drawChildren(e);
    }

private:
    static constexpr double kBlurRadius = 12;
    Shape shape_;
    std::optional<Color> tint_;
};

}  // namespace

// Like the modifiers below, wraps this view in a new node and leaves the view itself unchanged.
// The order of calls therefore counts: the last modifier applied is the outermost node.
View View::opacity(double o) const {
    return View(std::make_shared<OpacityNode>(*this, o));
}
View View::opacity(std::shared_ptr<const double> live) const {
    return View(std::make_shared<LiveOpacityNode>(*this, std::move(live)));
}
View View::scaleEffect(double s, UnitPoint anchor) const {
    return scaleEffect(s, s, anchor);
}
View View::scaleEffect(double x, double y, UnitPoint anchor) const {
    return View(std::make_shared<TransformEffectNode>(*this, x, y, Angle{}, anchor));
}
View View::rotationEffect(Angle angle, UnitPoint anchor) const {
    // Scales of 1 leave only the rotation to act, through the same node that scaleEffect uses.
    return View(std::make_shared<TransformEffectNode>(*this, 1, 1, angle, anchor));
}
View View::rotationEffect(std::shared_ptr<const Angle> live, UnitPoint anchor) const {
    return View(std::make_shared<LiveRotationNode>(*this, std::move(live), anchor));
}
View View::clipShape(const Shape& shape) const {
    return View(std::make_shared<ClipNode>(*this, shape));
}
View View::clipped() const {
    // Without a shape, ClipNode cuts to the view's frame.
    return View(std::make_shared<ClipNode>(*this, std::nullopt));
}
View View::mask(View m, Alignment a) const {
    return View(std::make_shared<MaskNode>(*this, std::move(m), a));
}
View View::blur(double radius, bool) const {
    return View(std::make_shared<BlurNode>(*this, radius));
}
View View::shadow(const Color& color, double radius, double x, double y) const {
    return View(std::make_shared<ShadowNode>(*this, color, radius, x, y));
}
View View::blendMode(BlendMode mode) const {
    return View(std::make_shared<LayerNode>(*this, mode));
}
View View::compositingGroup() const {
    // Normal mode blends as usual; what counts is the layer, which makes later effects see the
    // subtree as one picture.
    return View(std::make_shared<LayerNode>(*this, BlendMode::normal));
}
View View::grayscale(double a) const {
    return View(std::make_shared<ColorFilterNode>(*this, Filter::grayscale, a));
}
View View::brightness(double a) const {
    return View(std::make_shared<ColorFilterNode>(*this, Filter::brightness, a));
}
View View::contrast(double a) const {
    return View(std::make_shared<ColorFilterNode>(*this, Filter::contrast, a));
}
View View::glassEffect(const Shape& shape, std::optional<Color> tint) const {
    return View(std::make_shared<GlassNode>(*this, shape, tint));
}
View View::background(const ShapeStyle& style) const {
    return background(Fill(style));
}
View View::background(const ShapeStyle& style, const Shape& shape) const {
    return background(shape.fill(style));
}

}  // namespace ui
