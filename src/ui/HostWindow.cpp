/*
 * Hosts a view tree in a frameless Qt window. A render runs the body, lays it out at the window's
 * size, hands the layout to the pointer dispatcher and draws it into an image; paint events only
 * copy that image. Requests for a render are posted to the main loop and merged, and preference
 * changes found by a render are posted as well, so their handlers run after it. Mouse and wheel
 * events go to the dispatcher, which works on the latest layout.
 */
#include "ui/HostWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>

#include "ui/Renderer.h"

namespace ui {

// The subtracted height moves the reference from the bottom edge to the top one. On a screen 1080
// high, y 50 with height 200 becomes 1080 - 50 - 200 = 830, and converting 830 again gives 50.
Rect toQtGlobal(const Rect& r, double primaryHeight) {
    return {r.x, primaryHeight - r.y - r.height, r.width, r.height};
}

double primaryScreenHeight() {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 0;
}

HostWindow::HostWindow(rt::MainLoop& loop, std::function<View()> body, HostOptions options)
    : loop_(loop), body_(std::move(body)), options_(std::move(options)), pointer_(loop) {
    QSurfaceFormat format = this->format();
    // An alpha channel has to be requested before the native window is created, or the transparent
    // parts would have nothing behind them to show.
    format.setAlphaBufferSize(8);
    setFormat(format);
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::Tool | Qt::NoDropShadowWindowHint;
    if (options_.alwaysOnTop) flags |= Qt::WindowStaysOnTopHint;
    if (!options_.acceptsKeyboard) flags |= Qt::WindowDoesNotAcceptFocus;
    if (options_.ignoresMouse) flags |= Qt::WindowTransparentForInput;
    setFlags(flags);
    pointer_.onTooltip = [this](const std::optional<PointerDispatcher::Tooltip>& tip) {
        // Tooltips need the widget application; without it they are only
        // recorded by the dispatcher.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
        if (tip) {
            QToolTip::showText(mapToGlobal(QPoint(static_cast<int>(tip->location.x),
                                                  static_cast<int>(tip->location.y))),
                               QString::fromStdString(tip->text));
        } else {
            QToolTip::hideText();
        }
    };
}

HostWindow::~HostWindow() {
    *alive_ = false;
}

void HostWindow::setFrame(const Rect& screenRect) {
    const Rect q = toQtGlobal(screenRect, primaryScreenHeight());
    // Qt geometry is in whole units, so each value is rounded by itself and frame() may differ
    // slightly from what was set: a width of 100.4 reads back as 100.
    setGeometry(static_cast<int>(std::lround(q.x)), static_cast<int>(std::lround(q.y)),
                static_cast<int>(std::lround(q.width)), static_cast<int>(std::lround(q.height)));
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

void HostWindow::makeKey() {
    // A window created without acceptsKeyboard carries this flag, which would keep it from being
    // activated; it stays cleared afterwards.
    setFlag(Qt::WindowDoesNotAcceptFocus, false);
    requestActivate();
}

double HostWindow::deviceScale() const {
    return devicePixelRatio();
}

Size HostWindow::fittingSize() const {
    // Runs the body afresh, so the answer follows the current state and not the last render.
    return ui::fittingSize(body_(), options_.environment);
}

void HostWindow::setNeedsRender() {
    if (scheduled_) return;
    scheduled_ = true;
    // The window may be destroyed before the loop gets to this task, so the token is tested before
    // any member is touched.
    std::weak_ptr<bool> alive = alive_;
    loop_.post([this, alive] {
        if (alive.expired() || !*alive.lock()) return;
        scheduled_ = false;
        renderNow();
    });
}

void HostWindow::renderNow() {
    // Cleared before the body runs, so that a change made during the render can schedule another
    // one. After a direct call, a task already queued still runs and renders once more.
    scheduled_ = false;
    const Size size{double(width()), double(height())};
    layout_ = std::make_shared<const LayoutResult>(body_(), size, options_.environment);
    pointer_.setLayout(layout_);
    image_ = renderImage(*layout_, deviceScale());
    update();
    deliverPreferences();
}

void HostWindow::deliverPreferences() {
    // Observers hear a value when it first appears and when it changes;
    // after this render, so that a handler changing state renders again.
    std::vector<std::function<void()>> calls;
    for (const auto& obs : layout_->preferenceObservations()) {
        const auto key = std::make_pair(obs.identity, obs.key->type);
        auto it = preferences_.find(key);
        // Values are remembered per view identity and key type: 10, 10, 12 over three renders
        // calls the action for the first and the last.
        if (it != preferences_.end() && obs.key->equal(it->second, obs.value)) continue;
        preferences_[key] = obs.value;
        // The action and value are copied because another render may replace the layout before the
        // posted task runs.
        calls.push_back([action = *obs.action, value = obs.value] { action(value); });
    }
    if (calls.empty()) return;
    std::weak_ptr<bool> alive = alive_;
    loop_.post([alive, calls = std::move(calls)] {
        if (alive.expired() || !*alive.lock()) return;
        for (const auto& c : calls) c();
    });
}

void HostWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Source mode overwrites pixels instead of blending; with the default mode the transparent
    // fill would leave the previous picture in place.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRect(0, 0, width(), height()), Qt::transparent);
    // The image is fitted to the window's logical size, so after a resize the old one is stretched
    // until the scheduled render replaces it.
    if (!image_.isNull()) p.drawImage(QRectF(0, 0, width(), height()), image_);
}

void HostWindow::resizeEvent(QResizeEvent* event) {
    QRasterWindow::resizeEvent(event);
    setNeedsRender();
}

bool HostWindow::event(QEvent* event) {
    if (event->type() == QEvent::Leave) pointer_.exited();
    return QRasterWindow::event(event);
}

void HostWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pointer_.pressed({event->position().x(), event->position().y()});
    }
}

void HostWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pointer_.released({event->position().x(), event->position().y()});
    }
}

void HostWindow::mouseMoveEvent(QMouseEvent* event) {
    pointer_.moved({event->position().x(), event->position().y()});
}

void HostWindow::wheelEvent(QWheelEvent* event) {
    ScrollEvent s;
    // Qt fills in the pixel delta only for devices that report one, such as trackpads; otherwise
    // the angle delta is used.
    const bool precise = !event->pixelDelta().isNull();
    s.hasPreciseDeltas = precise;
    if (precise) {
        s.deltaX = event->pixelDelta().x();
        s.deltaY = event->pixelDelta().y();
    } else {
        // A wheel notch (120 units) scrolls about one line.
        s.deltaX = event->angleDelta().x() / 120.0 * 10;
        // One notch gives 120 / 120 * 10 = 10, and a half step of 60 gives 5.
        s.deltaY = event->angleDelta().y() / 120.0 * 10;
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
            // Momentum is reported in its own field, and `phase` stays none, so a receiver can
            // tell coasting from fingers on the pad.
            s.momentumPhase = ScrollPhase::changed;
            break;
        case Qt::NoScrollPhase:
            break;
    }
    if (pointer_.scrolled({event->position().x(), event->position().y()}, s)) {
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace ui
