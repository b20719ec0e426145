/*
 * Does the pixel work behind the visual effects: it finds where a subtree draws, renders it into a
 * transparent image, blurs that image and lays it back on the target. A layer carries its origin
 * and downscale with it, which is what lets compositing put it back in the right place. Bounds are
 * gathered from the leaves up, each child's widened and moved by its own effects before joining
 * its parent's. The reusing blur looks in a process-wide store first and runs the plain blur on a
 * miss. Large image draws are split into bands of rows to keep them off the raster engine's
 * threads.
 */
#include "ui/drawing/Raster.h"

#include <QPaintEngine>
#include <QPainterPath>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "ui/drawing/KeptImages.h"

namespace ui {

namespace {

// The bounds of a subtree; with `ink`, only of the views that draw
// themselves (none: empty).
std::optional<Rect> subtreeBounds(const Element& e, const ValueResolver* values, bool ink) {
    std::optional<Rect> r;
    // Without `ink` the frame goes in unconditionally, so the result has a value; visualBounds
    // dereferences it on that ground.
    if (!ink || (e.node && e.node->drawsItself(e))) r = e.frame;
    for (const Element* c : e.children) {
        if (!c->node || !c->placed) continue;
        std::optional<Rect> cb = subtreeBounds(*c, values, ink);
        // A child without ink is dropped before its spread is added, otherwise a blur around
        // nothing would still claim space.
        if (!cb) continue;
        // Converted before the union, so that effects nest: a grandchild's bounds pass through its
        // own effect first, then through its parent's.
        cb = shownInParent(*c, *cb, values);
        r = r ? r->united(*cb) : *cb;
    }
    return r;
}

}  // namespace

Rect shownInParent(const Element& e, Rect bounds, const ValueResolver* values) {
    if (!e.node) return bounds;
    // The spread is added before the transform, so it is scaled and turned along with the content.
    if (const double out = e.node->drawOutset(e, values); out > 0)
        bounds = bounds.insetBy(-out, -out);
    // Swept bounds, where the node gives them, stand in for the transform below instead of adding
    // to it.
    if (auto swept = e.node->sweptBounds(e, bounds)) return *swept;
    if (auto t = e.node->effectTransform(e, values)) {
        // The result is the upright box around the mapped one: a 10 by 10 square turned by 45
        // degrees takes about 14.1 each way.
        const QRectF m = t->mapRect(QRectF(bounds.x, bounds.y, bounds.width, bounds.height));
        bounds = {m.x(), m.y(), m.width(), m.height()};
    }
    return bounds;
}

std::optional<QRectF> patchWithin(QPainter& p, const QPainterPath& path) {
    const QPaintEngine* engine = p.paintEngine();
    if (!engine) return std::nullopt;
    // The system clip is in device pixels, hence the inverse transform below. Without an engine, a
    // clip or an inverse there is no answer, and the caller has to draw the path itself.
    const QRect device = engine->systemClip().boundingRect();
    if (device.isEmpty()) return std::nullopt;
    bool invertible = false;
    const QTransform toLocal = p.worldTransform().inverted(&invertible);
    if (!invertible) return std::nullopt;
    const QRectF local = toLocal.mapRect(QRectF(device)).adjusted(-1, -1, 1, 1);
    // The cheap test on the control points' box comes first and spares most misses the exact one.
    if (!path.controlPointRect().contains(local) || !path.contains(local)) return std::nullopt;
    return local;
}

Rect visualBounds(const Element& e, const ValueResolver* values) {
    return *subtreeBounds(e, values, false);
}

std::optional<Rect> inkBounds(const Element& e, const ValueResolver* values) {
    return subtreeBounds(e, values, true);
}

namespace {

// The raster engine shares a blend of 96 spans or more out over its threads,
// which costs a small frame more in waking them than it saves. A span is a
// row's run within the clip: one a row under a plain clip, two or three
// under an island's ring.
int rasterBandRows(QPainter& p) {
    const QPaintEngine* engine = p.paintEngine();
    const bool ring = (engine && engine->systemClip().rectCount() > 1) ||
                      (p.hasClipping() && p.clipRegion().rectCount() > 1);
    // Both stay below 96 spans: 64 rows of one span, or 30 rows of up to three, which makes 90.
    return ring ? 30 : 64;
}

}  // namespace

// Does nothing for an empty rectangle or for images that are not 32 bits a pixel, as the offsets
// count four bytes each.
void copyPixels(QImage& to, const QRect& rect, const QImage& from, QPoint origin) {
    if (rect.isEmpty() || to.depth() != 32 || from.depth() != 32) return;
    const size_t row = size_t(rect.width()) * 4;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        // With `origin` at (10, 5), pixel (12, 7) of `to` is read from (2, 2) of `from`.
        std::memcpy(to.scanLine(y) + size_t(rect.left()) * 4,
                    from.constScanLine(y - origin.y()) + size_t(rect.left() - origin.x()) * 4, row);
    }
}

