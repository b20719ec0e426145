#include "ui/hosting/HostWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlatformSurfaceEvent>
#include <QScreen>
#include <QStyleHints>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "rt/ThreadCheck.h"
#include "ui/controls/ContextMenu.h"
#include "ui/drawing/Raster.h"
#include "ui/hosting/x11/KeyWindow.h"
#include "ui/hosting/wayland/LayerSurface.h"
#include "ui/hosting/x11/X11Desktop.h"
#include "ui/hosting/x11/X11DropData.h"
#include "ui/hosting/x11/X11Surface.h"

namespace ui {

Rect toQtGlobal(const Rect& r, double primaryHeight) {
    return {r.x, primaryHeight - r.y - r.height, r.width, r.height};
}

double primaryScreenHeight() {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
}

namespace {

// Moves the toolkit's tip, just shown for the pointer at `pointer` (global),
// off `control` (points of `window`). The toolkit puts it just below the
// pointer, over whatever lies there: the control itself when the pointer
// rests on its upper half. Below the control then, or above it where the
// screen ends.
void placeTooltip(const QWindow& window, QPoint pointer, const Rect& control) {
    const QRect around(window.mapToGlobal(QPoint(int(std::floor(control.x)), int(std::floor(control.y)))),
                       QSize(int(std::ceil(control.width)), int(std::ceil(control.height))));
    for (QWidget* label : QApplication::topLevelWidgets()) {
        if (!label->inherits("QTipLabel") || !label->isVisible()) continue;
        const QScreen* s = window.screen();
        const QRect area = s ? s->availableGeometry() : QRect(around.x(), 0, 0, 1 << 20);
        constexpr int gap = 4;
        int y = around.bottom() + 1 + gap;
        if (y + label->height() > area.bottom() + 1) y = around.top() - gap - label->height();
        const int x = std::clamp(pointer.x(), area.left(), std::max(area.left(), area.right() + 1 - label->width()));
        label->move(x, y);
    }
}

}  // namespace

HostWindow::HostWindow(rt::MainLoop& loop, std::function<View()> body, HostOptions options)
    : loop_(loop),
      body_(std::move(body)),
      options_(std::move(options)),
      presenter_(this),
      scene_(loop, body_, {},
             SceneOptions{options_.environment, 1, options_.pasteboard, &presenter_, true}) {
    if (options_.titled) {
        setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
    } else {
        QSurfaceFormat format = this->format();
        format.setAlphaBufferSize(8);
        setFormat(format);
        // Override-redirect: no window manager places, frames or hides it
        // (X11Desktop.h gives the hints for the rest).
        Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::Tool | Qt::NoDropShadowWindowHint |
                                Qt::BypassWindowManagerHint;
        if (options_.alwaysOnTop) flags |= Qt::WindowStaysOnTopHint;
        if (!options_.acceptsKeyboard) flags |= Qt::WindowDoesNotAcceptFocus;
        if (options_.ignoresMouse) flags |= Qt::WindowTransparentForInput;
        setFlags(flags);
        // The toolkit's name for _NET_WM_WINDOW_TYPE_DOCK, read when it makes
        // the native window: compositors leave docks without shadows.
        setProperty("_q_xcb_wm_window_type", 0x4);
    }
    if (options_.layerShell && !options_.titled) makeLayer();
    if (options_.layerShell && !options_.titled && !layer_) {
        // Through XWayland on GNOME, whose compositor has no layer shell
        // and tells a client of no native window: a dock it manages goes
        // below a fullscreen window on its monitor and comes back above the
        // others when that leaves, where an override-redirect window would
        // stay drawn over a fullscreen video. Other managers take a dock in
        // as they take any window (weston's frames it and places it): the
        // panel stays override-redirect there.
        if (!desktop_) desktop_ = X11Desktop::shared(loop_);
        if (desktop_ && desktop_->xwayland() && desktop_->managerLowersDocksUnderFullscreen()) {
            managedDock_ = true;
            // Not a tool window either: the toolkit makes one transient for
            // its unmapped group leader, which the manager refuses, and a
            // window so refused upset the manager's stacking of the next
            // native window (left below the others, unfocused).
            setFlags((flags() & ~(Qt::WindowType_Mask | Qt::BypassWindowManagerHint)) | Qt::Window);
        }
    }
    if (options_.acceptsDrops) watchX11Drops();
    // Frames (animations, timelines) are drawn only while the window shows.
    scene_.setVisible(false);
    scene_.onFrame = [this] { showDamage(scene_); };
    scene_.pointer().onTooltip = [this](const std::optional<PointerDispatcher::Tooltip>& tip) {
        // Tooltips need the widget application; without it they are only
        // recorded by the dispatcher.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
        if (tip) {
            const QPoint at = mapToGlobal(QPoint(static_cast<int>(tip->location.x),
                                                 static_cast<int>(tip->location.y)));
            QToolTip::showText(at, QString::fromStdString(tip->text), nullptr, {},
                               static_cast<int>(PointerDispatcher::kTooltipDuration * 1000));
            placeTooltip(*this, at, tip->control);
            if (layer_) keepTooltipOffLayer();
        } else {
            QToolTip::hideText();
        }
    };
}

HostWindow::~HostWindow() {
    *alive_ = false;
    alphaTimer_.cancel();
    alpha_.stop(&loop_);
}

void HostWindow::showDamage(const Scene& scene) {
    // Only what changed is copied and sent to the screen: piece by piece,
    // so that a glow breathing round the island does not copy the island's
    // pixels, which stayed as they were, every frame.
    const QRect d = scene.damage();
    if (d.isEmpty()) return;
    if (&scene == &scene_) updateShape(d);
    const double s = scene.scale();
    QRegion r;
    for (const QRect& piece : scene.damageRegion())
        r += QRectF(piece.x() / s, piece.y() / s, piece.width() / s, piece.height() / s)
                 .toAlignedRect();
    if (layer_) {
        presentSoon(r);
    } else if (surface()) {
        if (&scene == &scene_) aboveUnpresented_ += r;
        presentSoon(r);
    } else {
        update(r);
    }
}

X11Surface* HostWindow::surface() {
    if (layer_ || !handle()) return nullptr;
    // Qt makes a new native window for some changes of flags.
    if (surface_ && surface_->window() != static_cast<uint32_t>(winId())) {
        surface_.reset();
        surfaceTried_ = false;
    }
    if (!surfaceTried_) {
        surfaceTried_ = true;
        surface_ = X11Surface::forWindow(*this);
        // Painted by Qt, the backdrop is drawn from its image.
        if (!surface_ && backdrop_) backdrop_->setRecordsLayers(false);
    }
    return surface_.get();
}

void HostWindow::presentSoon(const QRegion& region) {
    unpresented_ += region;
    if (presentPosted_) return;
    presentPosted_ = true;
    // Both scenes' frames of one display frame fall in one turn of the loop:
    // they go to the screen together, once.
    std::weak_ptr<bool> alive = alive_;
    loop_.post([this, alive] {
        if (alive.expired() || !*alive.lock()) return;
        presentPosted_ = false;
        present();
    });
}

void HostWindow::present() {
    if (layer_) {
        presentOnLayer();
        return;
    }
    X11Surface* target = surface();
    if (!target || !isExposed()) {
        // An expose event shows the whole window again.
        unpresented_ = QRegion();
        aboveUnpresented_ = QRegion();
        return;
    }
    const double scale = devicePixelRatio();
    const QSize size(int(std::lround(width() * scale)), int(std::lround(height() * scale)));
    // The backdrop's frames made of faded pictures (a breathing glow) are
    // blended by the server from pictures it keeps: only their opacities
    // travel, and the window's pixels hold just the root view.
    const std::vector<PictureLayer>* layers = nullptr;
    if (backdrop_ && backdrop_->isVisible()) {
        const bool blends = target->blendsLayers() && backdrop_->scale() == scale;
        backdrop_->setRecordsLayers(blends);
        if (blends && backdrop_->layers()) layers = backdrop_->layers();
    }
    const QRect whole(0, 0, width(), height());
    if ((layers != nullptr) != presentedLayers_) {
        // The pixels held the other thing: all of them are written again.
        presentedLayers_ = layers != nullptr;
        unpresented_ = whole;
        aboveUnpresented_ = whole;
    }
    if (unpresented_.isEmpty() && aboveUnpresented_.isEmpty()) return;
    if (layers && aboveUnpresented_.isEmpty() && target->holds(size)) {
        // Only the backdrop breathed: nothing to write, nothing to wait for.
        target->present(toDevice(unpresented_, scale), *layers, QRegion());
        ++presents_;
        unpresented_ = QRegion();
        return;
    }
    QImage* pixels = target->pixels(size);
    if (!pixels) {
        // Out of shared memory: Qt's own way from now on.
        update((unpresented_ + aboveUnpresented_).boundingRect());
        unpresented_ = QRegion();
        aboveUnpresented_ = QRegion();
        surface_.reset();
        if (backdrop_) backdrop_->setRecordsLayers(false);
        return;
    }
    if (target->fresh()) {
        unpresented_ = whole;
        aboveUnpresented_ = whole;
    }
    pixels->setDevicePixelRatio(scale);
    if (layers) {
        const QRegion written = writePixels(*pixels, aboveUnpresented_, false);
        target->present(toDevice(unpresented_ + aboveUnpresented_, scale), *layers, written);
    } else {
        target->present(writePixels(*pixels, unpresented_ + aboveUnpresented_, true));
    }
    ++presents_;
    unpresented_ = QRegion();
    aboveUnpresented_ = QRegion();
}

QRegion HostWindow::toDevice(const QRegion& region, double scale) {
    QRegion device;
    for (const QRect& r : region)
        device += QRectF(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale)
                      .toAlignedRect();
    return device;
}

QRegion HostWindow::writePixels(QImage& pixels, const QRegion& region, bool withBackdrop) const {
    const double scale = pixels.devicePixelRatio();
    const QImage& image = scene_.image();
    if ((!withBackdrop || !backdrop_ || !backdrop_->isVisible()) && image.size() == pixels.size() &&
        image.depth() == 32 && scale == std::floor(scale) && scene_.scale() == scale) {
        // The scene's picture is the window's, pixel for pixel: copied as
        // it is, which is what composing it would do, without setting up a
        // painter for a spinner's small patch.
        const QRegion device = toDevice(region, scale).intersected(pixels.rect());
        for (const QRect& d : device) copyPixels(pixels, d, image);
        return device;
    }
    QPainter p(&pixels);
    for (const QRect& r : region) compose(p, r, withBackdrop);
    return toDevice(region, scale);
}

void HostWindow::setBackdrop(std::function<View()> body) {
    SceneOptions options{options_.environment, deviceScale(), nullptr, &presenter_, true};
    backdrop_ = std::make_unique<Scene>(loop_, std::move(body), scene_.size(), options);
    backdrop_->setVisible(backdropShown());
    backdrop_->onFrame = [this] { showDamage(*backdrop_); };
    backdrop_->setNeedsRender();
}

void HostWindow::setFrame(const Rect& screenRect) {
    VELKA_MAIN_THREAD(loop_);
    const Rect q = toQtGlobal(screenRect, primaryScreenHeight());
    setGeometry(static_cast<int>(std::lround(q.x)), static_cast<int>(std::lround(q.y)),
                static_cast<int>(std::lround(q.width)), static_cast<int>(std::lround(q.height)));
    if (!layer_) {
        takePointerAcross(QSize(int(std::lround(q.width)), int(std::lround(q.height))));
        return;
    }
    // An unshown window hears of no resize: the scenes follow here.
    const double k = toolkitScale();
    const QRect g = geometry();
    layer_->setFrame(QRect(int(std::lround(g.x() * k)), int(std::lround(g.y() * k)),
                           int(std::lround(g.width() * k)), int(std::lround(g.height() * k))));
    syncScene();
}

Rect HostWindow::frame() const {
    const QRect g = geometry();
    return fromQtGlobal({double(g.x()), double(g.y()), double(g.width()), double(g.height())},
                        primaryScreenHeight());
}

void HostWindow::setIgnoresMouse(bool ignores) {
    options_.ignoresMouse = ignores;
    setFlag(Qt::WindowTransparentForInput, ignores);
}

void HostWindow::setYieldsToFullscreen(bool yields) {
    if (!managedDock_ || yields == yieldsToFullscreen_) return;
    yieldsToFullscreen_ = yields;
    // The toolkit writes the type again whenever the window's flags change
    // (it reads this property then): both say the same.
    setProperty("_q_xcb_wm_window_type", yields ? 0x4 : 0x1);
    if (desktop_ && panelWindow_) desktop_->setDock(panelWindow_, yields);
}

void HostWindow::takePointerAcross(QSize points) {
    if (options_.titled || options_.ignoresMouse || !panelWindow_ || !desktop_) return;
    // Rounded up: a part larger than the window is cut to it by the server.
    const double scale = devicePixelRatio();
    X11Desktop::takePointerAcross(panelWindow_, QSize(int(std::ceil(points.width() * scale)),
                                                      int(std::ceil(points.height() * scale))));
}

void HostWindow::makeKey(uint32_t time) {
    if (layer_) {
        layer_->setWantsKeyboard(true);
        return;
    }
    if (!options_.titled && desktop_ && desktop_->xwayland()) {
        if (!keyWindow_) keyWindow_ = std::make_unique<KeyWindow>(*this, desktop_);
        keyWindow_->take(time);
        return;
    }
    setFlag(Qt::WindowDoesNotAcceptFocus, false);
    requestActivate();
    // The toolkit asks for the focus as of the last event it read, which
    // is older than the focus change a click elsewhere made meanwhile (a
    // hot key is read on a connection of its own): refused, the keys would
    // go on to the desktop while the panel shows its caret.
    if (options_.titled || !panelWindow_) return;
    const uint32_t before = X11Desktop::takeInputFocus(panelWindow_, time);
    if (before != panelWindow_) focusBefore_ = before;
}

void HostWindow::resignKey() {
    if (layer_) {
        layer_->setWantsKeyboard(false);
        return;
    }
    if (keyWindow_) keyWindow_->giveBack();
    if (options_.titled || !panelWindow_) return;
    // Nobody's focus (none) would leave the keys nowhere: the pointer's
    // window has them then.
    const uint32_t to = focusBefore_.value_or(0);
    X11Desktop::returnInputFocus(panelWindow_, to ? to : X11Desktop::kPointerRoot);
    focusBefore_.reset();
}

bool HostWindow::keyWindowTaken() const {
    return keyWindow_ && keyWindow_->taken();
}

double HostWindow::deviceScale() const {
    return layer_ ? toolkitScale() * layer_->scale() : devicePixelRatio();
}

Size HostWindow::fittingSize() const {
    return ui::fittingSize(body_(), options_.environment);
}

void HostWindow::syncScene() {
    scene_.setSize({double(width()), double(height())});
    scene_.setScale(deviceScale());
    if (backdrop_) {
        backdrop_->setSize({double(width()), double(height())});
        backdrop_->setScale(deviceScale());
    }
}

void HostWindow::setNeedsRender() {
    scene_.setNeedsRender();
    if (backdrop_) backdrop_->setNeedsRender();
}

void HostWindow::renderNow() {
    syncScene();
    if (backdrop_) backdrop_->renderNow();
    scene_.renderNow();
}

// --- Alpha

void HostWindow::setAlpha(double alpha) {
    alphaTimer_.cancel();
    alpha_.stop(&loop_);
    alpha_ = AnimatedValue(std::clamp(alpha, 0.0, 1.0));
    applyOpacity(alpha_.target());
}

void HostWindow::animateAlpha(double alpha, const Animation& animation,
                              std::function<void()> completion) {
    const double t = rt::toSeconds(loop_.now().time_since_epoch());
    std::vector<std::shared_ptr<AnimationCompletion>> completions;
    if (completion) {
        completions.push_back(std::make_shared<AnimationCompletion>(std::move(completion)));
        completions.back()->retain();
    }
    alpha_.setTarget(std::clamp(alpha, 0.0, 1.0), t, animation, completions, &loop_);
    for (auto& c : completions) c->release(&loop_);
    alphaFrame();
}

void HostWindow::alphaFrame() {
    alphaTimer_.cancel();
    const double t = rt::toSeconds(loop_.now().time_since_epoch());
    applyOpacity(std::clamp(alpha_.value(t), 0.0, 1.0));
    if (!alpha_.prune(t, &loop_)) return;
    std::weak_ptr<bool> alive = alive_;
    alphaTimer_ = loop_.after(rt::seconds(ViewRuntime::kFrameInterval), [this, alive] {
        if (!alive.expired() && *alive.lock()) alphaFrame();
    });
}

void HostWindow::applyOpacity(double opacity) {
    opacity_ = opacity;
    setOpacity(opacity);
    // A layer surface fades in its own pixels.
    if (layer_ && opacity != layerOpacity_) presentSoon(QRect(0, 0, width(), height()));
    // Without a compositor the window's opacity means nothing: a faded-out
    // window is shaped away instead.
    if ((opacity <= 0) != shapeHidden_) updateShape({});
}

bool HostWindow::onScreen() const {
    if (layer_) return layerShown_ && layer_->ready() && opacity_ > 0;
    return isVisible() && isExposed() && opacity_ > 0 && !nativeGone_;
}

// --- The window on an X desktop

void HostWindow::panelCreated() {
    if (options_.titled) return;
    if (!desktop_) desktop_ = X11Desktop::shared(loop_);
    if (!desktop_) return;
    panelWindow_ = static_cast<uint32_t>(winId());
    nativeGone_ = false;
    std::weak_ptr<bool> alive = alive_;
    auto guarded = [this, alive](void (HostWindow::*fn)()) {
        return [this, alive, fn] {
            if (!alive.expired() && *alive.lock()) (this->*fn)();
        };
    };
    desktop_->addPanel(panelWindow_,
                       {.managed = managedDock_,
                        .onCompositingChanged = [this, alive] {
                            if (!alive.expired() && *alive.lock()) updateShape({});
                        },
                        .onDestroyed = guarded(&HostWindow::panelDestroyedElsewhere)});
    // A new native window is unshaped: what was sent before is gone with it.
    shaped_ = false;
    shape_.reset();
    updateShape({});
}

void HostWindow::panelDestroyedElsewhere() {
    // Another client destroyed the native window under us: make it again,
    // as it was.
    nativeGone_ = true;
    panelWindow_ = 0;
    const bool wasVisible = isVisible();
    surface_.reset();
    surfaceTried_ = false;
    destroy();
    if (!wasVisible) return;
    show();
    // The platform window is new: it takes the opacity afresh.
    setOpacity(opacity_ == 1 ? 0.999 : 1);
    setOpacity(opacity_);
    raise();
    setNeedsRender();
}

bool HostWindow::backdropShown() const {
    // A shaped window shows only its root view's outline: a backdrop drawn
    // there would cost every frame and never reach the screen.
    return shown() && !(desktop_ && panelWindow_ && !desktop_->compositing());
}

void HostWindow::syncBackdrop() {
    if (!backdrop_) return;
    const bool shown = backdropShown();
    if (shown == backdrop_->isVisible()) return;
    backdrop_->setVisible(shown);
    // What the window shows changes as a whole: with the backdrop, or
    // without what it last drew.
    if (surface()) presentSoon(QRect(0, 0, width(), height()));
    else update();
}

void HostWindow::updateShape(const QRect& deviceDamage) {
    if (layer_) {
        updateLayerInput(deviceDamage);
        return;
    }
    if (!desktop_ || !panelWindow_) return;
    syncBackdrop();
    if (desktop_->compositing()) {
        if (shaped_) {
            desktop_->clearShape(panelWindow_);
            ++shapeUpdates_;
        }
        shaped_ = false;
        shapeHidden_ = false;
        shape_.reset();
        return;
    }
    if (opacity_ <= 0) {
        // Faded out: nothing of it shows.
        if (!shaped_ || !shapeHidden_) {
            desktop_->setShape(panelWindow_, {});
            ++shapeUpdates_;
        }
        shaped_ = true;
        shapeHidden_ = true;
        shape_.reset();
        return;
    }
    const bool fresh = !shaped_ || shapeHidden_;
    shapeHidden_ = false;
    shaped_ = true;
    // The scene draws at the window's device scale, which X counts in.
    if (!shape_.update(scene_.image(), fresh ? QRect() : deviceDamage) && !fresh) return;
    desktop_->setShape(panelWindow_, shape_.rects());
    ++shapeUpdates_;
}

// --- Qt events

void HostWindow::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    for (const QRect& r : event->region()) compose(p, r);
}

