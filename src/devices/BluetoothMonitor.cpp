/*
 * Reads the connected Bluetooth devices out of the profiler's JSON report and keeps the monitor's
 * list in step with them. A change notification goes through scheduleScan to scan, which runs the
 * read on a worker queue and posts the result back to the main loop, where apply publishes the
 * list and then sends an event for each difference. The parsing helpers at the top treat a missing
 * or unreadable field as absent, so one odd field does not cost the whole device. The flag
 * scanning_ is set and cleared on the main loop, which is what keeps reads from overlapping.
 */
#include "devices/BluetoothMonitor.h"

#include <QList>
#include <QString>
#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "rt/SerialQueue.h"
#include "rt/Text.h"
#include "rt/Json.h"

namespace devices {

namespace {

using json = nlohmann::json;
using Kind = BluetoothMonitor::Kind;

constexpr rt::Duration kDebounce = rt::seconds(0.8);
// Batteries of a device that just connected often reach the report a little
// later than the device itself.
constexpr rt::Duration kSettle = rt::seconds(3.0);

bool nameContains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// "85%" is 85: every character that counts as a number is kept and the rest
// dropped; what is kept must be a decimal integer from 0 to 100.
std::optional<int> level(const json* value) {
    // A null pointer is what member returns for a missing key, so an absent battery needs no test
    // at the call.
    if (!value || !value->is_string()) return std::nullopt;
    // Taken apart by code point, not by byte, so that a numeric character outside ASCII is
    // recognised as one and rejected below.
    const QString text = QString::fromStdString(value->get<std::string>());
    std::string digits;
    for (const char32_t c : text.toUcs4()) {
        if (!QChar::isNumber(c)) continue;
        // A numeric character other than 0-9 makes the text unreadable as a
        // decimal integer.
        if (c < U'0' || c > U'9') return std::nullopt;
        digits.push_back(static_cast<char>(c));
    }
    if (digits.empty()) return std::nullopt;
    long long number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Digits too many for the type end here as an out-of-range error, so an overlong text gives no
    // level instead of a wrapped one.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (number < 0 || number > 100) return std::nullopt;
    return static_cast<int>(number);
}

// "0x004C" is 76; text without the prefix (decimal "76" too) is not read.
std::optional<int> hexIdentifier(const json* value) {
    if (!value || !value->is_string()) return std::nullopt;
    // Lowercasing lets "0X004C" pass the prefix test too. The digits after the prefix are read in
    // base 16: 4 * 16 + 12 = 76.
    const std::string text = rt::lowercased(value->get<std::string>());
    if (!text.starts_with("0x")) return std::nullopt;
    const std::string_view rest = std::string_view(text).substr(2);
    if (rest.empty()) return std::nullopt;
    long long number = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number, 16);
    if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    // Checked before the cast, which would otherwise change a value too large for int.
    if (number > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(number);
}

// The pointer leads into the object itself, so it is good only while the parsed report lives.
const json* member(const json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

Kind kind(const std::string& name, const json& info) {
    const std::string lowerName = rt::lowercased(name);
    const json* minor = member(info, "device_minorType");
    const std::string type =
        minor && minor->is_string() ? rt::lowercased(minor->get<std::string>()) : "";
    // Comes before the type table, so a headset that reports a case battery counts as airpods. The
    // key's presence is enough; its value need not be readable.
    if (nameContains(lowerName, "airpods") || info.contains("device_batteryLevelCase"))
        return Kind::airpods;
    static constexpr std::pair<std::string_view, Kind> kTypes[] = {
        {"keyboard", Kind::keyboard},  {"mouse", Kind::mouse},
        {"trackpad", Kind::trackpad},  {"gamepad", Kind::gamepad},
        {"joystick", Kind::gamepad},   {"speaker", Kind::speaker},
        {"headset", Kind::headphones}, {"headphone", Kind::headphones},
    };
    // The parts are matched anywhere in the lowercased type, and the first hit wins. A missing or
    // non-string type is empty here, matches nothing and ends as other.
    for (const auto& [part, result] : kTypes)
        if (nameContains(type, part)) return result;
    return Kind::other;
}

bool isArrayOfObjects(const json& value) {
    // An empty array passes, so a report with no controllers reads as no devices, not as a failed
    // read.
    return value.is_array() &&
           std::all_of(value.begin(), value.end(), [](const json& e) { return e.is_object(); });
}

}  // namespace

std::optional<int> BluetoothMonitor::Battery::summary() const {
    // Tests whether a level is present, not its value: a main level of 0 is returned as 0.
    if (main) return main;
    if (left && right) return std::min(*left, *right);
    if (left) return left;
    return right;
}

std::string BluetoothMonitor::name(Kind kind) {
    switch (kind) {
        case Kind::airpods:
            return "airpods";
        case Kind::headphones:
            return "headphones";
        case Kind::speaker:
            return "speaker";
        case Kind::keyboard:
            return "keyboard";
        case Kind::mouse:
            return "mouse";
        case Kind::trackpad:
            return "trackpad";
        case Kind::gamepad:
            return "gamepad";
        case Kind::other:
            break;
    }
    return "other";
}

std::optional<std::vector<BluetoothMonitor::Device>> BluetoothMonitor::readConnectedDevices(
    platform::BluetoothDevices& devices) {
    auto report = devices.profilerReport();
    if (!report) return std::nullopt;
    return parseReport(*report);
}

std::optional<std::vector<BluetoothMonitor::Device>> BluetoothMonitor::parseReport(
    std::string_view report) {
    const auto parsed = rt::parseJson(report);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json& root = *parsed;
    const json* controllers = member(root, "SPBluetoothDataType");
    // The outer shape must be right or the whole read counts as failed. Further in, a controller
    // without a usable list of connected devices is merely skipped.
    if (!controllers || !isArrayOfObjects(*controllers)) return std::nullopt;

    std::vector<Device> found;
    for (const json& controller : *controllers) {
        const json* connected = member(controller, "device_connected");
        if (!connected || !isArrayOfObjects(*connected)) continue;
        for (const json& entry : *connected) {
            // The device's name is the key and its fields are the value, as in {"Mouse":
            // {"device_address": "..."}}.
            for (const auto& [name, info] : entry.items()) {
                if (!info.is_object()) continue;
                Device device;
                device.name = name;
                const json* address = member(info, "device_address");
                device.id = address && address->is_string() ? address->get<std::string>() : name;
                device.kind = kind(name, info);
                // Filled by position: the order must stay that of the fields in Battery.
                device.battery = {level(member(info, "device_batteryLevelMain")),
                                  level(member(info, "device_batteryLevelLeft")),
                                  level(member(info, "device_batteryLevelRight")),
                                  level(member(info, "device_batteryLevelCase"))};
                device.productID = hexIdentifier(member(info, "device_productID"));
                device.vendorID = hexIdentifier(member(info, "device_vendorID"));
                found.push_back(std::move(device));
            }
        }
    }
    // Stable, so devices that share a name keep the order of the report.
    std::stable_sort(found.begin(), found.end(),
                     [](const Device& a, const Device& b) { return a.name < b.name; });
    return found;
}

BluetoothMonitor::BluetoothMonitor(rt::MainLoop& loop, platform::BluetoothDevices* devices,
                                   platform::Audio* audio)
    : loop_(loop), devices_(devices), audio_(audio) {}

// Dropping the listener token and the HID subscriptions removes them before
// anything else of the monitor goes.
BluetoothMonitor::~BluetoothMonitor() {
    audioListener_.reset();
    hidWatches_.clear();
}

void BluetoothMonitor::start() {
    // Without a device service nothing is registered and started_ stays false. A missing audio
    // service only leaves out the audio listener.
    if (started_ || !devices_) return;
    started_ = true;
    if (audio_)
        audioListener_ =
            audio_->addListener(platform::kAudioSystemObject, {platform::audio::devices},
                                lifetime_.guard([this] { scheduleScan(); }));
    for (std::string_view transport :
         {platform::hidTransport::bluetooth, platform::hidTransport::bluetoothLowEnergy}) {
        for (auto match : {platform::HidMatch::firstMatch, platform::HidMatch::terminate}) {
            // Four watches in all, arrival and departure for each of two transports; one that
            // cannot be had is passed over.
            if (auto watch = devices_->hidDevices(transport, match))
                hidWatches_.push_back(
                    watch->sink(lifetime_.guard([this](const rt::Unit&) { scheduleScan(); })));
        }
    }
    // The first read is not debounced. It comes after the registrations, so a change that arrives
    // while it runs still schedules another.
    scan(false);
}

std::optional<BluetoothMonitor::Device> BluetoothMonitor::device(std::string_view id) const {
    for (const auto& d : *connected)
        if (d.id == id) return d;
    return std::nullopt;
}

void BluetoothMonitor::scheduleScan() {
    // Each change starts the wait afresh. Changes at 0 and 0.5 s give one read at 1.3 s, and its
    // settling read is due at 4.3 s.
    scanWork_.cancel();
    scanWork_ = loop_.after(kDebounce, lifetime_.guard([this] {
        scan(false);
        loop_.after(kSettle, lifetime_.guard([this] { scan(true); }));
    }));
}

void BluetoothMonitor::scan(bool settling) {
    // Replaces the whole set, so the ids of devices that have left the list fall out as well.
    auto markChecked = [this] {
        std::set<std::string> ids;
        for (const auto& d : *connected) ids.insert(d.id);
        batteryChecked = std::move(ids);
    };
    if (scanning_) {
        // The settling request starts no read of its own here, but it still marks the devices now
        // listed; otherwise their waiting dots could stay on screen.
        if (settling) markChecked();
        return;
    }
    scanning_ = true;
    auto done =
        lifetime_.guard([this, settling, markChecked](std::optional<std::vector<Device>> result) {
            // Cleared before anything else and for a failed read too, since a flag left set would
            // turn away later reads.
            scanning_ = false;
            if (result) apply(std::move(*result));
            // Follows apply so that it marks the new list, including ids that apply has just
            // cleared. A failed settling read marks the old list.
            if (settling) markChecked();
        });
    // The worker is given the service pointer and a poster, not the monitor, which may be
    // destroyed during the read. The service itself must outlive the read.
    platform::BluetoothDevices* devices = devices_;
    auto loop = loop_.poster();
    rt::globalQueue(rt::QoS::utility).async([devices, loop, done]() mutable {
        auto result = readConnectedDevices(*devices);
        loop->post([done, result = std::move(result)]() mutable { done(std::move(result)); });
    });
}

void BluetoothMonitor::apply(std::vector<Device> next) {
    std::vector<Device> old = *connected;
    // Published before the events go out, so a handler that calls device() finds a new arrival and
    // no longer finds one that left.
    connected = next;
    // Only successful reads get this far, so after a failed first read the next good one is the
    // silent one.
    if (!hasScanned_) {
        hasScanned_ = true;
        return;
    }
    std::set<std::string> oldIDs, newIDs;
    for (const auto& d : old) oldIDs.insert(d.id);
    for (const auto& d : next) newIDs.insert(d.id);
    // Devices are compared by id, so a changed battery is published but sends no event. From {A,
    // B} to {B, C} the events are C connected, then A disconnected.
    for (const auto& d : next) {
        if (oldIDs.contains(d.id)) continue;
        // The id may still be marked from an earlier connection. It is cleared before the event,
        // so that a view built in response waits for levels again.
        batteryChecked.modify([&](std::set<std::string>& ids) { ids.erase(d.id); });
        events.send({Event::Type::connected, d});
    }
    for (const auto& d : old)
        if (!newIDs.contains(d.id)) events.send({Event::Type::disconnected, d});
}

}  // namespace devices
