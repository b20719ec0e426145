#pragma once
#include <optional>
// Off-screen layers for the effects that work on pixels (blur, shadow,
// masks, blend modes, colour filters, glass): a subtree is drawn into a
// transparent image in device pixels, processed, then composited back.
#include <QImage>
#include <QPainter>
#include <functional>

#include "ui/core/Node.h"

namespace ui {

struct Layer {
    QImage image;       // premultiplied ARGB
    QPoint origin;      // top-left in the target device's pixels
    int downscale = 1;  // target device pixels per layer pixel
    bool isNull() const { return image.isNull(); }
};

// Where a subtree draws, in root coordinates (its frame united with its
// descendants', after their geometry effects and with the spread of their
// blurs and shadows; the element's own spread is its node's to add).
Rect visualBounds(const Element& e, const ValueResolver* values);

// Where a subtree actually puts pixels, in root coordinates: the frames of
// the views that draw themselves (not of the stacks and frames around them),
// after geometry effects and with the spread of blurs and shadows. Empty
// when nothing draws.
std::optional<Rect> inkBounds(const Element& e, const ValueResolver* values);
// Where bounds drawn by `e`'s subtree show in its parent: grown by `e`'s
// spread, moved by its geometry effect.
Rect shownInParent(const Element& e, Rect bounds, const ValueResolver* values);

// Where the device may be drawn (its system clip: the patch a frame redraws)
// in the painter's coordinates, a point wider all round so that its edge
// pixels are wholly covered, when that lies within `path`: there a fill of
// the path is a fill of the patch, and a clip to it clips nothing.
std::optional<QRectF> patchWithin(QPainter& p, const QPainterPath& path);

// Draws `paint` into a new layer covering `bounds` (root coordinates) under
// the painter's current transform, clipped to the target device. A layer
// that will be blurred widely may be drawn at 1/`downscale` resolution.
Layer renderLayer(DrawContext& dc, const Rect& bounds,
                  const std::function<void(DrawContext&)>& paint, int downscale = 1);

// An empty layer of the same placement as `like`.
Layer emptyLayerLike(const Layer& like);

// Draws `layer` onto the painter's device with `mode`, at its origin shifted
// by `offset` device pixels, under the painter's opacity.
void compositeLayer(QPainter& p, const Layer& layer,
                    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver,
                    QPointF offset = {});

// Gaussian blur with standard deviation `sigma` (pixels), by three box blurs.
void gaussianBlur(QImage& image, double sigma);
// The same, reusing the result of an earlier blur of the same pixels with the
// same sigma while it is kept (the most recent results within a memory
// budget, process-wide). A blur is a pure function of its input, so a reused
// result is exactly what blurring again gives: what stays the same from one
// frame to the next (a glow's outline, a knob's shadow, a still backdrop) is
// blurred once. Safe from any thread.
void gaussianBlurReusing(QImage& image, double sigma);
// The resolution reduction that loses nothing visible under a blur of
// `sigma` device pixels.
int blurDownscale(double sigma);

// The scale of the painter's transform (device pixels per point).
double transformScale(const QTransform& t);

// Copies the pixels of `rect` (in `to`) from `from`, whose pixel (0, 0) lies
// at `origin` of `to`: both of 32 bits a pixel, the rectangle within both.
// As a painter's source composition does, without the painter's setting up.
void copyPixels(QImage& to, const QRect& rect, const QImage& from, QPoint origin = {});

// Draws `source` (device pixels of `image`) into `target` in bands of rows:
// fewer at a time than the raster engine hands to its thread pool, whose
// wake-ups cost more than the few hundred rows a frame copies.
void drawImageInBands(QPainter& p, const QRectF& target, const QImage& image, const QRectF& source);
inline void drawImageInBands(QPainter& p, const QPointF& at, const QImage& image) {
    drawImageInBands(p, QRectF(at, QSizeF(image.size())), image, QRectF(image.rect()));
}
// Draws `image` through `toDevice` (image pixels to device pixels), smoothly
// filtered, in bands of device rows for the same reason.
void drawImageTransformed(QPainter& p, const QTransform& toDevice, const QImage& image);

// The compositing mode for a blend mode.
QPainter::CompositionMode compositionMode(BlendMode mode);

}  // namespace ui
