#pragma once
// Pointer monitors on a Linux desktop.
//
// - Local events come from our own windows: their hosts convert Qt's mouse
//   and wheel events with `eventFromQt` and pass them to `dispatchLocal`.
// - Global events come from the X server's raw pointer events (XInput 2) of
//   every device, relative or absolute (a tablet, a touch screen, the test
//   extension), and from the root window's own motion events (a warped
//   pointer over the desktop), read through a connection of our own whose
//   descriptor is watched on the main loop, so nothing runs while the
//   pointer rests. The moves of one
//   read are reported as one move, at the pointer's position then. Events
//   over one of our windows that takes the mouse and runs its events
//   through the local monitors (`feedsLocalMonitors`), and everything from
//   a press on such a window up to its release, belong to that window and
//   are not reported globally; over our other windows they are.
// - Without an X display (Qt on another platform: offscreen, Wayland)
//   global monitors are kept but never called.
// - `mouseLocation()` is Qt's cursor position in global points, y up.
// - Time stamps are the main loop's clock when the event was converted or
//   read (`eventTimestamp`).
#include <QPointF>
#include <memory>
#include <optional>

#include "platform/EventMonitorRegistry.h"
#include "platform/EventMonitors.h"
#include "rt/MainLoop.h"

class QMouseEvent;
class QWheelEvent;
class QWindow;

namespace platform {

// Qt's global position (top-left origin, y down) as a global point (bottom-
// left of the primary screen, y up).
rt::Point pointFromQtGlobal(QPointF global, double primaryScreenHeight);

// The event our monitors know for one of Qt's mouse events; none for those
// they do not watch (other buttons, moves with only the right button held,
// Qt's extra double-click event after the second press).
std::optional<Event> eventFromQt(const QMouseEvent& event, double primaryScreenHeight,
                                 double timestamp);
// Pixel deltas are a trackpad's precise points; otherwise one wheel notch
// (120 units) is one line. Qt's momentum phase counts as momentum changing.
Event eventFromQt(const QWheelEvent& event, double primaryScreenHeight, double timestamp);

// Marks `window` as one whose pointer events its host passes to
// `dispatchLocal`: the global monitors do not hear them too.
void feedsLocalMonitors(QWindow& window);

// Where the pointer is (the toolkit's global position) while a surface of
// ours on a connection of its own has it, or was last seen by one: the
// toolkit's cursor position does not follow the pointer over windows it does
// not know. `mouseLocation()` answers it until the X server next reports
// the pointer.
void notePointerOnOwnSurface(QPointF global);

// Delivers `event` to the window of ours under its location as Qt delivers a
// real pointer event to it (the window's own handlers, its local monitors
// and its views see it). False when no window of ours that takes the mouse
// lies there, or the event is not a pointer event.
bool sendToOurWindow(const Event& event);

class DesktopEventMonitors : public EventMonitors {
public:
    explicit DesktopEventMonitors(rt::MainLoop& loop);
    ~DesktopEventMonitors() override;
    DesktopEventMonitors(const DesktopEventMonitors&) = delete;
    DesktopEventMonitors& operator=(const DesktopEventMonitors&) = delete;

    [[nodiscard]] Token addGlobalMonitor(EventMask mask, GlobalHandler handler) override;
    [[nodiscard]] Token addLocalMonitor(EventMask mask, LocalHandler handler) override;
    rt::Point mouseLocation() const override;
    std::optional<Event> makeMouseEvent(const Event& like, EventType type,
                                        rt::Point location) const override;
    std::optional<Event> dispatchLocal(const Event& event) override;

    // True when global events arrive (an X display with XInput 2).
    bool seesGlobalEvents() const { return x_ != nullptr; }

private:
    struct X;
    void readGlobal();

    rt::MainLoop& loop_;
    EventMonitorRegistry monitors_;
    std::unique_ptr<X> x_;
};

}  // namespace platform
