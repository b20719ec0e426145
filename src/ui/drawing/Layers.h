#pragma once
// Frames made only of kept pictures at varying opacity (a glow's blurred
// outlines breathing with the music): the window's server can blend them
// itself, from pictures it was given once, so that the frame costs the
// process a few requests instead of drawing and sending its pixels.
//
// A frame is recorded instead of drawn: pictures kept by `drawingCache`,
// drawn upright at their own scale, become layers; anything else drawn
// (a shape, a text, a picture turned or scaled) makes the recording fail,
// and the frame is then drawn as usual.
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/core/Layout.h"

namespace ui {

struct PictureLayer {
    // Names the pixels: the same key, the same picture.
    uint64_t key = 0;
    QImage image;  // premultiplied, device pixels
    QPoint at;     // the image's top-left in the frame's device pixels
    double opacity = 1;
};

// The layers `layout` draws at `scale` on a device of `pixels`, bottom
// first; none when it draws anything else.
std::optional<std::vector<PictureLayer>> recordLayers(const LayoutResult& layout, double scale,
                                                      QSize pixels);

// Where a view that draws a kept picture puts it as a layer: the list being
// recorded through `painter`, or null when it draws pixels.
std::vector<PictureLayer>* recordedLayers(QPainter& painter);

}  // namespace ui
