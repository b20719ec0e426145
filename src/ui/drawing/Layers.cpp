/*
 * Records a frame as a list of pictures by running the ordinary drawing code on a paint device
 * that has no pixels. Views that find the device through their painter append to its list
 * themselves, while a drawing call that reaches the paint engine sets a flag that fails the
 * recording. Watcher callbacks note which stretch of the list each watched element filled, so that
 * one element can later be drawn alone and its stretch swapped. A full recording has to come
 * first, and after a failure another is needed before a single element can be redone.
 */
#include "ui/drawing/Layers.h"

#include <QPaintEngine>
#include <algorithm>

#include "ui/drawing/Renderer.h"

namespace ui {

namespace {

// A device that takes no pixels: whatever is drawn on it marks the recording
// as failed. Every feature is claimed, so that the painter hands each call
// over as it is instead of emulating it in pieces.
class LayerEngine final : public QPaintEngine {
public:
    LayerEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    // Stays set until startRecording() clears it, so one stray call anywhere in a pass is enough
    // to fail it.
    bool drew = false;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    // Nothing to carry over: transform, opacity and clipping are read from the painter itself in
    // willDraw().
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }

    void drawRects(const QRect*, int) override { drew = true; }
    void drawRects(const QRectF*, int) override { drew = true; }
    void drawLines(const QLine*, int) override { drew = true; }
    void drawLines(const QLineF*, int) override { drew = true; }
    void drawEllipse(const QRectF&) override { drew = true; }
    void drawEllipse(const QRect&) override { drew = true; }
    void drawPath(const QPainterPath&) override { drew = true; }
    void drawPoints(const QPointF*, int) override { drew = true; }
    void drawPoints(const QPoint*, int) override { drew = true; }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { drew = true; }
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override { drew = true; }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { drew = true; }
    void drawTextItem(const QPointF&, const QTextItem&) override { drew = true; }
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { drew = true; }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
        drew = true;
    }
};

class LayerDevice final : public QPaintDevice {
public:
    LayerDevice() = default;
    ~LayerDevice() override = default;
    QPaintEngine* paintEngine() const override { return &engine_; }
    std::vector<PictureLayer> layers;
    bool drew() const { return engine_.drew; }
    void startRecording() { engine_.drew = false; }
    QSize pixels() const { return pixels_; }
    void setPixels(QSize pixels) { pixels_ = pixels; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth:
                return pixels_.width();
            case PdmHeight:
                return pixels_.height();
            // A point is a pixel before scaling, as on the images frames
            // are drawn into.
            case PdmWidthMM:
                // At 72 dots per inch 720 pixels measure 254 mm, so this agrees with the
                // resolution reported below.
                return pixels_.width() * 254 / 720;
            case PdmHeightMM:
                return pixels_.height() * 254 / 720;
            case PdmNumColors:
                return 0;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 72;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                // Qt takes this ratio as a fixed-point integer, so a ratio of 1 is reported as the
                // scale factor itself.
                return int(devicePixelRatioFScale());
            default:
                return QPaintDevice::metric(m);
        }
    }

private:
    QSize pixels_;
    // Mutable because paintEngine() is const but must return a pointer the painter can change.
    mutable LayerEngine engine_;
};

}  // namespace

struct LayerRecorder::Device final : DrawWatcher {
    LayerDevice device;
    // Begun once and kept: a painter made for every frame costs a handful
    // of allocations, which a breathing glow would pay 30 times a second.
    QPainter painter;
    // Compared by address in recordAgain(); null means there is no recording that could be
    // amended.
    const LayoutResult* layout = nullptr;
    double scale = 1;
    struct Mark {
        const Element* element = nullptr;
        QTransform world;
        double opacity = 1;
        bool clipped = false;
        // The element's share is layers[begin] up to, not including, layers[begin + count].
        size_t begin = 0, count = 0;
        size_t order = 0;  // among the marks, in drawing order (0: not drawn)
    };
    size_t drawnMarks = 0;
    std::vector<Mark> marks;

    // The painter has to end while its device still exists; being declared after the device, it is
    // also destroyed before it.
    ~Device() override {
        if (painter.isActive()) painter.end();
    }
    Mark* mark(const Element& e) {
        for (Mark& m : marks)
            if (m.element == &e) return &m;
        return nullptr;
    }
    bool watches(const Element& e) const override {
        for (const Mark& m : marks)
            if (m.element == &e) return true;
        return false;
    }
    // Only for elements that watches() accepts, since the mark is used without a null check. A
    // second drawing keeps the order number from the first, so the element's place among the marks
    // survives recordAgain().
    void willDraw(const Element& e, const QPainter& p) override {
        Mark& m = *mark(e);
        m.world = p.worldTransform();
        m.opacity = p.opacity();
        m.clipped = p.hasClipping();
        m.begin = device.layers.size();
        m.count = 0;
        if (m.order == 0) m.order = ++drawnMarks;
    }
    void didDraw(const Element& e) override {
        Mark& m = *mark(e);
        m.count = device.layers.size() - m.begin;
    }
    void draw(const Element& e) {
        device.startRecording();
        DrawContext dc(painter, scale, layout->values());
        dc.setWatcher(this);
        dc.draw(e);
    }
    // Clearing the layout and the marks makes recordAgain() refuse until record() succeeds; the
    // layers stay in the list until the next recording clears them.
    void fail() {
        layout = nullptr;
        marks.clear();
    }
};

