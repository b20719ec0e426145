/*
 * Turns a finished layout into pixels: the drawing routes meet in paint, which hands the layout's
 * root to a DrawContext. Whole-image calls start from a cleared or background-filled canvas;
 * partial calls may clear some pixels first and then draw the tree under a clip set on the image's
 * paint engine. Layout coordinates are points, scaled by the painter, while clear and clip areas
 * are device pixels. The raw clearing code relies on four bytes per pixel.
 */
#include "ui/drawing/Renderer.h"

#include <QPaintEngine>
#include <QPainter>
#include <sys/mman.h>

#include <cmath>
#include <cstring>

namespace ui {

// Rounds a partly covered pixel up, so 10 points at 1.25 give 13 pixels. The 1e-6 absorbs
// floating-point noise: a product of 20.0000000001 stays 20 instead of gaining an empty column. A
// zero size still gives one pixel.
QSize canvasPixels(Size points, double scale) {
    return {std::max(1, static_cast<int>(std::ceil(points.width * scale - 1e-6))),
            std::max(1, static_cast<int>(std::ceil(points.height * scale - 1e-6)))};
}

QImage makeCanvasImage(Size points, double scale) {
    QImage img(canvasPixels(points, scale), QImage::Format_ARGB32_Premultiplied);
    // 72 dots per inch: a font point is a layout point before scaling.
    img.setDotsPerMeterX(2835);
    img.setDotsPerMeterY(2835);
    img.fill(Qt::transparent);
    return img;
}

QImage makeUntouchedCanvasImage(Size points, double scale) {
    const QSize pixels = canvasPixels(points, scale);
    // Widening to size_t before multiplying keeps the byte count from overflowing int on a large
    // canvas.
    const size_t bytes = size_t(pixels.width()) * size_t(pixels.height()) * 4;
    // Fresh anonymous pages read as zero, a transparent premultiplied pixel.
    void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return makeCanvasImage(points, scale);
    struct Mapping {
        void* memory;
        size_t bytes;
    };
    // The record lives on the heap because the image's cleanup function is a plain pointer that
    // can capture nothing. It runs once the last QImage sharing this memory is gone.
    auto* mapping = new Mapping{memory, bytes};
    QImage img(
        static_cast<uchar*>(memory), pixels.width(), pixels.height(), qsizetype(pixels.width()) * 4,
        QImage::Format_ARGB32_Premultiplied,
        [](void* info) {
            auto* m = static_cast<Mapping*>(info);
            ::munmap(m->memory, m->bytes);
            delete m;
        },
        mapping);
    // No fill here: writing zeros would touch the pages and make them resident.
    img.setDotsPerMeterX(2835);
    img.setDotsPerMeterY(2835);
    return img;
}

void paint(QPainter& painter, const LayoutResult& layout, double deviceScale, DrawFilter* filter) {
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    DrawContext dc(painter, deviceScale, layout.values());
    dc.setFilter(filter);
    dc.draw(layout.root());
}

QImage renderImage(const LayoutResult& layout, double scale, std::optional<Color> background) {
    QImage img = makeCanvasImage(layout.container(), scale);
    if (background) img.fill(background->toQColor(layout.root().env->colorScheme));
    QPainter p(&img);
    p.scale(scale, scale);
    paint(p, layout, scale);
    p.end();
    return img;
}

void renderImage(QImage& image, const LayoutResult& layout, double scale) {
    // Drawing in place needs the same size, the same format and sole ownership; otherwise a new
    // image replaces the caller's, and other holders of the old pixels keep them unchanged.
    if (image.size() != canvasPixels(layout.container(), scale) ||
        image.format() != QImage::Format_ARGB32_Premultiplied || !image.isDetached()) {
        image = renderImage(layout, scale);
        return;
    }
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.scale(scale, scale);
    paint(p, layout, scale);
}

namespace {

void paintWithin(QImage& image, const LayoutResult& layout, double scale, const QRegion& within,
                 DrawFilter* filter) {
    // The limit is the device's own (a system clip), not one the views see:
    // views that clip, or that copy pixels themselves, keep to it as to the
    // device's edge.
    QPaintEngine* engine = image.paintEngine();
    engine->setSystemClip(within);
    {
        QPainter p(&image);
        p.scale(scale, scale);
        paint(p, layout, scale, filter);
    }
    // The painter has ended with the scope above, but the engine stays with the image, so a clip
    // left set would also cut off later drawing.
    engine->setSystemClip(QRegion());
}

void redraw(QImage& image, const LayoutResult& layout, double scale, const QRegion& region,
            DrawFilter* filter, bool clear) {
    const QRegion within = region.intersected(image.rect());
    if (clear) {
        for (const QRect& c : within)
            for (int y = c.top(); y <= c.bottom(); ++y)
                std::memset(image.scanLine(y) + size_t(c.left()) * 4, 0, size_t(c.width()) * 4);
    }
    if (within.isEmpty()) return;
    paintWithin(image, layout, scale, within, filter);
}

}  // namespace

void renderImage(QImage& image, const LayoutResult& layout, double scale, const QRect& clear,
                 const QRect& within) {
    // Cut to the image first, since the loop writes raw rows: a rectangle at left 10 with width 5
    // zeroes 20 bytes from byte 40. An empty intersection has its bottom above its top, so nothing
    // is written.
    const QRect c = clear.intersected(image.rect());
    for (int y = c.top(); y <= c.bottom(); ++y)
        std::memset(image.scanLine(y) + size_t(c.left()) * 4, 0, size_t(c.width()) * 4);
    const QRect r = within.intersected(image.rect());
    if (r.isEmpty()) return;
    paintWithin(image, layout, scale, QRegion(r), nullptr);
}

void renderImage(QImage& image, const LayoutResult& layout, double scale, const QRegion& region) {
    redraw(image, layout, scale, region, nullptr, true);
}

void renderImage(QImage& image, const LayoutResult& layout, double scale, const QRegion& region,
                 DrawFilter& filter, bool clear) {
    redraw(image, layout, scale, region, &filter, clear);
}

QImage renderView(const View& view, Size size, double scale, Environment env,
                  std::optional<Color> background) {
    LayoutResult layout(view, size, std::move(env));
    return renderImage(layout, scale, background);
}

bool savePng(const QImage& image, const std::string& path) {
    return image.save(QString::fromStdString(path), "PNG");
}

}  // namespace ui
