#include "ui/drawing/Layers.h"

#include <QPaintEngine>

#include "ui/drawing/Renderer.h"

namespace ui {

namespace {

// A device that takes no pixels: whatever is drawn on it marks the recording
// as failed. Every feature is claimed, so that the painter hands each call
// over as it is instead of emulating it in pieces.
class LayerEngine final : public QPaintEngine {
public:
    LayerEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool drew = false;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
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
    explicit LayerDevice(QSize pixels) : pixels_(pixels) {}
    ~LayerDevice() override = default;
    QPaintEngine* paintEngine() const override { return &engine_; }
    std::vector<PictureLayer> layers;
    bool drew() const { return engine_.drew; }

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
                return int(devicePixelRatioFScale());
            default:
                return QPaintDevice::metric(m);
        }
    }

private:
    QSize pixels_;
    mutable LayerEngine engine_;
};

}  // namespace

std::optional<std::vector<PictureLayer>> recordLayers(const LayoutResult& layout, double scale,
                                                      QSize pixels) {
    LayerDevice device(pixels);
    {
        QPainter p(&device);
        p.scale(scale, scale);
        paint(p, layout, scale);
    }
    if (device.drew()) return std::nullopt;
    return std::move(device.layers);
}

std::vector<PictureLayer>* recordedLayers(QPainter& painter) {
    auto* device = dynamic_cast<LayerDevice*>(painter.device());
    return device ? &device->layers : nullptr;
}

}  // namespace ui
