#pragma once
// A simulated network: the path in use, the byte counters of each
// interface, the joined Wi-Fi network's name (shown only with Location
// permission, as the system does). Main thread only.
#include <map>

#include "platform/NetworkInterfaces.h"
#include "platform/sim/SimControl.h"

namespace platform {

class SimNetwork : public InterfaceCounters, public NetworkPaths {
public:
    void setPath(NetworkPath path);
    // Absent counters make reads fail.
    void setCounters(const std::string& interface, std::optional<InterfaceByteCounts> counts);
    void addTraffic(const std::string& interface, uint64_t received, uint64_t sent);
    void setWifiName(const std::string& interface, std::optional<std::string> name) {
        wifiNames_[interface] = std::move(name);
    }
    // Whether names are revealed (the Location permission).
    bool namesVisible = true;

    const NetworkPath& path() const { return path_.value(); }

    std::optional<InterfaceByteCounts> counters(const std::string& interface) const override;
    rt::Publisher<NetworkPath> paths() const override { return path_.publisher(); }
    std::optional<std::string> wifiNetworkName(const std::string& interface) const override;

    // "network": {wifi?: name, ethernet?: bool, expensive?: bool, off?: bool,
    // received?, sent?}: joins a network and/or moves bytes.
    void addControlEvents(SimControl& control);

private:
    rt::Published<NetworkPath> path_;
    std::map<std::string, std::optional<InterfaceByteCounts>> counters_;
    std::map<std::string, std::optional<std::string>> wifiNames_;
};

}  // namespace platform
