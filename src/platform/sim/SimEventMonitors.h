#pragma once
// The pointer of a simulated Mac. Tests (and the simulation control) place
// the pointer and send events; the monitors run as the platform's would:
// - `injectGlobal` is an event that went to another application: the pointer
//   moves to its location, then the global monitors see it.
// - `injectLocal` (the same as `dispatchLocal`) is an event bound for one of
//   our windows: the pointer moves to its location, then the local monitors
//   run; the answer is what the window would receive (none: dropped).
// - Event time stamps are seconds on the loop's monotonic clock, so events
//   made by `now()`-stamped makers line up with virtual time in tests.
#include <array>
#include <functional>
#include <optional>

#include "platform/EventMonitorRegistry.h"
#include "platform/EventMonitors.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class SimControl;

class SimEventMonitors : public EventMonitors {
public:
    explicit SimEventMonitors(rt::MainLoop& loop);

    [[nodiscard]] Token addGlobalMonitor(EventMask mask, GlobalHandler handler) override;
    [[nodiscard]] Token addLocalMonitor(EventMask mask, LocalHandler handler) override;
    rt::Point mouseLocation() const override { return mouse_; }
    std::optional<Event> makeMouseEvent(const Event& like, EventType type,
                                        rt::Point location) const override;
    std::optional<Event> dispatchLocal(const Event& event) override;

    void setMouseLocation(rt::Point location) { mouse_ = location; }
    // Makes `makeMouseEvent` refuse, as the platform may.
    void setRefusesToMakeEvents(bool refuses) { refusesToMakeEvents_ = refuses; }

    // Where the control's local events go: a function that hands them to the
    // window under their location as a real event (true when one took it).
    // Without one, or when it finds no window, they run the local monitors only.
    void setWindowDelivery(std::function<bool(const Event&)> deliver) {
        windowDelivery_ = std::move(deliver);
    }

    void injectGlobal(const Event& event);
    std::optional<Event> injectLocal(const Event& event) { return dispatchLocal(event); }

    // Seconds on the event clock now.
    double now() const;
    // A pointer event at `at`, stamped `timestamp` (default: now) with the
    // next event number; presses and releases count one click.
    Event mouseEvent(EventType type, rt::Point at, std::optional<double> timestamp = std::nullopt);
    Event moveEvent(rt::Point at, std::optional<double> timestamp = std::nullopt) {
        return mouseEvent(EventType::mouseMoved, at, timestamp);
    }
    Event dragEvent(rt::Point at, std::optional<double> timestamp = std::nullopt) {
        return mouseEvent(EventType::leftMouseDragged, at, timestamp);
    }
    // The press and the release of one click of the left (or right) button.
    std::array<Event, 2> clickEvents(rt::Point at, bool right = false,
                                     std::optional<double> timestamp = std::nullopt);
    // Trackpads give precise deltas in points (with phases), wheels lines.
    Event scrollEvent(rt::Point at, double dx, double dy, bool precise, uint32_t phase = phaseNone,
                      uint32_t momentumPhase = phaseNone,
                      std::optional<double> timestamp = std::nullopt);

    // "pointer", "click", "drag" and "scroll" for the simulation control;
    // they do nothing once this object is gone.
    void addControlEvents(SimControl& control);

private:
    rt::MainLoop& loop_;
    EventMonitorRegistry monitors_;
    rt::Point mouse_;
    bool refusesToMakeEvents_ = false;
    int64_t nextEventNumber_ = 1;
    std::function<bool(const Event&)> windowDelivery_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
