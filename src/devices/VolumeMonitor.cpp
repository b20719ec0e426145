/*
 * Follows the default output device, publishes its name, kind, volume and mute state, and writes
 * the changes the user makes. Listeners on the audio system react to a new default device or
 * device list; a second set sits on the current device and is rebuilt at each switch. Readings are
 * published whenever they differ, but events on `changes` are held back for a first reading and
 * for a short quiet period after the monitor's own writes. Call `start` to begin listening;
 * without an audio service the setters still update the published state.
 */
#include "devices/VolumeMonitor.h"

#include <array>
#include <cmath>

#include "app/L10n.h"
#include "rt/Text.h"
#include "rt/ThreadCheck.h"

namespace devices {

namespace {

using platform::AudioObjectID;
using platform::AudioPropertyAddress;
using platform::kAudioSystemObject;
namespace audio = platform::audio;

// Changes within this time after our own write are our own echo: the audio
// service reports them like any other, and they must not raise an alert.
constexpr rt::Duration kVolumeQuietAfterOwnWrite = rt::seconds(0.6);

// A row pairs a property to listen to with the kind of change sent when a reading after its
// notification differs.
struct DeviceListenerRow {
    uint32_t selector;
    uint32_t element;
    VolumeMonitor::Change reports;
};

// One key press changes the virtual main volume and the channel scalars;
// listening to all of them catches devices that have only some.
constexpr std::array<DeviceListenerRow, 5> kDeviceListeners{{
    {audio::virtualMainVolume, audio::elementMain, VolumeMonitor::Change::volume},
    {audio::volumeScalar, audio::elementMain, VolumeMonitor::Change::volume},
    {audio::volumeScalar, 1, VolumeMonitor::Change::volume},
    {audio::mute, audio::elementMain, VolumeMonitor::Change::mute},
    {audio::dataSource, audio::elementMain, VolumeMonitor::Change::device},
}};

// A device can have input and output controls under the same selector, so the output scope must be
// named to reach the playback side.
constexpr AudioPropertyAddress outputAddress(uint32_t selector,
                                             uint32_t element = audio::elementMain) {
    return {selector, audio::scopeOutput, element};
}

}  // namespace

struct VolumeMonitor::Impl {
    Impl(VolumeMonitor& owner, rt::MainLoop& loop, platform::Audio* audio)
        : owner(owner), loop(loop), audio(audio) {}

    VolumeMonitor& owner;
    rt::MainLoop& loop;
    platform::Audio* audio;
    // Tied to the current device and replaced at each switch, while the system listeners stay for
    // the life of the monitor.
    std::vector<platform::Audio::Listener> deviceListeners;
    std::vector<platform::Audio::Listener> systemListeners;
    // The earliest possible time, so no quiet period is in force before the first write.
    rt::MonoTime quietUntil = rt::MonoTime::min();
    bool started = false;
    bool hadDevice = false;
    rt::Lifetime lifetime;

    // The end point still counts as quiet: after a write at 10.0 s, an echo at 10.6 s is silent
    // and one at 10.7 s is sent.
    bool quiet() const { return !(loop.now() > quietUntil); }

    // Handlers hold the monitor weakly: a late call after it is gone does
    // nothing.
    void listenToSystem(uint32_t selector, std::function<void(Impl&)> handler) {
        auto listener = audio->addListener(kAudioSystemObject, {selector},
                                           lifetime.guard([this, handler] { handler(*this); }));
        if (listener) systemListeners.push_back(std::move(listener));
    }

    // Moves the listeners to the new default device and takes a full reading. `notify` is false
    // only for the call from `start`; even when true, the first device and a quiet period suppress
    // the event.
    void switchDevice(bool notify) {
        // Dropping the tokens removes the listeners from the previous device.
        deviceListeners.clear();
        AudioObjectID device =
            audio->uint32(kAudioSystemObject, {audio::defaultOutputDevice}).value_or(0);
        // Must be set before any listener can fire, because `refresh` reads whichever device is
        // stored here.
        owner.currentDeviceID = device;
        // Without a default device the last published output stays as it is and no event is sent.
        if (device == 0) return;
        for (const auto& row : kDeviceListeners) {
            auto address = outputAddress(row.selector, row.element);
            // Devices differ in what they offer, so rows for absent properties are skipped.
            if (!audio->hasProperty(device, address)) continue;
            Change change = row.reports;
            auto listener = audio->addListener(device, address,
                                               lifetime.guard([this, change] { refresh(change); }));
            if (listener) deviceListeners.push_back(std::move(listener));
        }
        // Read after the listeners are in place, so a change that falls between the two steps is
        // still reported.
        owner.output = read(device);
        // The first device read is the first reading, however late it comes
        // (a sound server answers some time after the start): no change.
        const bool first = !hadDevice;
        hadDevice = true;
        if (notify && !first && !quiet()) owner.changes.send(Change::device);
    }

