/*
 * Turns what NetworkManager says on the system bus into one published network path. A read is a
 * chain of asynchronous questions: the manager, its primary connection, that connection's first
 * device and, for Wi-Fi, the access point and its name, where each reply handler asks the next. A
 * chain starts when the service gains an owner, when a followed property changes, or by timer
 * after an unanswered question, and ends in `publish` unless a newer one overtakes it. The
 * handlers compare the generation they were started with to the current one, so a late reply
 * changes nothing.
 */
#include "platform/desktop/network/NetworkManagerPaths.h"

#include <algorithm>

#include "platform/desktop/network/SysNetworkPaths.h"

namespace platform {

namespace {

constexpr const char* kNetworkManagerPath = "/org/freedesktop/NetworkManager";
constexpr const char* kActive = "org.freedesktop.NetworkManager.Connection.Active";
constexpr const char* kDevice = "org.freedesktop.NetworkManager.Device";
constexpr const char* kWireless = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr const char* kAccessPoint = "org.freedesktop.NetworkManager.AccessPoint";

// NM_STATE_CONNECTED_LOCAL and above: the device has its addresses.
constexpr int64_t kConnected = 50;
// NM_METERED_YES and NM_METERED_GUESS_YES.
constexpr int64_t kMetered = 1;
constexpr int64_t kGuessedMetered = 3;
constexpr int64_t kWifiDevice = 2;

// D-Bus writes "no object" as the path "/", which fails the prefix test just as a path outside
// NetworkManager's tree does. Callers therefore handle both as nothing there.
bool isObjectPath(const std::optional<std::string>& path) {
    return path && path->size() > 1 && path->starts_with("/org/freedesktop/NetworkManager/");
}

}  // namespace

// A number without a kind of its own falls to `other`, including the 0 that `readDevice` puts in
// for a missing property, so an interface is still listed for it.
InterfaceType NetworkManagerPaths::kindOf(int64_t deviceType) {
    switch (deviceType) {
        case 1:
            return InterfaceType::wiredEthernet;  // NM_DEVICE_TYPE_ETHERNET
        case 2:
            return InterfaceType::wifi;  // NM_DEVICE_TYPE_WIFI
        case 8:
            return InterfaceType::cellular;  // NM_DEVICE_TYPE_MODEM
        case 14:
            return InterfaceType::other;  // NM_DEVICE_TYPE_GENERIC
        default:
            return InterfaceType::other;
    }
}

// Decodes one character at a time and refuses the whole name at the first bad one instead of
// mending it. For the bytes C3 A9 the lead gives length 2 and payload C3 & 1F = 3; then (3 << 6) |
// 29 = E9 in hex, which is above the two-byte minimum of 80 and passes.
std::optional<std::string> NetworkManagerPaths::networkName(std::string_view ssid) {
    if (ssid.empty() || ssid.size() > 32) return std::nullopt;
    // UTF-8, well formed, no control characters.
    for (size_t i = 0; i < ssid.size();) {
        const auto c = static_cast<unsigned char>(ssid[i]);
        size_t length = c < 0x80           ? 1
                        : (c >> 5) == 0x6  ? 2
                        : (c >> 4) == 0xE  ? 3
                        : (c >> 3) == 0x1E ? 4
                                           : 0;
        // Length 0 marks a byte that cannot begin a character, such as a lone 0x80. The bound test
        // keeps the loop below from reading past a name cut in the middle of a character.
        if (length == 0 || i + length > ssid.size()) return std::nullopt;
        if (length == 1 && (c < 0x20 || c == 0x7F)) return std::nullopt;
        // The mask strips the length marker from the lead byte: 0x1F for two bytes, 0x0F for
        // three, 0x07 for four.
        uint32_t code = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(ssid[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            code = (code << 6) | (next & 0x3F);
        }
        const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // Refuses a character written longer than needed (C0 80 decodes to 0, below 0x80), the
        // surrogates, and codes beyond Unicode's end.
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return std::nullopt;
        i += length;
    }
    return std::string(ssid);
}

NetworkManagerPaths::NetworkManagerPaths(rt::MainLoop& loop, dbus::Bus& system)
    : loop_(loop), bus_(system), presence_(loop, system, [this] {
          // No bus to reach: as if NetworkManager were away.
          if (presence_.known() && !presence_.up() && owner_.empty()) publish(std::nullopt);
      }) {
    // Subscribed before the name is watched, so a change that comes while the first read is under
    // way is heard and starts a newer read.
    dbus::SignalMatch changes;
    changes.sender = kService;
    changes.path = kNetworkManagerPath;
    changes.interface = "org.freedesktop.DBus.Properties";
    changes.member = "PropertiesChanged";
    changes.arg0 = kService;
    changes_ = bus_.subscribe(changes, lifetime_.guard([this](const dbus::Signal& s) {
        if (owner_.empty()) return;
        const auto changed = s.args[1];
        // These are the manager properties the path is built from. The signal's own values are not
        // used: a new state or connection can mean another device, so the chain runs again from
        // the top.
        if (changed.member("State") || changed.member("PrimaryConnection") ||
            changed.member("Metered"))
            readManager();
    }));
    nameWatch_ = bus_.watchName(
        kService, lifetime_.guard([this](const std::string& owner) { ownerChanged(owner); }));
}

NetworkManagerPaths::~NetworkManagerPaths() = default;

std::optional<std::string> NetworkManagerPaths::wifiNetworkName(
    const std::string& interface) const {
    // The name belongs to one interface; for another one the answer is none, even while a name is
    // held.
    if (ssid_.empty() || interface != wifiInterface_) return std::nullopt;
    return ssid_;
}

void NetworkManagerPaths::ownerChanged(const std::string& owner) {
    if (owner == owner_ && (owner.empty() || path_->has_value())) return;
    owner_ = owner;
    // A new owner is read at once below, and one that left has nothing to ask, so a pending retry
    // has no use either way.
    retry_.cancel();
    if (owner.empty()) {
        // Voids the replies still under way from the owner that left; they could otherwise publish
        // a path after it is gone.
        ++generation_;
        ssid_.clear();
        wifiInterface_.clear();
        // Before the bus is reached, no owner says nothing yet.
        if (bus_.connected().value() || presence_.known()) publish(std::nullopt);
        return;
    }
    readManager();
}

void NetworkManagerPaths::readManager() {
    // Taking a new number retires the chain in progress. If signals start chains 5 and 6 in a row,
    // the replies of 5 fail the comparison and 6 alone goes on.
    const uint64_t generation = ++generation_;
    bus_.getAll(kService, kNetworkManagerPath, kService,
                lifetime_.guard([this, generation](dbus::Reply reply) {
                    if (generation != generation_) return;
                    if (!reply.ok()) return unanswered(generation);
                    const auto& all = reply.args[0];
                    // A missing State counts as 0, below `kConnected`, so the path is not
                    // satisfied; a missing Metered counts as not expensive.
                    state_ = all.member("State").integer().value_or(0);
                    metered_ = all.member("Metered").integer().value_or(0);
                    auto primary = all.member("PrimaryConnection").text();
                    primary_ = isObjectPath(primary) ? *primary : "";
                    if (primary_.empty()) {
                        ssid_.clear();
                        wifiInterface_.clear();
                        // An empty path, not none: NetworkManager answered, it just has no primary
                        // connection.
                        publish(NetworkPath{});
                        return;
                    }
                    readPrimary(primary_, generation);
                }));
}

void NetworkManagerPaths::readPrimary(const std::string& connection, uint64_t generation) {
    bus_.getAll(kService, connection, kActive,
                lifetime_.guard([this, generation](dbus::Reply reply) {
                    if (generation != generation_) return;
                    if (!reply.ok()) return unanswered(generation);
                    const auto devices = reply.args[0].member("Devices").texts();
                    if (devices.empty() || !isObjectPath(devices.front())) {
                        publish(NetworkPath{});
                        return;
                    }
                    // A connection that lists several devices is described by its first.
                    readDevice(devices.front(), generation);
                }));
}

void NetworkManagerPaths::readDevice(const std::string& device, uint64_t generation) {
    bus_.getAll(
        kService, device, kDevice, lifetime_.guard([this, device, generation](dbus::Reply reply) {
            if (generation != generation_) return;
            if (!reply.ok()) return unanswered(generation);
            const auto& all = reply.args[0];
            // The interface the traffic's counters are kept on (ppp0 for a
            // modem's connection, the device itself otherwise).
            std::string name = all.member("IpInterface").text().value_or("");
            // A missing or unusable IP interface gives way to the device's own name. If that fails
            // too, the path lists no interface and is not satisfied.
            if (!SysNetworkPaths::isInterfaceName(name))
                name = all.member("Interface").text().value_or("");
            const int64_t type = all.member("DeviceType").integer().value_or(0);
            NetworkPath next;
            next.satisfied = state_ >= kConnected && SysNetworkPaths::isInterfaceName(name);
            next.expensive = metered_ == kMetered || metered_ == kGuessedMetered;
            if (SysNetworkPaths::isInterfaceName(name))
                next.interfaces.push_back({name, kindOf(type)});
            // Anything but a usable Wi-Fi device drops the name kept from an earlier one, or
            // `wifiNetworkName` would go on telling it.
            if (type != kWifiDevice || !SysNetworkPaths::isInterfaceName(name)) {
                ssid_.clear();
                wifiInterface_.clear();
                publish(next);
                return;
            }
            // The network's name comes with the access point; the path is told
            // once it is known (or known not to be).
            bus_.get(kService, device, kWireless, "ActiveAccessPoint",
                     lifetime_.guard([this, generation, next, name](dbus::Reply point) {
                         if (generation != generation_) return;
                         auto ap = point.ok() ? point.args[0].text() : std::nullopt;
                         // Not learning the access point is no reason to call `unanswered`: the
                         // path itself is known, so it is published without a network name.
                         if (!isObjectPath(ap)) {
                             ssid_.clear();
                             wifiInterface_.clear();
                             publish(next);
                             return;
                         }
                         bus_.get(kService, *ap, kAccessPoint, "Ssid",
                                  lifetime_.guard([this, generation, next, name](dbus::Reply ssid) {
                                      if (generation != generation_) return;
                                      auto bytes = ssid.ok() ? ssid.args[0].bytes() : std::nullopt;
                                      auto known = bytes ? networkName(*bytes) : std::nullopt;
                                      // Name and interface are set as a pair and before the path,
                                      // so a listener that asks for the name on a path change gets
                                      // the one that goes with it.
                                      ssid_ = known.value_or("");
                                      wifiInterface_ = known ? name : "";
                                      publish(next);
                                  }));
                     }));
        }));
}

// On the bus and not answering: as if it were away, asked again later.
void NetworkManagerPaths::unanswered(uint64_t generation) {
    if (generation != generation_) return;
    // Later replies of the failed chain are void from here, so they cannot replace the none
    // published next.
    ++generation_;
    publish(std::nullopt);
    retry_ = loop_.after(kRetry, lifetime_.guard([this] {
        if (!owner_.empty()) readManager();
    }));
}

void NetworkManagerPaths::publish(std::optional<NetworkPath> next) {
    // `path_` comes before `settled_`, so whoever waits for the latter finds the path in place. An
    // equal path is not assigned again, and `settled_` does not go back to false once set.
    if (next != *path_) path_ = std::move(next);
    if (!*settled_) settled_ = true;
}

}  // namespace platform