void HostWindow::exposeEvent(QExposeEvent* event) {
    // A window manager takes the input shape a managed window had when it
    // took the window over; a change sent while it was doing so it never
    // heard of, and presses then went through the island. Mapped now, the
    // window's shape is sent again.
    if (managedDock_ && isExposed() != managedExposed_) {
        managedExposed_ = isExposed();
        if (managedExposed_ && panelWindow_) {
            if (options_.ignoresMouse)
                X11Desktop::takePointerAcross(panelWindow_, QSize());
            else
                takePointerAcross(size());
        }
    }
    if (isExposed() && surface()) {
        presentSoon(QRect(0, 0, width(), height()));
        return;
    }
    QRasterWindow::exposeEvent(event);
}

void HostWindow::compose(QPainter& p, const QRect& r, bool withBackdrop) const {
    p.setCompositionMode(QPainter::CompositionMode_Source);
    bool cleared = false;
    for (const Scene* scene : {static_cast<const Scene*>(backdrop_.get()), &scene_}) {
        if (!scene || (scene == backdrop_.get() && (!withBackdrop || !scene->isVisible())))
            continue;
        const QImage& image = scene->image();
        const double s = scene->scale();
        if (image.isNull() || QSizeF(image.size()) != QSizeF(width() * s, height() * s)) {
            if (!cleared) p.fillRect(r, Qt::transparent);
            cleared = true;
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            if (!image.isNull()) {
                p.save();
                p.setClipRect(r);
                p.drawImage(QRectF(0, 0, width(), height()), image);
                p.restore();
            }
            continue;
        }
        // The first image replaces what was there; the next is drawn over it,
        // only where it drew: the island over its breathing glow costs the
        // island's pixels, not the glow's all round it.
        QRectF source(r.x() * s, r.y() * s, r.width() * s, r.height() * s);
        if (cleared) {
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            source = source.intersected(QRectF(scene->drawnBounds()));
            if (source.isEmpty()) continue;
        }
        drawImageInBands(
            p, QRectF(source.x() / s, source.y() / s, source.width() / s, source.height() / s),
            image, source);
        cleared = true;
    }
}

