#pragma once
// Whether the screen is locked: read from the login session at construction
// (a missing or unreadable answer counts as unlocked), then kept by the lock
// and unlock notifications. `onChange` runs only on a real change, with the
// new value; a repeated notification does nothing. Main thread only.
#include <functional>

#include "platform/DistributedNotifications.h"
#include "platform/WindowServer.h"
#include "rt/Published.h"

namespace island {

class ScreenLockMonitor {
public:
    ScreenLockMonitor(const platform::WindowServer& windowServer,
                      platform::DistributedNotifications& notifications);
    ScreenLockMonitor(const ScreenLockMonitor&) = delete;
    ScreenLockMonitor& operator=(const ScreenLockMonitor&) = delete;

    bool isLocked() const { return isLocked_; }
    std::function<void(bool)> onChange = [](bool) {};

private:
    void set(bool locked);

    bool isLocked_;
    rt::Subscriptions observers_;
    rt::Lifetime lifetime_;
};

}  // namespace island
