#include "platform/desktop/x11/DesktopEventMonitors.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>
#include <QWindow>

// Last: Xlib defines macros (None, Bool, Status) that other headers use as
// names.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace platform {

namespace {

double primaryHeight() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0;
}

// Qt's global position (top-left origin, y down) as a global point.
rt::Point pointFromQt(QPointF global) { return {global.x(), primaryHeight() - global.y()}; }

// True when a window of ours that takes the mouse and runs its events
// through the local monitors lies under `qtGlobal`: the event reaches the
// monitors as a local one. Over our other windows (the settings window) the
// monitors hear it as a global one, or they would never learn that the
// pointer came back onto the island drawn above them.
bool overOurWindow(QPoint qtGlobal) {
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && !window->flags().testFlag(Qt::WindowTransparentForInput) &&
            window->property(kFeedsLocalMonitorsProperty).toBool() && window->geometry().contains(qtGlobal))
            return true;
    }
    return false;
}

// The smallest window of ours that takes the mouse under `qtGlobal` (a panel
// lies inside the island panel's margin, not the other way round).
QWindow* ourWindowAt(QPointF qtGlobal) {
    QWindow* best = nullptr;
    qint64 bestArea = 0;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || window->flags().testFlag(Qt::WindowTransparentForInput)) continue;
        const QRect g = window->geometry();
        if (!QRectF(g).contains(qtGlobal)) continue;
        const qint64 area = qint64(g.width()) * g.height();
        if (!best || area < bestArea) {
            best = window;
            bestArea = area;
        }
    }
    return best;
}

Qt::ScrollPhase phaseToQt(uint32_t phase, uint32_t momentum) {
    if (momentum != phaseNone) return Qt::ScrollMomentum;
    if (phase == phaseBegan || phase == phaseMayBegin) return Qt::ScrollBegin;
    if (phase == phaseChanged || phase == phaseStationary) return Qt::ScrollUpdate;
    if (phase == phaseEnded || phase == phaseCancelled) return Qt::ScrollEnd;
    return Qt::NoScrollPhase;
}

}  // namespace

namespace {

// Main thread only, as every pointer event.
std::optional<rt::Point>& ownSurfacePointer() {
    static std::optional<rt::Point> at;
    return at;
}

}  // namespace

bool sendToOurWindow(const Event& event) {
    if (!qGuiApp) return false;
    const QPointF global(event.location.x, primaryHeight() - event.location.y);
    QWindow* window = ourWindowAt(global);
    if (!window) return false;
    const QPointF local = global - QPointF(window->geometry().topLeft());
    const auto modifiers = Qt::KeyboardModifiers::fromInt(static_cast<int>(event.modifierFlags));
    auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent qt(type, local, local, global, button, held, modifiers);
        QCoreApplication::sendEvent(window, &qt);
    };
    switch (event.type) {
        case EventType::leftMouseDown:
            send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
            return true;
        case EventType::leftMouseUp:
            send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
            return true;
        case EventType::rightMouseDown:
            send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton);
            return true;
        case EventType::rightMouseUp:
            send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton);
            return true;
        case EventType::leftMouseDragged:
            send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
            return true;
        case EventType::mouseMoved:
            send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
            return true;
        case EventType::scrollWheel: {
            const QPoint delta(static_cast<int>(event.scrollingDeltaX),
                               static_cast<int>(event.scrollingDeltaY));
            const QPoint pixels = event.hasPreciseScrollingDeltas ? delta : QPoint();
            const QPoint angle = event.hasPreciseScrollingDeltas
                                     ? delta
                                     : QPoint(static_cast<int>(event.scrollingDeltaX * 120),
                                              static_cast<int>(event.scrollingDeltaY * 120));
            QWheelEvent qt(local, global, pixels, angle, Qt::NoButton, modifiers,
                           phaseToQt(event.phase, event.momentumPhase), false);
            QCoreApplication::sendEvent(window, &qt);
            return true;
        }
    }
    return false;
}

// The X side: a display connection of our own that only carries the raw
// pointer events of the root window.
struct DesktopEventMonitors::X {
    Display* display = nullptr;
    int opcode = 0;
    rt::FdWatch watch;
    bool leftHeld = false;
    // Buttons pressed over one of our windows, until their release.
    bool leftOurs = false;
    bool rightOurs = false;

    ~X() {
        watch.cancel();
        if (display) XCloseDisplay(display);
    }

