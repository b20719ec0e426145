// Views drawn once and then shown from their image: a turning record, a
// breathing glow's blurred outlines. Redrawing such a view every frame costs
// far more than drawing its picture through the frame's transform.
#include <QPainter>
#include <bit>
#include <cmath>

#include "ui/core/Node.h"
#include "ui/drawing/KeptImages.h"
#include "ui/drawing/Layers.h"
#include "ui/drawing/Raster.h"
#include "ui/drawing/Renderer.h"

namespace ui {

namespace {

// What identifies a picture: the caller's key, the size and placement of
// what it covers relative to the view's frame, and the pixels per point.
struct PictureKey {
    uint64_t key;
    double width, height, dx, dy, scale;
    bool operator==(const PictureKey&) const = default;
};

// A glow's outlines at every step of their breathing, for a couple of island
// sizes, and the records of a few players.
KeptImages<PictureKey>& pictures() {
    static KeptImages<PictureKey> kept(32u << 20, 256);
    return kept;
}

// The largest picture kept at the full resolution when it was drawn at less.
constexpr qsizetype kFullSizeLimit = qsizetype(3) << 19;  // 1.5 MiB

// A transparent image of `size` drawn into and let go within one draw: a
// small one takes rows of a buffer kept for it rather than memory of its
// own every frame.
QImage scratchImage(QSize size) {
    constexpr int kKept = 128;
    if (size.width() > kKept || size.height() > kKept) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    }
    static thread_local QImage buffer(kKept, kKept, QImage::Format_ARGB32_Premultiplied);
    QImage view(buffer.bits(), size.width(), size.height(), buffer.bytesPerLine(),
                QImage::Format_ARGB32_Premultiplied);
    view.fill(Qt::transparent);
    return view;
}

class DrawingCacheNode final : public UnaryNode {
public:
    DrawingCacheNode(View child, uint64_t key, double resolution)
        : UnaryNode(std::move(child)), key_(key), resolution_(std::clamp(resolution, 0.01, 1.0)) {}

    std::optional<uint64_t> pictureKey(const Element&) const override { return key_; }
    bool drawsChildrenInPlace(const Element&) const override { return false; }

    void draw(const Element& e, DrawContext& dc) const override {
        QPainter& p = dc.painter;
        const QTransform world = p.worldTransform();
        const double scale = transformScale(world);
        const Rect bounds = visualBounds(e, dc.values());
        if (bounds.width <= 0 || bounds.height <= 0) return;
        const QSize pixels = canvasPixels(bounds.size(), scale);
        if (pixels.width() > 4096 || pixels.height() > 4096) {
            dc.drawChildren(e);
            return;
        }
        // What moves inside would be frozen in the picture.
        if (const ValueResolver* values = dc.values(); values && !values->isSettled(e)) {
            dc.drawChildren(e);
            return;
        }
        const PictureKey k{
            key_, bounds.width, bounds.height, bounds.x - e.frame.x, bounds.y - e.frame.y, scale};
        QImage image;
        if (auto kept = pictures().find(k)) {
            image = std::move(*kept);
        } else {
            image = draw(e, dc, bounds, scale * resolution_);
            // Kept at the full resolution, a picture is drawn again by a
            // plain copy, which costs far less than scaling it every frame;
            // but a large one (an expanded island's halo at 2x) would crowd
            // the others out, and is kept as drawn.
            if (resolution_ < 1 && !image.isNull() &&
                qsizetype(pixels.width()) * pixels.height() * 4 <= kFullSizeLimit)
                image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            pictures().keep(k, image);
        }
        // A half turn is a scale by -1 to the transform: the picture's corner
        // would map to the opposite one and the copy land a whole picture away.
        const bool upright = world.type() <= QTransform::TxScale && world.m11() == world.m22() &&
                             world.m11() > 0 && image.size() == pixels;
        // Upright and at the picture's own scale: copied to whole device
        // pixels, the raster engine's blend of whole rows.
        const QPointF mapped = world.map(QPointF(bounds.x, bounds.y));
        const QPoint at(static_cast<int>(std::lround(mapped.x())),
                        static_cast<int>(std::lround(mapped.y())));
        if (std::vector<PictureLayer>* layers = upright ? recordedLayers(p) : nullptr;
            layers && !p.hasClipping()) {
            uint64_t named = key_;
            for (double v : {k.width, k.height, k.dx, k.dy, k.scale})
                named = hashCombine(named, std::bit_cast<uint64_t>(v));
            layers->push_back({named, std::move(image), at, p.opacity()});
            return;
        }
        p.save();
        if (upright) {
            p.resetTransform();
            drawImageInBands(p, at, image);
        } else {
            // Turned, scaled or kept small: turned first into a small image
            // of its own, then copied. Drawn turned straight onto a large or
            // clipped device, the raster engine splits the work over its
            // threads, which costs more than it saves on a small picture.
            const double drawn = image.size() == pixels ? scale : scale * resolution_;
            const QTransform toDevice = QTransform::fromScale(1 / drawn, 1 / drawn) *
                                        QTransform::fromTranslate(bounds.x, bounds.y) * world;
            const QRect box = toDevice.mapRect(QRectF(image.rect())).toAlignedRect();
            if (box.isEmpty() || box.width() > 512 || box.height() > 512) {
                drawImageTransformed(p, toDevice, image);
            } else {
                QImage turned = scratchImage(box.size());
                {
                    QPainter tp(&turned);
                    tp.setRenderHint(QPainter::SmoothPixmapTransform, true);
                    tp.setWorldTransform(toDevice * QTransform::fromTranslate(-box.x(), -box.y()));
                    tp.drawImage(QPointF(0, 0), image);
                }
                p.resetTransform();
                drawImageInBands(p, box.topLeft(), turned);
            }
        }
        p.restore();
    }

private:
    // The subtree drawn on its own, upright, at `scale` pixels per point.
    static QImage draw(const Element& e, DrawContext& dc, const Rect& bounds, double scale) {
        QImage image = makeCanvasImage(bounds.size(), scale);
        QPainter lp(&image);
        lp.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                          QPainter::SmoothPixmapTransform);
        lp.setTransform(QTransform::fromTranslate(-bounds.x, -bounds.y) *
                        QTransform::fromScale(scale, scale));
        DrawContext inner(lp, dc.deviceScale, dc.values());
        inner.drawChildren(e);
        lp.end();
        return image;
    }

    uint64_t key_;
    double resolution_;
};

}  // namespace

View View::drawingCache(uint64_t key, double resolution) const {
    return View(std::make_shared<DrawingCacheNode>(*this, key, resolution));
}

}  // namespace ui
