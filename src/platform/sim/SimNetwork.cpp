#include "platform/sim/SimNetwork.h"

namespace platform {

void SimNetwork::setPath(NetworkPath path) {
    for (const auto& i : path.interfaces)
        if (!counters_.count(i.name)) counters_[i.name] = InterfaceByteCounts{};
    path_ = std::move(path);
}

void SimNetwork::setCounters(const std::string& interface,
                             std::optional<InterfaceByteCounts> counts) {
    counters_[interface] = counts;
}

void SimNetwork::addTraffic(const std::string& interface, uint64_t received, uint64_t sent) {
    auto& c = counters_[interface];
    if (!c) c = InterfaceByteCounts{};
    c->received += received;
    c->sent += sent;
}

std::optional<InterfaceByteCounts> SimNetwork::counters(const std::string& interface) const {
    auto it = counters_.find(interface);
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
            if (SimControl::flag(request, "off", false)) {
                setPath(NetworkPath{});
            } else if (SimControl::flag(request, "ethernet", false)) {
                setPath(NetworkPath{true, {{"en1", InterfaceType::wiredEthernet}}, false});
            } else if (request.contains("wifi")) {
                setWifiName("en0", SimControl::text(request, "wifi"));
                setPath(NetworkPath{true,
                                    {{"en0", InterfaceType::wifi}},
                                    SimControl::flag(request, "expensive", false)});
            }
            const auto received = SimControl::optionalNumber(request, "received").value_or(0);
            const auto sent = SimControl::optionalNumber(request, "sent").value_or(0);
            if (received < 0 || sent < 0)
                throw SimControl::BadRequest("byte counts must not be negative");
            if ((received > 0 || sent > 0) && !path_->interfaces.empty())
                addTraffic(path_->interfaces.front().name, uint64_t(received), uint64_t(sent));
            return nullptr;
        });
}

}  // namespace platform
