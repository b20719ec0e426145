/*
 * Simulates a Mac's Bluetooth devices: a connected list, a paired list, and the system profiler's
 * JSON report made from both. Connecting or disconnecting changes the lists under mutex_, then
 * tells the outside after unlocking: audio devices appear in or leave SimAudio, the others fire
 * the HID watch for their transport. A report run copies the state under the lock and answers from
 * a tool, a set text or the lists, in that order. Runs can be held and are counted, and the
 * destructor waits until none is inside.
 */
#include "platform/sim/SimBluetoothDevices.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/sim/SimAudio.h"
#include "rt/Process.h"

namespace platform {

namespace {

using orderedJson = nlohmann::ordered_json;
using Device = SimBluetoothDevices::Device;

std::string percent(int level) {
    return std::to_string(level) + "%";
}

// Built on first use and then shared. The entries are filled by position, so a change to the order
// of the fields in Device has to be carried through here; {} leaves an optional field empty.
// presetNames() gives the keys in this order.
const std::vector<std::pair<std::string, Device>>& presets() {
    static const std::vector<std::pair<std::string, Device>> table{
        {"airpods",
         {"AirPods", "1C-91-48-0A-11-01", "Headphones", {}, 92, 88, 61, "0x2002", "0x004C", true}},
        {"airpods-3",
         {"Deniz's AirPods",
          "1C-91-48-0A-11-03",
          "Headphones",
          {},
          71,
          74,
          35,
          "0x2013",
          "0x004C",
          true}},
        {"airpods-4",
         {"AirPods 4",
          "1C-91-48-0A-11-04",
          "Headphones",
          {},
          100,
          97,
          80,
          "0x2019",
          "0x004C",
          true}},
        {"airpods-pro",
         {"AirPods Pro",
          "5C-52-30-A1-B2-C3",
          "Headphones",
          {},
          84,
          79,
          46,
          "0x200E",
          "0x004C",
          true}},
        {"airpods-pro-2",
         {"Ayşe's Earphones",
          "5C-52-30-A1-B2-C4",
          "Headphones",
          {},
          9,
          12,
          55,
          "0x2014",
          "0x004C",
          true}},
        {"airpods-max",
         {"AirPods Max",
          "90-9C-4A-00-00-0A",
          "Headphones",
          64,
          {},
          {},
          {},
          "0x200A",
          "0x004C",
          true}},
        {"buds",
         {"Sport Buds 2",
          "00-1A-7D-DA-71-13",
          "Headset",
          {},
          40,
          65,
          30,
          "0x0A12",
          "0x0A5C",
          true}},
        {"headphones",
         {"Travel Headphones",
          "00-1A-7D-DA-71-14",
          "Headphones",
          15,
          {},
          {},
          {},
          "0x0B20",
          "0x0A5C",
          true}},
        {"speaker",
         {"Living Room Speaker",
          "F4-4E-FD-10-20-30",
          "Speaker",
          57,
          {},
          {},
          {},
          "0x1001",
          "0x0057",
          true}},
        {"mouse",
         {"Magic Mouse", "AC-49-DB-01-02-03", "Mouse", 50, {}, {}, {}, "0x0269", "0x004C", false}},
        {"keyboard",
         {"Magic Keyboard",
          "AC-49-DB-01-02-04",
          "Keyboard",
          18,
          {},
          {},
          {},
          "0x029C",
          "0x004C",
          false}},
        {"trackpad",
         {"Magic Trackpad",
          "AC-49-DB-01-02-05",
          "Trackpad",
          77,
          {},
          {},
          {},
          "0x0265",
          "0x004C",
          false}},
        {"gamepad",
         {"Wireless Controller",
          "A0-AB-51-5D-6E-7F",
          "Gamepad",
          33,
          {},
          {},
          {},
          "0x0CE6",
          "0x054C",
          false,
          true}},
        {"no-battery",
         {"Desk Lamp Remote", "00-11-22-33-44-55", {}, {}, {}, {}, {}, {}, {}, false, true}},
    };
    return table;
}

// A field without a value is left out altogether, not written as null or empty: a device with only
// a main level of 64 gets device_batteryLevelMain "64%" and no left, right or case key. The
// ordered JSON type keeps the keys in the order they are set here.
orderedJson details(const Device& d) {
    orderedJson info = orderedJson::object();
    if (d.address) info["device_address"] = *d.address;
    if (d.main) info["device_batteryLevelMain"] = percent(*d.main);
    if (d.left) info["device_batteryLevelLeft"] = percent(*d.left);
    if (d.right) info["device_batteryLevelRight"] = percent(*d.right);
    if (d.caseLevel) info["device_batteryLevelCase"] = percent(*d.caseLevel);
    if (d.minorType) info["device_minorType"] = *d.minorType;
    if (d.productID) info["device_productID"] = *d.productID;
    if (d.vendorID) info["device_vendorID"] = *d.vendorID;
    // The one field that is always written; it depends on the audio flag alone, so a low energy
    // device without audio gets the HID text too.
    info["device_services"] =
        d.audio ? "0x80019 < HFP AVRCP A2DP AACP GATT ACL >" : "0x400000 < HID >";
    return info;
}

}  // namespace

// The key has to match exactly. The answer is a copy, so a caller may rename it or change its
// levels without touching the table.
std::optional<Device> SimBluetoothDevices::preset(std::string_view name) {
    for (const auto& [key, device] : presets())
        if (key == name) return device;
    return std::nullopt;
}

std::vector<std::string> SimBluetoothDevices::presetNames() {
    std::vector<std::string> names;
    for (const auto& entry : presets()) names.push_back(entry.first);
    return names;
}

// Starts with nothing connected and one device paired, the same one that the short form of
// report() lists, so the two have to be changed together.
SimBluetoothDevices::SimBluetoothDevices(SimAudio* audio) : audio_(audio) {
    Device old;
    old.name = "Old Speaker";
    old.address = "00-00-00-00-00-01";
    old.minorType = "Speaker";
    paired_.push_back(old);
}

// Call with mutex_ held, and drop the iterator before letting go. Name and address are both tried
// on each device in turn, so the first device that fits either one wins.
std::vector<Device>::iterator SimBluetoothDevices::find(std::string_view key) {
    return std::find_if(devices_.begin(), devices_.end(),
                        [&](const Device& d) { return d.name == key || d.address == key; });
}

// The name is what identifies a device here, not the address. A second connect with the same name
// replaces the entry in place, and a paired entry of that name goes, so a device is not listed as
// both.
void SimBluetoothDevices::connect(const Device& device) {
    {
        std::lock_guard lock(mutex_);
        std::erase_if(paired_, [&](const Device& d) { return d.name == device.name; });
        auto it = std::find_if(devices_.begin(), devices_.end(),
                               [&](const Device& d) { return d.name == device.name; });
        if (it != devices_.end())
            *it = device;
        else
            devices_.push_back(device);
    }
    // Told after the lists are changed and the lock is free, so a listener that asks for the
    // connected devices in response finds the new one and does not wait on this call.
    notify(device, HidMatch::firstMatch);
}

// Only takes the device off the connected list; it does not become a paired one, which
// changeConnection() sees to itself.
bool SimBluetoothDevices::disconnect(std::string_view nameOrAddress) {
    Device gone;
    {
        std::lock_guard lock(mutex_);
        auto it = find(nameOrAddress);
        if (it == devices_.end()) return false;
        // Copied before the erase, because the notice below still needs its name, kind and
        // transport.
        gone = *it;
        devices_.erase(it);
    }
    notify(gone, HidMatch::terminate);
    return true;
}

// The change runs with mutex_ held, so it must not call methods here that take the lock. Nobody is
// notified: a new level shows only in the next report, and a changed name does not rename the
// audio device.
bool SimBluetoothDevices::update(std::string_view nameOrAddress,
                                 const std::function<void(Device&)>& change) {
    std::lock_guard lock(mutex_);
    auto it = find(nameOrAddress);
    if (it == devices_.end()) return false;
    change(*it);
    return true;
}

std::vector<Device> SimBluetoothDevices::connected() const {
    std::lock_guard lock(mutex_);
    return devices_;
}

// An audio device goes to SimAudio and never fires a HID watch; any other fires the watch of its
// own transport. Called without mutex_, since adding or removing an audio device may set off other
// code.
void SimBluetoothDevices::notify(const Device& device, HidMatch match) {
    if (device.audio && audio_) {
        if (match == HidMatch::firstMatch) {
            // A connect that only replaces an entry, for instance with new levels, must not add a
            // second audio device of the same name.
            if (audioDevices_.contains(device.name)) return;
            // Only the minor type "Speaker" gets the speaker preset; "Headset", "Headphones" and a
            // missing type all get the other one.
            auto spec =
                SimAudio::preset(device.minorType == "Speaker" ? SimAudio::Preset::bluetoothSpeaker
                                                               : SimAudio::Preset::airPods);
            spec.name = device.name;
            // The address keeps the uid the same over reconnects, as in
            // "F4-4E-FD-10-20-30:output". Without an address the name takes its place.
            spec.uid = device.address.value_or(device.name) + ":output";
            audioDevices_[device.name] = audio_->addDevice(spec);
        } else if (auto it = audioDevices_.find(device.name); it != audioDevices_.end()) {
            const auto id = it->second;
            // Forgotten here so that the next connect passes the check above and adds the audio
            // device again.
            audioDevices_.erase(it);
            audio_->removeDevice(id);
        }
        return;
    }
    if (device.audio) return;  // no audio to tell
    notifyHid(device.lowEnergy ? hidTransport::bluetoothLowEnergy : hidTransport::bluetooth, match);
}

void SimBluetoothDevices::notifyHid(std::string_view transport, HidMatch match) {
    // Looks the watch up without creating it. If nobody has asked for this transport and match
    // yet, the event is dropped and not kept for a later watcher.
    if (auto it = hid_.find({std::string(transport), match}); it != hid_.end()) it->second.send();
}

// This text is answered word for word in place of the generated report, unless a tool is set. An
// absent value goes back to the generated one.
void SimBluetoothDevices::setReport(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    report_ = std::move(text);
}

// A tool set here wins over a set report and over the lists; an empty path turns it off.
void SimBluetoothDevices::setProfilerTool(std::filesystem::path tool) {
    std::lock_guard lock(mutex_);
    tool_ = std::move(tool);
}

// Counts runs as they begin, before any hold, so a held run is already in this number but not yet
// in profilerAnswers(). The difference between the two is the number still under way.
int SimBluetoothDevices::profilerRuns() const {
    std::lock_guard lock(mutex_);
    return runs_;
}

int SimBluetoothDevices::profilerAnswers() const {
    std::lock_guard lock(mutex_);
    return answers_;
}

// Holding stops runs that reach the wait from now on; one already past it finishes. Letting go
// wakes all waiting runs, and each then reads the state as it is at that moment.
void SimBluetoothDevices::holdReports(bool hold) {
    {
        std::lock_guard lock(mutex_);
        held_ = hold;
    }
    released_.notify_all();
}

// The report for a controller that is on, with one fixed device paired but not connected.
std::string SimBluetoothDevices::report(const std::vector<Device>& devices) {
    Device old;
    old.name = "Old Speaker";
    old.address = "00-00-00-00-00-01";
    old.minorType = "Speaker";
    return report(devices, {old}, "attrib_on");
}

std::string SimBluetoothDevices::report(const std::vector<Device>& devices,
                                        const std::vector<Device>& paired,
                                        const std::string& controllerState) {
    orderedJson connected = orderedJson::array();
    // A braced pair whose first part is a string becomes a JSON object, so each device is an
    // object with a single key, its name, around its details. The list keeps the order of the
    // devices.
    for (const auto& d : devices) connected.push_back(orderedJson{{d.name, details(d)}});
    orderedJson notConnected = orderedJson::array();
    for (const auto& d : paired) notConnected.push_back(orderedJson{{d.name, details(d)}});
    orderedJson controller = {{"controller_properties",
                        {{"controller_address", "F0-2F-4B-00-00-01"},
                         {"controller_chipset", "BCM_4387"},
                         {"controller_state", controllerState}}},
                       {"device_connected", connected},
                       {"device_not_connected", notConnected}};
    // The outermost value is a list with one controller in it, indented by two spaces and ended by
    // a line break.
    return orderedJson{{"SPBluetoothDataType", orderedJson::array({controller})}}.dump(2) + "\n";
}

// An entry of the same name is replaced and moves to the end. The connected list is not looked at.
void SimBluetoothDevices::addPaired(const Device& device) {
    std::lock_guard lock(mutex_);
    std::erase_if(paired_, [&](const Device& d) { return d.name == device.name; });
    paired_.push_back(device);
}

std::vector<SimBluetoothDevices::Device> SimBluetoothDevices::paired() const {
    std::lock_guard lock(mutex_);
    return paired_;
}

void SimBluetoothDevices::setControllerState(std::string state) {
    std::lock_guard lock(mutex_);
    controllerState_ = std::move(state);
}

std::string SimBluetoothDevices::controllerState() const {
    std::lock_guard lock(mutex_);
    return controllerState_;
}

// Joining looks among the paired devices, leaving among the connected ones, so asking for the
// state a device is already in gives false. Any controller state but "attrib_on" refuses both.
// Only the address counts here, so a device without one cannot be changed.
bool SimBluetoothDevices::canChangeConnection(std::string_view address, bool connect) const {
    std::lock_guard lock(mutex_);
    if (controllerState_ != "attrib_on") return false;
    const auto& list = connect ? paired_ : devices_;
    return std::any_of(list.begin(), list.end(),
                       [&](const Device& d) { return d.address && *d.address == address; });
}

// Moves a device between the two lists by address. The lock is taken in short stretches, because
// canChangeConnection(), disconnect() and connect() each take it themselves.
bool SimBluetoothDevices::changeConnection(std::string_view address, bool join) {
    if (!canChangeConnection(address, join)) return false;
    if (!join) {
        std::optional<Device> gone;
        {
            std::lock_guard lock(mutex_);
            for (const auto& d : devices_)
                if (d.address && *d.address == address) gone = d;
        }
        // The copy is made beforehand because disconnect() erases the entry. Putting it on the
        // paired list afterwards is what lets a later join find it again.
        if (!gone || !disconnect(address)) return false;
        std::lock_guard lock(mutex_);
        paired_.push_back(*gone);
        return true;
    }
    Device device;
    {
        // The device is taken off the paired list in its own block, so that the lock is free again
        // when connect() takes it and sends its notices.
        std::lock_guard lock(mutex_);
        auto it = std::find_if(paired_.begin(), paired_.end(), [&](const Device& d) {
            return d.address && *d.address == address;
        });
        device = *it;
        paired_.erase(it);
    }
    connect(device);
    return true;
}

// Runs waiting in a hold would never finish by themselves, so the hold is lifted first. The wait
// lets go of the mutex, which gives each run the chance to copy the state and count itself out.
SimBluetoothDevices::~SimBluetoothDevices() {
    std::unique_lock lock(mutex_);
    held_ = false;
    released_.notify_all();
    released_.wait(lock, [this] { return inside_ == 0; });
}

// Counts itself in before any work and out after it, which is what the destructor waits for. Meant
// to be callable from another thread while the lists change.
std::optional<std::string> SimBluetoothDevices::profilerReport() {
    {
        // In a block of its own, because answerReport() takes the same mutex.
        std::lock_guard lock(mutex_);
        ++inside_;
    }
    auto answer = answerReport();
    std::lock_guard lock(mutex_);
    ++answers_;
    --inside_;
    // Under the lock: once the destructor sees none inside, this run no
    // longer touches the object.
    released_.notify_all();
    return answer;
}

// Takes a copy of everything it needs and then works without the lock, so a slow tool does not
// hold up connects and other calls.
std::optional<std::string> SimBluetoothDevices::answerReport() {
    std::filesystem::path tool;
    std::optional<std::string> fixture;
    std::vector<Device> devices;
    std::vector<Device> paired;
    std::string state;
    {
        std::unique_lock lock(mutex_);
        ++runs_;
        // Counted first, then held, so a test can see that a run has begun before it changes
        // anything. The copies come after the wait and so include changes made during the hold.
        released_.wait(lock, [this] { return !held_; });
        tool = tool_;
        fixture = report_;
        devices = devices_;
        paired = paired_;
        state = controllerState_;
    }
    if (!tool.empty()) {
        rt::Command command;
        command.executable = tool.string();
        command.arguments = {"SPBluetoothDataType", "-json"};
        command.stderrMode = rt::Stdio::null;
        auto result = rt::run(command);
        // Only a tool that could not be started gives no answer. The exit status is not looked at,
        // so whatever a failing tool printed is passed on, even nothing.
        if (!result.launched) return std::nullopt;
        return result.out;
    }
    // Tests whether a text was set, not whether it has content, so a set but empty text is
    // answered as it is.
    if (fixture) return fixture;
    return report(devices, paired, state);
}

// The first request for a transport and match creates the watch that notifyHid() looks up; later
// requests share it. A failure set with failHidWatch() is checked only here, so publishers handed
// out earlier go on getting events.
std::optional<rt::Publisher<rt::Unit>> SimBluetoothDevices::hidDevices(std::string_view transport,
                                                                       HidMatch match) {
    WatchKey key{std::string(transport), match};
    if (failing_.contains(key)) return std::nullopt;
    return hid_[key].publisher();
}

void SimBluetoothDevices::failHidWatch(std::string_view transport, HidMatch match, bool fail) {
    WatchKey key{std::string(transport), match};
    if (fail)
        failing_.insert(key);
    else
        failing_.erase(key);
}

// Both handlers capture this object by pointer, so it has to outlive them. They go through
// connect() and disconnect(), so the audio and HID notices follow just as they do for a direct
// call.
std::vector<SimControlEvent> SimBluetoothDevices::controlEvents() {
    std::vector<SimControlEvent> events;
    events.push_back({"bluetoothConnect",
                      "a Bluetooth device connects: {\"device\":\"airpods-pro\"|\"mouse\"|...,"
                      " \"name\"?:string, \"main\"?|\"left\"?|\"right\"?|\"case\"?:0...100}",
                      [this](const nlohmann::json& request) -> nlohmann::json {
                          auto kind = simfield::optionalString(request, "device");
                          if (!kind) simfield::reject("device", "one of the sample devices");
                          auto device = preset(*kind);
                          if (!device) {
                              std::string names;
                              // The refusal lists the keys from the table itself, so a new sample
                              // device shows up here without further work.
                              for (const auto& n : presetNames())
                                  names += (names.empty() ? "" : ", ") + n;
                              simfield::reject("device", "one of " + names);
                          }
                          auto name = simfield::optionalString(request, "name");
                          if (name && name->empty())
                              simfield::reject("name", "a name that is not empty");
                          // Pointers into the local copy of the sample, which stays in place until
                          // the handler ends. A level may be given for a slot the sample leaves
                          // empty, which then appears in the report.
                          std::vector<std::pair<const char*, std::optional<int>*>> levels{
                              {"main", &device->main},
                              {"left", &device->left},
                              {"right", &device->right},
                              {"case", &device->caseLevel}};
                          // The levels wait here until all fields have passed their checks; only
                          // then are they written.
                          std::vector<std::pair<std::optional<int>*, int>> set;
                          for (auto& [field, slot] : levels)
                              if (auto level = simfield::optionalInteger(request, field, 0, 100))
                                  set.emplace_back(slot, static_cast<int>(*level));
                          // As connect() goes by name, a sample under a new name is a further
                          // device next to the first one, though both have the same address.
                          if (name) device->name = *name;
                          for (auto& [slot, level] : set) *slot = level;
                          connect(*device);
                          return nullptr;
                      }});
    events.push_back({"bluetoothDisconnect",
                      "a connected Bluetooth device goes: {\"name\":string} (name or address)",
                      [this](const nlohmann::json& request) -> nlohmann::json {
                          auto name = simfield::optionalString(request, "name");
                          if (!name) simfield::reject("name", "a string");
                          // False means that no connected device has this name or address; a
                          // device that is only paired is refused too.
                          if (!disconnect(*name))
                              throw SimControl::BadRequest("no connected device \"" + *name + "\"");
                          return nullptr;
                      }});
    return events;
}

}  // namespace platform
