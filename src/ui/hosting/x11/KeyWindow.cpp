#include "ui/hosting/x11/KeyWindow.h"

#include <QCoreApplication>
#include <QExposeEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSurfaceFormat>

#include "ui/hosting/x11/X11Desktop.h"

namespace ui {

KeyWindow::KeyWindow(QWindow& panel, std::shared_ptr<X11Desktop> desktop)
    : panel_(panel), desktop_(std::move(desktop)) {
    // Managed (the manager gives it the focus), but without a frame, and
    // transparent: the panel above it shows what is typed.
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    QSurfaceFormat format = this->format();
    format.setAlphaBufferSize(8);
    setFormat(format);
    setTitle(panel.title());
}

KeyWindow::~KeyWindow() = default;

void KeyWindow::take(uint32_t time) {
    wanted_ = true;
    time_ = time;
    // Under the middle of the panel's top edge, where the panel (raised
    // over every managed window) covers it.
    const QRect p = panel_.geometry();
    setGeometry(QRect(p.center().x(), p.top(), 1, 1));
    if (!isVisible()) {
        asked_ = false;
        show();
        // The manager activates it once it has mapped it (exposeEvent).
        return;
    }
    activateNow();
}

void KeyWindow::giveBack() {
    wanted_ = false;
    asked_ = false;
    if (isVisible()) hide();
}

void KeyWindow::activateNow() {
    if (!desktop_ || !wanted_) return;
    asked_ = true;
    desktop_->activate(static_cast<uint32_t>(winId()), time_ ? time_ : desktop_->serverTime());
}

void KeyWindow::exposeEvent(QExposeEvent* event) {
    QRasterWindow::exposeEvent(event);
    // Mapped by the manager: a request before that would name a window it
    // does not manage yet.
    if (isExposed() && wanted_ && !asked_) activateNow();
}

void KeyWindow::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(event->rect(), Qt::transparent);
}

bool KeyWindow::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::InputMethod:
        case QEvent::InputMethodQuery:
            return QCoreApplication::sendEvent(&panel_, event);
        default:
            return QRasterWindow::event(event);
    }
}

}  // namespace ui
