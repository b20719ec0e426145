#include "ui/hosting/x11/X11HostSurface.h"

#include <QVariant>
#include <cmath>
#include <functional>

#include "ui/hosting/HostWindow.h"
#include "ui/hosting/x11/KeyWindow.h"
#include "ui/hosting/x11/X11Desktop.h"
#include "ui/hosting/x11/X11Surface.h"

namespace ui {

X11HostSurface::X11HostSurface(HostWindow& window) : QtHostSurface(window) {
    const HostOptions& options = window_.options_;
    if (!options.layerShell || options.titled) return;
    // A panel that asked for a layer and got none: through XWayland on
    // GNOME, whose compositor has no layer shell and tells a client of no
    // native window, a dock it manages goes below a fullscreen window on its
    // monitor and comes back above the others when that leaves, where an
    // override-redirect window would stay drawn over a fullscreen video.
    // Other managers take a dock in as they take any window (weston's frames
    // it and places it): the panel stays override-redirect there.
    desktop_ = X11Desktop::shared(window_.loop_);
    if (!desktop_ || !desktop_->xwayland() || !desktop_->managerLowersDocksUnderFullscreen())
        return;
    managedDock_ = true;
    // Not a tool window either: the toolkit makes one transient for its
    // unmapped group leader, which the manager refuses, and a window so
    // refused upset the manager's stacking of the next native window (left
    // below the others, unfocused).
    window_.setFlags((window_.flags() & ~(Qt::WindowType_Mask | Qt::BypassWindowManagerHint)) |
                     Qt::Window);
}

X11HostSurface::~X11HostSurface() = default;

void X11HostSurface::log(const std::string& line) const {
    if (window_.options_.log) window_.options_.log(line);
}

X11Surface* X11HostSurface::pixels() {
    if (!window_.handle()) return nullptr;
    // Qt makes a new native window for some changes of flags.
    if (surface_ && surface_->window() != static_cast<uint32_t>(window_.winId())) {
        surface_.reset();
        surfaceTried_ = false;
    }
    if (!surfaceTried_) {
        surfaceTried_ = true;
        surface_ = X11Surface::forWindow(window_, [this](const std::string& why) {
            log("pencere X sunucusuyla paylaşılan bellek olmadan çiziliyor: " + why);
        });
        // Painted by Qt, the backdrop is drawn from its image.
        if (!surface_ && window_.backdrop_) window_.backdrop_->setRecordsLayers(false);
    }
    return surface_.get();
}

bool X11HostSurface::onScreen() const {
    return QtHostSurface::onScreen() && !nativeGone_;
}

void X11HostSurface::placed(QSize points) {
    takePointerAcross(points);
}

void X11HostSurface::resized(QSize points) {
    takePointerAcross(points);
}

void X11HostSurface::damaged(const QRegion& region, bool root) {
    if (!pixels()) {
        QtHostSurface::damaged(region, root);
        return;
    }
    if (root) aboveUnpresented_ += region;
    unpresented_ += region;
    window_.presentSoon();
}

void X11HostSurface::show() {
    if (!managedDock_) {
        QtHostSurface::show();
        return;
    }
    // A dock stays above ordinary windows by its layer; raised by hand it
    // is restacked past windows the manager is still adding.
    if (!window_.isVisible()) window_.show();
}

void X11HostSurface::setYieldsToFullscreen(bool yields) {
    if (!managedDock_ || yields == yieldsToFullscreen_) return;
    yieldsToFullscreen_ = yields;
    // The toolkit writes the type again whenever the window's flags change
    // (it reads this property then): both say the same.
    window_.setProperty("_q_xcb_wm_window_type", yields ? 0x4 : 0x1);
    if (desktop_ && panelWindow_) desktop_->setDock(panelWindow_, yields);
}

bool X11HostSurface::exposed() {
    // A window manager takes the input shape a managed window had when it
    // took the window over; a change sent while it was doing so it never
    // heard of, and presses then went through the island. Mapped now, the
    // window's shape is sent again.
    if (managedDock_ && window_.isExposed() != managedExposed_) {
        managedExposed_ = window_.isExposed();
        if (managedExposed_) sendShapesAgain();
    }
    if (!window_.isExposed() || !pixels()) return false;
    unpresented_ += QRect(0, 0, window_.width(), window_.height());
    window_.presentSoon();
    return true;
}

void X11HostSurface::present() {
    X11Surface* target = pixels();
    if (!target || !window_.isExposed()) {
        // An expose event shows the whole window again.
        unpresented_ = QRegion();
        aboveUnpresented_ = QRegion();
        return;
    }
    const double scale = window_.devicePixelRatio();
    const int width = window_.width(), height = window_.height();
    const QSize size(int(std::lround(width * scale)), int(std::lround(height * scale)));
    Scene* backdrop = window_.backdrop_.get();
    // The backdrop's frames made of faded pictures (a breathing glow) are
    // blended by the server from pictures it keeps: only their opacities
    // travel, and the window's pixels hold just the root view.
    const std::vector<PictureLayer>* layers = nullptr;
    if (backdrop && backdrop->isVisible()) {
        const bool blends = target->blendsLayers() && backdrop->scale() == scale;
        backdrop->setRecordsLayers(blends);
        if (blends && backdrop->layers()) layers = backdrop->layers();
    }
    const QRect whole(0, 0, width, height);
    if ((layers != nullptr) != presentedLayers_) {
        // The pixels held the other thing: all of them are written again.
        presentedLayers_ = layers != nullptr;
        unpresented_ = whole;
        aboveUnpresented_ = whole;
    }
    if (unpresented_.isEmpty() && aboveUnpresented_.isEmpty()) return;
    if (layers && aboveUnpresented_.isEmpty() && target->holds(size)) {
        // Only the backdrop breathed: nothing to write, nothing to wait for.
        target->present(HostWindow::toDevice(unpresented_, scale), *layers, QRegion());
        ++presents_;
        unpresented_ = QRegion();
        return;
    }
    QImage* image = target->pixels(size);
    if (!image) {
        log("pencerenin X sunucusuyla paylaşılan belleği tükendi: bundan sonra Qt çiziyor");
        // Qt's own way from now on.
        window_.update((unpresented_ + aboveUnpresented_).boundingRect());
        unpresented_ = QRegion();
        aboveUnpresented_ = QRegion();
        surface_.reset();
        if (backdrop) backdrop->setRecordsLayers(false);
        return;
    }
    if (target->fresh()) {
        unpresented_ = whole;
        aboveUnpresented_ = whole;
    }
    image->setDevicePixelRatio(scale);
    if (layers) {
        const QRegion written = window_.writePixels(*image, aboveUnpresented_, false);
        target->present(HostWindow::toDevice(unpresented_ + aboveUnpresented_, scale), *layers,
                        written);
    } else {
        target->present(window_.writePixels(*image, unpresented_ + aboveUnpresented_, true));
    }
    ++presents_;
    unpresented_ = QRegion();
    aboveUnpresented_ = QRegion();
}

void X11HostSurface::opacityChanged() {
    // Without a compositor the window's opacity means nothing: a faded-out
    // window is shaped away instead.
    if ((window_.opacity_ <= 0) != shapeHidden_) updateShape({});
}

void X11HostSurface::nativeCreated() {
    if (window_.options_.titled) return;
    if (!desktop_) desktop_ = X11Desktop::shared(window_.loop_);
    if (!desktop_) {
        if (!desktopLogged_)
            log("X ekranına panelin kendi bağlantısı açılamadı: pencere yöneticisi "
                "ipuçları, şekil ve odak olmadan");
        desktopLogged_ = true;
        return;
    }
    panelWindow_ = static_cast<uint32_t>(window_.winId());
    nativeGone_ = false;
    std::weak_ptr<bool> alive = window_.alive_;
    auto guarded = [alive](std::function<void()> fn) {
        return [alive, fn = std::move(fn)] {
            if (!alive.expired() && *alive.lock()) fn();
        };
    };
    desktop_->addPanel(panelWindow_, {.managed = managedDock_,
                                      .onCompositingChanged = guarded([this] { updateShape({}); }),
                                      .onDestroyed = guarded([this] { destroyedElsewhere(); }),
                                      .onManaged = guarded([this] { sendShapesAgain(); })});
    // A new native window is unshaped: what was sent before is gone with it.
    shaped_ = false;
    shape_.reset();
    updateShape({});
}

void X11HostSurface::nativeDestroying() {
    if (!desktop_ || !panelWindow_) return;
    desktop_->removePanel(panelWindow_);
    panelWindow_ = 0;
}

void X11HostSurface::destroyedElsewhere() {
    // Another client destroyed the native window under us: make it again,
    // as it was.
    nativeGone_ = true;
    panelWindow_ = 0;
    const bool wasVisible = window_.isVisible();
    surface_.reset();
    surfaceTried_ = false;
    window_.destroy();
    if (!wasVisible) return;
    window_.show();
    // The platform window is new: it takes the opacity afresh.
    const double opacity = window_.opacity_;
    window_.setOpacity(opacity == 1 ? 0.999 : 1);
    window_.setOpacity(opacity);
    window_.raise();
    window_.setNeedsRender();
}

bool X11HostSurface::showsBackdrop() const {
    // A shaped window shows only its root view's outline: a backdrop drawn
    // there would cost every frame and never reach the screen.
    return !(desktop_ && panelWindow_ && !desktop_->compositing());
}

void X11HostSurface::syncBackdrop() {
    Scene* backdrop = window_.backdrop_.get();
    if (!backdrop) return;
    const bool shown = window_.backdropShown();
    if (shown == backdrop->isVisible()) return;
    backdrop->setVisible(shown);
    // What the window shows changes as a whole: with the backdrop, or
    // without what it last drew.
    if (pixels()) {
        unpresented_ += QRect(0, 0, window_.width(), window_.height());
        window_.presentSoon();
    } else {
        window_.update();
    }
}

void X11HostSurface::updateShape(const QRect& deviceDamage) {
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
    if (window_.opacity_ <= 0) {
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
    if (!shape_.update(window_.scene_.image(), fresh ? QRect() : deviceDamage) && !fresh) return;
    desktop_->setShape(panelWindow_, shape_.rects());
    ++shapeUpdates_;
}

void X11HostSurface::sendShapesAgain() {
    if (!panelWindow_ || !desktop_) return;
    if (window_.options_.ignoresMouse)
        X11Desktop::takePointerAcross(panelWindow_, QSize());
    else
        takePointerAcross(window_.size());
    if (shaped_) desktop_->setShape(panelWindow_, shapeHidden_ ? std::vector<QRect>() : shape_.rects());
}

void X11HostSurface::takePointerAcross(QSize points) {
    if (window_.options_.titled || window_.options_.ignoresMouse || !panelWindow_ || !desktop_)
        return;
    // Rounded up: a part larger than the window is cut to it by the server.
    const double scale = window_.devicePixelRatio();
    X11Desktop::takePointerAcross(panelWindow_, QSize(int(std::ceil(points.width() * scale)),
                                                      int(std::ceil(points.height() * scale))));
}

void X11HostSurface::takeKeyboard(uint32_t time) {
    if (!window_.options_.titled && desktop_ && desktop_->xwayland()) {
        if (!keyWindow_) keyWindow_ = std::make_unique<KeyWindow>(window_, desktop_);
        keyWindow_->take(time);
        return;
    }
    QtHostSurface::takeKeyboard(time);
    // The toolkit asks for the focus as of the last event it read, which
    // is older than the focus change a click elsewhere made meanwhile (a
    // hot key is read on a connection of its own): refused, the keys would
    // go on to the desktop while the panel shows its caret.
    if (window_.options_.titled || !panelWindow_) return;
    const uint32_t before = X11Desktop::takeInputFocus(panelWindow_, time);
    if (before != panelWindow_) focusBefore_ = before;
}

void X11HostSurface::giveBackKeyboard() {
    if (keyWindow_) keyWindow_->giveBack();
    if (window_.options_.titled || !panelWindow_) return;
    // Nobody's focus (none) would leave the keys nowhere: the pointer's
    // window has them then.
    const uint32_t to = focusBefore_.value_or(0);
    X11Desktop::returnInputFocus(panelWindow_, to ? to : X11Desktop::kPointerRoot);
    focusBefore_.reset();
}

bool X11HostSurface::keyWindowTaken() const {
    return keyWindow_ && keyWindow_->taken();
}

void X11HostSurface::pressed() {
    // Where a key window holds the keyboard for it, that one has it.
    if (!keyWindowTaken()) QtHostSurface::pressed();
}

}  // namespace ui
