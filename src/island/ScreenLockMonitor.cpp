/*
 * Folds the session's initial lock state and two system notifications into one flag; both
 * observers go through `set`, which drops repeats.
 */
#include "island/ScreenLockMonitor.h"

#include <optional>
#include <string>

namespace island {

ScreenLockMonitor::ScreenLockMonitor(const platform::WindowServer& windowServer,
                                     platform::DistributedNotifications& notifications)
    : isLocked_(windowServer.sessionScreenIsLocked().value_or(false)) {
    using Object = std::optional<std::string>;
    observers_ += notifications.observe("com.apple.screenIsLocked")
                      .sink(lifetime_.guard([this](const Object&) { set(true); }));
    observers_ += notifications.observe("com.apple.screenIsUnlocked")
                      .sink(lifetime_.guard([this](const Object&) { set(false); }));
}

void ScreenLockMonitor::set(bool locked) {
    if (locked == isLocked_) return;
    // Stored before the callback, so `isLocked()` read inside `onChange` already gives the new
    // value.
    isLocked_ = locked;
    if (onChange) onChange(locked);
}

}  // namespace island
