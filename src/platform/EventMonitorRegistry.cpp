/*
 * Keeps global and local event monitors in two lists and passes events through them. Adding a
 * monitor returns a token whose release marks the monitor removed and takes it off its list. Each
 * run walks a copy of the list, so handlers may add or remove monitors meanwhile. Nothing here
 * locks, so calls and token releases must not overlap across threads.
 */
#include "platform/EventMonitorRegistry.h"

#include <algorithm>
#include <vector>

namespace platform {

namespace {

struct Monitor {
    EventMask mask = 0;
    EventMonitors::GlobalHandler global;
    EventMonitors::LocalHandler local;
    bool removed = false;

    bool wants(const Event& event) const { return !removed && (mask & maskOf(event.type)) != 0; }
};

using List = std::vector<std::shared_ptr<Monitor>>;

}  // namespace

struct EventMonitorRegistry::State {
    List global;
    List local;

    EventMonitors::Token add(List& list, std::shared_ptr<Monitor> monitor,
                             const std::shared_ptr<State>& self) {
        list.push_back(monitor);
        // Weak, so a token does not keep the state alive after the registry is gone.
        std::weak_ptr<State> weak = self;
        const bool isGlobal = &list == &global;
        // The token owns nothing but the removal; the list keeps the handler
        // alive while a run that already started is calling it.
        return EventMonitors::Token(monitor.get(), [weak, monitor, isGlobal](void*) {
            // Erasing alone would not reach a run in progress, whose copy still holds the monitor;
            // `wants` checks this flag there.
            monitor->removed = true;
            if (auto state = weak.lock())
                std::erase(isGlobal ? state->global : state->local, monitor);
        });
    }
};

EventMonitorRegistry::EventMonitorRegistry() : state_(std::make_shared<State>()) {}
EventMonitorRegistry::~EventMonitorRegistry() = default;

EventMonitors::Token EventMonitorRegistry::addGlobal(EventMask mask,
                                                     EventMonitors::GlobalHandler handler) {
    auto monitor = std::make_shared<Monitor>();
    monitor->mask = mask;
    monitor->global = std::move(handler);
    return state_->add(state_->global, std::move(monitor), state_);
}

EventMonitors::Token EventMonitorRegistry::addLocal(EventMask mask,
                                                    EventMonitors::LocalHandler handler) {
    auto monitor = std::make_shared<Monitor>();
    monitor->mask = mask;
    monitor->local = std::move(handler);
    return state_->add(state_->local, std::move(monitor), state_);
}

void EventMonitorRegistry::runGlobal(const Event& event) {
    // Iterating the live list would break if a handler changed it, since adding or erasing
    // invalidates vector iterators.
    const List snapshot = state_->global;
    for (const auto& monitor : snapshot) {
        if (monitor->wants(event)) monitor->global(event);
    }
}

std::optional<Event> EventMonitorRegistry::runLocal(const Event& event) {
    const List snapshot = state_->local;
    std::optional<Event> current = event;
    for (const auto& monitor : snapshot) {
        // Tests `current`, not `event`: if one monitor changes the type, later masks are matched
        // against the new type.
        if (!monitor->wants(*current)) continue;
        current = monitor->local(*current);
        if (!current) return std::nullopt;
    }
    return current;
}

bool EventMonitorRegistry::hasGlobal() const {
    return !state_->global.empty();
}

}  // namespace platform
