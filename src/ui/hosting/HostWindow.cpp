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
#include "ui/hosting/HostSurface.h"
#include "ui/hosting/wayland/LayerHostSurface.h"
#include "ui/hosting/x11/X11DropData.h"
#include "ui/hosting/x11/X11HostSurface.h"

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
    const QRect around(
        window.mapToGlobal(QPoint(int(std::floor(control.x)), int(std::floor(control.y)))),
        QSize(int(std::ceil(control.width)), int(std::ceil(control.height))));
    for (QWidget* label : QApplication::topLevelWidgets()) {
        if (!label->inherits("QTipLabel") || !label->isVisible()) continue;
        const QScreen* s = window.screen();
        const QRect area = s ? s->availableGeometry() : QRect(around.x(), 0, 0, 1 << 20);
        constexpr int gap = 4;
        int y = around.bottom() + 1 + gap;
        if (y + label->height() > area.bottom() + 1) y = around.top() - gap - label->height();
        const int x = std::clamp(pointer.x(), area.left(),
                                 std::max(area.left(), area.right() + 1 - label->width()));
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
        setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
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
    surface_ = makeSurface();
    presenter_.covered = [this] { return surface_->covered(); };
    if (options_.acceptsDrops) watchX11Drops();
    // Frames (animations, timelines) are drawn only while the window shows.
    scene_.setVisible(false);
    scene_.onFrame = [this] { showDamage(scene_); };
    scene_.pointer().onTooltip = [this](const std::optional<PointerDispatcher::Tooltip>& tip) {
        // Tooltips need the widget application; without it they are only
        // recorded by the dispatcher.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
        if (tip) {
            const QPoint at = mapToGlobal(
                QPoint(static_cast<int>(tip->location.x), static_cast<int>(tip->location.y)));
            QToolTip::showText(at, QString::fromStdString(tip->text), nullptr, {},
                               static_cast<int>(PointerDispatcher::kTooltipDuration * 1000));
            placeTooltip(*this, at, tip->control);
            keepTooltipsUncovered();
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
    const bool root = &scene == &scene_;
    if (root) surface_->updateShape(d);
    const double s = scene.scale();
    QRegion r;
    for (const QRect& piece : scene.damageRegion())
        r += QRectF(piece.x() / s, piece.y() / s, piece.width() / s, piece.height() / s)
                 .toAlignedRect();
    surface_->damaged(r, root);
}

void HostWindow::presentSoon() {
    if (presentPosted_) return;
    presentPosted_ = true;
    // Both scenes' frames of one display frame fall in one turn of the loop:
    // they go to the screen together, once.
    std::weak_ptr<bool> alive = alive_;
    loop_.post([this, alive] {
        if (alive.expired() || !*alive.lock()) return;
        presentPosted_ = false;
        surface_->present();
    });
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
    surface_->placed(QSize(int(std::lround(q.width)), int(std::lround(q.height))));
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

void HostWindow::makeKey(uint32_t time) {
    surface_->takeKeyboard(time);
}

void HostWindow::resignKey() {
    surface_->giveBackKeyboard();
}

double HostWindow::deviceScale() const {
    return surface_->scale();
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
    surface_->opacityChanged();
}

bool HostWindow::onScreen() const {
    return surface_->onScreen();
}

const LayerSurface* HostWindow::layerSurface() const {
    return surface_->layer();
}

bool HostWindow::shaped() const {
    return surface_->shaped();
}

int HostWindow::shapeUpdates() const {
    return surface_->shapeUpdates();
}

uint64_t HostWindow::presents() const {
    return surface_->presents();
}

bool HostWindow::backdropShown() const {
    return surface_->shown() && surface_->showsBackdrop();
}

// --- Qt events

void HostWindow::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    for (const QRect& r : event->region()) compose(p, r);
}

void HostWindow::exposeEvent(QExposeEvent* event) {
    surfaceShowedExpose_ = surface_->exposed();
    if (surfaceShowedExpose_) return;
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
    surface_->resized(event->size());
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
    if (const auto time = takeX11Drop(uint32_t(winId())))
        return readX11DropFiles(*time, kDropReadLimit);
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
        case QEvent::Paint:
            // The toolkit follows an expose with a paint of the whole
            // window. Where the surface showed the expose itself, that
            // paint would only make the toolkit a buffer of the window's
            // size (shared with the display server) that nothing shows.
            if (surfaceShowedExpose_) return true;
            break;
        case QEvent::PlatformSurface: {
            const auto type = static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType();
            if (type == QPlatformSurfaceEvent::SurfaceCreated) {
                surface_->nativeCreated();
            } else {
                surface_->nativeDestroying();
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
            const auto drop =
                scene_.drops().beginDrop(at(d->position()), offersFiles(d->mimeData()));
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
    surface_->pressed();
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

// --- The surface

std::unique_ptr<HostSurface> HostWindow::makeSurface() {
    if (options_.layerShell && !options_.titled) {
        if (auto layer = LayerHostSurface::make(*this)) return layer;
    }
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<X11HostSurface>(*this);
    return std::make_unique<QtHostSurface>(*this);
}

void HostWindow::setYieldsToFullscreen(bool yields) {
    VELKA_MAIN_THREAD(loop_);
    surface_->setYieldsToFullscreen(yields);
}

void HostWindow::orderFront() {
    VELKA_MAIN_THREAD(loop_);
    surface_->show();
}

void HostWindow::keepTooltipsUncovered() {
    const QRect cover = surface_->covered();
    if (cover.isEmpty()) return;
    for (QWidget* label : QApplication::topLevelWidgets()) {
        if (!label->inherits("QTipLabel") || !label->isVisible()) continue;
        if (label->geometry().intersects(cover)) label->move(label->x(), cover.bottom() + 1 + 4);
    }
}

}  // namespace ui
