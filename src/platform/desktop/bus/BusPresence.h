#pragma once
// Whether there is a bus to ask at all. A name watch says "no owner" while
// its bus is not connected yet, which tells nothing about the service; this
// tells when that silence counts: once the bus is connected (its watches
// then report for real), or once reaching it failed (an attempt was refused,
// or the first attempt's time ran out).
//
// Guarantees:
// - `onChange` runs on the main thread when `known` or `up` changes, never
//   inside the constructor.
// - Looks at the bus's last error every 100 ms only until the first attempt
//   is decided; afterwards it only follows `connected`.
// - Main thread only.
#include <functional>

#include "platform/desktop/bus/Bus.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class BusPresence {
public:
    BusPresence(rt::MainLoop& loop, dbus::Bus& bus, std::function<void()> onChange);
    BusPresence(const BusPresence&) = delete;
    BusPresence& operator=(const BusPresence&) = delete;

    // Whether the bus's state is known (connected, or found missing).
    bool known() const { return known_; }
    bool up() const { return up_; }

private:
    void look();

    rt::MainLoop& loop_;
    dbus::Bus& bus_;
    std::function<void()> onChange_;
    rt::MonoTime started_;
    bool known_ = false;
    bool up_ = false;
    rt::Timer timer_;
    rt::Subscription connected_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
