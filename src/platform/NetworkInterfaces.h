#pragma once
// The network as the usage meter needs it: the 64-bit byte counters of an
// interface, the path the system uses now (its interfaces in order, whether
// it is usable and whether it is expensive) and the name of the Wi-Fi
// network an interface is joined to.
//
// Guarantees:
// - `counters` is one cheap read; absent when the interface does not exist
//   or its counters cannot be read. Any thread.
// - `paths()` delivers the current path at once, during `sink`, and then
//   every change, on the main thread.
// - `wifiNetworkName` is absent when the name is unknown (no Location
//   permission) or the interface is not joined.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rt/Published.h"

namespace platform {

struct InterfaceByteCounts {
    uint64_t received = 0;
    uint64_t sent = 0;
    bool operator==(const InterfaceByteCounts&) const = default;
};

class InterfaceCounters {
public:
    virtual ~InterfaceCounters() = default;
    virtual std::optional<InterfaceByteCounts> counters(const std::string& interface) const = 0;
};

enum class InterfaceType { wifi, wiredEthernet, cellular, loopback, other };

struct NetworkPath {
    struct Interface {
        std::string name;
        InterfaceType type = InterfaceType::other;
        bool operator==(const Interface&) const = default;
    };
    bool satisfied = false;
    std::vector<Interface> interfaces;
    bool expensive = false;
    bool operator==(const NetworkPath&) const = default;
};

class NetworkPaths {
public:
    virtual ~NetworkPaths() = default;
    virtual rt::Publisher<NetworkPath> paths() const = 0;
    virtual std::optional<std::string> wifiNetworkName(const std::string& interface) const = 0;
};

}  // namespace platform
