#pragma once
// The network path as NetworkManager (org.freedesktop.NetworkManager on the
// system bus) tells it: its primary connection's device (its IP interface
// and kind), whether it is connected, whether the connection is metered
// (yes or guessed yes: expensive), and the Wi-Fi network's name when the
// device is a Wi-Fi one. Followed through the daemon's PropertiesChanged
// signal.
//
// Guarantees:
// - Nothing here waits for the bus; answers and signals arrive through the
//   main loop, and a newer question makes older answers void (a restarted
//   daemon's, or those about a primary connection that was replaced).
// - `path` is none while NetworkManager is not on the bus or has not
//   answered, else the path it describes; it changes only when that differs.
// - What the bus brings is checked: names are the kernel's interface names,
//   the network name is valid UTF-8 of at most 32 bytes.
// - Main thread only.
#include <optional>
#include <string>

#include "platform/NetworkInterfaces.h"
#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/bus/BusPresence.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class NetworkManagerPaths {
public:
    static constexpr const char* kService = "org.freedesktop.NetworkManager";
    static constexpr rt::Duration kRetry = std::chrono::seconds(30);

    NetworkManagerPaths(rt::MainLoop& loop, dbus::Bus& system);
    ~NetworkManagerPaths();
    NetworkManagerPaths(const NetworkManagerPaths&) = delete;
    NetworkManagerPaths& operator=(const NetworkManagerPaths&) = delete;

    const rt::Published<std::optional<NetworkPath>>& path() const { return path_; }
    // True once it is known whether NetworkManager serves.
    const rt::Published<bool>& settled() const { return settled_; }
    // The joined Wi-Fi network's name when `interface` is the path's Wi-Fi
    // device and the name is known.
    std::optional<std::string> wifiNetworkName(const std::string& interface) const;

    // NetworkManager's device type numbers as the path's kinds.
    static InterfaceType kindOf(int64_t deviceType);
    // A network name as it comes (bytes); none unless it is valid UTF-8 of
    // 1...32 bytes without control characters.
    static std::optional<std::string> networkName(std::string_view ssid);

private:
    void ownerChanged(const std::string& owner);
    void readManager();
    void readPrimary(const std::string& connection, uint64_t generation);
    void readDevice(const std::string& device, uint64_t generation);
    void unanswered(uint64_t generation);
    void publish(std::optional<NetworkPath> next);

    rt::MainLoop& loop_;
    dbus::Bus& bus_;
    std::string owner_;
    uint64_t generation_ = 0;
    // The manager's properties as last read.
    int64_t state_ = 0;
    int64_t metered_ = 0;
    std::string primary_;
    std::string ssid_;
    std::string wifiInterface_;
    rt::Published<std::optional<NetworkPath>> path_;
    rt::Published<bool> settled_{false};
    rt::WorkItem retry_;
    BusPresence presence_;
    rt::Subscription nameWatch_;
    rt::Subscription changes_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