    static std::unique_ptr<X> open() {
        // Qt's cursor position is only meaningful on its X platform.
        if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
        auto x = std::make_unique<X>();
        x->display = XOpenDisplay(nullptr);
        if (!x->display) return nullptr;
        int event = 0, error = 0;
        if (!XQueryExtension(x->display, "XInputExtension", &x->opcode, &event, &error))
            return nullptr;
        int major = 2, minor = 2;
        if (XIQueryVersion(x->display, &major, &minor) != Success) return nullptr;
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawMotion);
        // A warp (XWarpPointer: a remote desktop's or a virtual machine's
        // absolute pointer without a device of its own) moves no device and
        // sends no raw event; over the desktop's background the root hears
        // its motion.
        XISetMask(bits, XI_Motion);
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(x->display, DefaultRootWindow(x->display), &mask, 1);
        XFlush(x->display);
        return x;
    }
};

DesktopEventMonitors::DesktopEventMonitors(rt::MainLoop& loop) : loop_(loop), x_(X::open()) {
    if (x_) x_->watch = loop_.watch(ConnectionNumber(x_->display), [this] { readGlobal(); });
}

DesktopEventMonitors::~DesktopEventMonitors() = default;

EventMonitors::Token DesktopEventMonitors::addGlobalMonitor(EventMask mask, GlobalHandler handler) {
    return monitors_.addGlobal(mask, std::move(handler));
}

EventMonitors::Token DesktopEventMonitors::addLocalMonitor(EventMask mask, LocalHandler handler) {
    return monitors_.addLocal(mask, std::move(handler));
}

rt::Point DesktopEventMonitors::mouseLocation() const {
    if (!qGuiApp) return {};
    if (const auto& own = ownSurfacePointer()) return *own;
    return pointFromQt(QCursor::pos());
}

void DesktopEventMonitors::notePointerOnOwnSurface(rt::Point location) {
    ownSurfacePointer() = location;
}

std::optional<Event> DesktopEventMonitors::makeMouseEvent(const Event& like, EventType type,
                                                          rt::Point location) const {
    return mouseEventLike(like, type, location);
}

std::optional<Event> DesktopEventMonitors::dispatchLocal(const Event& event) {
    return monitors_.runLocal(event);
}

void DesktopEventMonitors::readGlobal() {
    X& x = *x_;
    // The X server saw the pointer: it is over one of its windows again.
    ownSurfacePointer().reset();
    bool moved = false;
    // The moves since the last report, as one move to where the pointer is
    // now; sent before a button event so the order holds.
    auto reportMove = [&] {
        if (!moved) return;
        moved = false;
        const QPoint at = QCursor::pos();
        const bool ours = x.leftHeld ? x.leftOurs : overOurWindow(at);
        if (ours || !monitors_.hasGlobal()) return;
        Event event;
        event.type = x.leftHeld ? EventType::leftMouseDragged : EventType::mouseMoved;
        event.location = pointFromQt(at);
        event.timestamp = eventTimestamp(loop_.now());
        event.pressure = x.leftHeld ? 1 : 0;
        monitors_.runGlobal(event);
    };
    auto reportButton = [&](int button, bool press) {
        if (button != Button1 && button != Button3) return;
        const bool left = button == Button1;
        const QPoint at = QCursor::pos();
        bool& ours = left ? x.leftOurs : x.rightOurs;
        if (press) ours = overOurWindow(at);
        if (left) x.leftHeld = press;
        if (ours || !monitors_.hasGlobal()) return;
        Event event;
        event.type = left ? (press ? EventType::leftMouseDown : EventType::leftMouseUp)
                          : (press ? EventType::rightMouseDown : EventType::rightMouseUp);
        event.location = pointFromQt(at);
        event.timestamp = eventTimestamp(loop_.now());
        event.clickCount = 1;
        event.pressure = press ? 1 : 0;
        monitors_.runGlobal(event);
    };

    // XPending reads what the socket holds; everything read is handled here,
    // so the watched descriptor is quiet again afterwards.
    while (XPending(x.display) > 0) {
        XEvent xevent;
        XNextEvent(x.display, &xevent);
        XGenericEventCookie& cookie = xevent.xcookie;
        if (cookie.type != GenericEvent || cookie.extension != x.opcode ||
            !XGetEventData(x.display, &cookie))
            continue;
        const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
        const int detail = raw->detail;
        const int type = cookie.evtype;
        XFreeEventData(x.display, &cookie);
        if (type == XI_RawMotion || type == XI_Motion) {
            moved = true;
        } else if (type == XI_RawButtonPress || type == XI_RawButtonRelease) {
            reportMove();
            reportButton(detail, type == XI_RawButtonPress);
        }
    }
    reportMove();
}

}  // namespace platform
