/*
 * Keeps a picture of the power supply built from UPower's answers and signals on the system bus. A
 * new owner of the service name starts a round of questions about the daemon, its device list,
 * each device and the display device; the replies fill devices_, display_ and onBattery_, and the
 * last one publishes. Later signals patch the same three members and publish again, unless answers
 * are still outstanding. The count pending_ tells when a round is complete, and generation_ marks
 * which replies still belong to it.
 */
#include "platform/desktop/power/UPowerSupply.h"

#include <cmath>

#include "platform/desktop/power/SysPowerSupply.h"

namespace platform {

namespace {

using json = nlohmann::json;
using State = LinuxBattery::State;

constexpr const char* kUPowerDevice = "org.freedesktop.UPower.Device";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";

// The pointer refers into the object passed in, so it is good only while that object lives and the
// entry stays. Anything but a JSON object has no members here, which lets callers pass unchecked
// values.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<double> real(const json& object, const char* key, double low, double high) {
    const json* v = member(object, key);
    if (!v || !v->is_number()) return std::nullopt;
    const double value = v->get<double>();
    // NaN compares false with both bounds and would pass the range test, hence the separate check
    // for a finite value.
    if (!std::isfinite(value) || value < low || value > high) return std::nullopt;
    return value;
}

std::optional<int64_t> whole(const json& object, const char* key, int64_t low, int64_t high) {
    const json* v = member(object, key);
    if (!v) return std::nullopt;
    int64_t value = 0;
    if (v->is_number_unsigned()) {
        const uint64_t u = v->get<uint64_t>();
        // Compared while still unsigned: 18446744073709551615 cast first would turn into -1. This
        // relies on high not being negative.
        if (u > uint64_t(high)) return std::nullopt;
        value = int64_t(u);
    } else if (v->is_number_integer()) {
        value = v->get<int64_t>();
    } else {
        return std::nullopt;
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

std::optional<bool> flag(const json& object, const char* key) {
    const json* v = member(object, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<std::string> text(const json& object, const char* key) {
    const json* v = member(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

State stateOfDevice(std::optional<int64_t> state) {
    // A missing or out-of-range state arrives as none, is taken as 0 and ends in the default case
    // as unknown.
    switch (state.value_or(0)) {
        case 1:
            return State::charging;
        case 2:
            return State::discharging;
        case 3:
            return State::empty;
        case 4:
            return State::full;
        case 5:
            return State::notCharging;  // pending charge: held, e.g. at a charge limit
        case 6:
            return State::discharging;  // pending discharge
        default:
            return State::unknown;
    }
}

}  // namespace

UPowerSupply::Device UPowerSupply::parseDevice(const json& p) {
    Device d;
    const auto type = whole(p, "Type", 0, 64);
    d.kind = type == 1   ? Device::Kind::linePower
             : type == 2 ? Device::Kind::battery
                         : Device::Kind::other;
    // The defaults differ on purpose of the filter in assemble: a device that does not say it
    // belongs to the machine's supply is left out, while one that says nothing of presence stays
    // in.
    d.powerSupply = flag(p, "PowerSupply").value_or(false);
    d.present = flag(p, "IsPresent").value_or(true);
    d.online = flag(p, "Online");
    LinuxBattery& b = d.battery;
    // The kernel's name, or its whole sysfs path: the last part names the
    // supply folder that holds its charge limit.
    if (auto native = text(p, "NativePath")) {
        const bool sysfsPath =
            native->starts_with("/sys/") && native->find("/../") == std::string::npos;
        // "BAT0" is taken as it is and "/sys/class/power_supply/BAT0" gives "BAT0". Another path
        // with a slash gives an empty name, which isSupplyName refuses, so the battery's name is
        // not set.
        const std::string name = native->find('/') == std::string::npos ? *native
                                 : sysfsPath ? native->substr(native->rfind('/') + 1)
                                             : "";
        if (SysPowerSupply::isSupplyName(name)) b.name = name;
    }
    b.state = stateOfDevice(whole(p, "State", 0, 64));
    b.percent = real(p, "Percentage", 0, 100);
    // UPower says 0 for what it does not know.
    auto known = [&](const char* key, double high) -> std::optional<double> {
        auto v = real(p, key, 0, high);
        return v && *v > 0 ? v : std::nullopt;
    };
    // Energy and EnergyRate keep a 0, as a drained battery or an idle one can truly report it; the
    // values read through known treat 0 as missing.
    b.energy = real(p, "Energy", 0, 10000);
    b.energyFull = known("EnergyFull", 10000);
    b.energyFullDesign = known("EnergyFullDesign", 10000);
    b.power = real(p, "EnergyRate", 0, 1000);
    b.voltage = known("Voltage", 100);
    b.temperature = known("Temperature", 150);
    // The lower bound of 1 leaves a reported 0 unset, in line with the other unknown values.
    if (auto s = whole(p, "TimeToEmpty", 1, kLongestBatteryTime)) b.secondsToEmpty = s;
    if (auto s = whole(p, "TimeToFull", 1, kLongestBatteryTime)) b.secondsToFull = s;
    // -1 when unknown.
    if (auto c = whole(p, "ChargeCycles", 1, 1'000'000)) b.cycleCount = c;
    return d;
}

PowerSupplyState UPowerSupply::assemble(const std::map<std::string, json>& devices,
                                        const json& display, std::optional<bool> onBattery) {
    PowerSupplyState state;
    std::optional<bool> linePower;
    for (const auto& [path, properties] : devices) {
        const Device d = parseDevice(properties);
        if (!d.powerSupply || !d.present) continue;
        if (d.kind == Device::Kind::battery) state.batteries.push_back(d.battery);
        if (d.kind == Device::Kind::linePower && d.online)
            linePower = linePower.value_or(false) || *d.online;
    }
    // The daemon's own word wins: OnBattery false means line power even if each adapter reports
    // offline. The adapters decide only when OnBattery is none, and one online adapter is then
    // enough.
    state.onLinePower = onBattery ? std::optional<bool>(!*onBattery) : linePower;
    const Device summary = parseDevice(display);
    // parseDevice takes a missing IsPresent as true, so the flag is read again here: a summary
    // needs an explicit true, and at least one battery beside it.
    if (!state.batteries.empty() && summary.kind == Device::Kind::battery &&
        flag(display, "IsPresent") == true)
        state.summary = summary.battery;
    return state;
}

UPowerSupply::UPowerSupply(rt::MainLoop& loop, dbus::Bus& system)
    : loop_(loop), bus_(system), presence_(loop, system, [this] {
          // No bus to reach: as if UPower were away.
          if (presence_.known() && !presence_.up() && owner_.empty()) away();
      }) {
    // The signals are subscribed before the name is watched, since the watch starts the first
    // questions and a change after their answers must not go unheard.
    dbus::SignalMatch changes;
    changes.sender = kService;
    // The namespace covers the daemon's object and the device objects below it, so one
    // subscription serves them all; signal tells them apart by path.
    changes.pathNamespace = kPath;
    changes.interface = kPropertiesInterface;
    changes.member = "PropertiesChanged";
    changes_ =
        bus_.subscribe(changes, lifetime_.guard([this](const dbus::Signal& s) { signal(s); }));
    for (auto [member, handle] :
         {std::pair{"DeviceAdded", &added_}, std::pair{"DeviceRemoved", &removed_}}) {
        dbus::SignalMatch match;
        match.sender = kService;
        match.path = kPath;
        match.interface = kService;
        match.member = member;
        *handle =
            bus_.subscribe(match, lifetime_.guard([this](const dbus::Signal& s) { signal(s); }));
    }
    nameWatch_ = bus_.watchName(
        kService, lifetime_.guard([this](const std::string& owner) { ownerChanged(owner); }));
}

UPowerSupply::~UPowerSupply() {
    retry_.cancel();
}

void UPowerSupply::ownerChanged(const std::string& owner) {
    // A repeated notice of the same owner changes nothing while its answers are in or on their
    // way; otherwise it begins a new round.
    if (owner == owner_ && (fetched_ || pending_ > 0)) return;
    owner_ = owner;
    // Replies still in flight carry the old number and return before calling answered, which is
    // why pending_ can start from 0 again. state_ is left alone here, so its old value stands
    // until the new owner's answers or away replace it.
    ++generation_;
    pending_ = 0;
    fetched_ = false;
    retry_.cancel();
    devices_.clear();
    display_ = json::object();
    onBattery_.reset();
    if (owner.empty()) {
        // Before the bus is reached, no owner says nothing yet.
        if (bus_.connected().value() || presence_.known()) away();
        return;
    }
    fetch();
}

void UPowerSupply::away() {
    if (*state_) state_ = std::nullopt;
    if (!*settled_) settled_ = true;
}

void UPowerSupply::fetch() {
    const uint64_t generation = generation_;
    auto current = [this, generation] { return generation == generation_; };
    // The count is raised before each question goes out and lowered once by each current reply
    // through answered.
    ++pending_;
    bus_.getAll(kService, kPath, kService, lifetime_.guard([this, current](dbus::Reply reply) {
        if (!current()) return;
        if (!reply.ok()) {
            // On the bus and not answering: no UPower for now.
            ++generation_;
            pending_ = 0;
            fetched_ = false;
            devices_.clear();
            display_ = json::object();
            if (*state_) state_ = std::nullopt;
            if (!*settled_) settled_ = true;
            retry_ = loop_.after(kRetry, lifetime_.guard([this] {
                if (owner_.empty()) return;
                ++generation_;
                fetch();
            }));
            return;
        }
        onBattery_ = flag(reply.args[0].toJson(), "OnBattery");
        answered();
    }));
    ++pending_;
    dbus::Call enumerate{kService, kPath, kService, "EnumerateDevices"};
    bus_.call(std::move(enumerate), lifetime_.guard([this, current](dbus::Reply reply) {
        if (!current()) return;
        // A failed list still counts as an answer, so the round completes without devices instead
        // of hanging.
        if (reply.ok()) {
            auto paths = reply.args[0].texts();
            if (paths.size() > kMaxDevices) paths.resize(kMaxDevices);
            // The device questions raise pending_ before this reply lowers it. If this is the last
            // one open, two devices take the count from 1 to 3, and answered leaves 2; the other
            // order would reach 0 and publish without them.
            for (const auto& path : paths) fetchDevice(path);
        }
        answered();
    }));
    fetchDevice(kDisplayDevice);
}

void UPowerSupply::fetchDevice(const std::string& path) {
    const uint64_t generation = generation_;
    ++pending_;
    bus_.getAll(kService, path, kUPowerDevice,
                lifetime_.guard([this, generation, path](dbus::Reply reply) {
                    if (generation != generation_) return;
                    // A failed reply keeps what is already known of the device and still counts
                    // towards the round.
                    if (reply.ok()) {
                        json properties = reply.args[0].toJson();
                        if (!properties.is_object()) properties = json::object();
                        if (path == kDisplayDevice)
                            display_ = std::move(properties);
                        else if (devices_.size() < kMaxDevices || devices_.contains(path))
                            devices_[path] = std::move(properties);
                    }
                    answered();
                }));
}

void UPowerSupply::answered() {
    if (--pending_ > 0) return;
    pending_ = 0;
    fetched_ = true;
    // Published before settled_ turns true, so a listener to settled_ finds the supply in state_.
    publish();
    if (!*settled_) settled_ = true;
}

void UPowerSupply::signal(const dbus::Signal& s) {
    // Nothing to change before the first answers are asked for, or after
    // they went unanswered.
    if (owner_.empty() || (!fetched_ && pending_ == 0)) return;
    if (s.member == "DeviceAdded" || s.member == "DeviceRemoved") {
        auto path = s.args[0].text();
        if (!path || *path == kDisplayDevice) return;
        if (s.member == "DeviceAdded") {
            // A new device shows in state_ once its properties arrive, when answered publishes.
            fetchDevice(*path);
        } else if (devices_.erase(*path) > 0 && pending_ == 0) {
            publish();
        }
        return;
    }
    // PropertiesChanged: (interface, changed, invalidated).
    const auto interface = s.args[0].text();
    if (!interface) return;
    const json changed = s.args[1].toJson();
    if (!changed.is_object()) return;
    if (s.path == kPath && *interface == kService) {
        // Other daemon properties can change alone, so a signal without OnBattery leaves the known
        // value.
        if (auto on = flag(changed, "OnBattery")) onBattery_ = on;
    } else if (*interface == kUPowerDevice) {
        json* target = s.path == kDisplayDevice ? &display_ : nullptr;
        if (!target) {
            auto it = devices_.find(s.path);
            if (it == devices_.end()) return;  // its GetAll brings it
            target = &it->second;
        }
        // The signal carries just the changed properties; they are merged over the stored ones,
        // and the rest keep their values.
        for (auto it = changed.begin(); it != changed.end(); ++it) (*target)[it.key()] = it.value();
        // Properties said to have changed without their values: ask again.
        if (!s.args[2].texts().empty()) {
            // The full reply replaces the stored properties, and publishing waits for it.
            fetchDevice(s.path);
            return;
        }
    } else {
        return;
    }
    // With answers outstanding, the last of them publishes, this change included.
    if (pending_ == 0) publish();
}

void UPowerSupply::publish() {
    // The state is rebuilt from all stored properties each time, and an equal result is not
    // assigned, so listeners are not told of changes that make no difference.
    std::optional<PowerSupplyState> next = assemble(devices_, display_, onBattery_);
    if (next != *state_) state_ = std::move(next);
}

}  // namespace platform
