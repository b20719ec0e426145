#include "ui/hosting/HostSurface.h"

#include "ui/hosting/HostWindow.h"

namespace ui {

double QtHostSurface::scale() const {
    return window_.devicePixelRatio();
}

void QtHostSurface::show() {
    if (!window_.isVisible()) window_.show();
    window_.raise();
}

bool QtHostSurface::shown() const {
    return window_.isVisible();
}

bool QtHostSurface::onScreen() const {
    return window_.isVisible() && window_.isExposed() && window_.opacity_ > 0;
}

void QtHostSurface::damaged(const QRegion& region, bool) {
    window_.update(region);
}

void QtHostSurface::takeKeyboard(uint32_t) {
    window_.setFlag(Qt::WindowDoesNotAcceptFocus, false);
    window_.requestActivate();
}

void QtHostSurface::pressed() {
    // No window manager gives an override-redirect panel the keyboard on a
    // click: one that may take it asks.
    if (!window_.options_.titled && !window_.flags().testFlag(Qt::WindowDoesNotAcceptFocus) &&
        !window_.isActive())
        window_.requestActivate();
}

}  // namespace ui