    // One key press can fire several listeners. The first call publishes the new reading, and the
    // later ones find it equal and return, so a single event goes out.
    void refresh(Change change) {
        Output next = read(owner.currentDeviceID);
        if (next == *owner.output) return;
        // A volume that could not be read before is read for the first time,
        // not changed.
        const bool first = !owner.output->volume && next.volume && next.muted == owner.output->muted &&
                           next.name == owner.output->name;
        // Published even in the quiet period, so views keep up; only the event below is held back.
        owner.output = std::move(next);
        if (!first && !quiet()) owner.changes.send(change);
    }

    // A failed query leaves the previous list in place instead of publishing an empty one.
    void refreshDevices() {
        AudioPropertyAddress list{audio::devices};
        if (!audio->dataSize(kAudioSystemObject, list)) return;
        auto ids = audio->uint32List(kAudioSystemObject, list);
        if (!ids) return;
        std::vector<Device> found;
        for (AudioObjectID id : *ids) {
            auto size = audio->dataSize(id, outputAddress(audio::streams));
            // A device without output streams, such as a plain microphone, cannot play sound and
            // is left out.
            if (!size || *size == 0) continue;
            std::string name = nameOf(id);
            found.push_back({id, name, kind(id, name)});
        }
        if (found != *owner.devices) owner.devices = std::move(found);
    }

    Output read(AudioObjectID device) const {
        std::string name = nameOf(device);
        DeviceKind kindOf = kind(device, name);
        return {std::move(name), kindOf, volume(device), muted(device)};
    }

    std::string nameOf(AudioObjectID device) const {
        auto name = audio->string(device, {audio::name});
        return name ? *name : app::L("Ses çıkışı");
    }

    // The transport decides first. The name matters only for Bluetooth, where AirPods are told
    // apart by it; an unreadable transport gives `other`.
    DeviceKind kind(AudioObjectID device, const std::string& name) const {
        auto transport = audio->uint32(device, {audio::transportType});
        if (!transport) return DeviceKind::other;
        switch (*transport) {
            case audio::transportBluetooth:
            case audio::transportBluetoothLE:
                return rt::lowercased(name).find("airpods") != std::string::npos
                           ? DeviceKind::airpods
                           : DeviceKind::bluetooth;
            case audio::transportBuiltIn:
                // Compares an optional with a value: a device whose data source cannot be read
                // compares unequal and counts as speakers.
                return audio->uint32(device, outputAddress(audio::dataSource)) ==
                               audio::dataSourceHeadphones
                           ? DeviceKind::headphones
                           : DeviceKind::speakers;
            case audio::transportAirPlay:
                return DeviceKind::airplay;
            case audio::transportDisplayPort:
            case audio::transportHDMI:
                return DeviceKind::display;
            default:
                return DeviceKind::other;
        }
    }

    // Tries the virtual main volume, then the main scalar, then the mean of channels 1 and 2.
    // Channels at 0.4 and 0.6 give 0.5; if only one can be read, its value stands alone. With none
    // readable the result is absent, not zero.
    std::optional<float> volume(AudioObjectID device) const {
        if (auto main = audio->float32(device, outputAddress(audio::virtualMainVolume)))
            return main;
        if (auto main = audio->float32(device, outputAddress(audio::volumeScalar))) return main;
        float sum = 0;
        int count = 0;
        for (uint32_t element : {1u, 2u}) {
            if (auto channel =
                    audio->float32(device, outputAddress(audio::volumeScalar, element))) {
                sum += *channel;
                ++count;
            }
        }
        if (count == 0) return std::nullopt;
        return sum / float(count);
    }

    bool muted(AudioObjectID device) const {
        // A mute state that cannot be read counts as not muted.
        return audio->uint32(device, outputAddress(audio::mute)) == 1u;
    }

