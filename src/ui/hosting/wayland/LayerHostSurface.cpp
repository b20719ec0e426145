#include "ui/hosting/wayland/LayerHostSurface.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "ui/drawing/Raster.h"
#include "ui/hosting/HostWindow.h"
#include "ui/hosting/wayland/LayerSurface.h"

namespace ui {

std::unique_ptr<LayerHostSurface> LayerHostSurface::make(HostWindow& window) {
    const HostOptions& options = window.options_;
    // The toolkit must run on this desktop (through XWayland or on it): an
    // offscreen or virtual one keeps the window as it is.
    const QString platform = qGuiApp ? QGuiApplication::platformName() : QString();
    if (platform != QLatin1String("xcb") && platform != QLatin1String("wayland")) {
        if (options.log)
            options.log("ada katman yüzeyi değil: araç takımı bir masaüstünde değil, \"" +
                        platform.toStdString() + "\" üzerinde çalışıyor");
        return nullptr;
    }
    std::unique_ptr<LayerHostSurface> surface(new LayerHostSurface(window));
    LayerHostSurface* s = surface.get();
    std::weak_ptr<bool> alive = window.alive_;
    auto live = [alive] { return !alive.expired() && *alive.lock(); };
    LayerSurface::Events events;
    events.pointerMoved = [s, live](QPointF at) {
        if (live()) s->pointer(QEvent::MouseMove, Qt::NoButton, at);
    };
    events.pointerLeft = [s, live] {
        if (!live()) return;
        s->buttons_ = Qt::NoButton;
        QEvent leave(QEvent::Leave);
        s->window_.event(&leave);
    };
    events.button = [s, live](LayerSurface::Button b, bool pressed, QPointF at) {
        if (!live()) return;
        const Qt::MouseButton button = b == LayerSurface::Button::left    ? Qt::LeftButton
                                       : b == LayerSurface::Button::right ? Qt::RightButton
                                                                          : Qt::MiddleButton;
        s->buttons_.setFlag(button, pressed);
        s->pointer(pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, button, at);
    };
    events.scrolled = [s, live](const LayerSurface::Scroll& scroll, QPointF at) {
        if (!live()) return;
        const double k = s->toolkitScale();
        const QPointF local = at / k;
        const QPointF global = local + QPointF(s->window_.geometry().topLeft());
        // As the toolkit tells them: up and left positive, a notch 120.
        QPoint pixels, angle;
        if (scroll.precise)
            pixels = QPoint(int(std::lround(-scroll.dx / k)), int(std::lround(-scroll.dy / k)));
        angle = scroll.precise ? pixels
                               : QPoint(int(std::lround(-scroll.dx * 120)),
                                        int(std::lround(-scroll.dy * 120)));
        const Qt::ScrollPhase phase = !scroll.precise ? Qt::NoScrollPhase
                                      : scroll.ended  ? Qt::ScrollEnd
                                                      : Qt::ScrollUpdate;
        QWheelEvent wheel(local, global, pixels, angle, s->buttons_, Qt::NoModifier, phase, false);
        s->window_.wheelEvent(&wheel);
    };
    events.keyPressed = [s, live](const KeyEvent& key) {
        if (live()) s->window_.scene_.keyboard().keyPressed(key);
    };
    events.frameWanted = [s, live] {
        if (live()) s->frameWanted();
    };
    s->layer_ = LayerSurface::create(platform::WaylandConnection::shared(window.loop_),
                                     "velkanotch", std::move(events), options.log);
    if (!s->layer_) return nullptr;
    return surface;
}

LayerHostSurface::LayerHostSurface(HostWindow& window) : HostSurface(window) {}

LayerHostSurface::~LayerHostSurface() = default;

double LayerHostSurface::toolkitScale() const {
    // On XWayland the toolkit's own scale factor makes its points larger
    // than the X server's pixels, which are the compositor's logical points.
    return QGuiApplication::platformName() == QLatin1String("xcb")
               ? std::max(1.0, window_.QWindow::devicePixelRatio())
               : 1.0;
}

double LayerHostSurface::scale() const {
    return toolkitScale() * layer_->scale();
}

void LayerHostSurface::show() {
    if (shown_) return;
    shown_ = true;
    layer_->setVisible(true);
    window_.syncScene();
    window_.scene_.setVisible(true);
    if (window_.backdrop_) window_.backdrop_->setVisible(window_.backdropShown());
}

bool LayerHostSurface::onScreen() const {
    return shown_ && layer_->ready() && window_.opacity_ > 0;
}

void LayerHostSurface::placed(QSize) {
    // An unshown window hears of no resize: the scenes follow here.
    const double k = toolkitScale();
    const QRect g = window_.geometry();
    layer_->setFrame(QRect(int(std::lround(g.x() * k)), int(std::lround(g.y() * k)),
                           int(std::lround(g.width() * k)), int(std::lround(g.height() * k))));
    window_.syncScene();
}

void LayerHostSurface::damaged(const QRegion& region, bool) {
    unpresented_ += region;
    window_.presentSoon();
}

void LayerHostSurface::frameWanted() {
    if (window_.scene_.scale() != scale()) {
        // Another output or its scale changed: everything is drawn again
        // at the new scale.
        window_.syncScene();
        window_.setNeedsRender();
        inputKnown_ = false;
    }
    // A new surface takes all the pixels; a frame request only what changed
    // since the last frame.
    if (!layer_->holdsPixels()) unpresented_ = QRect(0, 0, window_.width(), window_.height());
    if (unpresented_.isEmpty()) return;
    window_.presentSoon();
}

void LayerHostSurface::present() {
    if (!layer_->ready()) {
        // A configure brings a frame of everything.
        unpresented_ = QRegion();
        return;
    }
    // The compositor has not shown the last frame yet: what changed waits
    // for its next frame request, which presents it all at once.
    if (!layer_->canPresent()) return;
    if (unpresented_.isEmpty()) return;
    const double scale = this->scale();
    const int width = window_.width(), height = window_.height();
    const QSize size(int(std::lround(width * scale)), int(std::lround(height * scale)));
    QImage* pixels = layer_->pixels(size);
    if (!pixels) {
        // Out of shared memory: the next change tries again.
        unpresented_ = QRegion();
        return;
    }
    const Scene& root = window_.scene_;
    Scene* backdrop = window_.backdrop_.get();
    const double opacity = window_.opacity_;
    // The backdrop's frames made of faded pictures (a breathing glow) are
    // blended straight into the surface's pixels, under the root view:
    // drawn into the backdrop's own image first, they would be blended
    // twice a frame.
    const std::vector<PictureLayer>* layers = nullptr;
    if (backdrop && backdrop->isVisible()) {
        backdrop->setRecordsLayers(backdrop->scale() == scale && root.scale() == scale);
        if (backdrop->layers()) layers = backdrop->layers();
    }
    QRegion region = unpresented_;
    if (layer_->fresh() || opacity_ != opacity || (layers != nullptr) != presentedLayers_)
        region = QRect(0, 0, width, height);
    presentedLayers_ = layers != nullptr;
    unpresented_ = QRegion();
    // The pixels as device pixels, whatever the painter's scale.
    QImage device(pixels->bits(), pixels->width(), pixels->height(), pixels->bytesPerLine(),
                  pixels->format());
    QRegion written;
    if (layers) {
        written = HostWindow::toDevice(region, scale).intersected(device.rect());
        const QRect bounds = written.boundingRect();
        QPainter p(&device);
        p.setClipRegion(written);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(bounds, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // In bands: a glow's whole frame under the clip's ring is more rows
        // at once than the raster engine blends without its thread pool.
        for (const PictureLayer& layer : *layers) {
            if (layer.opacity <= 0) continue;
            const QRect shown = bounds.intersected(QRect(layer.at, layer.image.size()));
            if (shown.isEmpty()) continue;
            p.setOpacity(std::min(1.0, layer.opacity));
            drawImageInBands(p, QRectF(shown), layer.image, QRectF(shown.translated(-layer.at)));
        }
        p.setOpacity(1);
        const QRegion island = written.intersected(root.drawnBounds());
        p.setClipRegion(island);
        const QRect islandBounds = island.boundingRect();
        if (!islandBounds.isEmpty())
            drawImageInBands(p, QRectF(islandBounds), root.image(), QRectF(islandBounds));
    } else {
        pixels->setDevicePixelRatio(scale);
        written = window_.writePixels(*pixels, region, true);
    }
    opacity_ = opacity;
    if (opacity < 1) {
        // No compositor here fades a surface for its client: the pixels
        // are faded instead (a fade is a fifth of a second).
        QPainter p(&device);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        for (const QRect& r : written)
            p.fillRect(r, QColor(0, 0, 0, int(std::lround(opacity * 255))));
    }
    layer_->present(written);
    ++presents_;
}

void LayerHostSurface::opacityChanged() {
    const double opacity = window_.opacity_;
    // A layer surface fades in its own pixels.
    if (opacity != opacity_) {
        unpresented_ += QRect(0, 0, window_.width(), window_.height());
        window_.presentSoon();
    }
    if (opacity <= 0) updateShape({});
}

void LayerHostSurface::updateShape(const QRect& deviceDamage) {
    if (window_.opacity_ <= 0) {
        // Faded out: every press goes through.
        layer_->setInputRegion({});
        inputKnown_ = false;
        return;
    }
    const bool whole = !inputKnown_;
    inputKnown_ = true;
    if (!shape_.update(window_.scene_.image(), whole ? QRect() : deviceDamage) && !whole) return;
    // The scene draws at the toolkit's scale times the output's: its pixels
    // are the output's device pixels.
    layer_->setInputRegion(inputRegionFromShape(shape_.rects(), layer_->scale()));
}

QRect LayerHostSurface::covered() const {
    QRect drawn;
    for (const QRect& r : shape_.rects()) drawn |= r;
    if (drawn.isEmpty() || window_.opacity_ <= 0) return {};
    const double s = window_.scene_.scale();
    const QRect points =
        QRectF(drawn.x() / s, drawn.y() / s, drawn.width() / s, drawn.height() / s).toAlignedRect();
    return points.translated(window_.geometry().topLeft());
}

void LayerHostSurface::takeKeyboard(uint32_t) {
    layer_->setWantsKeyboard(true);
}

void LayerHostSurface::giveBackKeyboard() {
    layer_->setWantsKeyboard(false);
}

void LayerHostSurface::pointer(QEvent::Type type, Qt::MouseButton button, QPointF at) {
    const QPointF local = at / toolkitScale();
    const QPointF global = local + QPointF(window_.geometry().topLeft());
    QMouseEvent e(type, local, global, button, buttons_, Qt::NoModifier);
    switch (type) {
        case QEvent::MouseButtonPress:
            window_.mousePressEvent(&e);
            break;
        case QEvent::MouseButtonRelease:
            window_.mouseReleaseEvent(&e);
            break;
        default:
            window_.mouseMoveEvent(&e);
            break;
    }
}

}  // namespace ui
