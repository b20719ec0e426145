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
#include <QTransform>
#include <cstdint>
#include <memory>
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

// Records frame after frame on one device, into the memory of the last
// recording. A whole recording notes where each of the elements it is told
// to watch (timelines) begins and ends in the layers; an element that draws
// again as it stands, with only the values it reads when drawn changed (a
// fade), is then recorded alone in place of its share, and the rest of the
// layers stand.
class LayerRecorder {
public:
    LayerRecorder();
    ~LayerRecorder();
    LayerRecorder(const LayerRecorder&) = delete;
    LayerRecorder& operator=(const LayerRecorder&) = delete;

    // Records the whole of `layout`; false when it draws anything else.
    bool record(const LayoutResult& layout, double scale, QSize pixels,
                const std::vector<const Element*>& watched);
    // Records `e` again, an element watched by the last recording of
    // `layout`, the rest of which stands as it was; false (the layers then
    // undone) when it was not watched, or draws anything else now.
    bool recordAgain(const LayoutResult& layout, const Element& e);
    // The last recording's layers, bottom first (valid after a `true`).
    const std::vector<PictureLayer>& layers() const;
    // Forgets the watched elements (a layout they belonged to is gone).
    void forget();

private:
    struct Device;
    std::unique_ptr<Device> device_;
};

// Where a view that draws a kept picture puts it as a layer: the list being
// recorded through `painter`, or null when it draws pixels.
std::vector<PictureLayer>* recordedLayers(QPainter& painter);

}  // namespace ui
