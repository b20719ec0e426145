/*
 * Holds the path in use, the byte counters of interfaces and the Wi-Fi names, and answers reads
 * from them. `setPath` gives new interfaces their counters before it sets the path, so whoever
 * reacts to the path can read them. The control event makes the same calls as a test would: the
 * path first, then the traffic, counted on the path's first interface.
 */
#include "platform/sim/SimNetwork.h"

#include "platform/sim/SimControlEvents.h"

namespace platform {

void SimNetwork::setPath(NetworkPath path) {
    // Only unknown interfaces start at zero. One that was used before keeps its counts, and one
    // whose counters were made absent stays absent.
    for (const auto& i : path.interfaces)
        if (!counters_.count(i.name)) counters_[i.name] = InterfaceByteCounts{};
    path_ = std::move(path);
}

void SimNetwork::setCounters(const std::string& interface,
                             std::optional<InterfaceByteCounts> counts) {
    counters_[interface] = counts;
}

void SimNetwork::addTraffic(const std::string& interface, uint64_t received, uint64_t sent) {
    // A new interface gets an empty entry here, then zeros. Counters that were made absent come
    // back in the same way.
    auto& c = counters_[interface];
    if (!c) c = InterfaceByteCounts{};
    c->received += received;
    c->sent += sent;
}

std::optional<InterfaceByteCounts> SimNetwork::counters(const std::string& interface) const {
    auto it = counters_.find(interface);
    // An unknown interface and one with absent counters give the same answer.
    if (it == counters_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> SimNetwork::wifiNetworkName(const std::string& interface) const {
    if (!namesVisible) return std::nullopt;
    auto it = wifiNames_.find(interface);
    if (it == wifiNames_.end()) return std::nullopt;
    return it->second;
}

void SimNetwork::addControlEvents(SimControl& control) {
    control.add(
        "network",
        "the network in use and its traffic: {wifi?: name, ethernet?: bool, expensive?: bool, "
        "off?: bool, received?: bytes, sent?: bytes}",
        [this](const nlohmann::json& request) -> nlohmann::json {
            // Every field is read before anything changes: a refused request
            // leaves the network as it was.
            const bool off = SimControl::flag(request, "off", false);
            const bool ethernet = SimControl::flag(request, "ethernet", false);
            const std::optional<std::string> wifi =
                request.contains("wifi") ? std::optional(SimControl::text(request, "wifi"))
                                         : std::nullopt;
            const bool expensive = SimControl::flag(request, "expensive", false);
            const auto received = simfield::optionalByteCount(request, "received").value_or(0);
            const auto sent = simfield::optionalByteCount(request, "sent").value_or(0);
            // `off` wins over `ethernet`, and `ethernet` over `wifi`. With none of them the path
            // stays and only bytes move. `expensive` counts for Wi-Fi alone.
            if (off) {
                setPath(NetworkPath{});
            } else if (ethernet) {
                setPath(NetworkPath{true, {{"en1", InterfaceType::wiredEthernet}}, false});
            } else if (wifi) {
                // The name is set before the path, so a reader that reacts to the path finds the
                // new name.
                setWifiName("en0", *wifi);
                setPath(NetworkPath{true, {{"en0", InterfaceType::wifi}}, expensive});
            }
            // Without an interface there is nothing to count the bytes on, and they are dropped.
            if ((received > 0 || sent > 0) && !path_->interfaces.empty())
                addTraffic(path_->interfaces.front().name, uint64_t(received), uint64_t(sent));
            return nullptr;
        });
}

}  // namespace platform
