/*
 * Simulates one Wi-Fi interface in memory: setters arrange the state and inject failures, and the
 * `WiFi` methods answer from it. A join goes through `associate`, which checks power, injected
 * failure, network and password before it changes the joined network, the profiles and the
 * keychain. The methods that read or write this state lock `mutex_`, which is not recursive, so
 * none may call another while it holds the lock. The control-event handlers hold no lock and go
 * through these methods.
 */
#include "platform/sim/SimWiFi.h"

#include <algorithm>

namespace platform {

SimWiFi::SimWiFi() {
    // The starting state agrees with itself: the joined network is in range, known, and has a
    // keychain entry equal to the password a join must give. So `currentRSSI` answers -52 until
    // something changes.
    networks_ = {{"Ev", -52, true, "ev-sifresi"},
                 {"Kafe", -67, false, ""},
                 {"Komşu 5G", -74, true, "komsu"},
                 {"Ofis", -81, true, "ofis"}};
    known_ = {"Ev"};
    userKeychain_["Ev"] = "ev-sifresi";
    joined_ = "Ev";
}

void SimWiFi::setInterface(bool present) {
    auto l = lock();
    interface_ = present;
}

// Unlike `setPower`, this ignores an injected refusal and keeps `joined_`, so switching off and on
// again here brings back the same current network.
void SimWiFi::setPowerState(bool on) {
    auto l = lock();
    power_ = on;
}

void SimWiFi::setNetworks(std::vector<Network> networks) {
    auto l = lock();
    networks_ = std::move(networks);
}

void SimWiFi::remember(const std::string& ssid, std::optional<std::string> password) {
    auto l = lock();
    known_.insert(ssid);
    // Without a password, an entry saved earlier for this name stays in the keychain.
    if (password) userKeychain_[ssid] = *password;
}

// Sets the network directly: no password check, no entry in `joins_`, and no profile saved. The
// name need not be among `networks_`.
void SimWiFi::setJoined(std::optional<std::string> ssid) {
    auto l = lock();
    joined_ = std::move(ssid);
}

void SimWiFi::refusePower(std::optional<std::string> reason) {
    auto l = lock();
    refusePower_ = std::move(reason);
}

void SimWiFi::failScans(bool fail) {
    auto l = lock();
    failScans_ = fail;
}

void SimWiFi::failJoins(int code) {
    auto l = lock();
    failJoins_ = code;
}

void SimWiFi::keychainStatus(std::optional<int32_t> status) {
    auto l = lock();
    keychainStatus_ = status;
}

std::vector<std::string> SimWiFi::joins() const {
    auto l = lock();
    return joins_;
}

int SimWiFi::scans() const {
    auto l = lock();
    return scans_;
}

bool SimWiFi::hasInterface() {
    auto l = lock();
    return interface_;
}

bool SimWiFi::powerOn() {
    auto l = lock();
    return interface_ && power_;
}

// Answers nothing on success, else the reason for the failure. A missing interface is reported
// before an injected refusal, and the refusal holds for later calls until `refusePower` clears it.
std::optional<std::string> SimWiFi::setPower(bool on) {
    auto l = lock();
    if (!interface_) return "no interface";
    if (refusePower_) return refusePower_;
    power_ = on;
    // Switching off here forgets the joined network, so switching on again leaves the interface
    // unjoined until a join or `setJoined`.
    if (!on) joined_.reset();
    return std::nullopt;
}

std::optional<std::string> SimWiFi::currentSSID() {
    auto l = lock();
    // `joined_` may still hold a name while the interface is missing or off; this check hides it.
    if (!interface_ || !power_) return std::nullopt;
    return joined_;
}

std::optional<int> SimWiFi::currentRSSI() {
    auto l = lock();
    if (!interface_ || !power_) return std::nullopt;
    // Must come before the loop: a hidden network has no name, and two empty optionals compare
    // equal, so an unjoined interface would otherwise answer a hidden network's strength.
    if (!joined_) return 0;
    for (const auto& n : networks_)
        if (n.ssid == joined_) return n.rssi;
    // The joined name is not among the networks around, for example after `setNetworks` replaced
    // the list.
    return 0;
}

std::optional<std::vector<WiFiScanEntry>> SimWiFi::scan() {
    auto l = lock();
    // Counted before the checks, so scans that fail count too.
    ++scans_;
    if (!interface_ || !power_ || failScans_) return std::nullopt;
    std::vector<WiFiScanEntry> seen;
    // Hidden networks stay in the result without a name. The last value is the opposite of
    // `secure`, so it is true for an open network.
    for (const auto& n : networks_) seen.push_back({n.ssid, n.rssi, !n.secure});
    return seen;
}

std::vector<std::string> SimWiFi::knownSSIDs() {
    auto l = lock();
    // The names come out in the set's sorted order, not in the order they were saved.
    return {known_.begin(), known_.end()};
}

KeychainAnswer SimWiFi::findPassword(const std::string& ssid, KeychainDomain domain) {
    auto l = lock();
    // An injected status comes first, whatever the domain or name, and even a status of 0 carries
    // no saved password.
    if (keychainStatus_) return {*keychainStatus_, {}};
    // Entries exist only for the user domain; another domain gets the same default answer as a
    // name with no entry.
    if (domain != KeychainDomain::user) return {};
    auto it = userKeychain_.find(ssid);
    if (it == userKeychain_.end()) return {};
    return {0, it->second};
}

// Checks run in a fixed order and the first failure decides the code. With the starting networks,
// "Kafe" is open and answers 0 without a password, while "Ofis" with a wrong or missing one
// answers -3924. A failed join leaves the current network, profiles and keychain as they were.
int SimWiFi::associate(const std::string& ssid, const std::optional<std::string>& password) {
    auto l = lock();
    // Recorded before the checks, so `joins()` also lists attempts that failed.
    joins_.push_back(ssid);
    if (!interface_ || !power_) return -3900;
    // Comes before the network look-up, so the injected code is answered even for a name that is
    // not around. It stays in force until `failJoins(0)`.
    if (failJoins_ != 0) return failJoins_;
    auto it = std::find_if(networks_.begin(), networks_.end(),
                           [&](const Network& n) { return n.ssid == ssid; });
    if (it == networks_.end()) return -3900;
    if (it->secure && (!password || *password != it->password)) return kAuthenticationFailed;
    joined_ = ssid;
    known_.insert(ssid);
    // A secure network gets here only with a password that matched, so the optional holds a value.
    // For an open network the keychain is left alone.
    if (it->secure) userKeychain_[ssid] = *password;
    return 0;
}

// The handlers keep `this`, so the object must outlive the events. They read and check the whole
// request before calling a setter, so a rejected request changes nothing; this relies on
// `field::reject` not returning.
std::vector<SimControlEvent> SimWiFi::controlEvents() {
    using Json = nlohmann::json;
    namespace field = simfield;
    std::vector<SimControlEvent> events;
    events.push_back(
        {"wifi",
         "the Wi-Fi interface: {\"on\"?, \"join\"? (a network name, or null to leave), "
         "\"interface\"? (false: none)}; answers `on` and `network`",
         [this](const Json& request) -> Json {
             const auto on = field::optionalBool(request, "on");
             const auto present = field::optionalBool(request, "interface");
             // A pointer keeps three cases apart: an absent key leaves the network as it is, null
             // leaves it, and a string joins that name.
             const Json* join = field::find(request, "join");
             if (join && !join->is_null() && !join->is_string())
                 field::reject("join", "a network name or null");
             if (present) setInterface(*present);
             if (on) setPowerState(*on);
             if (join) setJoined(join->is_null() ? std::nullopt
                                                 : std::optional(join->get<std::string>()));
             // Read back after the changes, so the reply shows their combined effect: with "on"
             // false, `network` is null even if the same request named one to join.
             const auto ssid = currentSSID();
             return {{"on", powerOn()}, {"network", ssid ? Json(*ssid) : Json(nullptr)}};
         }});
    events.push_back(
        {"wifiNetworks",
         "the networks around: {\"networks\":[{\"ssid\" (null: hidden name), \"rssi\" (dBm), "
         "\"secure\" (true), \"password\", \"known\" (false)}, ...]}",
         [this](const Json& request) -> Json {
             const Json* list = field::find(request, "networks");
             if (!list || !list->is_array()) field::reject("networks", "a list of networks");
             std::vector<Network> networks;
             std::vector<std::pair<std::string, std::optional<std::string>>> remembered;
             for (const Json& item : *list) {
                 if (!item.is_object()) field::reject("networks", "a list of objects");
                 Network n;
                 const Json* ssid = field::find(item, "ssid");
                 if (ssid && !ssid->is_null()) {
                     if (!ssid->is_string()) field::reject("ssid", "a network name or null");
                     n.ssid = ssid->get<std::string>();
                 }
                 n.rssi = int(field::optionalInteger(item, "rssi", -120, 0).value_or(-60));
                 n.secure = field::optionalBool(item, "secure").value_or(true);
                 n.password = field::optionalString(item, "password").value_or("");
                 // A hidden network can't be remembered, since profiles are keyed by name. An open
                 // one is saved without a password, so it gets no keychain entry.
                 if (field::optionalBool(item, "known").value_or(false) && n.ssid)
                     remembered.push_back({*n.ssid, n.secure ? std::optional(n.password)
                                                             : std::nullopt});
                 networks.push_back(std::move(n));
             }
             // The list replaces the old one, but profiles are only added: those saved earlier
             // stay known, and the joined network is not touched.
             setNetworks(std::move(networks));
             for (auto& [ssid, password] : remembered) remember(ssid, password);
             return nullptr;
         }});
    events.push_back(
        {"wifiFaults",
         "Wi-Fi failures: {\"power\"? (a reason the power change is refused, null: none), "
         "\"scan\"? (true: scans fail), \"join\"? (an error code for the next joins, 0: none), "
         "\"keychain\"? (a status every look-up answers, null: the saved entries)}",
         [this](const Json& request) -> Json {
             const Json* power = field::find(request, "power");
             if (power && !power->is_null() && !power->is_string())
                 field::reject("power", "a reason or null");
             const auto scan = field::optionalBool(request, "scan");
             const auto join = field::optionalInteger(request, "join", -100000, 100000);
             const Json* keychain = field::find(request, "keychain");
             if (keychain && !keychain->is_null() && !keychain->is_number_integer())
                 field::reject("keychain", "a status number or null");
             // Stays empty when the key is absent or null; the `keychain` pointer below tells the
             // two apart, so null clears the injected status and an absent key keeps it.
             std::optional<int64_t> status;
             if (keychain && !keychain->is_null()) {
                 status = field::optionalInteger(request, "keychain", INT32_MIN, INT32_MAX);
             }
             if (power)
                 refusePower(power->is_null() ? std::nullopt
                                              : std::optional(power->get<std::string>()));
             if (scan) failScans(*scan);
             if (join) failJoins(int(*join));
             if (keychain) keychainStatus(status ? std::optional(int32_t(*status)) : std::nullopt);
             return nullptr;
         }});
    return events;
}

}  // namespace platform
