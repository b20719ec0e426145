/*
 * Plays the part of the system pointer: it builds numbered, time-stamped events and feeds them to
 * the global or local monitors held in one registry. Both delivery paths store the event's
 * location as the pointer position before a monitor runs. The control events at the end parse a
 * request, make events through the same makers tests can call, and pass them to a shared send
 * step. That step picks global monitors, a window, or the local monitors.
 */
#include "platform/sim/SimEventMonitors.h"

#include <algorithm>
#include <cmath>

#include "platform/sim/SimControl.h"

namespace platform {

SimEventMonitors::SimEventMonitors(rt::MainLoop& loop) : loop_(loop) {}

EventMonitors::Token SimEventMonitors::addGlobalMonitor(EventMask mask, GlobalHandler handler) {
    return monitors_.addGlobal(mask, std::move(handler));
}

EventMonitors::Token SimEventMonitors::addLocalMonitor(EventMask mask, LocalHandler handler) {
    return monitors_.addLocal(mask, std::move(handler));
}

std::optional<Event> SimEventMonitors::makeMouseEvent(const Event& like, EventType type,
                                                      rt::Point location) const {
    // The refusal comes first, so a caller's fallback for a missing event can be tried out. A made
    // event takes no number from the counter here, as this method is const.
    if (refusesToMakeEvents_) return std::nullopt;
    return mouseEventLike(like, type, location);
}

std::optional<Event> SimEventMonitors::dispatchLocal(const Event& event) {
    // Set before the monitors run, so a monitor that asks for `mouseLocation` gets this event's
    // place and not the previous one. The position stays changed even when a monitor drops the
    // event.
    mouse_ = event.location;
    return monitors_.runLocal(event);
}

void SimEventMonitors::injectGlobal(const Event& event) {
    mouse_ = event.location;
    monitors_.runGlobal(event);
}

double SimEventMonitors::now() const {
    return eventTimestamp(loop_.now());
}

// The other makers all come through here, so one counter numbers every event in the order it is
// made, starting at 1. Fields that the switch leaves alone keep the defaults of `Event`.
Event SimEventMonitors::mouseEvent(EventType type, rt::Point at, std::optional<double> timestamp) {
    Event event;
    event.type = type;
    event.location = at;
    event.timestamp = timestamp.value_or(now());
    event.eventNumber = nextEventNumber_++;
    switch (type) {
        case EventType::leftMouseDown:
        case EventType::rightMouseDown:
            event.clickCount = 1;
            event.pressure = 1;
            break;
        case EventType::leftMouseUp:
        case EventType::rightMouseUp:
            event.clickCount = 1;
            break;
        // A drag is made with the button held, so it carries pressure like the press, but no click
        // count is set.
        case EventType::leftMouseDragged:
            event.pressure = 1;
            break;
        case EventType::mouseMoved:
        case EventType::scrollWheel:
            break;
    }
    return event;
}

std::array<Event, 2> SimEventMonitors::clickEvents(rt::Point at, bool right,
                                                   std::optional<double> timestamp) {
    // The time is read once so press and release share a stamp. Braced lists are evaluated left to
    // right, so the press gets the lower number: on a new object the first click is events 1 and
    // 2.
    const double t = timestamp.value_or(now());
    return {mouseEvent(right ? EventType::rightMouseDown : EventType::leftMouseDown, at, t),
            mouseEvent(right ? EventType::rightMouseUp : EventType::leftMouseUp, at, t)};
}

Event SimEventMonitors::scrollEvent(rt::Point at, double dx, double dy, bool precise,
                                    uint32_t phase, uint32_t momentumPhase,
                                    std::optional<double> timestamp) {
    Event event = mouseEvent(EventType::scrollWheel, at, timestamp);
    event.hasPreciseScrollingDeltas = precise;
    event.scrollingDeltaX = dx;
    event.scrollingDeltaY = dy;
    event.phase = phase;
    event.momentumPhase = momentumPhase;
    return event;
}

namespace {

rt::Point point(const nlohmann::json& request) {
    return {SimControl::number(request, "x"), SimControl::number(request, "y")};
}

// A missing field means no phase, while an unknown word is refused with the field's name in the
// message. Both "phase" and "momentum" are read through it.
uint32_t phaseField(const nlohmann::json& request, const char* key) {
    static const std::pair<const char*, uint32_t> names[] = {
        {"none", phaseNone},         {"began", phaseBegan}, {"stationary", phaseStationary},
        {"changed", phaseChanged},   {"ended", phaseEnded}, {"cancelled", phaseCancelled},
        {"mayBegin", phaseMayBegin},
    };
    auto name = SimControl::optionalText(request, key);
    if (!name) return phaseNone;
    for (const auto& [text, phase] : names) {
        if (*name == text) return phase;
    }
    throw SimControl::BadRequest(
        std::string("\"") + key +
        "\" must be none, began, stationary, changed, ended, cancelled or mayBegin");
}

}  // namespace

void SimEventMonitors::addControlEvents(SimControl& control) {
    // Each handler reads and checks every field before it sends anything.
    std::weak_ptr<void> alive = lifetime_.token();
    // The handlers may outlive this object, so they hold a weak pointer to its lifetime token and
    // get at `this` only through this check. Each calls it after parsing, so a malformed field is
    // reported before a missing pointer.
    auto self = [this, alive] {
        if (alive.expired()) throw SimControl::BadRequest("the simulated pointer is gone");
        return this;
    };
    auto send = [](SimEventMonitors* monitors, bool local, const Event& event) {
        if (!local) {
            monitors->injectGlobal(event);
            return;
        }
        // Stored here because a window delivery that takes the event returns before
        // `dispatchLocal` would set it. If no window takes it, the local monitors run and their
        // answer is dropped.
        monitors->mouse_ = event.location;
        if (monitors->windowDelivery_ && monitors->windowDelivery_(event)) return;
        monitors->dispatchLocal(event);
    };

    control.add("pointer",
                "moves the pointer: x, y (global points, y up); local: true for one of our windows",
                [self, send](const nlohmann::json& request) {
                    const rt::Point at = point(request);
                    const bool local = SimControl::flag(request, "local", false);
                    auto* monitors = self();
                    send(monitors, local, monitors->moveEvent(at));
                    return nlohmann::json();
                });

    control.add(
        "click", "presses and releases a button at x, y; button: left (default) or right; local",
        [self, send](const nlohmann::json& request) {
            const rt::Point at = point(request);
            const std::string button = SimControl::optionalText(request, "button").value_or("left");
            if (button != "left" && button != "right")
                throw SimControl::BadRequest("\"button\" must be left or right");
            const bool local = SimControl::flag(request, "local", false);
            auto* monitors = self();
            // Both events exist before the press is sent, so a monitor that makes events of its
            // own while handling the press cannot take a number between the two.
            for (const Event& event : monitors->clickEvents(at, button == "right"))
                send(monitors, local, event);
            return nlohmann::json();
        });

    control.add(
        "drag",
        "drags with the left button from x, y to toX, toY in steps (default 10) over seconds "
        "(default 0.2); local",
        [self, send](const nlohmann::json& request) {
            const rt::Point from = point(request);
            const rt::Point to{SimControl::number(request, "toX"),
                               SimControl::number(request, "toY")};
            const double steps = SimControl::optionalNumber(request, "steps").value_or(10);
            // Checked as a double, before the cast to int below: 2.5 is refused rather than cut to
            // 2, and the upper limit bounds how many events one request sends.
            if (steps < 1 || steps > 1000 || std::floor(steps) != steps)
                throw SimControl::BadRequest("\"steps\" must be a whole number from 1 to 1000");
            const double seconds = SimControl::optionalNumber(request, "seconds").value_or(0.2);
            if (seconds < 0 || seconds > 60)
                throw SimControl::BadRequest("\"seconds\" must be from 0 to 60");
            const bool local = SimControl::flag(request, "local", false);
            auto* monitors = self();
            // Delivered at once, stamped as if spread over `seconds`,
            // so speed measured from the stamps is what was asked.
            const double start = monitors->now();
            const int n = static_cast<int>(steps);
            send(monitors, local, monitors->mouseEvent(EventType::leftMouseDown, from, start));
            for (int i = 1; i <= n; ++i) {
                // The cast keeps this from being integer division, which would give 0 until the
                // last step. From x 0 to 100 in 4 steps over 0.2 seconds, step 1 has f = 0.25, so
                // x is 25 and the stamp is start + 0.05.
                const double f = double(i) / n;
                const rt::Point at{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f};
                send(monitors, local, monitors->dragEvent(at, start + seconds * f));
            }
            // The last drag step has f = 1, so it already reached the end point with this same
            // stamp. A drag of n steps therefore sends n + 2 events.
            send(monitors, local,
                 monitors->mouseEvent(EventType::leftMouseUp, to, start + seconds));
            return nlohmann::json();
        });

    control.add("scroll",
                "scrolls at x, y by dx, dy (points when precise, else lines); precise; phase and "
                "momentum: none, began, changed, ended, cancelled, mayBegin, stationary; local",
                [self, send](const nlohmann::json& request) {
                    const rt::Point at = point(request);
                    // A missing delta counts as 0, so a request may scroll along one axis, or
                    // carry only a phase change with no movement.
                    const double dx = SimControl::optionalNumber(request, "dx").value_or(0);
                    const double dy = SimControl::optionalNumber(request, "dy").value_or(0);
                    const bool precise = SimControl::flag(request, "precise", false);
                    const uint32_t phase = phaseField(request, "phase");
                    const uint32_t momentum = phaseField(request, "momentum");
                    const bool local = SimControl::flag(request, "local", false);
                    auto* monitors = self();
                    send(monitors, local,
                         monitors->scrollEvent(at, dx, dy, precise, phase, momentum));
                    return nlohmann::json();
                });
}

}  // namespace platform
