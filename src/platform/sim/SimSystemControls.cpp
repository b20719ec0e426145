/*
 * Turns calls and test events into changes of the simulated Bluetooth devices, user defaults and
 * audio tree, or of plain switches held here. Connection changes and preference writes made by a
 * tool are posted to the main loop, while the other changes happen within the call. The mutex
 * covers the list of tool runs and the injected connection code is atomic, since those are reached
 * from other threads; the remaining switches have no lock. `controlEvents` wraps the same state in
 * handlers that read a JSON request, apply it and answer.
 */
#include "platform/sim/SimSystemControls.h"

#include <cstring>

#include "platform/Defaults.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimBluetoothDevices.h"

namespace platform {

namespace {

constexpr const char* kFinder = "com.apple.finder";

// Property values are raw bytes in the machine's own byte order; the microphone event reads a
// device id back the same way.
Audio::Bytes uint32Bytes(uint32_t v) {
    Audio::Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

Audio::Bytes floatBytes(float v) {
    Audio::Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

}  // namespace

SimSystemControls::SimSystemControls(rt::MainLoop& loop, SimBluetoothDevices& bluetooth,
                                     Defaults& defaults)
    : loop_(loop), bluetooth_(bluetooth), defaults_(defaults) {}

std::vector<std::string> SimSystemControls::toolRuns() const {
    std::lock_guard lock(mutex_);
    return toolRuns_;
}

bool SimSystemControls::runAppearanceScript(bool darkMode) {
    if (!appearanceScriptable) return false;
    dark = darkMode;
    return true;
}

// The controls are added before the device becomes the default input, so whatever reacts to the
// new default already finds its mute and volume.
AudioObjectID SimSystemControls::addMicrophone(SimAudio& audio) {
    SimAudio::DeviceSpec spec;
    spec.name = "MacBook Pro Microphone";
    spec.uid = "BuiltInMicrophoneDevice";
    spec.transportType = audio::transportBuiltIn;
    spec.outputStreams = false;
    spec.inputStreams = true;
    const AudioObjectID mic = audio.addDevice(spec);
    addInputControls(audio, mic);
    audio.setDefaultInput(mic);
    return mic;
}

void SimSystemControls::addInputControls(SimAudio& audio, AudioObjectID device) {
    audio.setProperty(device, {audio::mute, audio::scopeInput}, uint32Bytes(0), true);
    audio.setProperty(device, {audio::volumeScalar, audio::scopeInput}, floatBytes(0.6f), true);
}

// A missing power function leaves the controller as it was and answers false.
bool SimSystemControls::setBluetoothPower(bool on) {
    if (!bluetoothPowerFunction) return false;
    bluetooth_.setControllerState(on ? "attrib_on" : "attrib_off");
    return true;
}

// An injected code wins over the other checks and stays in force until set back to 0. The check
// runs on the calling thread but the change is posted, so 0 means accepted, not yet connected. The
// address is captured by value because the caller's string may be gone when the loop runs the
// change.
int32_t SimSystemControls::connectBluetoothDevice(const std::string& address, bool connect) {
    if (const int32_t code = failConnections_.load()) return code;
    if (!bluetooth_.canChangeConnection(address, connect)) return kIOReturnError;
    loop_.post([this, address, connect] { bluetooth_.changeConnection(address, connect); });
    return 0;
}

bool SimSystemControls::setNightShift(bool on) {
    // Tests whether a value is present, not what it is: Night Shift that is off can still be
    // switched, and only an absent one fails.
    if (!nightShift) return false;
    nightShift = on;
    return true;
}

std::optional<bool> SimSystemControls::createDesktopPreference() {
    DefaultsStore* finder = defaults_.suite(kFinder);
    return finder ? finder->boolean("CreateDesktop") : std::nullopt;
}

// Each run is recorded, whether or not the path is one simulated here. For example,
// "/usr/bin/defaults" with write, com.apple.finder, CreateDesktop, -bool and false is logged as
// one line, then posts a false for that key, which `createDesktopPreference` sees once the loop
// has run it.
void SimSystemControls::runTool(const std::string& path, const std::vector<std::string>& arguments) {
    std::string line = path;
    for (const auto& a : arguments) line += " " + a;
    {
        // The lock covers just the append and is released before anything is posted.
        std::lock_guard lock(mutex_);
        toolRuns_.push_back(line);
    }
    // The defaults tool of this Mac: a Boolean written into a domain.
    if (path == "/usr/bin/defaults" && arguments.size() == 5 && arguments[0] == "write" &&
        arguments[3] == "-bool") {
        const std::string domain = arguments[1], key = arguments[2];
        const bool value = arguments[4] == "true";
        // The suite is looked up when the loop runs this, so the defaults are touched on the main
        // loop alone, whichever thread ran the tool.
        loop_.post([this, domain, key, value] {
            if (DefaultsStore* store = defaults_.suite(domain))
                store->set(key, DefaultsValue(value));
        });
    }
}

bool SimSystemControls::lockScreenImmediately() {
    if (!lockFunction) return false;
    // Counted before the callback, so `onLock` already sees the new total; a refused lock is not
    // counted.
    ++locks_;
    if (onLock) onLock();
    return true;
}

// The handlers keep `this` and `audio` as plain pointers, so both must outlive the returned
// events. Without `audio` there is no microphone event.
std::vector<SimControlEvent> SimSystemControls::controlEvents(SimAudio* audio) {
    using Json = nlohmann::json;
    namespace field = simfield;
    std::vector<SimControlEvent> events;
    events.push_back(
        {"bluetoothPower",
         "the Bluetooth controller: {\"on\"? , \"state\"? (a report state such as \"unknown\"), "
         "\"function\"? (false: the power function is missing), \"connectError\"? (a code the "
         "next connections fail with, 0: none)}; answers its `state`",
         [this](const Json& request) -> Json {
             // The fields are read before the first one is applied, so a request rejected while
             // reading changes nothing.
             const auto on = field::optionalBool(request, "on");
             const auto state = field::optionalString(request, "state");
             const auto function = field::optionalBool(request, "function");
             const auto code =
                 field::optionalInteger(request, "connectError", INT32_MIN, INT32_MAX);
             if (on) bluetooth_.setControllerState(*on ? "attrib_on" : "attrib_off");
             // Applied after `on`, so when a request carries both, `state` decides the final
             // controller state.
             if (state) bluetooth_.setControllerState(*state);
             if (function) bluetoothPowerFunction = *function;
             // The cast loses nothing, as the reader was given the int32 limits as its range.
             if (code) failConnections(int32_t(*code));
             return {{"state", bluetooth_.controllerState()}};
         }});
    events.push_back({"bluetoothPaired",
                      "a paired device that is not connected: {\"name\", \"address\", "
                      "\"kind\"? (the minor type, e.g. \"Headphones\", \"Keyboard\")}",
                      [this](const Json& request) -> Json {
                          const auto name = field::optionalString(request, "name");
                          const auto address = field::optionalString(request, "address");
                          // The values are dereferenced below without another test, which relies
                          // on `reject` not returning.
                          if (!name || name->empty()) field::reject("name", "a device name");
                          if (!address || address->empty())
                              field::reject("address", "a device address");
                          SimBluetoothDevices::Device device;
                          device.name = *name;
                          device.address = *address;
                          device.minorType = field::optionalString(request, "kind");
                          bluetooth_.addPaired(device);
                          return nullptr;
                      }});
    events.push_back(
        {"appearance",
         "the display switches: {\"dark\"?, \"scriptable\"? (false: the appearance script "
         "fails), \"nightShift\"? (true, false or null: no Night Shift), \"lock\"? (false: the "
         "immediate lock is missing), \"desktopIcons\"? (false: hidden)}",
         [this](const Json& request) -> Json {
             const auto darkMode = field::optionalBool(request, "dark");
             const auto scriptable = field::optionalBool(request, "scriptable");
             // Looked up raw because null has a meaning of its own: a missing field leaves Night
             // Shift alone, null removes its client, and a boolean brings it back with that value.
             const Json* night = field::find(request, "nightShift");
             if (night && !night->is_null() && !night->is_boolean())
                 field::reject("nightShift", "true, false or null");
             const auto lock = field::optionalBool(request, "lock");
             const auto icons = field::optionalBool(request, "desktopIcons");
             if (darkMode) dark = *darkMode;
             if (scriptable) appearanceScriptable = *scriptable;
             if (night) nightShift = night->is_null() ? std::nullopt : std::optional(night->get<bool>());
             if (lock) lockFunction = *lock;
             if (icons)
                 if (DefaultsStore* finder = defaults_.suite(kFinder))
                     finder->set("CreateDesktop", DefaultsValue(*icons));
             return {{"dark", dark}, {"nightShift", nightShift ? Json(*nightShift) : Json(nullptr)}};
         }});
    if (audio) {
        events.push_back(
            {"microphoneInput",
             "the default input device's mute and volume change from outside: {\"muted\"?, "
             "\"volume\"? (0...1)}",
             [audio](const Json& request) -> Json {
                 const auto muted = field::optionalBool(request, "muted");
                 const Json* volume = field::find(request, "volume");
                 if (volume && (!volume->is_number() || volume->get<double>() < 0 ||
                                volume->get<double>() > 1))
                     field::reject("volume", "a number from 0 to 1");
                 // The default input is looked up at each request, so the event follows a later
                 // change of device.
                 const auto data = audio->data(kAudioSystemObject, {audio::defaultInputDevice});
                 // The copy below takes four bytes, so shorter data must be refused first.
                 if (!data || data->size() < 4) throw SimControl::BadRequest("no input device");
                 uint32_t mic = 0;
                 std::memcpy(&mic, data->data(), 4);
                 if (muted)
                     audio->setProperty(mic, {audio::mute, audio::scopeInput},
                                        uint32Bytes(*muted ? 1 : 0), true);
                 if (volume)
                     audio->setProperty(mic, {audio::volumeScalar, audio::scopeInput},
                                        floatBytes(float(volume->get<double>())), true);
                 return nullptr;
             }});
    }
    return events;
}

}  // namespace platform