void HostWindow::resizeEvent(QResizeEvent* event) {
    QRasterWindow::resizeEvent(event);
    // Resized from elsewhere too (a screen that changed).
    if (!layer_) takePointerAcross(event->size());
    syncScene();
}

void HostWindow::showEvent(QShowEvent* event) {
    QRasterWindow::showEvent(event);
    syncScene();
    scene_.setVisible(true);
    if (backdrop_) backdrop_->setVisible(backdropShown());
}

void HostWindow::hideEvent(QHideEvent* event) {
    QRasterWindow::hideEvent(event);
    scene_.setVisible(false);
    if (backdrop_) backdrop_->setVisible(false);
}

namespace {

// Whether a drag offers files: by the types it offers, which the toolkit
// knows without asking the drag's source.
bool offersFiles(const QMimeData* mime) {
    return mime && mime->hasUrls();
}

// The dragging application has this long to hand over its files at the
// drop: a file manager answers within milliseconds, and the person who let
// go is waiting.
constexpr std::chrono::milliseconds kDropReadLimit{2000};

Point at(const QPointF& p) {
    return {p.x(), p.y()};
}

}  // namespace

std::optional<std::vector<std::string>> HostWindow::droppedFiles(const QMimeData* mime) {
    // From another X client: read once, without waiting on the source.
    if (const auto time = takeX11Drop(uint32_t(winId()))) return readX11DropFiles(*time, kDropReadLimit);
    // Within the application (or off X) the data is at hand.
    std::vector<std::string> files;
    if (!mime) return files;
    // As URLs, not as paths: a file URL naming another host would become the
    // path "//host/..." here, which reads as a file of this machine.
    for (const QUrl& u : mime->urls()) {
        if (u.isLocalFile()) files.push_back(u.toString(QUrl::FullyEncoded).toStdString());
    }
    return files;
}

