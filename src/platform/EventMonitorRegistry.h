#pragma once
// The installed monitors of one `EventMonitors` backend, and the rules for
// running them, kept in one place so every backend behaves alike:
// - Monitors run in the order they were added; a monitor sees an event only
//   when its mask holds the event's type (for local monitors: the type of the
//   event as the previous monitor left it).
// - A local monitor's result goes on to the next; once one drops the event,
//   the later ones do not see it and the answer is none.
// - Dropping a token removes its monitor at once, also from inside a handler
//   (its own or another's): a removed monitor sees no later event, not even
//   the rest of the current run. A monitor added during a run first sees the
//   next event.
// - Tokens may outlive the registry; dropping them then does nothing.
#include <memory>
#include <optional>

#include "platform/EventMonitors.h"

namespace platform {

class EventMonitorRegistry {
public:
    EventMonitorRegistry();
    ~EventMonitorRegistry();
    EventMonitorRegistry(const EventMonitorRegistry&) = delete;
    EventMonitorRegistry& operator=(const EventMonitorRegistry&) = delete;

    [[nodiscard]] EventMonitors::Token addGlobal(EventMask mask,
                                                 EventMonitors::GlobalHandler handler);
    [[nodiscard]] EventMonitors::Token addLocal(EventMask mask,
                                                EventMonitors::LocalHandler handler);

    void runGlobal(const Event& event);
    std::optional<Event> runLocal(const Event& event);

    bool hasGlobal() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace platform