void drawImageInBands(QPainter& p, const QRectF& target, const QImage& image,
                      const QRectF& source) {
    const double band = rasterBandRows(p);
    if (source.height() <= band) {
        p.drawImage(target, image, source);
        return;
    }
    // Keeps the bands adjoining when the image is scaled. 100 source rows in bands of 64, drawn
    // 200 high, give pieces of 128 and 72, the second starting at 128.
    const double ratio = target.height() / source.height();
    for (double y = 0; y < source.height(); y += band) {
        const double rows = std::min(band, source.height() - y);
        p.drawImage(QRectF(target.x(), target.y() + y * ratio, target.width(), rows * ratio), image,
                    QRectF(source.x(), source.y() + y, source.width(), rows));
    }
}

void drawImageTransformed(QPainter& p, const QTransform& toDevice, const QImage& image) {
    const QRect box = toDevice.mapRect(QRectF(image.rect())).toAlignedRect();
    // A transformed image is filled as a polygon: its soft edges add a span
    // or two to every row.
    const int band = rasterBandRows(p) / 3;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Under a clip of the views' own (a shape, kept smooth) in one piece.
    if (box.height() <= band || p.hasClipping()) {
        // Replaces the painter's own transform, since `toDevice` already leads all the way to
        // device pixels.
        p.setWorldTransform(toDevice);
        p.drawImage(QPointF(0, 0), image);
        p.restore();
        return;
    }
    // Cut into bands of device rows by a clip rather than into pieces of the
    // image, which would each be filtered to their own edges: the pixels are
    // the same as one draw's.
    for (int y = box.top(); y <= box.bottom(); y += band) {
        // The transform is reset first so that the clip is read in device pixels. Each clip
        // replaces the last band's, which is allowed because no clip of the caller's is set on
        // this branch.
        p.resetTransform();
        p.setClipRect(QRect(box.left(), y, box.width(), band));
        p.setWorldTransform(toDevice);
        p.drawImage(QPointF(0, 0), image);
    }
    p.restore();
}

double transformScale(const QTransform& t) {
    // The determinant is the change in area, so its root is the scale of a length: 2 by 2 gives 2,
    // and a pure rotation 1. The absolute value covers mirrored transforms.
    return std::sqrt(std::abs(t.determinant()));
}