bool HostWindow::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::PlatformSurface: {
            const auto type = static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType();
            if (type == QPlatformSurfaceEvent::SurfaceCreated) {
                panelCreated();
            } else if (desktop_ && panelWindow_) {
                desktop_->removePanel(panelWindow_);
                panelWindow_ = 0;
            }
            break;
        }
        case QEvent::Leave:
            scene_.pointer().exited();
            break;
        case QEvent::InputMethod: {
            auto* im = static_cast<QInputMethodEvent*>(event);
            scene_.keyboard().inputMethod(im->commitString().toStdString(),
                                          im->preeditString().toStdString());
            event->accept();
            return true;
        }
        case QEvent::InputMethodQuery: {
            auto* q = static_cast<QInputMethodQueryEvent*>(event);
            KeyboardDispatcher& k = scene_.keyboard();
            if (q->queries() & Qt::ImEnabled) q->setValue(Qt::ImEnabled, k.acceptsText());
            if (q->queries() & Qt::ImHints) {
                q->setValue(Qt::ImHints, k.isSecure()
                                             ? int(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                                   Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase)
                                             : int(Qt::ImhNone));
            }
            if (q->queries() & Qt::ImCursorRectangle) {
                const Rect r = k.caretRect().value_or(Rect{});
                q->setValue(Qt::ImCursorRectangle, QRectF(r.x, r.y, r.width, r.height));
            }
            q->accept();
            return true;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            if (!options_.acceptsDrops) break;
            auto* d = static_cast<QDragMoveEvent*>(event);
            if (scene_.drops().dragMoved(at(d->position()), offersFiles(d->mimeData()))) {
                d->acceptProposedAction();
            } else {
                d->ignore();
            }
            return true;
        }
        case QEvent::DragLeave:
            if (!options_.acceptsDrops) break;
            scene_.drops().dragExited();
            return true;
        case QEvent::Drop: {
            if (!options_.acceptsDrops) break;
            auto* d = static_cast<QDropEvent*>(event);
            const auto drop = scene_.drops().beginDrop(at(d->position()), offersFiles(d->mimeData()));
            // The files are read only for a drop that lands on a target. The
            // read may run the event loop (which may even close this window):
            // the drop goes to the target chosen here.
            const bool taken = drop && DropDispatcher::deliver(*drop, droppedFiles(d->mimeData()));
            if (taken) {
                d->acceptProposedAction();
            } else {
                d->ignore();
            }
            return true;
        }
        default:
            break;
    }
    return QRasterWindow::event(event);
}

