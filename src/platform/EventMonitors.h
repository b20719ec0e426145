#pragma once
// Application-wide pointer event monitors and the pointer's position.
//
// A global monitor sees the events sent to other applications (it cannot
// change them); a local monitor sees the events sent to this application's
// windows before they are delivered, and returns the event to deliver (the
// same, another, or none to drop it).
//
// Guarantees:
// - Handlers run on the main thread, in the order the monitors were added.
// - A local monitor's result is what the next local monitor (and then the
//   window) receives; once one drops the event, later monitors do not see it.
// - `mouseLocation()` is the pointer now, in global screen points (origin at
//   the bottom-left of the primary screen, y up), not where an event was.
// - Removing a monitor inside its own handler is allowed; it sees no later
//   event.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "rt/Geometry.h"
#include "rt/MainLoop.h"

namespace platform {

enum class EventType : uint8_t {
    leftMouseDown,
    leftMouseUp,
    rightMouseDown,
    rightMouseUp,
    mouseMoved,
    leftMouseDragged,
    scrollWheel,
};

// A set of event types, one bit per type.
using EventMask = uint32_t;
constexpr EventMask maskOf(EventType type) {
    return EventMask{1} << static_cast<unsigned>(type);
}
constexpr EventMask kMouseMonitorMask = maskOf(EventType::leftMouseDown) |
                                        maskOf(EventType::leftMouseUp) |
                                        maskOf(EventType::rightMouseDown) |
                                        maskOf(EventType::mouseMoved) |
                                        maskOf(EventType::leftMouseDragged);

// Phases of a trackpad scroll, as flags.
enum ScrollPhase : uint32_t {
    phaseNone = 0,
    phaseBegan = 1,
    phaseStationary = 2,
    phaseChanged = 4,
    phaseEnded = 8,
    phaseCancelled = 16,
    phaseMayBegin = 32,
};

// Seconds on the event clock for an instant of the main loop's monotonic
// clock: every backend stamps its events this way.
inline double eventTimestamp(rt::MonoTime t) { return rt::toSeconds(t.time_since_epoch()); }

struct Event {
    EventType type = EventType::mouseMoved;
    // Where the event happened, in global screen points (y up). Handlers
    // that follow the pointer read `mouseLocation()` instead.
    rt::Point location;
    // Seconds on the event clock (monotonic, same origin for all events).
    double timestamp = 0;
    uint64_t modifierFlags = 0;
    int64_t windowNumber = 0;
    int64_t eventNumber = 0;
    int clickCount = 0;
    double pressure = 0;
    // Scroll events: trackpads give point deltas, wheels lines.
    bool hasPreciseScrollingDeltas = false;
    double scrollingDeltaX = 0;
    double scrollingDeltaY = 0;
    uint32_t phase = phaseNone;
    uint32_t momentumPhase = phaseNone;
};

// A mouse event of `type` at `location` carrying `like`'s flags, time stamp,
// window, event number and click count, with no pressure: what every
// backend's `makeMouseEvent` makes when it can.
inline Event mouseEventLike(const Event& like, EventType type, rt::Point location) {
    Event made;
    made.type = type;
    made.location = location;
    made.timestamp = like.timestamp;
    made.modifierFlags = like.modifierFlags;
    made.windowNumber = like.windowNumber;
    made.eventNumber = like.eventNumber;
    made.clickCount = like.clickCount;
    made.pressure = 0;
    return made;
}

class EventMonitors {
public:
    // Keeps a monitor installed; dropping it removes the monitor.
    using Token = std::shared_ptr<void>;
    using GlobalHandler = std::function<void(const Event&)>;
    using LocalHandler = std::function<std::optional<Event>(const Event&)>;

    virtual ~EventMonitors() = default;

    [[nodiscard]] virtual Token addGlobalMonitor(EventMask mask, GlobalHandler handler) = 0;
    [[nodiscard]] virtual Token addLocalMonitor(EventMask mask, LocalHandler handler) = 0;
    virtual rt::Point mouseLocation() const = 0;
    // A new mouse event of `type` at `location` with `like`'s flags, time
    // stamp, window, event number and click count and no pressure; absent
    // when the platform refuses to make one.
    virtual std::optional<Event> makeMouseEvent(const Event& like, EventType type,
                                                rt::Point location) const = 0;

    // For the hosts of this application's windows: runs an event bound for
    // one of them through the local monitors and answers what to deliver
    // (absent: drop it).
    virtual std::optional<Event> dispatchLocal(const Event& event) = 0;
    // For the hosts of this application's windows: the pointer is at
    // `location` over a surface of ours on a connection of its own, which
    // the desktop's own pointer position does not follow. Nothing where the
    // platform always knows where the pointer is.
    virtual void notePointerOnOwnSurface(rt::Point location) { (void)location; }
};

// The toolkit property (a boolean) a window of ours carries when its host
// passes its pointer events to `dispatchLocal`: the global monitors do not
// hear those events too.
inline constexpr const char* kFeedsLocalMonitorsProperty = "velkaFeedsLocalMonitors";

}  // namespace platform