Layer renderLayer(DrawContext& dc, const Rect& bounds,
                  const std::function<void(DrawContext&)>& paint, int downscale) {
    QPainter& p = dc.painter;
    const QTransform world = p.worldTransform();
    QRect device =
        world.mapRect(QRectF(bounds.x, bounds.y, bounds.width, bounds.height)).toAlignedRect();
    if (const QPaintDevice* d = p.device())
        device = device.intersected(QRect(0, 0, d->width(), d->height()));
    // Nothing visible: `paint` is not called, and compositeLayer skips the null layer returned.
    if (device.isEmpty()) return {};
    Layer layer;
    layer.origin = device.topLeft();
    layer.downscale = std::max(1, downscale);
    // Rounds up so that the last pixels are covered: 101 device pixels at a downscale of 4 take 26
    // layer pixels.
    const QSize size((device.width() + layer.downscale - 1) / layer.downscale,
                     (device.height() + layer.downscale - 1) / layer.downscale);
    layer.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    layer.image.setDotsPerMeterX(2835);
    layer.image.setDotsPerMeterY(2835);
    // A new QImage holds undefined pixels, so it has to be cleared before anything is blended into
    // it.
    layer.image.fill(Qt::transparent);
    QPainter lp(&layer.image);
    lp.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                      QPainter::SmoothPixmapTransform);
    // Applied left to right. With a world scale of 2, device origin (100, 40) and downscale 4, the
    // point (60, 30) goes to (120, 60), then (20, 20), then (5, 5).
    lp.setTransform(world * QTransform::fromTranslate(-device.x(), -device.y()) *
                    QTransform::fromScale(1.0 / layer.downscale, 1.0 / layer.downscale));
    DrawContext inner(lp, dc.deviceScale, dc.values());
    paint(inner);
    // The painter has to let go of the image before the layer is handed out.
    lp.end();
    return layer;
}

// Shares no pixels with `like`, just its size and placement; a null layer gives a null one.
Layer emptyLayerLike(const Layer& like) {
    Layer l;
    l.origin = like.origin;
    l.downscale = like.downscale;
    l.image = QImage(like.image.size(), QImage::Format_ARGB32_Premultiplied);
    l.image.setDotsPerMeterX(2835);
    l.image.setDotsPerMeterY(2835);
    l.image.fill(Qt::transparent);
    return l;
}

void compositeLayer(QPainter& p, const Layer& layer, QPainter::CompositionMode mode,
                    QPointF offset) {
    if (layer.isNull()) return;
    p.save();
    // The origin is already in device pixels. Opacity and clip are not part of the transform and
    // still apply.
    p.resetTransform();
    p.setCompositionMode(mode);
    if (layer.downscale == 1) {
        drawImageInBands(p, QPointF(layer.origin) + offset, layer.image);
    } else {
        // Each layer pixel is stretched back over `downscale` device pixels, smoothed so that no
        // blocks show.
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(
            QRectF(QPointF(layer.origin) + offset, QSizeF(layer.image.size()) * layer.downscale),
            layer.image);
    }
    p.restore();
}

namespace {

// One box blur pass of radius r along rows (horizontal) or columns; outside
// the image counts as transparent.
void boxPass(QImage& img, int r, bool horizontal) {
    if (r <= 0) return;
    const int w = img.width(), h = img.height();
    // One loop serves both directions: `step` leads to the next pixel of a line, be it the
    // neighbour or the one a row below.
    const int lines = horizontal ? h : w, len = horizontal ? w : h;
    const qsizetype stride = img.bytesPerLine() / 4;
    const qsizetype step = horizontal ? 1 : stride;
    auto* bits = reinterpret_cast<uint32_t*>(img.bits());
    // A copy of the line, because results overwrite it in place while later windows still need the
    // original values.
    std::vector<uint32_t> src(static_cast<size_t>(len));
    // Division by the window as a multiply and shift.
    const uint64_t mul = (uint64_t{1} << 32) / static_cast<uint64_t>(2 * r + 1);
    for (int line = 0; line < lines; ++line) {
        uint32_t* base = horizontal ? bits + line * stride : bits + line;
        for (int i = 0; i < len; ++i) src[static_cast<size_t>(i)] = base[i * step];
        uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        // The window of the first pixel. Its left half lies outside the image and adds nothing,
        // yet the divisor stays 2r + 1, so edges fade towards transparent.
        for (int i = 0; i <= r && i < len; ++i) {
            const uint32_t px = src[static_cast<size_t>(i)];
            s0 += px & 0xFF;
            s1 += (px >> 8) & 0xFF;
            s2 += (px >> 16) & 0xFF;
            s3 += px >> 24;
        }
        for (int i = 0; i < len; ++i) {
            // All four channels are scaled and rounded down alike, so a colour not above its alpha
            // stays so, as premultiplied pixels require.
            base[i * step] = static_cast<uint32_t>((s0 * mul) >> 32) |
                             static_cast<uint32_t>((s1 * mul) >> 32) << 8 |
                             static_cast<uint32_t>((s2 * mul) >> 32) << 16 |
                             static_cast<uint32_t>((s3 * mul) >> 32) << 24;
            // Slides the window on by one. With r = 2 and i = 5 it covers 3 to 7; dropping 3 and
            // adding 8 makes it 4 to 8 for the next pixel.
            if (const int out = i - r; out >= 0) {
                const uint32_t px = src[static_cast<size_t>(out)];
                s0 -= px & 0xFF;
                s1 -= (px >> 8) & 0xFF;
                s2 -= (px >> 16) & 0xFF;
                s3 -= px >> 24;
            }
            if (const int in = i + r + 1; in < len) {
                const uint32_t px = src[static_cast<size_t>(in)];
                s0 += px & 0xFF;
                s1 += (px >> 8) & 0xFF;
                s2 += (px >> 16) & 0xFF;
                s3 += px >> 24;
            }
        }
    }
}

}  // namespace

