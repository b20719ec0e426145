#pragma once
// The desktop's Do Not Disturb switch, read and switched where the desktop
// keeps it: the one Focus a Linux desktop has.
//
// Guarantees:
// - Main thread only; nothing here waits for another program. `enabled` is
//   none until the switch has been read, then follows every change, the
//   application's own and the desktop's, on the main loop.
// - `set` answers once, on the main loop, never inside the call: true when
//   the desktop took the new state.
#include <functional>
#include <optional>
#include <string>

#include "rt/Published.h"

namespace platform {

class DoNotDisturb {
public:
    virtual ~DoNotDisturb() = default;
    virtual const rt::Published<std::optional<bool>>& enabled() const = 0;
    virtual void set(bool on, std::function<void(bool ok)> done) = 0;
    // Where the switch lives, for the log ("gnome", "kde", "xfce", "own").
    virtual std::string place() const = 0;
};

}  // namespace platform
