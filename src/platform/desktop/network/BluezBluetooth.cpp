/*
 * Mirrors BlueZ's object tree into `state_` and turns it into JSON text and change events. A new
 * bus owner starts a full read of the managed objects; after that a signal copies the state, edits
 * it through one of the static functions and hands the copy to `publish`, which compares the two.
 * Those functions touch nothing but the state they are given. `profilerReport` alone may run on
 * another thread: it reads the finished text from `shared_` under its mutex and can block there
 * until `settle` is called.
 */
#include "platform/desktop/network/BluezBluetooth.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/SystemControls.h"

namespace platform {

namespace {

constexpr const char* kBluez = "org.bluez";
constexpr const char* kBluezAdapterInterface = "org.bluez.Adapter1";
constexpr const char* kBluezDeviceInterface = "org.bluez.Device1";
constexpr const char* kBluezBatteryInterface = "org.bluez.Battery1";
constexpr const char* kBluezObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kBluezProperties = "org.freedesktop.DBus.Properties";
// A name longer than this is cut: the views show one line of it.
constexpr size_t kMaxDeviceName = 248;  // the longest name Bluetooth itself allows
// More devices than this are not a machine's paired list.
constexpr size_t kMaxBluezDevices = 512;

// The limit counts bytes, not characters. With a two-byte character at bytes 247 and 248, byte 248
// is a continuation byte, so the cut steps back to 247 and the character goes as a whole.
std::string cappedName(std::string text) {
    if (text.size() > kMaxDeviceName) {
        size_t cut = kMaxDeviceName;
        // Not inside a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    return text;
}

void readBluezAdapter(BluezBluetooth::Adapter& a, const dbus::Value& props) {
    if (auto v = props.member("Address").text()) a.address = cappedName(*v);
    if (auto v = props.member("Alias").text())
        a.name = cappedName(*v);
    else if (auto n = props.member("Name").text())
        a.name = cappedName(*n);
    if (auto v = props.member("Powered").boolean()) a.powered = *v;
}

// Serves full sets and partial changes alike: a property that gives no value leaves its field as
// it was. `Name` fills the name only while it is empty, so a change that brings `Name` alone does
// not replace an alias taken earlier.
void readBluezDevice(BluezBluetooth::Device& d, const dbus::Value& props) {
    // Kept at full length, unlike the other texts: `report` compares it with the adapters' object
    // paths, and a cut path would match none.
    if (auto v = props.member("Adapter").text()) d.adapter = *v;
    if (auto v = props.member("Address").text()) d.address = cappedName(*v);
    // The alias is what the user named it (or the device's own name).
    if (auto v = props.member("Alias").text())
        d.name = cappedName(*v);
    else if (auto n = props.member("Name").text(); n && d.name.empty())
        d.name = cappedName(*n);
    if (auto v = props.member("Icon").text()) d.icon = cappedName(*v);
    // A class of device has 24 bits. A value outside them is ignored and the earlier class stays.
    if (auto v = props.member("Class").integer(); v && *v >= 0 && *v <= 0xFFFFFF) d.deviceClass = uint32_t(*v);
    if (auto v = props.member("Paired").boolean()) d.paired = *v;
    if (auto v = props.member("Connected").boolean()) d.connected = *v;
}

// A set without `Percentage` keeps the known level, but a value that is no integer or lies outside
// 0 to 100 clears it: 100 is stored, 101 leaves the device with no level.
void readBluezBattery(BluezBluetooth::Device& d, const dbus::Value& props) {
    const dbus::Value level = props.member("Percentage");
    if (!level) return;
    const auto v = level.integer();
    d.battery = v && *v >= 0 && *v <= 100 ? std::optional<int>(int(*v)) : std::nullopt;
}

}  // namespace

std::string BluezBluetooth::minorType(std::string_view icon, uint32_t deviceClass) {
    static constexpr std::pair<std::string_view, std::string_view> kIcons[] = {
        {"audio-headset", "Headset"},    {"audio-headphones", "Headphones"},
        {"audio-card", "Speaker"},       {"audio-speakers", "Speaker"},
        {"input-keyboard", "Keyboard"},  {"input-mouse", "Mouse"},
        {"input-tablet", "Tablet"},      {"input-gaming", "Gamepad"},
        {"input-joystick", "Joystick"},  {"phone", "Phone"},
        {"computer", "Computer"},
    };
    for (const auto& [name, type] : kIcons)
        if (icon == name) return std::string(type);

    // The class of device: the major class in bits 8-12, its minor class in
    // bits 2-7.
    const uint32_t major = (deviceClass >> 8) & 0x1F;
    // Worked through for 0x240404: shifted by 8 and masked it gives major 0x04, shifted by 2 and
    // masked it gives minor 0x01, so the answer is "Headset". A class of 0, the default, matches
    // no case and gives an empty text.
    const uint32_t minor = (deviceClass >> 2) & 0x3F;
    switch (major) {
        case 0x01:
            return "Computer";
        case 0x02:
            return "Phone";
        case 0x04:  // audio and video
            switch (minor) {
                case 0x01:
                case 0x02:
                    return "Headset";
                case 0x06:
                    return "Headphones";
                case 0x05:
                case 0x07:
                case 0x08:
                case 0x0A:
                    return "Speaker";
                default:
                    return "";
            }
        case 0x05: {  // peripherals: the upper two bits say keyboard or pointer
            const uint32_t kind = minor >> 4;
            const uint32_t sub = minor & 0x0F;
            // The lower four bits are asked first and win over the keyboard and pointer bits.
            // Class 0x2508 has minor 0x02, so sub is 2: "Gamepad". Class 0x2540 has minor 0x10, so
            // sub is 0 and kind is 1: "Keyboard".
            if (sub == 0x01) return "Joystick";
            if (sub == 0x02) return "Gamepad";
            if (sub == 0x05) return "Tablet";
            if (kind == 0x01) return "Keyboard";
            if (kind == 0x02) return "Mouse";
            if (kind == 0x03) return "Keyboard";
            return "";
        }
        default:
            return "";
    }
}

std::string BluezBluetooth::report(const State& state) {
    nlohmann::json controllers = nlohmann::json::array();
    for (const auto& [path, adapter] : state.adapters) {
        nlohmann::json connected = nlohmann::json::array();
        nlohmann::json notConnected = nlohmann::json::array();
        for (const auto& [devicePath, d] : state.devices) {
            // A device belongs to the controller whose object path it names. An entry made by a
            // battery interface alone has no address yet and is left out until its device
            // properties come.
            if (d.adapter != path || d.address.empty()) continue;
            if (!d.connected && !d.paired) continue;
            nlohmann::json info = {{"device_address", d.address}};
            if (auto type = minorType(d.icon, d.deviceClass); !type.empty())
                info["device_minorType"] = type;
            if (d.battery) info["device_batteryLevelMain"] = std::to_string(*d.battery) + "%";
            nlohmann::json entry = nlohmann::json::object();
            entry[d.name.empty() ? d.address : d.name] = std::move(info);
            (d.connected ? connected : notConnected).push_back(std::move(entry));
        }
        nlohmann::json controller = {
            {"controller_properties",
             {{"controller_address", adapter.address},
              {"controller_state", adapter.powered ? "attrib_on" : "attrib_off"}}}};
        if (!connected.empty()) controller["device_connected"] = std::move(connected);
        if (!notConnected.empty()) controller["device_not_connected"] = std::move(notConnected);
        controllers.push_back(std::move(controller));
    }
    // Compact output without ASCII escaping. Device names may hold invalid UTF-8: the `replace`
    // handler writes U+FFFD for it, where the default one would throw.
    return nlohmann::json{{"SPBluetoothDataType", std::move(controllers)}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Merges into the object's entry if there is one, so the device and battery interfaces may come in
// one call or in two, in either order.
void BluezBluetooth::addInterfaces(State& state, const std::string& path, const dbus::Value& interfaces) {
    if (const dbus::Value a = interfaces.member(kBluezAdapterInterface)) {
        readBluezAdapter(state.adapters[path], a);
    }
    const dbus::Value d = interfaces.member(kBluezDeviceInterface);
    const dbus::Value b = interfaces.member(kBluezBatteryInterface);
    if (!d && !b) return;
    // Only a new path is refused at the limit: with 512 devices held, the known ones still take
    // updates. The check has to come before `operator[]`, which would create the entry.
    if (!state.devices.contains(path) && state.devices.size() >= kMaxBluezDevices) return;
    Device& device = state.devices[path];
    if (d) readBluezDevice(device, d);
    if (b) readBluezBattery(device, b);
}

// Edits known objects only. A change for a path not in the maps is dropped, as a partial set of
// properties would make an incomplete entry.
void BluezBluetooth::changeProperties(State& state, const std::string& path, std::string_view interface,
                                      const dbus::Value& changed) {
    if (interface == kBluezAdapterInterface) {
        if (auto it = state.adapters.find(path); it != state.adapters.end()) readBluezAdapter(it->second, changed);
        return;
    }
    auto it = state.devices.find(path);
    if (it == state.devices.end()) return;
    if (interface == kBluezDeviceInterface) readBluezDevice(it->second, changed);
    if (interface == kBluezBatteryInterface) readBluezBattery(it->second, changed);
}

// Losing the battery interface clears the level and keeps the device. When the list names the
// device interface too, their order does not matter: the entry is gone at the end either way.
void BluezBluetooth::removeInterfaces(State& state, const std::string& path,
                                      const std::vector<std::string>& interfaces) {
    for (const auto& name : interfaces) {
        if (name == kBluezAdapterInterface) state.adapters.erase(path);
        if (name == kBluezDeviceInterface) state.devices.erase(path);
        if (name == kBluezBatteryInterface)
            if (auto it = state.devices.find(path); it != state.devices.end()) it->second.battery.reset();
    }
}

BluezBluetooth::BluezBluetooth(rt::MainLoop& loop, dbus::Bus& system) : loop_(loop), bus_(system) {
    subscriptions_.push_back(bus_.subscribe(
        {.sender = kBluez, .interface = kBluezObjectManager, .member = "InterfacesAdded"},
        lifetime_.guard([this](const dbus::Signal& s) {
            // Without an owner the state has to stay empty; this keeps a late signal from filling
            // it again.
            if (!present_) return;
            const auto path = s.args[0].text();
            if (!path) return;
            const State before = state_;
            addInterfaces(state_, *path, s.args[1]);
            publish(before);
        })));
    subscriptions_.push_back(bus_.subscribe(
        {.sender = kBluez, .interface = kBluezObjectManager, .member = "InterfacesRemoved"},
        lifetime_.guard([this](const dbus::Signal& s) {
            if (!present_) return;
            const auto path = s.args[0].text();
            if (!path) return;
            const State before = state_;
            removeInterfaces(state_, *path, s.args[1].texts());
            publish(before);
        })));
    subscriptions_.push_back(bus_.subscribe(
        {.sender = kBluez, .pathNamespace = "/org/bluez", .interface = kBluezProperties,
         .member = "PropertiesChanged"},
        lifetime_.guard([this](const dbus::Signal& s) {
            if (!present_) return;
            const auto interface = s.args[0].text();
            if (!interface) return;
            const State before = state_;
            changeProperties(state_, s.path, *interface, s.args[1]);
            publish(before);
        })));
    // The first load starts from here too: nothing asks for the objects until the watch reports an
    // owner.
    subscriptions_.push_back(
        bus_.watchName(kBluez, lifetime_.guard([this](const std::string& owner) { ownerChanged(owner); })));
}

BluezBluetooth::~BluezBluetooth() {
    // `settle` wakes a reader that is still waiting and would otherwise sleep until its time runs
    // out. That reader holds its own reference to the shared block, so it can outlast this object.
    subscriptions_.clear();
    settle();
}

// The flag is set under the mutex, so a reader cannot check it, miss the change and then sleep
// through the notification. Nothing sets it back to false: after BlueZ restarts, readers no longer
// wait.
void BluezBluetooth::settle() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->settled = true;
    }
    shared_->changed.notify_all();
}

void BluezBluetooth::ownerChanged(const std::string& owner) {
    // Makes the reply to an earlier `loadObjects` stale: a call sent as generation 1 finds 2 on
    // its return and drops the answer, which describes the previous owner's objects.
    ++generation_;
    const State before = state_;
    state_ = {};
    present_ = !owner.empty();
    answered_ = !present_;
    if (!present_) {
        {
            // `publish` writes the report only while BlueZ is present, so the old text is taken
            // back here, before the events make listeners read again.
            std::lock_guard lock(shared_->mutex);
            shared_->report.reset();
        }
        publish(before);
        // Before the connection is up the bus says "no owner" for every
        // name: that is no answer from BlueZ yet.
        if (*bus_.connected()) settle();
        return;
    }
    loadObjects();
}

void BluezBluetooth::loadObjects() {
    const uint64_t generation = generation_;
    bus_.call({.destination = kBluez, .path = "/", .interface = kBluezObjectManager, .method = "GetManagedObjects"},
              lifetime_.guard([this, generation](dbus::Reply reply) {
                  if (generation != generation_) return;
                  answered_ = true;
                  if (!reply.ok()) {
                      settle();
                      return;
                  }
                  const State before = state_;
                  // Filled apart and swapped in whole, so an object missing from the reply does
                  // not linger from the state before.
                  State next;
                  const dbus::Value objects = reply.args[0];
                  const size_t n = objects.size();
                  for (size_t i = 0; i < n; ++i) {
                      const dbus::Value entry = objects[i];
                      if (auto path = entry[0].text()) addInterfaces(next, *path, entry[1]);
                  }
                  state_ = std::move(next);
                  // The order matters: a reader woken by `settle` must find the report already
                  // stored.
                  publish(before, true);
                  settle();
              }));
}

void BluezBluetooth::publish(const State& before, bool loaded) {
    if (present_) {
        // Built before the lock is taken, so readers on other threads are held up only for the
        // move.
        std::string text = report(state_);
        std::lock_guard lock(shared_->mutex);
        shared_->report = std::move(text);
    }
    // However many devices changed, each event goes out at most once per call. A connected device
    // whose battery goes from 80 to 79 counts as appeared, so its level is read again.
    bool appeared = false, went = false;
    for (const auto& [path, d] : state_.devices) {
        auto old = before.devices.find(path);
        const bool wasConnected = old != before.devices.end() && old->second.connected;
        if (d.connected && (!wasConnected || old->second.battery != d.battery)) appeared = true;
        if (!d.connected && wasConnected) went = true;
    }
    // The loop above does not see a device that left the map; it counts as gone only if it was
    // connected.
    for (const auto& [path, d] : before.devices)
        if (d.connected && !state_.devices.contains(path)) went = true;
    // Until BlueZ's objects arrive there is no report, and a reader that
    // did not wait for them (or whose wait ran out) found none: every new
    // read of all objects is a reason to read again, with nothing connected
    // too, or the first read that succeeds would come only with the next
    // device and take it as already there.
    if (appeared || loaded) appeared_.send();
    if (went) went_.send();
    if (before.adapters != state_.adapters || before.devices != state_.devices) changes_.send();
}

std::optional<std::string> BluezBluetooth::profilerReport() {
    const std::shared_ptr<Shared> shared = shared_;
    // BlueZ's answer is delivered on the main loop, so a wait there would block the very answer it
    // waits for.
    const bool mayWait = std::this_thread::get_id() != mainThread_;
    std::unique_lock lock(shared->mutex);
    // A wait that runs out means BlueZ is slow or the bus away: later reads
    // answer at once, and the first objects, when they come, ask for a read.
    if (mayWait && !shared->changed.wait_for(lock, kFirstAnswer, [&] { return shared->settled; }))
        shared->settled = true;
    return shared->report;
}

std::optional<rt::Publisher<rt::Unit>> BluezBluetooth::hidDevices(std::string_view transport, HidMatch match) {
    if (transport != hidTransport::bluetooth) return std::nullopt;
    return match == HidMatch::firstMatch ? appeared_.publisher() : went_.publisher();
}

bool BluezBluetooth::hasAdapter() const {
    return present_ && !state_.adapters.empty();
}

void BluezBluetooth::setPowered(bool on, std::function<void(std::optional<std::string>)> done) {
    if (!hasAdapter()) {
        // Posted rather than called, so `done` does not run before this method returns.
        loop_.post([done] { done(std::string("no Bluetooth adapter")); });
        return;
    }
    // `begin()` is the lowest object path in string order, such as /org/bluez/hci0 before
    // /org/bluez/hci1. `state_` is not touched here: it follows when BlueZ signals the changed
    // property.
    bus_.set(kBluez, state_.adapters.begin()->first, kBluezAdapterInterface, "Powered", dbus::Value::of(on),
             [done](dbus::Reply reply) {
                 if (reply.ok())
                     done(std::nullopt);
                 else
                     done(reply.error->name + ": " + reply.error->message);
             });
}

void BluezBluetooth::connect(const std::string& address, bool connect, std::function<void(int32_t)> done) {
    std::string path;
    for (const auto& [p, d] : state_.devices)
        if (d.address == address) path = p;
    if (path.empty() || !present_) {
        loop_.post([done] { done(SystemControls::kIOReturnError); });
        return;
    }
    // The reply handler holds `done` and no reference to this object, so it needs no lifetime
    // guard.
    bus_.call({.destination = kBluez,
               .path = path,
               .interface = kBluezDeviceInterface,
               .method = connect ? "Connect" : "Disconnect",
               .timeout = kConnectTimeout},
              [done](dbus::Reply reply) { done(reply.ok() ? 0 : SystemControls::kIOReturnError); });
}

}  // namespace platform
