#pragma once
// Distributed notifications of a simulated session: the process's own, with
// a control event that posts one from outside.
#include <vector>

#include "platform/LocalDistributedNotifications.h"
#include "platform/sim/SimControlEvents.h"

namespace platform {

class SimDistributedNotifications : public LocalDistributedNotifications {
public:
    using LocalDistributedNotifications::LocalDistributedNotifications;

    // "distributed": posts a notification by name, with an optional object.
    std::vector<SimControlEvent> controlEvents();
    void addControlEvents(SimControl& control) {
        platform::addControlEvents(control, controlEvents());
    }
};

}  // namespace platform