void HostWindow::mousePressEvent(QMouseEvent* event) {
    // No window manager gives an override-redirect panel the keyboard on a
    // click: one that may take it asks.
    // (Where a key window holds the keyboard for it, that one has it.)
    if (!layer_ && !options_.titled && !flags().testFlag(Qt::WindowDoesNotAcceptFocus) && !isActive() &&
        !keyWindowTaken())
        requestActivate();
    if (event->button() == Qt::LeftButton) {
        scene_.pointer().pressed(at(event->position()));
    } else if (event->button() == Qt::RightButton) {
        showContextMenu(scene_, at(event->position()));
    }
}

void HostWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) scene_.pointer().released(at(event->position()));
}

void HostWindow::mouseMoveEvent(QMouseEvent* event) {
    scene_.pointer().moved(at(event->position()));
}

void HostWindow::wheelEvent(QWheelEvent* event) {
    ScrollEvent s;
    const bool precise = !event->pixelDelta().isNull();
    s.hasPreciseDeltas = precise;
    if (precise) {
        s.deltaX = event->pixelDelta().x();
        s.deltaY = event->pixelDelta().y();
    } else {
        // A wheel notch (120 units) scrolls the desktop's lines per notch
        // (three unless set otherwise) of 15 points, as the toolkit's own
        // scroll areas move a list of text.
        const double notch = std::max(1, QGuiApplication::styleHints()->wheelScrollLines()) * 15.0;
        s.deltaX = event->angleDelta().x() / 120.0 * notch;
        s.deltaY = event->angleDelta().y() / 120.0 * notch;
    }
    switch (event->phase()) {
        case Qt::ScrollBegin:
            s.phase = ScrollPhase::began;
            break;
        case Qt::ScrollUpdate:
            s.phase = ScrollPhase::changed;
            break;
        case Qt::ScrollEnd:
            s.phase = ScrollPhase::ended;
            break;
        case Qt::ScrollMomentum:
            s.momentumPhase = ScrollPhase::changed;
            break;
        case Qt::NoScrollPhase:
            break;
    }
    if (scene_.pointer().scrolled(at(event->position()), s)) {
        event->accept();
    } else {
        event->ignore();
    }
}