LayerRecorder::LayerRecorder() : device_(std::make_unique<Device>()) {}
LayerRecorder::~LayerRecorder() = default;

const std::vector<PictureLayer>& LayerRecorder::layers() const {
    return device_->device.layers;
}

// Layouts are matched by address alone, so a new layout placed where a destroyed one stood would
// otherwise pass for it.
void LayerRecorder::forget() {
    device_->fail();
}

bool LayerRecorder::record(const LayoutResult& layout, double scale, QSize pixels,
                           const std::vector<const Element*>& watched) {
    Device& d = *device_;
    // A painter works with the size its device had at begin(), so a change of size means ending it
    // and beginning again.
    if (d.device.pixels() != pixels) {
        if (d.painter.isActive()) d.painter.end();
        d.device.setPixels(pixels);
    }
    if (!d.painter.isActive() && !d.painter.begin(&d.device)) {
        d.fail();
        return false;
    }
    d.device.layers.clear();
    d.marks.clear();
    d.drawnMarks = 0;
    // Only the outermost: one inside another is recorded again with it.
    for (const Element* e : watched) {
        bool inner = false;
        for (const Element* a = e->parent; a && !inner; a = a->parent)
            inner = std::find(watched.begin(), watched.end(), a) != watched.end();
        if (!inner) d.marks.push_back({.element = e});
    }
    d.layout = &layout;
    d.scale = scale;
    // The painter outlives the frame and still holds whatever state the last drawing left, such as
    // a transform set by recordAgain(). The reset must precede scale(), which multiplies into the
    // current transform.
    d.painter.resetTransform();
    d.painter.setOpacity(1);
    d.painter.setClipping(false);
    d.painter.scale(scale, scale);
    d.painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                             QPainter::SmoothPixmapTransform);
    d.draw(layout.root());
    if (d.device.drew()) {
        d.fail();
        return false;
    }
    return true;
}

bool LayerRecorder::recordAgain(const LayoutResult& layout, const Element& e) {
    Device& d = *device_;
    if (d.layout != &layout || !d.painter.isActive()) return false;
    Device::Mark* m = d.mark(e);
    // A mark notes that a clip was set but not its shape, so a clipped element cannot be redrawn
    // under the same conditions.
    if (!m || m->order == 0 || m->clipped) return false;
    std::vector<PictureLayer>& layers = d.device.layers;
    // Taken before drawing, because willDraw() and didDraw() overwrite the mark with the position
    // of the new layers at the end of the list.
    const size_t begin = m->begin, end = m->begin + m->count, tail = layers.size();
    d.painter.setWorldTransform(m->world);
    d.painter.setOpacity(m->opacity);
    d.draw(e);
    if (d.device.drew()) {
        d.fail();
        return false;
    }
    // The new share was recorded after the rest: put in place of the old.
    const size_t count = layers.size() - tail;
    // With layers A B C D, a share of B alone (begin 1, count 1) and a redraw that adds X Y, the
    // list is A B C D X Y and tail is 4. Rotating gives A X Y B C D; erasing one layer at index 3
    // leaves A X Y C D.
    std::rotate(layers.begin() + std::ptrdiff_t(begin), layers.begin() + std::ptrdiff_t(tail),
                layers.end());
    layers.erase(layers.begin() + std::ptrdiff_t(begin + count),
                 layers.begin() + std::ptrdiff_t(begin + count + (end - begin)));
    // Signed, because the new share may be smaller than the old one and later marks then move
    // down.
    const auto delta = std::ptrdiff_t(count) - std::ptrdiff_t(end - begin);
    m->count = count;
    m->begin = begin;
    // The watched elements lie apart: those drawn after it moved.
    for (Device::Mark& other : d.marks)
        if (other.order > m->order) other.begin = size_t(std::ptrdiff_t(other.begin) + delta);
    return true;
}

std::vector<PictureLayer>* recordedLayers(QPainter& painter) {
    auto* device = dynamic_cast<LayerDevice*>(painter.device());
    return device ? &device->layers : nullptr;
}

}  // namespace ui
