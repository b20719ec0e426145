/*
 * Turns the running byte counters of a network interface into per-day traffic in the published
 * ledger. Path updates choose the interface and network, and `sample` then adds the growth since
 * `last_`, the previous reading, to that network. `last_` is cleared whenever the counters can't
 * be read or the path changes, so the next sample just sets a new starting point. New bytes set
 * `dirty_`, and `save` prunes and writes the ledger while that flag is set.
 */
#include "watchers/NetworkUsageMonitor.h"

#include "app/L10n.h"
#include "app/Log.h"
#include "rt/Files.h"
#include "watchers/StoredFile.h"

namespace watchers {

namespace {

using LedgerKind = NetworkUsageLedger::Kind;

constexpr const char* kLocationPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_LocationServices";

}  // namespace

NetworkUsageMonitor::NetworkUsageMonitor(rt::MainLoop& loop, Platform platform,
                                         const std::filesystem::path& directory,
                                         UsageCalendar calendar)
    : loop_(loop),
      platform_(platform),
      file_(directory / "NetworkUsage.json"),
      calendar_(calendar),
      lastSave_(loop.now()) {
    if (auto data = rt::readPlacedFile(file_, kMaxStoredBytes)) {
        auto decoded = NetworkUsageLedger::decode(*data);
        // Done while loading, before a later `save` can replace the file; the raw text is passed
        // on because the decoded ledger lacks the dropped entries.
        if (decoded.damaged) keepUnreadableCopy(file_, *data, "veri kullanımı");
        if (decoded.ledger) {
            decoded.ledger->prune(keptDays, loop_.wallNow(), calendar_);
            ledger = std::move(*decoded.ledger);
        }
    }
}

NetworkUsageMonitor::~NetworkUsageMonitor() = default;

// Both `start` and `requestLocation` come here, so an active subscription is kept. `stop` leaves
// it running; a permission change after that finds no interface and counts nothing.
void NetworkUsageMonitor::becomeDelegate() {
    if (delegate_.isActive()) return;
    delegate_ = platform_.location.authorizationChanges().sink(lifetime_.guard(
        [this](platform::LocationAuthorization status) { authorizationChanged(status); }));
}

void NetworkUsageMonitor::start() {
    // The timer doubles as the started flag, so a second call changes nothing.
    if (timer_.isValid()) return;
    becomeDelegate();
    locationAccess = platform::locationAccess(platform_.location.authorizationStatus());
    // The path service delivers the current path during `sink`; the hop
    // keeps its handling out of this call, as a path update would arrive.
    pathMonitor_ = platform_.paths.paths().sink(
        [this, weak = lifetime_.token()](const platform::NetworkPath& path) {
            // Between posting and running, the monitor may be destroyed or stopped. The token is
            // tested first because `pathMonitor_` is itself a member of the monitor.
            loop_.post([this, weak, path] {
                if (!weak.expired() && pathMonitor_.isActive()) pathChanged(path);
            });
        });
    timer_ = loop_.every(std::chrono::seconds(10), lifetime_.guard([this] { sample(); }),
                         std::chrono::seconds(2));
    app::Log::write("veri kullanımı: ölçüm başladı");
}

void NetworkUsageMonitor::stop() {
    // Must come before the resets below, since it needs the interface, network and last reading to
    // count the final bytes. Clearing `last_` afterwards keeps traffic during the pause out of the
    // next run.
    sample();
    save();
    timer_.invalidate();
    pathMonitor_.cancel();
    network_.reset();
    interface_.reset();
    last_.reset();
    current = std::nullopt;
}

void NetworkUsageMonitor::applicationWillTerminate() {
    if (!timer_.isValid()) return;
    sample();
    save();
}

void NetworkUsageMonitor::pathChanged(const platform::NetworkPath& path) {
    // Reads the old interface a last time before it is replaced, so growth since the previous tick
    // isn't lost.
    sample();
    const platform::NetworkPath::Interface* chosen = nullptr;
    if (path.satisfied) {
        // Takes the first Wi-Fi or wired interface in the order listed and passes over other
        // types. With none, or with an unsatisfied path, measuring rests until the next update.
        for (const auto& i : path.interfaces) {
            if (i.type == platform::InterfaceType::wifi ||
                i.type == platform::InterfaceType::wiredEthernet) {
                chosen = &i;
                break;
            }
        }
    }
    interface_ = chosen ? std::optional<std::string>(chosen->name) : std::nullopt;
    network_ =
        chosen ? std::optional<NetworkUsageLedger::Network>(makeNetwork(*chosen, path.expensive))
               : std::nullopt;
    const std::optional<std::string> id =
        network_ ? std::optional<std::string>(network_->id) : std::nullopt;
    // Logs real changes of network only, and gives the kind and whether a name was known, not the
    // name itself.
    if (id != current.value()) {
        std::string line = "veri kullanımı: ağ ";
        if (!network_) {
            line += "yok";
        } else {
            line += NetworkUsageLedger::rawValue(network_->kind);
            if (network_->id.starts_with("wifi:")) line += " (adıyla)";
        }
        app::Log::write(line);
    }
    current = id;
    // Two Wi-Fi networks can share one interface, so the interface check in `sample` wouldn't
    // notice the switch. The sample that follows takes the new starting point and lists the
    // network with zero bytes.
    last_.reset();
    sample();
}

// Wired networks share one id, and so do Wi-Fi networks whose name can't be read. An expensive
// Wi-Fi path counts as a hotspot.
NetworkUsageLedger::Network NetworkUsageMonitor::makeNetwork(
    const platform::NetworkPath::Interface& interface, bool expensive) const {
    const auto now = loop_.wallNow();
    if (interface.type == platform::InterfaceType::wiredEthernet)
        return {"ethernet", app::L("Kablolu ağ"), LedgerKind::ethernet, now};
    const LedgerKind kind = expensive ? LedgerKind::hotspot : LedgerKind::wifi;
    if (auto named = wifiNetwork(interface.name, kind)) return *named;
    return {"wifi", "Wi-Fi", kind, now};
}

std::optional<NetworkUsageLedger::Network> NetworkUsageMonitor::wifiNetwork(
    const std::string& interface, LedgerKind kind) const {
    auto name = platform_.paths.wifiNetworkName(interface);
    if (!name || name->empty()) return std::nullopt;
    // The prefix keeps names apart from the fixed ids: a Wi-Fi network called "ethernet" becomes
    // "wifi:ethernet".
    return NetworkUsageLedger::Network{"wifi:" + *name, *name, kind, loop_.wallNow()};
}

void NetworkUsageMonitor::sample() {
    std::optional<platform::InterfaceByteCounts> counts;
    if (interface_ && network_) counts = platform_.counters.counters(*interface_);
    if (!counts) {
        last_.reset();
        return;
    }
    // A name may become readable after the path update, moving the id from "wifi" to the named
    // one. This sample's growth then goes to the new id. If the name can't be read, the present id
    // stays.
    if (network_->kind != LedgerKind::ethernet) {
        if (auto named = wifiNetwork(*interface_, network_->kind);
            named && named->id != network_->id) {
            network_ = *named;
            current = named->id;
        }
    }
    const auto now = loop_.wallNow();
    // Without an earlier reading of this interface there is no growth to compute, so the network
    // is recorded with zero bytes.
    if (!last_ || last_->interface != *interface_) {
        ledger.modify([&](NetworkUsageLedger& l) { l.add({}, *network_, now, calendar_); });
    } else {
        // A counter below its last value has restarted; taking 0 avoids an unsigned wrap. From
        // 5000 to 200 counts as 0.
        const uint64_t received =
            counts->received >= last_->received ? counts->received - last_->received : 0;
        const uint64_t sent = counts->sent >= last_->sent ? counts->sent - last_->sent : 0;
        // Tests the sum without adding: 15 GB received leaves room for less than 5 GB sent, so 6
        // GB is refused. The first test keeps the subtraction from wrapping. A refused sample
        // still becomes the next starting point.
        if (received < implausibleBytes && sent < implausibleBytes - received) {
            ledger.modify([&](NetworkUsageLedger& l) {
                l.add({received, sent}, *network_, now, calendar_);
            });
            // An idle network never causes a write; bytes still pending
            // from a failed save are written at the next chance.
            if (received + sent > 0) dirty_ = true;
            if (dirty_ && loop_.now() - lastSave_ > std::chrono::seconds(60)) save();
        }
    }
    last_ = Reading{*interface_, counts->received, counts->sent};
}

void NetworkUsageMonitor::save() {
    // Set before anything can fail, so after a failed write the sampling timer waits a minute
    // again and doesn't retry on each tick.
    lastSave_ = loop_.now();
    if (!dirty_) return;
    ledger.modify([&](NetworkUsageLedger& l) { l.prune(keptDays, loop_.wallNow(), calendar_); });
    rt::FileResult result = rt::createDirectories(file_.parent_path());
    if (result) result = rt::writeFileAtomic(file_, ledger->encoded());
    if (!result) {
        // The bytes stay pending, so the next sample's save and the one at
        // stop try again instead of waiting for new traffic.
        app::Log::write("veri kullanımı: kaydedilemedi " + result.message);
        return;
    }
    dirty_ = false;
}

// The network in use is added back with zero bytes so it stays listed, and `dirty_` is set to make
// `save` write the emptied ledger at once. `last_` stays, so the next sample counts from the
// reading before the clear.
void NetworkUsageMonitor::clear() {
    ledger = NetworkUsageLedger{};
    if (network_)
        ledger.modify(
            [&](NetworkUsageLedger& l) { l.add({}, *network_, loop_.wallNow(), calendar_); });
    dirty_ = true;
    save();
}

void NetworkUsageMonitor::requestLocation() {
    // Subscribed before asking, so the answer reaches `authorizationChanged`. The system prompt
    // appears only while the choice is open; after that the settings pane is the way to change it.
    becomeDelegate();
    if (platform_.location.authorizationStatus() ==
        platform::LocationAuthorization::notDetermined) {
        platform_.location.requestWhenInUseAuthorization();
    } else {
        platform_.workspace.openURL(kLocationPane);
    }
}

void NetworkUsageMonitor::authorizationChanged(platform::LocationAuthorization status) {
    locationAccess = platform::locationAccess(status);
    // Samples at once, so a name that has just become readable is picked up without waiting for
    // the timer.
    sample();
}

void NetworkUsageMonitor::override(NetworkUsageLedger sample, std::optional<std::string> network,
                                   Access value) {
    ledger = std::move(sample);
    current = std::move(network);
    locationAccess = value;
}

}  // namespace watchers