void gaussianBlur(QImage& image, double sigma) {
    if (sigma <= 0.1 || image.isNull()) return;
    // boxPass reads four 8-bit channels per pixel, and averaging premultiplied values keeps the
    // colour of transparent pixels from bleeding in.
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // A wide blur loses nothing at a lower resolution: blur a reduced copy
    // and scale it back (a glow's blur costs a fraction of the full one).
    const int factor = blurDownscale(sigma);
    // A sigma of 10 gives factor 5: a fifth of the size, blurred with sigma 2. The size test
    // leaves the small copy at least four pixels each way.
    if (factor >= 2 && image.width() >= 4 * factor && image.height() >= 4 * factor) {
        const QSize full = image.size();
        QImage small = image.scaled(full / factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // May reduce once more: sigma 40 comes back as 5, then as 2.5. It ends because a factor of
        // 2 or more at least halves sigma each time.
        gaussianBlur(small, sigma / factor);
        // Read before `image` is overwritten, so that the result keeps the original's resolution.
        const double dpmX = image.dotsPerMeterX(), dpmY = image.dotsPerMeterY();
        image = small.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(static_cast<int>(dpmX));
        image.setDotsPerMeterY(static_cast<int>(dpmY));
        return;
    }
    // Three box widths whose succession approximates the Gaussian.
    const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int wl = static_cast<int>(std::floor(ideal));
    // Widths must be odd for the window to have a middle pixel; an even one would shift the
    // picture.
    if (wl % 2 == 0) --wl;
    const int wu = wl + 2;
    const double mIdeal = (12 * sigma * sigma - 3.0 * wl * wl - 12.0 * wl - 9) / (-4.0 * wl - 4);
    // How many of the three passes use the narrower width. Sigma 3 gives an ideal of 6.08, so
    // widths 5 and 7 and m = 2: radii 2, 2 and 3.
    const int m = static_cast<int>(std::round(mIdeal));
    for (int i = 0; i < 3; ++i) {
        const int r = ((i < m ? wl : wu) - 1) / 2;
        boxPass(image, r, true);
        boxPass(image, r, false);
    }
}

namespace {

// A 64-bit digest of an image's pixels, word by word.
uint64_t pixelDigest(const QImage& img) {
    // The size is mixed in at the start, so that the same run of pixels in another shape gives
    // another digest.
    uint64_t h = 0x243F6A8885A308D3ULL ^ (static_cast<uint64_t>(img.width()) << 32) ^
                 static_cast<uint64_t>(img.height());
    const size_t rowBytes = static_cast<size_t>(img.width()) * 4;
    for (int y = 0; y < img.height(); ++y) {
        const uchar* row = img.constScanLine(y);
        size_t i = 0;
        for (; i + 8 <= rowBytes; i += 8) {
            uint64_t w;
            std::memcpy(&w, row + i, 8);
            h = (h ^ (w * 0x9E3779B97F4A7C15ULL)) * 0xBF58476D1CE4E5B9ULL;
            h ^= h >> 31;
        }
        // An odd width leaves one pixel over: five pixels are 20 bytes, two words and these last
        // four.
        if (i < rowBytes) {
            uint32_t w;
            std::memcpy(&w, row + i, 4);
            h = (h ^ (w * 0x94D049BB133111EBULL)) * 0xBF58476D1CE4E5B9ULL;
            h ^= h >> 31;
        }
    }
    return h;
}

// The digest stands in for the pixels, which are not compared themselves. Sigma must match
// exactly, so a slightly different one is blurred afresh.
struct BlurKey {
    uint64_t digest;
    QSize size;
    double sigma;
    bool operator==(const BlurKey&) const = default;
};

// Enough for a glow breathing through its steps at panel size, twice.
KeptImages<BlurKey>& blurResults() {
    // Built on the first call; the language guarantees a single construction even if several
    // threads arrive at once.
    static KeptImages<BlurKey> kept(24u << 20, 160);
    return kept;
}

}  // namespace

void gaussianBlurReusing(QImage& image, double sigma) {
    if (sigma <= 0.1 || image.isNull()) return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        // Must come before the digest, which reads four bytes a pixel.
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // Taken before blurring, which overwrites the pixels in place; the result has to be stored
    // under the digest of its input.
    const uint64_t digest = pixelDigest(image);
    if (auto kept = blurResults().find({digest, image.size(), sigma})) {
        image = *kept;
        return;
    }
    const QSize size = image.size();
    gaussianBlur(image, sigma);
    blurResults().keep({digest, size, sigma}, image);
}

int blurDownscale(double sigma) {
    // The cast truncates: sigma 3 gives 1 (full resolution), 10 gives 5, and from 16 up it stays
    // at 8.
    return std::clamp(static_cast<int>(sigma / 2), 1, 8);
}

QPainter::CompositionMode compositionMode(BlendMode mode) {
    switch (mode) {
        case BlendMode::normal:
            return QPainter::CompositionMode_SourceOver;
        case BlendMode::multiply:
            return QPainter::CompositionMode_Multiply;
        case BlendMode::screen:
            return QPainter::CompositionMode_Screen;
        case BlendMode::overlay:
            return QPainter::CompositionMode_Overlay;
        case BlendMode::darken:
            return QPainter::CompositionMode_Darken;
        case BlendMode::lighten:
            return QPainter::CompositionMode_Lighten;
        case BlendMode::colorDodge:
            return QPainter::CompositionMode_ColorDodge;
        case BlendMode::colorBurn:
            return QPainter::CompositionMode_ColorBurn;
        case BlendMode::softLight:
            return QPainter::CompositionMode_SoftLight;
        case BlendMode::hardLight:
            return QPainter::CompositionMode_HardLight;
        case BlendMode::difference:
            return QPainter::CompositionMode_Difference;
        case BlendMode::exclusion:
            return QPainter::CompositionMode_Exclusion;
        case BlendMode::plusLighter:
            return QPainter::CompositionMode_Plus;
        // These last three depend on the target's alpha. On a fully opaque target destinationOver
        // shows nothing and sourceAtop looks like normal.
        case BlendMode::destinationOut:
            return QPainter::CompositionMode_DestinationOut;
        case BlendMode::destinationOver:
            return QPainter::CompositionMode_DestinationOver;
        case BlendMode::sourceAtop:
            return QPainter::CompositionMode_SourceAtop;
    }
    // Reached just by a value outside the enumeration. With no default case in the switch,
    // compilers can warn when a new mode is left out.
    return QPainter::CompositionMode_SourceOver;
}

}  // namespace ui
