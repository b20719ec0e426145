/*
 * Translates Qt mouse and wheel events into platform events, deciding the type first and then
 * filling in position, time and modifiers. A mouse event with no counterpart leaves early as an
 * empty optional, while a wheel event is always converted. Both paths flip the position through
 * the same helper, so the caller has to pass the primary screen's height even for events on
 * another screen.
 */
#include "ui/hosting/QtPointerEvents.h"

#include <QMouseEvent>
#include <QWheelEvent>

namespace ui {

using platform::Event;
using platform::EventType;

namespace {

uint32_t phaseFromQt(Qt::ScrollPhase phase) {
    switch (phase) {
        case Qt::ScrollBegin:
            return platform::phaseBegan;
        case Qt::ScrollUpdate:
            return platform::phaseChanged;
        case Qt::ScrollEnd:
            return platform::phaseEnded;
        // Momentum has no phase here because the wheel conversion reports it in momentumPhase
        // instead.
        case Qt::NoScrollPhase:
        case Qt::ScrollMomentum:
            return platform::phaseNone;
    }
    return platform::phaseNone;
}

}  // namespace

// With a primary screen 1080 high, y 100 becomes 980, and y 1200 on a screen below it becomes
// -120.
rt::Point pointFromQtGlobal(QPointF global, double primaryScreenHeight) {
    return {global.x(), primaryScreenHeight - global.y()};
}

std::optional<Event> eventFromQt(const QMouseEvent& qt, double primaryScreenHeight,
                                 double timestamp) {
    Event event;
    switch (qt.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: {
            const bool press = qt.type() == QEvent::MouseButtonPress;
            if (qt.button() == Qt::LeftButton)
                event.type = press ? EventType::leftMouseDown : EventType::leftMouseUp;
            else if (qt.button() == Qt::RightButton)
                event.type = press ? EventType::rightMouseDown : EventType::rightMouseUp;
            else
                return std::nullopt;
            event.clickCount = 1;
            event.pressure = press ? 1 : 0;
            break;
        }
        case QEvent::MouseMove:
            // A move is judged by the buttons held, and left is tested first, so left and right
            // together still count as a left drag.
            if (qt.buttons().testFlag(Qt::LeftButton)) {
                event.type = EventType::leftMouseDragged;
                event.pressure = 1;
            } else if (qt.buttons() == Qt::NoButton) {
                event.type = EventType::mouseMoved;
            } else {
                return std::nullopt;
            }
            break;
        default:
            return std::nullopt;
    }
    event.location = pointFromQtGlobal(qt.globalPosition(), primaryScreenHeight);
    event.timestamp = timestamp;
    event.modifierFlags = static_cast<uint64_t>(qt.modifiers().toInt());
    return event;
}

Event eventFromQt(const QWheelEvent& qt, double primaryScreenHeight, double timestamp) {
    Event event;
    event.type = EventType::scrollWheel;
    event.location = pointFromQtGlobal(qt.globalPosition(), primaryScreenHeight);
    event.timestamp = timestamp;
    event.modifierFlags = static_cast<uint64_t>(qt.modifiers().toInt());
    // The pixel delta is null only when both axes are zero, and such an event takes the angle
    // branch.
    event.hasPreciseScrollingDeltas = !qt.pixelDelta().isNull();
    if (event.hasPreciseScrollingDeltas) {
        event.scrollingDeltaX = qt.pixelDelta().x();
        event.scrollingDeltaY = qt.pixelDelta().y();
    } else {
        // Dividing as a double keeps part notches: an angle of 60 gives 0.5, and -240 gives -2.
        event.scrollingDeltaX = qt.angleDelta().x() / 120.0;
        event.scrollingDeltaY = qt.angleDelta().y() / 120.0;
    }
    event.phase = phaseFromQt(qt.phase());
    if (qt.phase() == Qt::ScrollMomentum) event.momentumPhase = platform::phaseChanged;
    return event;
}

}  // namespace ui
