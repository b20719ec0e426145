// The simulation control's audio events. Every handler checks the whole
// request (and that the simulated hardware can take it) before it changes
// anything, so a refused request leaves the audio as it was.
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "platform/sim/SimAudio.h"
#include "platform/sim/SimControl.h"

namespace platform {

namespace {

using json = nlohmann::json;
using Bad = SimControl::BadRequest;

// The values the "outputDevice" event accepts as "kind". The lookup is an exact, case-sensitive
// match, so a preset left out here is refused as unknown. The event's help text spells out the
// same five names and has to be kept in step by hand.
constexpr std::array<std::pair<std::string_view, SimAudio::Preset>, 5> kPresetNames{{
    {"builtInSpeakers", SimAudio::Preset::builtInSpeakers},
    {"airPods", SimAudio::Preset::airPods},
    {"bluetoothSpeaker", SimAudio::Preset::bluetoothSpeaker},
    {"hdmiDisplay", SimAudio::Preset::hdmiDisplay},
    {"usbInterface", SimAudio::Preset::usbInterface},
}};

// Answers a reference into the request, so it is good only while the request lives. A key that is
// present with a null value passes here and is refused by the type check of the caller.
const json& field(const json& request, const char* name) {
    auto it = request.find(name);
    if (it == request.end()) throw Bad(std::string("missing \"") + name + "\"");
    return *it;
}

bool boolField(const json& request, const char* name) {
    const json& value = field(request, name);
    if (!value.is_boolean()) throw Bad(std::string("\"") + name + "\" must be true or false");
    return value.get<bool>();
}

std::string stringField(const json& request, const char* name) {
    const json& value = field(request, name);
    if (!value.is_string()) throw Bad(std::string("\"") + name + "\" must be a string");
    return value.get<std::string>();
}

// Id 0 stands for "no default output", so callers past this point hold a real device id.
AudioObjectID requireOutput(const SimAudio& audio) {
    AudioObjectID device = audio.defaultOutput();
    if (device == 0) throw Bad("there is no default output device");
    return device;
}

}  // namespace

// The handlers capture this object by pointer, so it has to outlive whatever holds the returned
// events. A handler refuses by throwing BadRequest; only "outputDevice" answers with data, the
// others with null.
std::vector<SimAudio::ControlEvent> SimAudio::controlEvents() {
    std::vector<ControlEvent> events;
    events.push_back({"volume", "the default output's volume set from outside: {\"value\":0...1}",
                      [this](const json& request) -> json {
                          const json& value = field(request, "value");
                          // The order matters: get<double>() on a value that is not a number
                          // throws the JSON library's own error instead of a BadRequest, so
                          // is_number() has to come first. Both ends count: 0 and 1 are accepted,
                          // 1.01 is not.
                          if (!value.is_number() || !std::isfinite(value.get<double>()) ||
                              value.get<double>() < 0 || value.get<double>() > 1)
                              throw Bad("\"value\" must be a number from 0 to 1");
                          AudioObjectID device = requireOutput(*this);
                          // The volume call is itself the check for a volume control: a false
                          // answer is what turns into the refusal.
                          if (!setVolume(device, value.get<float>()))
                              throw Bad("the default output has no volume control");
                          return nullptr;
                      }});
    events.push_back({"mute", "the default output muted or unmuted from outside: {\"on\":bool}",
                      [this](const json& request) -> json {
                          bool on = boolField(request, "on");
                          AudioObjectID device = requireOutput(*this);
                          // Asked only to learn whether there is a mute control; the present state
                          // does not matter, so muting twice is accepted.
                          if (!muted(device)) throw Bad("the default output has no mute control");
                          setMuted(device, on);
                          return nullptr;
                      }});
    events.push_back({"volumeKey",
                      "a volume key press: {\"direction\":\"up\"|\"down\"} (1/16 steps)",
                      [this](const json& request) -> json {
                          std::string direction = stringField(request, "direction");
                          // Only the two exact words pass. Without this check the choice below
                          // would take any other text, "UP" included, for a press downwards.
                          if (direction != "up" && direction != "down")
                              throw Bad("\"direction\" must be \"up\" or \"down\"");
                          press(direction == "up" ? Key::volumeUp : Key::volumeDown);
                          return nullptr;
                      }});
    events.push_back(
        {"outputDevice",
         "makes a device the default output: {\"name\":...} of a present device, or "
         "{\"kind\":\"builtInSpeakers\"|\"airPods\"|\"bluetoothSpeaker\"|\"hdmiDisplay\"|"
         "\"usbInterface\"} (added when absent); answers its \"id\"",
         [this](const json& request) -> json {
             bool byName = request.contains("name");
             // Equal answers mean both keys or neither: true == true and false == false are both
             // refused, so exactly one way of choosing remains below.
             if (byName == request.contains("kind")) throw Bad("give either \"name\" or \"kind\"");
             AudioObjectID device = 0;
             if (byName) {
                 auto found = deviceNamed(stringField(request, "name"));
                 if (!found) throw Bad("no device has that name");
                 device = *found;
             } else {
                 std::string kind = stringField(request, "kind");
                 auto it = std::find_if(kPresetNames.begin(), kPresetNames.end(),
                                        [&](const auto& entry) { return entry.first == kind; });
                 if (it == kPresetNames.end()) throw Bad("unknown device kind");
                 // A device of this kind that is already there is used again, so sending the same
                 // request twice does not leave two of them.
                 auto present = deviceFor(it->second);
                 device = present ? *present : addDevice(it->second);
             }
             // A device found by name may have inputs only, and such a device must not become the
             // default output.
             if (!hasStreams(device, audio::scopeOutput)) throw Bad("that device has no output");
             setDefaultOutput(device);
             return json{{"id", device}};
         }});
    events.push_back({"headphones", "headphones in or out of the built-in jack: {\"plugged\":bool}",
                      [this](const json& request) -> json {
                          bool plugged = boolField(request, "plugged");
                          // The call does the plugging and also reports whether there is a jack,
                          // so a false answer is the refusal.
                          if (!plugHeadphones(plugged)) throw Bad("there is no headphone jack");
                          return nullptr;
                      }});
    return events;
}

}  // namespace platform
