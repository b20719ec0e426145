#pragma once
// The clicks a StatusNotifierItem host tells the application's tray icon
// (`Activate`, `ContextMenu` and `SecondaryActivate` with their x and y),
// read by a monitor of the session bus: the toolkit's own item answers those
// calls and drops the point.
//
// - Every program's item of the same toolkit sits at the same path, so a
//   call counts only when the bus says its destination is a connection of
//   this process; the point is sent as told.
// - Only calls on the StatusNotifierItem interface with two 32-bit integers
//   count.
// - A bus that refuses monitors leaves `clicks` silent.
#include <map>
#include <string>

#include "platform/TrayClicks.h"
#include "platform/desktop/bus/Bus.h"
#include "rt/Published.h"

namespace platform {

class StatusNotifierClicks final : public TrayClicks {
public:
    explicit StatusNotifierClicks(dbus::Bus& session);
    rt::Publisher<rt::Point> clicks() const override { return clicks_.publisher(); }

private:
    void clicked(const std::string& destination, rt::Point at);

    dbus::Bus& bus_;
    rt::Subject<rt::Point> clicks_;
    // Unique names the bus has answered for: whether they are this
    // process's. A few a session; capped all the same.
    std::map<std::string, bool> ours_;
    rt::Subscription monitor_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