    void beginQuiet() { quietUntil = loop.now() + kVolumeQuietAfterOwnWrite; }
};

// Touches no audio; until `start` finds a device, the output has no name and no volume.
VolumeMonitor::VolumeMonitor(rt::MainLoop& loop, platform::Audio* audio)
    : output(Output{"", DeviceKind::speakers, std::nullopt, false}),
      impl_(std::make_unique<Impl>(*this, loop, audio)) {}

VolumeMonitor::~VolumeMonitor() = default;

// Listeners come before the first readings so that no change is missed between them. The flag
// makes a second call do nothing, and both first readings raise no event.
void VolumeMonitor::start() {
    if (impl_->started || !impl_->audio) return;
    impl_->started = true;
    impl_->listenToSystem(platform::audio::defaultOutputDevice,
                          [](Impl& impl) { impl.switchDevice(true); });
    impl_->listenToSystem(platform::audio::devices, [](Impl& impl) { impl.refreshDevices(); });
    impl_->refreshDevices();
    impl_->switchDevice(false);
}

void VolumeMonitor::setVolume(float value) {
    VELKA_MAIN_THREAD(impl_->loop);
    // A value that is not a number would pass both bounds and reach the
    // device as is; there is nothing sound to write for it.
    if (std::isnan(value)) return;
    // The quiet period starts before the first write, so even a prompt echo falls inside it.
    impl_->beginQuiet();
    // Raising the volume ends a mute, since the new level would otherwise stay unheard; setting
    // zero leaves the mute as it is.
    if (output->muted && value > 0) setMuted(false);
    // Out-of-range values are limited: -0.1 becomes 0 and 1.2 becomes 1.
    float clamped = value <= 0 ? 0.0f : value > 1 ? 1.0f : value;
    if (auto* audio = impl_->audio) {
        AudioObjectID device = currentDeviceID;
        auto main = outputAddress(audio::virtualMainVolume);
        // `isSettable` must answer a definite true; a device that has the main control but cannot
        // set it is written channel by channel instead.
        if (audio->hasProperty(device, main) && audio->isSettable(device, main) == true) {
            audio->setFloat32(device, main, clamped);
        } else {
            for (uint32_t element : {1u, 2u}) {
                auto channel = outputAddress(audio::volumeScalar, element);
                if (audio->hasProperty(device, channel))
                    audio->setFloat32(device, channel, clamped);
            }
        }
    }
    // Published at once, without waiting for the audio service, so the slider follows the hand; an
    // echo that reads back the same is dropped in `refresh`.
    this->output.modify([&](Output& o) { o.volume = clamped; });
}

// Writes the main mute if the device has one, else the mute of channels 1 and 2, then publishes
// the new state directly, as `setVolume` does.
void VolumeMonitor::setMuted(bool muted) {
    VELKA_MAIN_THREAD(impl_->loop);
    impl_->beginQuiet();
    if (auto* audio = impl_->audio) {
        AudioObjectID device = currentDeviceID;
        uint32_t value = muted ? 1 : 0;
        if (audio->hasProperty(device, outputAddress(audio::mute))) {
            audio->setUInt32(device, outputAddress(audio::mute), value);
        } else {
            for (uint32_t element : {1u, 2u}) {
                auto channel = outputAddress(audio::mute, element);
                if (audio->hasProperty(device, channel)) audio->setUInt32(device, channel, value);
            }
        }
    }
    this->output.modify([&](Output& o) { o.muted = muted; });
}

// Only asks the system to switch. `currentDeviceID` and `output` change later, when the
// default-device listener runs `switchDevice`.
void VolumeMonitor::selectDevice(AudioObjectID device) {
    VELKA_MAIN_THREAD(impl_->loop);
    if (device == *currentDeviceID) return;
    // Longer than after a volume write; if the switch is reported within this second it updates
    // the output without an event.
    impl_->quietUntil = impl_->loop.now() + std::chrono::seconds(1);
    if (auto* audio = impl_->audio)
        audio->setUInt32(kAudioSystemObject,
                         {audio::defaultOutputDevice, audio::scopeGlobal, audio::elementMain}, device);
}

// Puts given values in place without touching the audio service or sending an event. The first
// sample device becomes the current one; an empty list keeps the current id.
void VolumeMonitor::override(const Output& sample, const std::vector<Device>& sampleDevices) {
    output = sample;
    devices = sampleDevices;
    if (!sampleDevices.empty()) currentDeviceID = sampleDevices.front().id;
}

}  // namespace devices
