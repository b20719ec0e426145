/*
 * Flattens one snapshot of the sound server's state into a table of property bytes, keyed by
 * object, selector, scope and element. `build` gives each sink, real source and recording process
 * an id through `idFor`, then writes its properties and finally those of the system object. `ids_`
 * lives on between builds, which keeps ids stable, while `targets_` is refilled by each one. So
 * `target` knows only the objects of the latest build, but `sinkID` and `sourceID` may still
 * answer for a device that has gone.
 */
#include "platform/desktop/sound/SoundServerTree.h"

#include <cstring>
#include <set>
#include <vector>

#include "rt/Text.h"

namespace platform {

namespace {

using namespace audio;
using Device = SoundServerState::Device;

// Selectors of the system and its process objects that only the privacy
// watcher reads.
constexpr uint32_t kProcessList = fourCC("prs#");
constexpr uint32_t kProcessID = fourCC("ppid");
constexpr uint32_t kProcessRunsInput = fourCC("piri");
constexpr uint32_t kProcessBundleID = fourCC("pbid");
constexpr uint32_t kRunningSomewhere = fourCC("gone");

// The value's type sets the length, which is why callers turn a bool into uint32_t first. The
// bytes are in the machine's own order, and T must be trivially copyable.
template <class T>
Audio::Bytes treeBytes(T value) {
    Audio::Bytes bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

Audio::Bytes treeBytes(const std::string& text) {
    return Audio::Bytes(text.begin(), text.end());
}

Audio::Bytes treeBytes(const std::vector<AudioObjectID>& ids) {
    Audio::Bytes bytes(ids.size() * sizeof(AudioObjectID));
    // An empty vector's `data()` may be null, which `memcpy` must not be given even for zero
    // bytes.
    if (!ids.empty()) std::memcpy(bytes.data(), ids.data(), bytes.size());
    return bytes;
}

// Only `text` is lowercased, so `part` has to be lowercase already.
bool mentions(const std::string& text, const char* part) {
    return rt::lowercased(text).find(part) != std::string::npos;
}

bool isHeadphonePort(const Device& device) {
    if (device.activePort.empty()) return false;
    if (device.activePortType == SoundServerState::portHeadphones ||
        device.activePortType == SoundServerState::portHeadset)
        return true;
    // Older servers leave the type unknown; ALSA's ports say it in their
    // names ("analog-output-headphones", "[Out] Headphones").
    return mentions(device.activePort, "headphone") || mentions(device.activePort, "headset");
}

// The prefixes keep a sink and a source of the same name apart in `ids_`, and `idFor` picks its
// counter by the process prefix.
std::string sinkKey(const std::string& name) { return "sink:" + name; }
std::string sourceKey(const std::string& name) { return "source:" + name; }
std::string processKey(int pid) { return "process:" + std::to_string(pid); }

}  // namespace

// The order of the tests decides: an HDMI port on a pci card must be seen before the bus, or it
// would count as built in. An unrecognised bus gives 0, and `build` then leaves the transport
// property out.
uint32_t SoundServerTree::transportOf(const Device& device) {
    const std::string bus = rt::lowercased(device.bus);
    if (bus == "bluetooth" || device.activePortType == SoundServerState::portBluetooth)
        return transportBluetooth;
    if (device.activePortType == SoundServerState::portHdmi || mentions(device.activePort, "hdmi"))
        return transportHDMI;
    if (bus == "usb" || device.activePortType == SoundServerState::portUsb) return transportUSB;
    if (bus == "pci" || bus == "platform" || bus == "isa" || bus == "soundwire")
        return transportBuiltIn;
    if (bus.empty()) return transportVirtual;
    return 0;
}

std::optional<uint32_t> SoundServerTree::dataSourceOf(const Device& device) {
    // An active port outranks the form factor, and any port that is not for headphones, HDMI
    // included, reads as speakers.
    if (!device.activePort.empty())
        return isHeadphonePort(device) ? dataSourceHeadphones : dataSourceSpeakers;
    const std::string form = rt::lowercased(device.formFactor);
    if (form == "headphone" || form == "headset") return dataSourceHeadphones;
    if (form == "internal" || form == "speaker") return dataSourceSpeakers;
    return std::nullopt;
}

AudioObjectID SoundServerTree::idFor(const std::string& key) {
    if (auto id = known(key)) return *id;
    const bool process = key.starts_with("process:");
    // Devices count up from 100 and processes from 0x10000. The counters never go back, so a key
    // that was forgotten and returns gets a new id, and its old one is not handed to something
    // else.
    const AudioObjectID id = process ? nextProcess_++ : nextDevice_++;
    ids_[key] = id;
    return id;
}

std::optional<AudioObjectID> SoundServerTree::known(const std::string& key) const {
    auto it = ids_.find(key);
    if (it == ids_.end()) return std::nullopt;
    return it->second;
}

std::optional<AudioObjectID> SoundServerTree::sinkID(const std::string& name) const {
    return known(sinkKey(name));
}

std::optional<AudioObjectID> SoundServerTree::sourceID(const std::string& name) const {
    return known(sourceKey(name));
}

std::optional<SoundServerTree::Target> SoundServerTree::target(AudioObjectID object) const {
    auto it = targets_.find(object);
    if (it == targets_.end()) return std::nullopt;
    return it->second;
}

void SoundServerTree::forgetAbsent(const std::map<std::string, bool>& present) {
    // Up to 512 ids, absent objects keep theirs, so a device that is unplugged and returns is the
    // same object. From 513 on, every key missing from the current build is dropped.
    if (ids_.size() <= keptObjects) return;
    std::erase_if(ids_, [&](const auto& entry) { return !present.contains(entry.first); });
}

SoundServerTree::Properties SoundServerTree::build(const SoundServerState& state) {
    Properties out;
    // Cleared first so that objects gone from the server stop resolving; `present` gathers the
    // keys `forgetAbsent` must keep.
    targets_.clear();
    std::map<std::string, bool> present;
    auto put = [&](AudioObjectID object, const AudioPropertyAddress& address, Audio::Bytes bytes,
                   bool settable = false) {
        out[slot(object, address)] = {std::move(bytes), settable};
    };

    std::vector<AudioObjectID> devices;
    std::map<uint32_t, AudioObjectID> sinkIDs;  // by the server's index
    for (const auto& [index, sink] : state.sinks) {
        const std::string key = sinkKey(sink.name);
        const AudioObjectID id = idFor(key);
        present[key] = true;
        sinkIDs[index] = id;
        targets_[id] = {Target::Kind::sink, sink.name, 0};
        devices.push_back(id);
        put(id, {name}, treeBytes(sink.description.empty() ? sink.name : sink.description));
        put(id, {deviceUID}, treeBytes(sink.name));
        if (uint32_t transport = transportOf(sink)) put(id, {transportType}, treeBytes(transport));
        // Stream ids are derived from the device's id: sink 100 gets 1601, and a source 101 gets
        // 1618. They have no entry in `targets_`.
        put(id, {streams, scopeOutput}, treeBytes(uint32_t(id * 16 + 1)));
        if (auto source = dataSourceOf(sink)) put(id, {dataSource, scopeOutput}, treeBytes(*source));
        if (!sink.volumes.empty()) {
            // With channels {0x8000, 0x10000} the main volume is 1, and elements 1 and 2 are 0.5
            // and 1. Each channel goes through `fraction` as a list of one, so it has the same cap
            // at 1.
            put(id, {virtualMainVolume, scopeOutput},
                treeBytes(SoundServerState::fraction(sink.volumes)), true);
            for (size_t channel = 0; channel < sink.volumes.size(); ++channel)
                put(id, {volumeScalar, scopeOutput, uint32_t(channel + 1)},
                    treeBytes(SoundServerState::fraction({sink.volumes[channel]})), true);
        }
        put(id, {mute, scopeOutput}, treeBytes(uint32_t(sink.muted)), true);
    }

    // Which processes record from a real input, in the order they began.
    struct Recorder {
        bool running = false;
        std::string name;
        std::string entry;
    };
    // `recorders` sorts by process id, so `order` separately keeps the processes by their first
    // stream's index.
    std::vector<int> order;
    std::map<int, Recorder> recorders;
    std::map<uint32_t, bool> sourceRuns;
    for (const auto& [index, stream] : state.sourceOutputs) {
        auto source = state.sources.find(stream.device);
        // Streams on a monitor, or on a source the state does not hold, count neither for a source
        // nor for a process.
        if (source == state.sources.end() || source->second.monitorOf) continue;
        // Comes before the process id check, so a stream of unknown process still marks its source
        // as running.
        sourceRuns[stream.device] = sourceRuns[stream.device] || !stream.corked;
        if (stream.pid < 1) continue;
        auto [it, added] = recorders.try_emplace(stream.pid);
        if (added) order.push_back(stream.pid);
        // A process with several streams runs if any of them is uncorked, and takes the first name
        // and the first entry that are not empty.
        it->second.running = it->second.running || !stream.corked;
        if (it->second.name.empty()) it->second.name = stream.applicationName;
        if (it->second.entry.empty()) it->second.entry = stream.desktopEntry;
    }

    for (const auto& [index, source] : state.sources) {
        if (source.monitorOf) continue;
        const std::string key = sourceKey(source.name);
        const AudioObjectID id = idFor(key);
        present[key] = true;
        targets_[id] = {Target::Kind::source, source.name, 0};
        devices.push_back(id);
        put(id, {name}, treeBytes(source.description.empty() ? source.name : source.description));
        put(id, {deviceUID}, treeBytes(source.name));
        if (uint32_t transport = transportOf(source)) put(id, {transportType}, treeBytes(transport));
        put(id, {streams, scopeInput}, treeBytes(uint32_t(id * 16 + 2)));
        // Unlike a sink, a source gets one volume for all its channels.
        if (!source.volumes.empty())
            put(id, {volumeScalar, scopeInput}, treeBytes(SoundServerState::fraction(source.volumes)),
                true);
        put(id, {mute, scopeInput}, treeBytes(uint32_t(source.muted)), true);
        // Needs the stream loop above to have finished; a source without streams reads as false
        // here.
        put(id, {kRunningSomewhere}, treeBytes(uint32_t(sourceRuns[index] ? 1 : 0)));
    }

    std::vector<AudioObjectID> processes;
    for (int pid : order) {
        const std::string key = processKey(pid);
        const AudioObjectID id = idFor(key);
        present[key] = true;
        targets_[id] = {Target::Kind::process, {}, pid};
        processes.push_back(id);
        const Recorder& recorder = recorders[pid];
        put(id, {kProcessID}, treeBytes(uint32_t(pid)));
        put(id, {kProcessRunsInput}, treeBytes(uint32_t(recorder.running ? 1 : 0)));
        if (!recorder.entry.empty()) put(id, {kProcessBundleID}, treeBytes(recorder.entry));
        if (!recorder.name.empty()) put(id, {name}, treeBytes(recorder.name));
    }

    AudioObjectID defaultOutput = 0;
    // An unknown default leaves 0, meaning no device. The lookup relies on a sink's `index` being
    // equal to its key in the map.
    if (const Device* sink = state.sinkNamed(state.defaultSink))
        defaultOutput = sinkIDs[sink->index];
    AudioObjectID defaultInput = 0;
    // A monitor was given no id above, so as the default it reads as 0. Any other source in the
    // state has one, which makes the dereference below valid.
    if (const Device* source = state.sourceNamed(state.defaultSource); source && !source->monitorOf)
        defaultInput = *known(sourceKey(source->name));
    put(kAudioSystemObject, {audio::devices}, treeBytes(devices));
    put(kAudioSystemObject, {defaultOutputDevice}, treeBytes(defaultOutput), true);
    put(kAudioSystemObject, {defaultSystemOutputDevice}, treeBytes(defaultOutput), true);
    put(kAudioSystemObject, {defaultInputDevice}, treeBytes(defaultInput), true);
    put(kAudioSystemObject, {kProcessList}, treeBytes(processes));

    // Must come last: a key not yet in `present` would lose its id while its object is in `out`.
    forgetAbsent(present);
    return out;
}

}  // namespace platform
