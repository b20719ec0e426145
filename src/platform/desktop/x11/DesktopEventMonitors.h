#pragma once
// Pointer monitors on a Linux desktop.
//
// - Local events come from our own windows: their hosts convert Qt's mouse
//   and wheel events (ui/hosting's `eventFromQt`) and pass them to
//   `dispatchLocal`.
// - Global events come from the X server's raw pointer events (XInput 2) of
//   every device, relative or absolute (a tablet, a touch screen, the test
//   extension), and from the root window's own motion events (a warped
//   pointer over the desktop), read through a connection of our own whose
//   descriptor is watched on the main loop, so nothing runs while the
//   pointer rests. The moves of one
//   read are reported as one move, at the pointer's position then. Events
//   over one of our windows that takes the mouse and runs its events
//   through the local monitors (`kFeedsLocalMonitorsProperty`), and everything from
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


namespace platform {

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
    // Answered by `mouseLocation()` until the X server next reports the
    // pointer: the toolkit's cursor position does not follow the pointer
    // over windows it does not know.
    void notePointerOnOwnSurface(rt::Point location) override;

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
