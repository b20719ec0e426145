/*
 * Keeps a copy of NetworkManager's Wi-Fi state and runs scans and joins through it. Replies and
 * signals fill the working fields (device, access points, saved connections), and `changed`
 * condenses them into a snapshot under a mutex, from which the query methods answer without asking
 * the bus. A change of the service's owner clears the fields and raises the generation, which
 * voids reads still under way. Callers of a scan gather in a list that one request serves; a join
 * is a shared object kept in a set until `endJoin` reports its code.
 */
#include "platform/desktop/network/NetworkManagerWiFi.h"

#include <QString>
#include <algorithm>

namespace platform {

namespace {

constexpr const char* kNM = "org.freedesktop.NetworkManager";
constexpr const char* kNMManagerPath = "/org/freedesktop/NetworkManager";
constexpr const char* kNMManager = "org.freedesktop.NetworkManager";
constexpr const char* kNMDevice = "org.freedesktop.NetworkManager.Device";
constexpr const char* kNMWireless = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr const char* kNMAccessPoint = "org.freedesktop.NetworkManager.AccessPoint";
constexpr const char* kNMActive = "org.freedesktop.NetworkManager.Connection.Active";
constexpr const char* kNMSettingsPath = "/org/freedesktop/NetworkManager/Settings";
constexpr const char* kNMSettings = "org.freedesktop.NetworkManager.Settings";
constexpr const char* kNMConnection = "org.freedesktop.NetworkManager.Settings.Connection";
constexpr uint32_t kNMDeviceTypeWifi = 2;
// An SSID is at most 32 bytes.
constexpr size_t kMaxNMSsid = 32;
// More access points or saved connections than this are not believed.
constexpr size_t kMaxNMEntries = 1024;

// NetworkManager's active connection states.
constexpr uint32_t kNMActivated = 2;
constexpr uint32_t kNMDeactivated = 4;

// The limit applies to the raw bytes. The mended text can be longer, since a bad byte such as FF
// becomes the three-byte replacement character. A missing, empty or overlong name gives none.
std::optional<std::string> ssidIn(const dbus::Value& v) {
    auto bytes = v.bytes();
    if (!bytes || bytes->empty() || bytes->size() > kMaxNMSsid) return std::nullopt;
    // Names that are not UTF-8 are shown as what they say, mended.
    return QString::fromUtf8(bytes->data(), qsizetype(bytes->size())).toStdString();
}

// D-Bus has no null path; "/" stands for no object.
bool isNMObjectPath(const std::optional<std::string>& p) {
    return p && !p->empty() && *p != "/";
}

}  // namespace

// One join, from `joinLater` to `endJoin`. Timers and bus handlers share it and may still run
// after it ended, so they rely on `ended` to make the first outcome the one reported.
struct NetworkManagerWiFi::Join {
    std::string ssid;
    JoinDone done;
    // The connection added for this join (deleted when it fails).
    std::string added;
    // The active connection whose state `follow` watches.
    std::string active;
    rt::WorkItem timeout;
    rt::Subscription stateChanges;
    bool ended = false;
};

// Ends one access-point read when the reply's handler returns, and answers
// a scan that waited for the reads once the last one is in.
struct NetworkManagerWiFi::ReadDone {
    explicit ReadDone(NetworkManagerWiFi& w) : wifi(w) {}
    // Runs on whichever way the handler returns, also after a failed reply, so a read that brought
    // nothing does not hold a scan back. It comes after the handler's own changes, so the scan's
    // answer includes them.
    ~ReadDone() {
        if (wifi.accessPointReads_ > 0) --wifi.accessPointReads_;
        if (wifi.accessPointReads_ == 0 && wifi.scanWaitsForReads_) wifi.finishScan();
    }
    ReadDone(const ReadDone&) = delete;
    ReadDone& operator=(const ReadDone&) = delete;
    NetworkManagerWiFi& wifi;
};

int NetworkManagerWiFi::dbmOf(int strength) {
    // Maps 0...100 to -100...-50 dBm in whole numbers: a strength of 73 gives 36 - 100 = -64.
    return std::clamp(strength, 0, 100) / 2 - 100;
}

bool NetworkManagerWiFi::isOpen(uint32_t flags, uint32_t wpaFlags, uint32_t rsnFlags) {
    // The lowest bit of `flags` is enough to make a network not open, even when both sets of
    // security flags are zero.
    return (flags & 0x1) == 0 && wpaFlags == 0 && rsnFlags == 0;
}

// The reason counts only when the connection is not activated: state 4 with reason 9 is a wrong
// password, state 4 with reason 0 a plain failure, and state 2 is 0 whatever the reason.
int NetworkManagerWiFi::joinCode(uint32_t state, uint32_t reason) {
    if (state == kNMActivated) return 0;
    // NO_SECRETS and LOGIN_FAILED: the network turned the password down (or
    // none was given where one is needed).
    if (reason == 9 || reason == 10) return kJoinWrongPassword;
    return kJoinFailed;
}

NetworkManagerWiFi::NetworkManagerWiFi(rt::MainLoop& loop, dbus::Bus& system) : loop_(loop), bus_(system) {
    // The path namespace lets one subscription cover the manager, its devices, access points and
    // active connections; `onPropertiesChanged` sorts them by interface and path.
    subscriptions_.push_back(bus_.subscribe(
        {.sender = kNM, .pathNamespace = kNMManagerPath, .interface = "org.freedesktop.DBus.Properties",
         .member = "PropertiesChanged"},
        lifetime_.guard([this](const dbus::Signal& s) { onPropertiesChanged(s); })));
    subscriptions_.push_back(bus_.subscribe(
        {.sender = kNM, .interface = kNMWireless, .member = "AccessPointAdded"},
        lifetime_.guard([this](const dbus::Signal& s) {
            // One Wi-Fi device is followed; the access points of another are not ours to list.
            if (s.path != device_) return;
            if (auto p = s.args[0].text(); isNMObjectPath(p) && accessPoints_.size() < kMaxNMEntries) readAccessPoint(*p);
        })));
    subscriptions_.push_back(bus_.subscribe(
        {.sender = kNM, .interface = kNMWireless, .member = "AccessPointRemoved"},
        lifetime_.guard([this](const dbus::Signal& s) {
            if (s.path != device_) return;
            if (auto p = s.args[0].text(); p && accessPoints_.erase(*p)) changed();
        })));
    // A new device can change which Wi-Fi device comes first, so the choice is made again from the
    // manager's whole list instead of from the signal.
    subscriptions_.push_back(bus_.subscribe(
        {.sender = kNM, .interface = kNMManager, .member = "DeviceAdded"},
        lifetime_.guard([this](const dbus::Signal&) { readManager(); })));
    subscriptions_.push_back(bus_.subscribe(
        {.sender = kNM, .interface = kNMManager, .member = "DeviceRemoved"},
        lifetime_.guard([this](const dbus::Signal&) { readManager(); })));
    subscriptions_.push_back(bus_.subscribe(
        {.sender = kNM, .interface = kNMSettings, .member = "NewConnection"},
        lifetime_.guard([this](const dbus::Signal& s) {
            if (auto p = s.args[0].text(); isNMObjectPath(p) && connections_.size() < kMaxNMEntries) readConnection(*p);
        })));
    subscriptions_.push_back(bus_.subscribe(
        {.sender = kNM, .interface = kNMSettings, .member = "ConnectionRemoved"},
        lifetime_.guard([this](const dbus::Signal& s) {
            if (auto p = s.args[0].text(); p && connections_.erase(*p)) changed();
        })));
    // The signal does not bring the new settings, so they are read again; a connection that no
    // longer describes a Wi-Fi network is dropped there.
    subscriptions_.push_back(bus_.subscribe(
        {.sender = kNM, .interface = kNMConnection, .member = "Updated"},
        lifetime_.guard([this](const dbus::Signal& s) { readConnection(s.path); })));
    // Watched last: the owner's arrival starts the reads, and by then the subscriptions that
    // report later changes are in place.
    subscriptions_.push_back(
        bus_.watchName(kNM, lifetime_.guard([this](const std::string& owner) { ownerChanged(owner); })));
}

// Ends the timers and subscriptions without calling back those who still wait for a scan or a
// join.
NetworkManagerWiFi::~NetworkManagerWiFi() {
    scanTimeout_.cancel();
    for (const auto& join : joins_) join->timeout.cancel();
    subscriptions_.clear();
}

void NetworkManagerWiFi::ownerChanged(const std::string& owner) {
    // Reads that captured the old number return at their first test, so nothing an earlier owner
    // said lands in the fields cleared here.
    ++generation_;
    present_ = !owner.empty();
    wirelessEnabled_ = false;
    device_.clear();
    activeAccessPoint_.clear();
    activeConnection_.clear();
    activeSpecificObject_.clear();
    lastScan_.reset();
    accessPoints_.clear();
    // Goes to zero together with the new generation: handlers of the old one return before they
    // make a `ReadDone`, so they would not count themselves down.
    accessPointReads_ = 0;
    connections_.clear();
    // Whether it runs is news even when the values read stay the same: until
    // the bus answered, "no service" was only the first guess.
    changed(true);
    if (!present_) {
        // With `present_` already false this does not wait for reads and answers the callers with
        // none.
        finishScan();
        // Walks a copy, because `endJoin` erases from `joins_`.
        for (const auto& join : std::set(joins_)) endJoin(join, kJoinNoService);
        return;
    }
    readManager();
    readConnections();
}

void NetworkManagerWiFi::readManager() {
    const uint64_t generation = generation_;
    bus_.getAll(kNM, kNMManagerPath, kNMManager, lifetime_.guard([this, generation](dbus::Reply r) {
        if (generation != generation_ || !r.ok()) return;
        const dbus::Value props = r.args[0];
        if (auto on = props.member("WirelessEnabled").boolean()) wirelessEnabled_ = *on;
        // The device is settled later, once the types asked for here are in; the `changed` below
        // already tells the radio's state.
        findDevice(props.member("Devices").texts());
        changed();
    }));
}

// Asks the devices for their types side by side and chooses when the last reply is in. Replies may
// come in any order, so the index travels along: Wi-Fi devices 3 and 1 answering in that order are
// sorted to 1, 3, and device 1 is chosen.
void NetworkManagerWiFi::findDevice(std::vector<std::string> devices) {
    if (devices.size() > 64) devices.resize(64);
    auto remaining = std::make_shared<size_t>(devices.size());
    auto found = std::make_shared<std::vector<std::pair<size_t, std::string>>>();
    const uint64_t generation = generation_;
    if (devices.empty()) {
        if (!device_.empty()) {
            device_.clear();
            accessPoints_.clear();
            changed();
        }
        return;
    }
    for (size_t i = 0; i < devices.size(); ++i) {
        const std::string path = devices[i];
        bus_.get(kNM, path, kNMDevice, "DeviceType",
                 lifetime_.guard([this, generation, remaining, found, i, path](dbus::Reply r) {
                     if (generation != generation_) return;
                     if (r.ok() && r.args[0].integer() == int64_t(kNMDeviceTypeWifi)) found->push_back({i, path});
                     // Failed replies count down too; one device that vanished meanwhile would
                     // otherwise keep the choice from being made.
                     if (--*remaining > 0) return;
                     // The first Wi-Fi device in NetworkManager's order.
                     std::sort(found->begin(), found->end());
                     const std::string chosen = found->empty() ? std::string() : found->front().second;
                     // Data is thrown away only for a different device. The same one keeps its
                     // access points while it is read again, so the current network does not drop
                     // out of the snapshot for a moment.
                     if (chosen != device_) {
                         device_ = chosen;
                         accessPoints_.clear();
                         activeAccessPoint_.clear();
                         activeConnection_.clear();
                         activeSpecificObject_.clear();
                         // `scanLater` takes a missing time as a device that does not tell when it
                         // scanned, so the old device's time must not stay.
                         lastScan_.reset();
                     }
                     if (!device_.empty()) readDevice();
                     changed();
                 }));
    }
}

void NetworkManagerWiFi::readDevice() {
    const uint64_t generation = generation_;
    const std::string device = device_;
    // The list itself counts as a read: until it arrives nobody knows which access points are
    // still to come, and a scan that ends now has to wait for them.
    ++accessPointReads_;
    bus_.getAll(kNM, device, kNMWireless, lifetime_.guard([this, generation, device](dbus::Reply r) {
        if (generation != generation_) return;
        // Made before the device test, so a reply about a device replaced meanwhile still takes
        // its count back. It lasts until the handler returns, after the reads started below have
        // been counted, so the count cannot touch zero between the list and its points.
        const ReadDone done(*this);
        if (device != device_ || !r.ok()) return;
        const dbus::Value props = r.args[0];
        activeAccessPoint_ = props.member("ActiveAccessPoint").text().value_or("");
        if (auto last = props.member("LastScan").integer()) lastScan_ = *last;
        std::set<std::string> listed;
        for (const auto& ap : props.member("AccessPoints").texts()) {
            if (listed.size() >= kMaxNMEntries) break;
            listed.insert(ap);
        }
        // Points no longer listed go at once; those that stay keep their old values until their
        // own replies arrive.
        std::erase_if(accessPoints_, [&](const auto& e) { return !listed.contains(e.first); });
        for (const auto& ap : listed) readAccessPoint(ap);
        changed();
    }));
    // Not counted as an access point read: it helps to name the current network but adds nothing
    // to a scan's answer.
    bus_.get(kNM, device, kNMDevice, "ActiveConnection",
             lifetime_.guard([this, generation, device](dbus::Reply r) {
                 if (generation != generation_ || device != device_ || !r.ok()) return;
                 const auto path = r.args[0].text();
                 activeConnection_ = isNMObjectPath(path) ? *path : "";
                 activeSpecificObject_.clear();
                 if (!activeConnection_.empty()) readActiveConnection(activeConnection_);
                 changed();
             }));
}

// For a Wi-Fi connection the specific object is the access point it was made for. `changed` falls
// back on it when the device names no active access point.
void NetworkManagerWiFi::readActiveConnection(const std::string& path) {
    const uint64_t generation = generation_;
    bus_.get(kNM, path, kNMActive, "SpecificObject", lifetime_.guard([this, generation, path](dbus::Reply r) {
        // The path test drops a reply about a connection that has been replaced since.
        if (generation != generation_ || path != activeConnection_ || !r.ok()) return;
        const auto object = r.args[0].text();
        activeSpecificObject_ = isNMObjectPath(object) ? *object : "";
        changed();
    }));
}

void NetworkManagerWiFi::readAccessPoint(const std::string& path) {
    const uint64_t generation = generation_;
    ++accessPointReads_;
    bus_.getAll(kNM, path, kNMAccessPoint, lifetime_.guard([this, generation, path](dbus::Reply r) {
        if (generation != generation_) return;
        const ReadDone done(*this);
        // A failed reply leaves the table as it is, yet `done` still ends the read.
        if (!r.ok()) return;
        accessPoints_[path] = accessPointFrom(r.args[0]);
        changed();
    }));
}

NetworkManagerWiFi::AccessPoint NetworkManagerWiFi::accessPointFrom(const dbus::Value& props) {
    AccessPoint ap;
    ap.ssid = ssidIn(props.member("Ssid"));
    // Clamped in 64 bits before it is narrowed to int. A missing strength becomes 0, which is told
    // as -100 dBm.
    ap.strength = int(std::clamp<int64_t>(props.member("Strength").integer().value_or(0), 0, 100));
    ap.open = isOpen(uint32_t(props.member("Flags").integer().value_or(0)),
                     uint32_t(props.member("WpaFlags").integer().value_or(0)),
                     uint32_t(props.member("RsnFlags").integer().value_or(0)));
    return ap;
}

void NetworkManagerWiFi::readConnections() {
    const uint64_t generation = generation_;
    bus_.call({.destination = kNM, .path = kNMSettingsPath, .interface = kNMSettings, .method = "ListConnections"},
              lifetime_.guard([this, generation](dbus::Reply r) {
                  if (generation != generation_ || !r.ok()) return;
                  auto paths = r.args[0].texts();
                  // Cut before the loop, since each path costs a call of its own.
                  if (paths.size() > kMaxNMEntries) paths.resize(kMaxNMEntries);
                  for (const auto& p : paths) readConnection(p);
              }));
}

void NetworkManagerWiFi::readConnection(const std::string& path) {
    const uint64_t generation = generation_;
    bus_.call({.destination = kNM, .path = path, .interface = kNMConnection, .method = "GetSettings"},
              lifetime_.guard([this, generation, path](dbus::Reply r) {
                  if (generation != generation_ || !r.ok()) return;
                  const dbus::Value settings = r.args[0];
                  const auto type = settings.member("connection").member("type").text();
                  const auto ssid = ssidIn(settings.member("802-11-wireless").member("ssid"));
                  // Kept by path, so two saved connections for the same network stay apart and
                  // removing one does not forget the name; `changed` merges the names.
                  if (type == "802-11-wireless" && ssid)
                      connections_[path] = *ssid;
                  else
                      connections_.erase(path);
                  changed();
              }));
}

void NetworkManagerWiFi::onPropertiesChanged(const dbus::Signal& s) {
    if (!present_) return;
    const auto interface = s.args[0].text();
    if (!interface) return;
    const dbus::Value props = s.args[1];
    if (*interface == kNMManager && s.path == kNMManagerPath) {
        // A signal carries just the properties that changed, so an absent one means "as before"
        // and leaves the field alone.
        if (auto on = props.member("WirelessEnabled").boolean()) wirelessEnabled_ = *on;
        if (props.member("Devices")) findDevice(props.member("Devices").texts());
        changed();
        return;
    }
    if (s.path == device_ && (*interface == kNMWireless || *interface == kNMDevice)) {
        if (auto ap = props.member("ActiveAccessPoint").text()) activeAccessPoint_ = *ap;
        // Must stay ahead of the LastScan test. One signal can bring both the new list and the end
        // of the scan; starting the read first raises the count, so `finishScan` waits for the
        // points just found.
        if (props.member("AccessPoints") || props.member("ActiveConnection")) readDevice();
        // A repeated time is no new scan. A scan somebody else asked for also moves it, and
        // answers our waiting callers just as well.
        if (auto last = props.member("LastScan").integer(); last && last != lastScan_) {
            lastScan_ = *last;
            finishScan();
        }
        changed();
        return;
    }
    if (*interface == kNMAccessPoint) {
        auto it = accessPoints_.find(s.path);
        // Points missing from the table belong to another device or have not been read yet; their
        // own read brings the full values.
        if (it == accessPoints_.end()) return;
        if (auto strength = props.member("Strength").integer())
            it->second.strength = int(std::clamp<int64_t>(*strength, 0, 100));
        if (props.member("Ssid")) it->second.ssid = ssidIn(props.member("Ssid"));
        changed();
        return;
    }
    if (*interface == kNMActive && s.path == activeConnection_) {
        if (auto object = props.member("SpecificObject").text()) activeSpecificObject_ = isNMObjectPath(object) ? *object : "";
        changed();
    }
}

// Builds the snapshot anew from the fields, so it may be called after any change, however small.
// Listeners are told only when the result differs, or when `always` asks for it.
void NetworkManagerWiFi::changed(bool always) {
    Shared next;
    next.present = present_;
    next.hasDevice = present_ && !device_.empty();
    next.on = next.hasDevice && wirelessEnabled_;
    if (next.on) {
        std::string current = !activeAccessPoint_.empty() && activeAccessPoint_ != "/" ? activeAccessPoint_
                                                                                      : activeSpecificObject_;
        // An active access point not read yet gives no name for now; its reply calls `changed`
        // again.
        if (auto it = accessPoints_.find(current); it != accessPoints_.end() && it->second.ssid) {
            next.ssid = it->second.ssid;
            next.rssi = dbmOf(it->second.strength);
        }
    }
    for (const auto& [path, ssid] : connections_)
        if (std::find(next.known.begin(), next.known.end(), ssid) == next.known.end()) next.known.push_back(ssid);
    bool differs = false;
    {
        std::lock_guard lock(mutex_);
        // Compared before the move below, which leaves `next` without its contents.
        differs = next.present != shared_.present || next.hasDevice != shared_.hasDevice ||
                  next.on != shared_.on || next.ssid != shared_.ssid || next.rssi != shared_.rssi ||
                  next.known != shared_.known;
        shared_ = std::move(next);
    }
    // Sent after the lock is released, because a listener may well call a query method, which
    // takes the same lock.
    if (differs || always) changes_.send();
}

// Like the queries below, it copies from the snapshot under the lock: no waiting for the bus, and
// no half-written value while `changed` replaces it.
bool NetworkManagerWiFi::hasInterface() {
    std::lock_guard lock(mutex_);
    return shared_.hasDevice;
}

bool NetworkManagerWiFi::powerOn() {
    std::lock_guard lock(mutex_);
    return shared_.on;
}

std::optional<std::string> NetworkManagerWiFi::currentSSID() {
    std::lock_guard lock(mutex_);
    return shared_.ssid;
}

std::optional<int> NetworkManagerWiFi::currentRSSI() {
    std::lock_guard lock(mutex_);
    return shared_.rssi;
}

std::vector<std::string> NetworkManagerWiFi::knownSSIDs() {
    std::lock_guard lock(mutex_);
    return shared_.known;
}

WiFiAbsence NetworkManagerWiFi::absence() {
    std::lock_guard lock(mutex_);
    // The service is tested first, since without it `hasDevice` is false as well and the answer
    // would name a missing device instead.
    if (!shared_.present) return WiFiAbsence::noService;
    return shared_.hasDevice ? WiFiAbsence::none : WiFiAbsence::noDevice;
}

// None means the request was sent, not that the radio has switched; that shows when NetworkManager
// announces the property.
std::optional<std::string> NetworkManagerWiFi::setPower(bool on) {
    if (!present_) return std::string("NetworkManager is not running");
    bus_.set(kNM, kNMManagerPath, kNMManager, "WirelessEnabled", dbus::Value::of(on),
             lifetime_.guard([this](dbus::Reply r) {
                 // Refused: what NetworkManager still says is what shows.
                 if (!r.ok()) changes_.send();
             }));
    return std::nullopt;
}

void NetworkManagerWiFi::scanLater(ScanDone done) {
    if (!present_ || device_.empty()) {
        // Posted, so that the answer does not arrive inside the call. None says there was nothing
        // to scan with, unlike an empty list.
        loop_.post([done] { done(std::nullopt); });
        return;
    }
    scans_.push_back(std::move(done));
    // The first caller sends the request; those who come before it is answered share its result.
    if (scans_.size() > 1) return;
    const uint64_t generation = generation_;
    // With no scan time ever seen, nothing would announce the end of the scan, so the reply to the
    // request has to serve as the end.
    const bool followsScans = lastScan_.has_value();
    bus_.call({.destination = kNM,
               .path = device_,
               .interface = kNMWireless,
               .method = "RequestScan",
               .args = dbus::Value::tuple({dbus::Value::properties({})})},
              lifetime_.guard([this, generation, followsScans](dbus::Reply r) {
                  if (generation != generation_) return;
                  // A refused request (scanned a moment ago, radio off)
                  // still answers with the access points known now; a
                  // device that says when it last scanned answers once
                  // that changes.
                  scanTimeout_.cancel();
                  // Set before the `finishScan` below: if that one has to wait for access point
                  // reads, this timer is what limits the wait, and if it answers, it cancels the
                  // timer.
                  scanTimeout_ = loop_.after(kScanWait, lifetime_.guard([this] { finishScan(true); }));
                  if (!r.ok() || !followsScans) finishScan();
              }));
}

void NetworkManagerWiFi::finishScan(bool now) {
    // Called on each new scan time, also when nobody asked for a scan.
    if (scans_.empty()) {
        scanTimeout_.cancel();
        return;
    }
    // The access points still being read are part of the answer (a list
    // read a moment ago, or points the scan just added); the scan's time
    // limit answers with what is known by then.
    if (!now && present_ && !device_.empty() && accessPointReads_ > 0) {
        // The last `ReadDone` sees this and calls back here.
        scanWaitsForReads_ = true;
        return;
    }
    scanWaitsForReads_ = false;
    scanTimeout_.cancel();
    std::optional<std::vector<WiFiScanEntry>> entries;
    if (present_ && !device_.empty()) {
        entries.emplace();
        for (const auto& [path, ap] : accessPoints_) entries->push_back({ap.ssid, dbmOf(ap.strength), ap.open});
        // Strongest first; the stable sort leaves equal strengths in the table's order.
        std::stable_sort(entries->begin(), entries->end(),
                         [](const WiFiScanEntry& a, const WiFiScanEntry& b) { return a.rssi > b.rssi; });
    }
    // The list is emptied before the calls. A callback that asks for another scan then starts a
    // new request instead of growing the list being walked.
    auto waiting = std::exchange(scans_, {});
    for (auto& done : waiting) done(entries);
}

// Activates a saved connection when one has this name and no password came along; otherwise it
// adds a new connection, so a password given is used even for a known network. Outcomes known at
// once are posted, which keeps `done` from running inside the call.
void NetworkManagerWiFi::joinLater(const std::string& ssid, std::optional<std::string> password, JoinDone done) {
    auto join = std::make_shared<Join>();
    join->ssid = ssid;
    join->done = std::move(done);
    joins_.insert(join);
    if (!present_) {
        loop_.post(lifetime_.guard([this, join] { endJoin(join, kJoinNoService); }));
        return;
    }
    if (device_.empty()) {
        loop_.post(lifetime_.guard([this, join] { endJoin(join, kJoinNoDevice); }));
        return;
    }
    // One limit for the whole join, from the request to the final state, besides the timeouts of
    // the single calls.
    join->timeout = loop_.after(kJoinWait, lifetime_.guard([this, join] { endJoin(join, kJoinFailed); }));
    auto started = lifetime_.guard([this, join](dbus::Reply r) {
        if (join->ended) return;
        if (!r.ok()) {
            endJoin(join, kJoinFailed);
            return;
        }
        // AddAndActivateConnection answers with two paths, the new saved connection and the active
        // one; ActivateConnection answers with the active one alone. `added` thus stays empty for
        // a connection that existed before, and a failed join does not delete it.
        if (r.args.size() == 2) {
            join->added = r.args[0].text().value_or("");
            join->active = r.args[1].text().value_or("");
        } else {
            join->active = r.args[0].text().value_or("");
        }
        if (!isNMObjectPath(join->active)) {
            endJoin(join, kJoinFailed);
            return;
        }
        follow(join);
    });

    std::string saved;
    for (const auto& [path, known] : connections_)
        if (known == ssid) saved = path;
    if (!password && !saved.empty()) {
        bus_.call({.destination = kNM,
                   .path = kNMManagerPath,
                   .interface = kNMManager,
                   .method = "ActivateConnection",
                   .args = dbus::Value::tuple({dbus::Value::objectPath(saved), dbus::Value::objectPath(device_),
                                               dbus::Value::objectPath("/")}),
                   .timeout = std::chrono::seconds(20)},
                  started);
        return;
    }
    // The strongest access point of that name.
    std::string accessPoint = "/";
    // Starts below the lowest strength, so a point at 0 is still chosen. With no point of that
    // name the path stays "/", which leaves the choice to NetworkManager.
    int best = -1;
    for (const auto& [path, ap] : accessPoints_)
        if (ap.ssid == ssid && ap.strength > best) {
            best = ap.strength;
            accessPoint = path;
        }
    // The settings travel as GVariant text printed by GLib itself, so a
    // name or password with quotes or backslashes stays what it is.
    std::string text = "@a{sa{sv}} {'802-11-wireless': {'ssid': <" + dbus::Value::byteArray(ssid).print() +
                       ">, 'mode': <'infrastructure'>}";
    // Without a password the security section is left out and the settings describe an open
    // network; with one they ask for WPA with a shared key.
    if (password) {
        text += ", '802-11-wireless-security': {'key-mgmt': <'wpa-psk'>, 'psk': <" +
                dbus::Value::of(*password).print() + ">}";
        std::fill(password->begin(), password->end(), '\0');
    }
    // Closes the outer dictionary opened with the text, after the optional section.
    text += "}";
    const dbus::Value settings = dbus::Value::parse(text);
    std::fill(text.begin(), text.end(), '\0');
    // Text that does not parse ends the join before anything is sent, so there is no connection to
    // delete.
    if (!settings) {
        loop_.post(lifetime_.guard([this, join] { endJoin(join, kJoinFailed); }));
        return;
    }
    bus_.call({.destination = kNM,
               .path = kNMManagerPath,
               .interface = kNMManager,
               .method = "AddAndActivateConnection",
               .args = dbus::Value::tuple(
                   {settings, dbus::Value::objectPath(device_), dbus::Value::objectPath(accessPoint)}),
               .timeout = std::chrono::seconds(20)},
              started);
}

// Learns the outcome from two sources that share `settle`: the signal for what is still to come
// and one read for what already happened. Subscribing before reading leaves no gap between them,
// and `ended` makes the second report harmless.
void NetworkManagerWiFi::follow(std::shared_ptr<Join> join) {
    auto settle = lifetime_.guard([this, join](uint32_t state, uint32_t reason) {
        if (join->ended) return;
        // Other states are steps on the way and leave the join running until its timeout.
        if (state == kNMActivated || state == kNMDeactivated) endJoin(join, joinCode(state, reason));
    });
    join->stateChanges = bus_.subscribe(
        {.sender = kNM, .path = join->active, .interface = kNMActive, .member = "StateChanged"},
        [settle](const dbus::Signal& s) mutable {
            const auto state = s.args[0].integer();
            const auto reason = s.args[1].integer();
            if (state && reason) settle(uint32_t(*state), uint32_t(*reason));
        });
    // It may have ended before the subscription was in place.
    bus_.get(kNM, join->active, kNMActive, "State", [settle](dbus::Reply r) mutable {
        if (!r.ok()) {
            // The active connection is gone: it ended without saying how.
            settle(kNMDeactivated, 0);
            return;
        }
        // The State property carries no reason, so a connection found already deactivated counts
        // as failed (4 with 0), even if the password was the cause.
        if (auto state = r.args[0].integer()) settle(uint32_t(*state), 0);
    });
}

void NetworkManagerWiFi::endJoin(const std::shared_ptr<Join>& join, int code) {
    if (join->ended) return;
    // Set before anything else, so that whatever the steps below set off finds the join ended.
    join->ended = true;
    join->timeout.cancel();
    // The handler holds the join and the join holds the subscription; dropping it here lets both
    // go.
    join->stateChanges = {};
    joins_.erase(join);
    // Only a connection made for this join is deleted; otherwise failed attempts would pile up
    // among the saved ones.
    if (code != 0 && isNMObjectPath(join->added))
        bus_.call({.destination = kNM, .path = join->added, .interface = kNMConnection, .method = "Delete"},
                  [](dbus::Reply) {});
    // Asks at once which access point is in use. The reply comes later, so the snapshot may not
    // name the new network yet when `done` runs.
    if (code == 0 && !device_.empty()) readDevice();
    // The network joined is a known one from now on: the connection added
    // for it is read at once, not only when a NewConnection signal names it.
    if (code == 0 && isNMObjectPath(join->added) && connections_.size() < kMaxNMEntries) readConnection(join->added);
    // Called last, with the join out of the set and its timer cancelled, so the callback may start
    // another join.
    auto done = std::move(join->done);
    if (done) done(code);
}

}  // namespace platform
