#pragma once
// The network path on a Linux machine: NetworkManager's while it is on the
// system bus, else the kernel's own tables (no metered networks, no Wi-Fi
// names there). Switches between the two as NetworkManager comes and goes.
//
// Guarantees, beyond the interface's:
// - Nothing here waits on the main thread for the bus or the file system.
// - `paths()` delivers the current path during `sink` (unsatisfied until a
//   source answered), then each change, never the same path twice in a row.
// - Main thread only.
#include <memory>

#include "platform/NetworkInterfaces.h"
#include "platform/desktop/network/SysNetworkPaths.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

namespace dbus {
class Bus;
}
class NetworkManagerPaths;

class DesktopNetworkPaths : public NetworkPaths {
public:
    // `system` may be null (no bus): the kernel's tables alone then.
    DesktopNetworkPaths(rt::MainLoop& loop, dbus::Bus* system,
                        SysNetworkPaths::Sources sources = {}, bool listenToKernel = true);
    ~DesktopNetworkPaths() override;
    DesktopNetworkPaths(const DesktopNetworkPaths&) = delete;
    DesktopNetworkPaths& operator=(const DesktopNetworkPaths&) = delete;

    rt::Publisher<NetworkPath> paths() const override { return path_.publisher(); }
    std::optional<std::string> wifiNetworkName(const std::string& interface) const override;

    // True once a source gave its first answer.
    bool ready() const;
    // "NetworkManager", "kernel", or empty before the first answer.
    const char* source() const;

private:
    void changed();

    rt::MainLoop& loop_;
    std::unique_ptr<NetworkManagerPaths> manager_;
    std::unique_ptr<SysNetworkPaths> kernel_;
    bool usingManager_ = false;
    rt::Published<NetworkPath> path_;
    rt::Subscriptions subscriptions_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
