#pragma once
// Drawing a laid-out view tree with Qt's painter: onto an image (previews,
// tests, headless) or onto a window's backing image. Both go through
// `paint`, so what a test probes is what a window shows.
#include <QImage>
#include <optional>
#include <string>

#include "ui/core/Layout.h"

class QPainter;
class QRect;
class QRegion;

namespace ui {

// An image of the whole container at `scale` device pixels per point,
// transparent unless a background is given.
QImage renderImage(const LayoutResult& layout, double scale,
                   std::optional<Color> background = std::nullopt);
// The same into `image`, whose memory is reused when it already has the size
// and is not shared (a host drawing frame after frame).
void renderImage(QImage& image, const LayoutResult& layout, double scale);
// Redraws part of `image`, which must already hold the frame drawn before at
// the same size: `clear` (device pixels) is cleared, then the views are drawn
// with anything falling outside `within` cut off.
void renderImage(QImage& image, const LayoutResult& layout, double scale, const QRect& clear,
                 const QRect& within);
// The same where what is cleared and drawn is a region: the rest of the
// image keeps its pixels.
void renderImage(QImage& image, const LayoutResult& layout, double scale, const QRegion& region);
// Draws the part of the tree `filter` names within `region`, over what the
// region holds when `clear` is false.
void renderImage(QImage& image, const LayoutResult& layout, double scale, const QRegion& region,
                 DrawFilter& filter, bool clear);
// Lays `view` out in `size` and draws it.
QImage renderView(const View& view, Size size, double scale = 2, Environment env = {},
                  std::optional<Color> background = std::nullopt);
// Draws onto a painter whose transform maps root points to the device.
void paint(QPainter& painter, const LayoutResult& layout, double deviceScale,
           DrawFilter* filter = nullptr);
bool savePng(const QImage& image, const std::string& path);

// The pixels of an image of `points` at `scale` (at least one each way).
QSize canvasPixels(Size points, double scale);
// A new transparent image for drawing in points at `scale`.
QImage makeCanvasImage(Size points, double scale);
// The same canvas, transparent, in memory that no page of is the process's
// until something draws there: a canvas kept only for its size (a backdrop
// the display server blends from layers) then costs nothing resident.
QImage makeUntouchedCanvasImage(Size points, double scale);

}  // namespace ui