void HostWindow::keyPressEvent(QKeyEvent* event) {
    KeyEvent k;
    k.key = event->key();
    k.shift = event->modifiers().testFlag(Qt::ShiftModifier);
    k.control = event->modifiers().testFlag(Qt::ControlModifier);
    k.alt = event->modifiers().testFlag(Qt::AltModifier);
    k.text = event->text().toStdString();
    if (scene_.keyboard().keyPressed(k)) {
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace ui

namespace ui {

// --- The window as a layer surface

void HostWindow::makeLayer() {
    // The toolkit must run on this desktop (through XWayland or on it): an
    // offscreen or virtual one keeps the window as it is.
    if (!qGuiApp) return;
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb") && platform != QLatin1String("wayland")) return;
    std::weak_ptr<bool> alive = alive_;
    auto live = [alive] { return !alive.expired() && *alive.lock(); };
    LayerSurface::Events events;
    events.pointerMoved = [this, live](QPointF at) {
        if (live()) layerPointer(QEvent::MouseMove, Qt::NoButton, at);
    };
    events.pointerLeft = [this, live] {
        if (!live()) return;
        layerButtons_ = Qt::NoButton;
        QEvent leave(QEvent::Leave);
        event(&leave);
    };
    events.button = [this, live](LayerSurface::Button b, bool pressed, QPointF at) {
        if (!live()) return;
        const Qt::MouseButton button = b == LayerSurface::Button::left    ? Qt::LeftButton
                                       : b == LayerSurface::Button::right ? Qt::RightButton
                                                                          : Qt::MiddleButton;
        layerButtons_.setFlag(button, pressed);
        layerPointer(pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, button, at);
    };
    events.scrolled = [this, live](const LayerSurface::Scroll& scroll, QPointF at) {
        if (!live()) return;
        const double k = toolkitScale();
        const QPointF local = at / k;
        const QPointF global = local + QPointF(geometry().topLeft());
        // As the toolkit tells them: up and left positive, a notch 120.
        QPoint pixels, angle;
        if (scroll.precise) pixels = QPoint(int(std::lround(-scroll.dx / k)), int(std::lround(-scroll.dy / k)));
        angle = scroll.precise ? pixels : QPoint(int(std::lround(-scroll.dx * 120)), int(std::lround(-scroll.dy * 120)));
        const Qt::ScrollPhase phase = !scroll.precise ? Qt::NoScrollPhase
                                      : scroll.ended  ? Qt::ScrollEnd
                                                      : Qt::ScrollUpdate;
        QWheelEvent wheel(local, global, pixels, angle, layerButtons_, Qt::NoModifier, phase, false);
        wheelEvent(&wheel);
    };
    events.keyPressed = [this, live](const KeyEvent& key) {
        if (live()) scene_.keyboard().keyPressed(key);
    };
    events.frameWanted = [this, live] {
        if (live()) layerFrameWanted();
    };
    layer_ = LayerSurface::create(platform::WaylandConnection::shared(loop_), "velkanotch", std::move(events),
                                  options_.log);
    // Some compositors (sway) stack the toolkit's pop-ups, X windows of
    // XWayland, below the layer: over the island they would not show.
    if (layer_) presenter_.covered = [this] { return layerCover(); };
}

QRect HostWindow::layerCover() const {
    QRect drawn;
    for (const QRect& r : shape_.rects()) drawn |= r;
    if (drawn.isEmpty() || opacity_ <= 0) return {};
    const double s = scene_.scale();
    const QRect points = QRectF(drawn.x() / s, drawn.y() / s, drawn.width() / s, drawn.height() / s).toAlignedRect();
    return points.translated(geometry().topLeft());
}

void HostWindow::keepTooltipOffLayer() {
    const QRect cover = layerCover();
    if (cover.isEmpty()) return;
    for (QWidget* label : QApplication::topLevelWidgets()) {
        if (!label->inherits("QTipLabel") || !label->isVisible()) continue;
        if (label->geometry().intersects(cover)) label->move(label->x(), cover.bottom() + 1 + 4);
    }
}

double HostWindow::toolkitScale() const {
    // On XWayland the toolkit's own scale factor makes its points larger
    // than the X server's pixels, which are the compositor's logical points.
    return QGuiApplication::platformName() == QLatin1String("xcb") ? std::max(1.0, QWindow::devicePixelRatio())
                                                                   : 1.0;
}

void HostWindow::orderFront() {
    VELKA_MAIN_THREAD(loop_);
    if (!layer_) {
        if (!isVisible()) show();
        // A dock stays above ordinary windows by its layer; raised by hand
        // it is restacked past windows the manager is still adding.
        if (!managedDock_) raise();
        return;
    }
    if (layerShown_) return;
    layerShown_ = true;
    layer_->setVisible(true);
    syncScene();
    scene_.setVisible(true);
    if (backdrop_) backdrop_->setVisible(backdropShown());
}

void HostWindow::layerFrameWanted() {
    if (scene_.scale() != deviceScale()) {
        // Another output or its scale changed: everything is drawn again
        // at the new scale.
        syncScene();
        setNeedsRender();
        layerInputKnown_ = false;
    }
    // A new surface takes all the pixels; a frame request only what changed
    // since the last frame.
    if (!layer_->holdsPixels()) unpresented_ = QRect(0, 0, width(), height());
    if (unpresented_.isEmpty() && aboveUnpresented_.isEmpty()) return;
    presentSoon(QRegion());
}

void HostWindow::presentOnLayer() {
    if (!layer_->ready()) {
        // A configure brings a frame of everything.
        unpresented_ = QRegion();
        aboveUnpresented_ = QRegion();
        return;
    }
    // The compositor has not shown the last frame yet: what changed waits
    // for its next frame request, which presents it all at once.
    if (!layer_->canPresent()) return;
    if (unpresented_.isEmpty() && aboveUnpresented_.isEmpty()) return;
    const double scale = deviceScale();
    const QSize size(int(std::lround(width() * scale)), int(std::lround(height() * scale)));
    QImage* pixels = layer_->pixels(size);
    if (!pixels) {
        // Out of shared memory: the next change tries again.
        unpresented_ = QRegion();
        aboveUnpresented_ = QRegion();
        return;
    }
    // The backdrop's frames made of faded pictures (a breathing glow) are
    // blended straight into the surface's pixels, under the root view:
    // drawn into the backdrop's own image first, they would be blended
    // twice a frame.
    const std::vector<PictureLayer>* layers = nullptr;
    if (backdrop_ && backdrop_->isVisible()) {
        backdrop_->setRecordsLayers(backdrop_->scale() == scale && scene_.scale() == scale);
        if (backdrop_->layers()) layers = backdrop_->layers();
    }
    QRegion region = unpresented_ + aboveUnpresented_;
    if (layer_->fresh() || layerOpacity_ != opacity_ || (layers != nullptr) != presentedLayers_)
        region = QRect(0, 0, width(), height());
    presentedLayers_ = layers != nullptr;
    unpresented_ = QRegion();
    aboveUnpresented_ = QRegion();
    // The pixels as device pixels, whatever the painter's scale.
    QImage device(pixels->bits(), pixels->width(), pixels->height(), pixels->bytesPerLine(),
                  pixels->format());
    QRegion written;
    if (layers) {
        written = toDevice(region, scale).intersected(device.rect());
        QPainter p(&device);
        p.setClipRegion(written);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(written.boundingRect(), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        for (const PictureLayer& layer : *layers) {
            if (layer.opacity <= 0) continue;
            p.setOpacity(std::min(1.0, layer.opacity));
            p.drawImage(layer.at, layer.image);
        }
        p.setOpacity(1);
        p.setClipRegion(written.intersected(scene_.drawnBounds()));
        p.drawImage(QPoint(0, 0), scene_.image());
    } else {
        pixels->setDevicePixelRatio(scale);
        written = writePixels(*pixels, region, true);
    }
    layerOpacity_ = opacity_;
    if (opacity_ < 1) {
        // No compositor here fades a surface for its client: the pixels
        // are faded instead (a fade is a fifth of a second).
        QPainter p(&device);
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        for (const QRect& r : written) p.fillRect(r, QColor(0, 0, 0, int(std::lround(opacity_ * 255))));
    }
    layer_->present(written);
    ++presents_;
}

void HostWindow::updateLayerInput(const QRect& deviceDamage) {
    if (opacity_ <= 0) {
        // Faded out: every press goes through.
        layer_->setInputRegion({});
        layerInputKnown_ = false;
        return;
    }
    const bool whole = !layerInputKnown_;
    layerInputKnown_ = true;
    if (!shape_.update(scene_.image(), whole ? QRect() : deviceDamage) && !whole) return;
    // The scene draws at the toolkit's scale times the output's: its pixels
    // are the output's device pixels.
    layer_->setInputRegion(inputRegionFromShape(shape_.rects(), layer_->scale()));
}

void HostWindow::layerPointer(QEvent::Type type, Qt::MouseButton button, QPointF at) {
    const QPointF local = at / toolkitScale();
    const QPointF global = local + QPointF(geometry().topLeft());
    QMouseEvent e(type, local, global, button, layerButtons_, Qt::NoModifier);
    switch (type) {
        case QEvent::MouseButtonPress:
            mousePressEvent(&e);
            break;
        case QEvent::MouseButtonRelease:
            mouseReleaseEvent(&e);
            break;
        default:
            mouseMoveEvent(&e);
            break;
    }
}

}  // namespace ui
