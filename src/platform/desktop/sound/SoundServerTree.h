#pragma once
// The sound server's state as the audio object tree `Audio` reads: the
// system object (devices, default output and input, the processes that
// record), one device per sink (output streams) and per source that is no
// sink's monitor (input streams), and one process object per recording
// process.
//
// - Object ids are stable for as long as the tree lives: the same sink,
//   source (by name) or process (by id) keeps its object id across changes
//   and reconnections. Monitors are never devices here; they are the system
//   level's tap.
// - A device's kind follows the server's description of it: "device.bus"
//   bluetooth, or a Bluetooth port, is Bluetooth; an HDMI port is HDMI; USB is
//   USB; a card on the machine's own buses (pci, platform, ...) is built in,
//   with headphones as its data source while its active port is a
//   headphone or headset port (or, without ports, its form factor says
//   headphone or headset); a device on no bus (a null sink) is virtual.
// - The output volume is the loudest channel against 100 % (louder is
//   shown as full), with each channel as a scalar of its own; the input
//   volume is element 0 of the input scope.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "platform/Audio.h"
#include "platform/desktop/sound/SoundServerState.h"

namespace platform {

class SoundServerTree {
public:
    struct Property {
        Audio::Bytes bytes;
        bool settable = false;
        bool operator==(const Property&) const = default;
    };
    using Slot = std::tuple<AudioObjectID, uint32_t, uint32_t, uint32_t>;
    using Properties = std::map<Slot, Property>;

    // What an object id stands for on the server.
    struct Target {
        enum class Kind { sink, source, process };
        Kind kind = Kind::sink;
        std::string name;  // sinks and sources
        int pid = 0;       // processes
    };

    static Slot slot(AudioObjectID object, const AudioPropertyAddress& address) {
        return {object, address.selector, address.scope, address.element};
    }

    Properties build(const SoundServerState& state);
    std::optional<Target> target(AudioObjectID object) const;
    // The object id of a sink or source of that name, if the tree gave one.
    std::optional<AudioObjectID> sinkID(const std::string& name) const;
    std::optional<AudioObjectID> sourceID(const std::string& name) const;

    static uint32_t transportOf(const SoundServerState::Device& device);
    // Absent for a device that says nothing about a jack.
    static std::optional<uint32_t> dataSourceOf(const SoundServerState::Device& device);

    // Processes that stop recording (and devices that went) are forgotten
    // once this many objects are known.
    static constexpr size_t keptObjects = 512;
    size_t knownObjects() const { return ids_.size(); }

private:
    AudioObjectID idFor(const std::string& key);
    std::optional<AudioObjectID> known(const std::string& key) const;
    void forgetAbsent(const std::map<std::string, bool>& present);

    std::map<std::string, AudioObjectID> ids_;
    std::map<AudioObjectID, Target> targets_;
    AudioObjectID nextDevice_ = 100;
    AudioObjectID nextProcess_ = 0x10000;
};

}  // namespace platform
