/*
 * Holds the state behind the quick-settings pages and carries out their operations on the platform
 * services. Fast readings are taken directly; slow work runs on queue_ with raw service pointers
 * and posts its result back to the loop, where guarded callbacks publish it. Backends whose
 * answersLater() is true skip the queue for scans, joins and device connections, and call back
 * themselves. Flags such as asking_, scanning, joining and busyDevice allow one operation of their
 * kind at a time, so each path that sets one must also reach the callback that clears it.
 */
#include "quicksettings/QuickSettings.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "app/L10n.h"
#include "app/Log.h"
#include "platform/Audio.h"
#include "platform/BluetoothDevices.h"
#include "platform/Defaults.h"
#include "platform/PowerAssertions.h"
#include "platform/ScriptRunner.h"
#include "platform/SystemControls.h"
#include "platform/WiFi.h"
#include "rt/Json.h"
#include "rt/Numbers.h"
#include "rt/SerialQueue.h"
#include "rt/Text.h"

namespace quicksettings {

namespace {

// A report larger than this is not the profiler's Bluetooth report.
constexpr size_t kMaxReportBytes = 4 * 1024 * 1024;

}  // namespace

// ---------------------------------------------------------------- model

QuickSettings::QuickSettings(Platform platform)
    : p_(platform), queue_(std::make_unique<rt::SerialQueue>("app.velkanotch.quicksettings")) {
    // What another program or the desktop changed shows at once (the Mac
    // backends never fire these).
    subscriptions_.push_back(p_.controls.changes().sink(lifetime_.guard([this](const rt::Unit&) {
        // A preview shows values set from outside, and a real reading would overwrite them. The
        // same test guards refresh, scan and the Bluetooth report.
        if (previewing) return;
        readSwitches();
    })));
    subscriptions_.push_back(p_.wifi.changes().sink(lifetime_.guard([this](const rt::Unit&) {
        if (previewing) return;
        readWiFi();
    })));
}

// Sources of new work are stopped first: change subscriptions, then the three timers. Work already
// queued does not touch the model directly; it uses service pointers and returns through callbacks
// made by lifetime_.guard. The queue is dropped last.
QuickSettings::~QuickSettings() {
    subscriptions_.clear();
    awakeTimer_.cancel();
    bluetoothReread_.cancel();
    wifiReread_.cancel();
    // An assertion still held when the model goes is given back now rather
    // than at the end of the process.
    if (assertion_ != 0) p_.power.release(assertion_);
    queue_.reset();
}

rt::WallTime QuickSettings::distantFuture() {
    // The latest time the clock can hold: a fixed far year counted in the
    // clock's nanoseconds would overflow it (past 2262).
    return rt::WallTime::max();
}

rt::Publisher<rt::Unit> QuickSettings::objectWillChange() const {
    // A property missing from this list would still change, but pages listening here would not
    // redraw for it. Any new published value that a page draws has to be added.
    return rt::merge<rt::Unit>(
        {wifi.objectWillChange(), networks.objectWillChange(), scanning.objectWillChange(),
         namesHidden.objectWillChange(), joining.objectWillChange(),
         askingPassword.objectWillChange(), password.objectWillChange(),
         joinError.objectWillChange(), bluetoothOn.objectWillChange(), bluetoothUnavailable.objectWillChange(),
         devices.objectWillChange(), busyDevice.objectWillChange(),
         awakeUntil.objectWillChange(), awakeUnavailable.objectWillChange(),
         micMuted.objectWillChange(), darkMode.objectWillChange(),
         nightShift.objectWillChange(), desktopIconsHidden.objectWillChange(),
         offered.objectWillChange(), wifiAbsence.objectWillChange()});
}

void QuickSettings::refresh() {
    if (previewing) return;
    readWiFi();
    // The mic state is unknown when there is no input device or neither control can be read. That
    // is published as not muted.
    micMuted = isMicMuted(p_.audio).value_or(false);
    readSwitches();
    refreshBluetooth();
}

void QuickSettings::readSwitches() {
    using platform::QuickSwitch;
    using platform::SwitchOffer;
    // Each value is read again from the system instead of being derived from what was last asked,
    // so a switch that was set optimistically is corrected here.
    darkMode = p_.controls.darkAppearance();
    nightShift = p_.controls.nightShiftEnabled();
    desktopIconsHidden = readDesktopIconsHidden();
    offered = Offered{p_.controls.offer(QuickSwitch::darkMode) != SwitchOffer::none,
                      p_.controls.offer(QuickSwitch::desktopIcons) != SwitchOffer::none,
                      p_.controls.offer(QuickSwitch::lock) != SwitchOffer::none};
    // A desktop's Bluetooth change (power, a device) shows too.
    if (p_.controls.answersLater()) refreshBluetooth();
}

void QuickSettings::refreshWiFi() {
    if (!previewing) readWiFi();
}

// Three members make up the state: assertion_ is the grant held now (0 for none), asking_ marks a
// request in flight, and wanted_ is what the user last chose. The old grant and its timer go
// first, so an earlier session's timer cannot end a new one. No number means no end; zero or less
// means off.
void QuickSettings::keepAwake(std::optional<int> minutes) {
    if (assertion_ != 0) {
        p_.power.release(assertion_);
        assertion_ = 0;
    }
    awakeTimer_.cancel();
    awakeTimer_ = {};
    // 0 is off; a negative count is no duration at all.
    if (minutes && *minutes <= 0) {
        wanted_.reset();
        awakeUntil = std::nullopt;
        return;
    }
    // wanted_ has two layers: an empty outer value means off, an engaged one with nothing inside
    // means on without an end.
    wanted_ = minutes;
    // A request is already in flight, so only the wish is replaced and the coming answer serves
    // the latest one. Choosing 30, then off, then 60 before the answer makes one request and ends
    // as a 60-minute session.
    if (asking_) {
        awakeUntil = std::nullopt;
        return;
    }
    // Set before create(), because the answer may arrive inside that call. awakeAnswered then
    // clears the flag, and the check after the call leaves the freshly published end time alone.
    asking_ = true;
    p_.power.create(platform::PowerAssertions::preventUserIdleDisplaySleep, app::L(kAssertionName),
                    lifetime_.guard([this](platform::PowerAssertions::Outcome outcome) {
                        std::optional<std::string> refusal;
                        if (!outcome.id) {
                            app::Log::write("uyanık tutma kullanılamıyor: " + outcome.detail);
                            refusal = awakeRefusal(outcome.reason, outcome.detail);
                        }
                        awakeAnswered(outcome.id, std::move(refusal));
                    }));
    // Still asking: off until the system grants it.
    if (asking_) awakeUntil = std::nullopt;
}

void QuickSettings::awakeAnswered(std::optional<uint32_t> id, std::optional<std::string> refusal) {
    asking_ = false;
    // Taken and cleared together, so a wish is used by one answer only. If it is empty, the user
    // switched off while waiting, and a grant that still arrives must be handed back because
    // nothing else holds its id.
    const auto wanted = wanted_;
    wanted_.reset();
    if (!wanted) {
        // Turned off while the system was asked.
        if (id) p_.power.release(*id);
        return;
    }
    if (!id) {
        awakeUntil = std::nullopt;
        awakeUnavailable = std::move(refusal);
        return;
    }
    // From here keepAwake and the destructor are responsible for releasing this id. An earlier
    // refusal is cleared, since the system has now agreed.
    assertion_ = *id;
    awakeUnavailable = std::nullopt;
    const std::optional<int> minutes = *wanted;
    if (!minutes) {
        awakeUntil = distantFuture();
        return;
    }
    const auto length = std::chrono::minutes(*minutes);
    // The same length is used twice: added to the wall clock for the end time shown, and given to
    // the loop as a delay for the actual stop. For 30 minutes at 14:00 the page shows 14:30 and
    // the timer calls keepAwake(0), which releases the grant.
    awakeUntil = p_.loop.wallNow() + std::chrono::duration_cast<rt::WallTime::duration>(length);
    awakeTimer_ = p_.loop.after(std::chrono::duration_cast<rt::Duration>(length),
                                lifetime_.guard([this] { keepAwake(0); }));
}

std::string QuickSettings::awakeRefusal(platform::PowerAssertions::Unavailable reason,
                                        const std::string& detail) {
    using Unavailable = platform::PowerAssertions::Unavailable;
    // Reasons with a known cause have a sentence of their own. A plain refusal leaves the switch
    // and is reported with the system's own detail text.
    switch (reason) {
        case Unavailable::noSystemBus: return app::L("Uyanık tutulamıyor: sistem veri yolu (D-Bus) yok.");
        case Unavailable::noLoginManager:
            return app::L("Uyanık tutulamıyor: oturum yöneticisi (logind) yok.");
        case Unavailable::noAnswer: return app::L("Uyanık tutulamıyor: sistem veri yolu yanıt vermedi.");
        case Unavailable::refused: break;
    }
    return app::L("Uyanık tutulamıyor: %@", {detail});
}

void QuickSettings::toggleMic() {
    // Asks for the opposite of what is shown, then reads the device again. If the device did not
    // accept the change, the switch keeps showing the real state.
    setMicMuted(p_.audio, p_.defaults, !*micMuted);
    micMuted = isMicMuted(p_.audio).value_or(false);
}

void QuickSettings::toggleDarkMode() {
    const bool old = darkMode;
    // Three routes: no support leaves everything untouched, a desktop is told directly, and the
    // system route runs a script. In the last two the new value is published before the work is
    // done, so the switch reacts at once.
    switch (p_.controls.offer(platform::QuickSwitch::darkMode)) {
        case platform::SwitchOffer::none:
            return;
        case platform::SwitchOffer::desktop:
            // The desktop's answer comes back through its changes.
            darkMode = !old;
            p_.controls.setDarkAppearance(!old);
            return;
        case platform::SwitchOffer::system:
            break;
    }
    darkMode = !old;
    // Numbers the toggles so that only the newest script's result is read back. With two quick
    // taps, the first script finishes with number 1 while the counter is at 2, and its callback is
    // ignored; otherwise the switch would jump back for a moment.
    const uint64_t request = ++darkRequest_;
    std::string script =
        "tell application \"System Events\" to tell appearance preferences to set dark mode to ";
    script += old ? "false" : "true";
    p_.scripts.run(std::move(script), lifetime_.guard([this, request](platform::ScriptResult r) {
        // A later toggle is in flight: its outcome decides.
        if (request != darkRequest_) return;
        // Whether the script worked or not, what the system shows now (a
        // failed one leaves the old appearance).
        (void)r;
        darkMode = p_.controls.darkAppearance();
    }));
}

void QuickSettings::toggleDesktopIcons() {
    const bool hidden = !*desktopIconsHidden;
    switch (p_.controls.offer(platform::QuickSwitch::desktopIcons)) {
        case platform::SwitchOffer::none:
            return;
        case platform::SwitchOffer::desktop:
            desktopIconsHidden = hidden;
            p_.controls.setDesktopIconsHidden(hidden);
            return;
        case platform::SwitchOffer::system:
            break;
    }
    desktopIconsHidden = hidden;
    const uint64_t request = ++iconsRequest_;
    // The service is captured by pointer because the task runs on the queue, where the model
    // itself must not be touched. Only `done` reaches the model, and it is posted to the loop for
    // that reason.
    platform::SystemControls* controls = &p_.controls;
    auto done = lifetime_.guard([this, request] {
        if (request != iconsRequest_) return;
        desktopIconsHidden = readDesktopIconsHidden();
    });
    auto loop = p_.loop.poster();
    queue_->async([controls, hidden, loop, done] {
        // The preference says whether icons are created, so hiding them writes "false". It has to
        // be written before Finder is restarted, since Finder picks it up when it starts again.
        controls->runTool("/usr/bin/defaults", {"write", "com.apple.finder", "CreateDesktop",
                                                "-bool", hidden ? "false" : "true"});
        controls->runTool("/usr/bin/killall", {"Finder"});
        loop->post(done);
    });
}

bool QuickSettings::readDesktopIconsHidden() {
    // The stored preference has the opposite sense. When it was never written, the icons count as
    // visible.
    const auto create = p_.controls.createDesktopPreference();
    return create ? !*create : false;
}

void QuickSettings::toggleBluetooth() {
    const auto current = bluetoothOn.value();
    // While power is unknown there is nothing to invert. A refused change also stops here, so the
    // switch does not show a state that was never set. After an accepted one the shown value is
    // provisional until the delayed report.
    if (!current) return;
    if (!p_.controls.setBluetoothPower(!*current)) return;
    bluetoothOn = !*current;
    // Only the last toggle's re-read runs: an earlier one would publish a
    // state the later toggle is about to change.
    bluetoothReread_.cancel();
    bluetoothReread_ = p_.loop.after(rt::seconds(1.5), lifetime_.guard([this] {
                                         refreshBluetooth();
                                     }));
}

void QuickSettings::toggleNightShift() {
    const auto current = nightShift.value();
    // Empty means Night Shift is not offered. Without a later answer the value is read back at
    // once, and the requested one is used only if that reading is empty.
    if (!current) return;
    if (!p_.controls.setNightShift(!*current)) return;
    // A desktop answers later: until then the switch shows what was asked.
    nightShift = p_.controls.answersLater() ? std::optional<bool>(!*current)
                                            : p_.controls.nightShiftEnabled().value_or(!*current);
}

void QuickSettings::lockScreen() {
    (void)p_.controls.lockScreenImmediately();
}

// ---------------------------------------------------------------- microphone

namespace {

namespace ca = platform::audio;

// The device id arrives as raw bytes. A missing property, a short answer and id 0 all give "no
// device", so callers have one case to handle. memcpy avoids reading an integer from a byte buffer
// that may not be aligned for it.
std::optional<platform::AudioObjectID> defaultInput(platform::Audio& audio) {
    const platform::AudioPropertyAddress address{ca::defaultInputDevice};
    if (!audio.hasProperty(platform::kAudioSystemObject, address)) return std::nullopt;
    const auto bytes = audio.data(platform::kAudioSystemObject, address);
    if (!bytes || bytes->size() < 4) return std::nullopt;
    uint32_t id = 0;
    std::memcpy(&id, bytes->data(), 4);
    if (id == 0) return std::nullopt;
    return id;
}

// Both addresses use the input scope, so a device that also plays sound has only its microphone
// side read and changed.
const platform::AudioPropertyAddress kMute{ca::mute, ca::scopeInput};
const platform::AudioPropertyAddress kVolume{ca::volumeScalar, ca::scopeInput};

// A mute control that exists but cannot be set is treated as absent, and so is one whose
// settability is unknown. Both callers then turn to the volume.
bool muteUsable(platform::Audio& audio, platform::AudioObjectID device) {
    return audio.hasProperty(device, kMute) && audio.isSettable(device, kMute).value_or(false);
}

std::optional<float> inputVolume(platform::Audio& audio, platform::AudioObjectID device) {
    if (!audio.hasProperty(device, kVolume)) return std::nullopt;
    const auto bytes = audio.data(device, kVolume);
    if (!bytes || bytes->size() < 4) return std::nullopt;
    float v = 0;
    std::memcpy(&v, bytes->data(), 4);
    return v;
}

// The two overloads choose the bytes by argument type, so callers pass an exact uint32_t or float.
// A plain int would be ambiguous between them.
platform::Audio::Bytes bytesOf(uint32_t v) {
    platform::Audio::Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

platform::Audio::Bytes bytesOf(float v) {
    platform::Audio::Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

}  // namespace

std::optional<bool> QuickSettings::isMicMuted(platform::Audio& audio) {
    const auto device = defaultInput(audio);
    if (!device) return std::nullopt;
    if (muteUsable(audio, *device)) {
        const auto bytes = audio.data(*device, kMute);
        if (bytes && bytes->size() >= 4) {
            uint32_t v = 0;
            std::memcpy(&v, bytes->data(), 4);
            if (v != 0) return true;
        }
    }
    // A mute control that reads zero does not settle the question: setMicMuted may have silenced
    // the device through its volume instead. The microphone therefore counts as muted when either
    // says so. The small threshold accepts a volume that comes back as nearly zero.
    const auto volume = inputVolume(audio, *device);
    if (!volume) return std::nullopt;
    return *volume < 0.001f;
}

void QuickSettings::setMicMuted(platform::Audio& audio, platform::DefaultsStore& defaults,
                                bool muted) {
    const auto device = defaultInput(audio);
    if (!device) return;
    // The mute control is preferred because it leaves the volume alone. If it is unusable or
    // rejects the change, the volume takes over, provided the device lets it be set.
    if (muteUsable(audio, *device) && audio.setData(*device, kMute, bytesOf(uint32_t(muted ? 1 : 0))))
        return;
    if (!audio.hasProperty(*device, kVolume) || !audio.isSettable(*device, kVolume).value_or(false))
        return;
    if (muted) {
        // The level is saved only while it is audible. Muting twice would otherwise store 0 over
        // the level that unmuting needs.
        if (const auto v = inputVolume(audio, *device); v && *v >= 0.001f)
            defaults.set(kMicVolumeKey, platform::DefaultsValue(double(*v)));
        (void)audio.setData(*device, kVolume, bytesOf(0.0f));
        return;
    }
    // The settings file may hold any number: one above full volume is full,
    // and one that is not a number counts as nothing worth restoring.
    const double saved = rt::withinRange(defaults.doubleValue(kMicVolumeKey).value_or(0), 0, 1, 0);
    (void)audio.setData(*device, kVolume, bytesOf(float(saved >= 0.05 ? saved : 0.75)));
}

// ---------------------------------------------------------------- Wi-Fi

void QuickSettings::readWiFi() {
    // Builds the full reading before publishing it, so pages do not see a new power state with an
    // old name. Name and strength are asked for only while the radio is on; otherwise they keep
    // their defaults.
    wifiAbsence = p_.wifi.absence();
    WiFi next;
    const bool present = p_.wifi.hasInterface();
    if (present) {
        next.on = p_.wifi.powerOn();
        if (next.on) {
            next.ssid = p_.wifi.currentSSID();
            next.rssi = p_.wifi.currentRSSI();
        }
    }
    wifi = next;
    // Networks seen by a radio that is gone or off are no longer there.
    if (!next.on && !networks->empty()) {
        // A list that went with its device (or the service behind it) comes
        // back with it: the page that showed it may still be open, and would
        // otherwise say that no network is near.
        if (!present) rescanOnReturn_ = true;
        networks = std::vector<Network>();
    }
    if (next.on && rescanOnReturn_) {
        // Cleared before scanning, so one return of the device leads to one scan. Only a lost
        // interface sets this flag; a radio that was merely switched off does not.
        rescanOnReturn_ = false;
        scan();
    }
}

void QuickSettings::toggleWiFi() {
    if (!p_.wifi.hasInterface()) return;
    // Power is read from the device rather than from the published value, which may be out of date
    // if something else changed it.
    const bool wasOn = p_.wifi.powerOn();
    if (auto refused = p_.wifi.setPower(!wasOn))
        app::Log::write("Wi-Fi açılamadı/kapatılamadı: " + *refused);
    readWiFi();
    // A re-read left from an earlier switch-on is dropped, so it cannot run after the radio was
    // turned off again.
    wifiReread_.cancel();
    if (wasOn) {
        networks = std::vector<Network>();
        return;
    }
    // The interface takes a moment to join a known network after power-on.
    wifiReread_ = p_.loop.after(rt::seconds(3), lifetime_.guard([this] { readWiFi(); }));
}

// Reduces a scan to one entry per name, keeping the strongest. `best` holds pointers into `scan`,
// and `index` maps a name to its place there, so a stronger duplicate replaces the entry without
// moving it. From A -70, B -60, A -50 the result is A -50, B -60.
QuickSettings::ScanSummary QuickSettings::summarize(
    const std::vector<platform::WiFiScanEntry>& scan, const std::vector<std::string>& known) {
    ScanSummary summary;
    bool anyName = false;
    std::vector<const platform::WiFiScanEntry*> best;
    std::map<std::string, size_t> index;
    for (const auto& entry : scan) {
        if (!entry.ssid || entry.ssid->empty()) continue;
        anyName = true;
        auto [it, fresh] = index.emplace(*entry.ssid, best.size());
        if (fresh)
            best.push_back(&entry);
        else if (entry.rssi > best[it->second]->rssi)
            best[it->second] = &entry;
    }
    // Entries without a single name suggest that names are being withheld. An empty scan does not
    // count, because it says nothing about permission.
    summary.namesHidden = !scan.empty() && !anyName;
    for (const auto* entry : best) {
        summary.networks.push_back(
            {*entry->ssid, entry->rssi, !entry->open,
             std::find(known.begin(), known.end(), *entry->ssid) != known.end()});
    }
    return summary;
}

// The current network comes first, then known ones, then by strength. With C current at -80, K
// known at -75 and U unknown at -40, the order is C, K, U. Equal entries keep their scan order, so
// rows do not swap places without cause.
std::vector<QuickSettings::Network> QuickSettings::sorted(
    std::vector<Network> list, const std::optional<std::string>& current) {
    std::stable_sort(list.begin(), list.end(), [&](const Network& a, const Network& b) {
        if (current) {
            const bool ac = a.ssid == *current, bc = b.ssid == *current;
            if (ac != bc) return ac;
        }
        if (a.known != b.known) return a.known;
        return a.rssi > b.rssi;
    });
    return list;
}

void QuickSettings::scan() {
    if (previewing || scanning) return;
    if (!p_.wifi.hasInterface() || !p_.wifi.powerOn()) return;
    // Only `apply` clears this, so both routes below call it even when the scan failed. A failed
    // scan is passed on as an empty list.
    scanning = true;
    platform::WiFi* wifiService = &p_.wifi;
    auto loop = p_.loop.poster();
    auto apply = lifetime_.guard([this](const ScanSummary& summary) {
        scanning = false;
        namesHidden = summary.namesHidden;
        // scanned_ remembers the names from the latest applied scan. join() and associate() refuse
        // a name that is not among them.
        scanned_.clear();
        for (const auto& n : summary.networks) scanned_.push_back(n.ssid);
        networks = sorted(summary.networks, wifi->ssid);
    });
    // A backend that answers later needs no queue, and its callback summarizes and applies in one
    // step. The other route does both the scan and the lookup of known names on the queue, since
    // either may block, and posts only the finished summary.
    if (p_.wifi.answersLater()) {
        p_.wifi.scanLater(
            lifetime_.guard([this, apply](std::optional<std::vector<platform::WiFiScanEntry>> seen) mutable {
                apply(summarize(seen.value_or(std::vector<platform::WiFiScanEntry>{}), p_.wifi.knownSSIDs()));
            }));
        return;
    }
    queue_->async([wifiService, loop, apply] {
        const auto seen = wifiService->scan().value_or(std::vector<platform::WiFiScanEntry>{});
        ScanSummary summary = summarize(seen, wifiService->knownSSIDs());
        loop->post([apply, summary = std::move(summary)]() mutable { apply(summary); });
    });
}

// Picks the shortest way in: an open network is joined directly, an unknown secured one asks for a
// password, and a known one uses the stored password. Who supplies that password depends on
// keepsPasswords(). Taps on the current network or during another join are ignored.
void QuickSettings::join(const Network& network) {
    if (joining->has_value()) return;
    if (wifi->ssid && *wifi->ssid == network.ssid) return;
    if (std::find(scanned_.begin(), scanned_.end(), network.ssid) == scanned_.end()) return;
    if (!network.secure) {
        associate(network.ssid, std::nullopt);
        return;
    }
    if (!network.known) {
        askPassword(network.ssid);
        return;
    }
    if (p_.wifi.keepsPasswords()) {
        // The network service joins a saved network with its own password.
        associate(network.ssid, std::nullopt);
        return;
    }
    // Set already for the password lookup, so the row shows its spinner and a second join is
    // refused while the keychain is being read.
    joining = network.ssid;
    joinError = std::nullopt;
    platform::WiFi* wifiService = &p_.wifi;
    auto loop = p_.loop.poster();
    const std::string ssid = network.ssid;
    auto found = lifetime_.guard([this, ssid](std::optional<std::string>& secret) {
        // Ends the lookup phase first. associate() sets the flag again for the real join, while
        // askPassword() needs it clear so that the user is not left with a spinner.
        joining = std::nullopt;
        if (secret)
            associate(ssid, std::move(secret));
        else
            askPassword(ssid);
    });
    queue_->async([wifiService, loop, ssid, found] {
        std::optional<std::string> secret;
        // The user's keychain is tried before the system's, and the first non-empty password wins.
        // An item that is simply not found is normal and is not logged; other failures are logged,
        // and the search goes on.
        for (auto domain : {platform::KeychainDomain::user, platform::KeychainDomain::system}) {
            const auto answer = wifiService->findPassword(ssid, domain);
            if (answer.status == 0 && !answer.password.empty()) {
                secret = answer.password;
                break;
            }
            if (answer.status != platform::KeychainAnswer::itemNotFound)
                app::Log::write("Wi-Fi şifresi anahtar zincirinden alınamadı: " +
                                std::to_string(answer.status));
        }
        loop->post([found, secret = std::move(secret)]() mutable { found(secret); });
    });
}

// Starts each question with an empty field and no old error. The keyboard(true) here is answered
// by keyboard(false) in closePassword, so the prompt should be closed only through that method.
void QuickSettings::askPassword(const std::string& ssid) {
    joinError = std::nullopt;
    password = std::string();
    askingPassword = ssid;
    keyboard(true);
}

void QuickSettings::submitPassword() {
    if (!askingPassword->has_value()) return;
    if (password->empty()) return;
    // Both values are copied out before closing, because closePassword clears them. Reading them
    // afterwards would dereference an empty optional.
    const std::string ssid = **askingPassword;
    std::string text = password;
    closePassword();
    associate(ssid, std::move(text));
}

void QuickSettings::closePassword() {
    if (!askingPassword->has_value()) return;
    askingPassword = std::nullopt;
    password = std::string();
    keyboard(false);
}

// Missing hardware or a missing service is named even if a password was given, since retyping it
// would not help. Otherwise a failure with a password asks the user to check it. Without a
// password, kJoinFailed has a general message and other codes return nothing, so the prompt opens
// without an error.
std::optional<std::string> QuickSettings::joinFailure(int code, bool withPassword) {
    switch (code) {
        case platform::WiFi::kJoinNoDevice:
            return app::L("Wi-Fi aygıtı yok.");
        case platform::WiFi::kJoinNoService:
            return app::L("NetworkManager çalışmıyor.");
        case platform::WiFi::kJoinFailed:
            if (!withPassword) return app::L("Bağlanılamadı.");
            break;
        default:
            break;
    }
    if (withPassword) return app::L("Bağlanılamadı; şifreyi kontrol et.");
    return std::nullopt;
}

void QuickSettings::associate(const std::string& ssid, std::optional<std::string> secret) {
    if (!p_.wifi.hasInterface()) return;
    if (std::find(scanned_.begin(), scanned_.end(), ssid) == scanned_.end()) return;
    joining = ssid;
    joinError = std::nullopt;
    const bool withPassword = secret.has_value();
    platform::WiFi* wifiService = &p_.wifi;
    auto loop = p_.loop.poster();
    auto finished = lifetime_.guard([this, ssid, withPassword](int code) {
        joining = std::nullopt;
        // Read before the outcome is handled: sorting after a success relies on wifi->ssid being
        // the network just joined, which moves it to the top.
        readWiFi();
        if (code != 0) {
            app::Log::write("Wi-Fi ağına bağlanılamadı: " + std::to_string(code));
            // The order matters: askPassword clears joinError, so the message has to be set after
            // it.
            askPassword(ssid);
            joinError = joinFailure(code, withPassword);
            return;
        }
        networks = sorted(networks, wifi->ssid);
    });
    if (p_.wifi.answersLater()) {
        // This backend calls back by itself, so `finished` runs without being posted. On the queue
        // route below the blocking join must not touch the model, and its code travels back
        // through the loop.
        p_.wifi.joinLater(ssid, std::move(secret), [finished](int code) mutable { finished(code); });
        return;
    }
    queue_->async([wifiService, loop, ssid, secret = std::move(secret), finished]() mutable {
        const int code = wifiService->associate(ssid, secret);
        // The secret goes no further than the join.
        if (secret) std::fill(secret->begin(), secret->end(), '\0');
        loop->post([finished, code]() mutable { finished(code); });
    });
}

// ---------------------------------------------------------------- Bluetooth

std::string QuickSettings::symbolFor(std::string_view kind) {
    const std::string k = rt::lowercased(std::string(kind));
    static const std::pair<const char*, const char*> table[] = {
        {"headphon", "headphones"},
        {"headset", "headphones"},
        {"keyboard", "keyboard.fill"},
        {"mouse", "computermouse.fill"},
        {"trackpad", "rectangle.and.hand.point.up.left.fill"},
        {"speaker", "hifispeaker.fill"},
        {"gamepad", "gamecontroller.fill"},
        {"controller", "gamecontroller.fill"},
        {"phone", "iphone"},
    };
    for (const auto& [part, symbol] : table)
        if (k.find(part) != std::string::npos) return symbol;
    return "dot.radiowaves.left.and.right";
}

std::string QuickSettings::Device::symbol() const {
    return symbolFor(kind);
}

// Returns nothing if the outer shape of the report is wrong, but tolerates gaps inside it. An
// unrecognised controller state leaves the power unknown, and a missing section or malformed
// device is skipped. Both sections are lists of objects whose keys are device names.
std::optional<QuickSettings::BluetoothReport> QuickSettings::bluetooth(std::string_view report) {
    if (report.size() > kMaxReportBytes) return std::nullopt;
    const auto json = rt::parseJson(report);
    if (!json || !json->is_object()) return std::nullopt;
    const auto data = json->find("SPBluetoothDataType");
    if (data == json->end() || !data->is_array() || data->empty()) return std::nullopt;
    const auto& first = data->front();
    if (!first.is_object()) return std::nullopt;
    BluetoothReport result;
    if (auto props = first.find("controller_properties");
        props != first.end() && props->is_object()) {
        if (auto state = props->find("controller_state");
            state != props->end() && state->is_string()) {
            if (*state == "attrib_on") result.on = true;
            if (*state == "attrib_off") result.on = false;
        }
    }
    for (const auto& [section, connected] :
         {std::pair{"device_connected", true}, std::pair{"device_not_connected", false}}) {
        auto list = first.find(section);
        if (list == first.end() || !list->is_array()) continue;
        for (const auto& element : *list) {
            if (!element.is_object()) continue;
            for (const auto& [name, device] : element.items()) {
                if (!device.is_object()) continue;
                auto address = device.find("device_address");
                // A device without an address is left out, because the address is what
                // toggleDevice needs to connect it and what the page uses as its id.
                if (address == device.end() || !address->is_string()) continue;
                std::string kind;
                if (auto minor = device.find("device_minorType");
                    minor != device.end() && minor->is_string())
                    kind = minor->get<std::string>();
                result.devices.push_back({address->get<std::string>(), name, kind, connected});
            }
        }
    }
    // Connected devices come first, then by name. A disconnected "Keyboard" and a connected
    // "Mouse" are listed as Mouse, Keyboard. The page shows only the first few, so connected ones
    // are kept in view.
    std::stable_sort(result.devices.begin(), result.devices.end(),
                     [](const Device& a, const Device& b) {
                         if (a.connected != b.connected) return a.connected;
                         return a.name < b.name;
                     });
    return result;
}

// Three outcomes: no report at all marks Bluetooth as unavailable, a report that cannot be read
// changes nothing so the last good state stays, and a readable one replaces power and devices
// together. The last also clears an earlier unavailable mark.
void QuickSettings::refreshBluetooth() {
    if (previewing) return;
    platform::BluetoothDevices* service = &p_.bluetooth;
    auto loop = p_.loop.poster();
    auto apply = lifetime_.guard([this](const BluetoothReport& report) {
        bluetoothUnavailable = false;
        bluetoothOn = report.on;
        devices = report.devices;
    });
    auto absent = lifetime_.guard([this] {
        bluetoothOn = std::nullopt;
        devices = std::vector<Device>{};
        bluetoothUnavailable = true;
    });
    queue_->async([service, loop, apply, absent] {
        const auto text = service->profilerReport();
        if (!text) {
            loop->post(absent);
            return;
        }
        auto report = bluetooth(*text);
        if (!report) return;
        loop->post([apply, report = std::move(*report)]() mutable { apply(report); });
    });
}

void QuickSettings::toggleDevice(const Device& device) {
    // One device at a time. The flag is cleared in `done`, which both routes call for success and
    // failure alike; otherwise the rows would stay disabled.
    if (busyDevice->has_value()) return;
    busyDevice = device.address;
    platform::SystemControls* controls = &p_.controls;
    auto loop = p_.loop.poster();
    auto done = lifetime_.guard([this] {
        busyDevice = std::nullopt;
        // The new connection state is not assumed. It is taken from a fresh report, so a failed
        // attempt leaves the device shown as it really is.
        refreshBluetooth();
    });
    const std::string address = device.address;
    const bool connect = !device.connected;
    if (controls->answersLater()) {
        controls->connectBluetoothLater(address, connect, [connect, done](int32_t status) mutable {
            if (status != 0)
                app::Log::write(std::string("Bluetooth cihazı ") + (connect ? "bağlanamadı" : "ayrılamadı") +
                                ": " + std::to_string(status));
            done();
        });
        return;
    }
    queue_->async([controls, loop, address, connect, done] {
        const int32_t status = controls->connectBluetoothDevice(address, connect);
        if (status != 0)
            app::Log::write(std::string("Bluetooth cihazı ") +
                            (connect ? "bağlanamadı" : "ayrılamadı") + ": " +
                            std::to_string(status));
        loop->post(done);
    });
}

}  // namespace quicksettings
