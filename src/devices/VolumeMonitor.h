#pragma once
// The system's default audio output: which device plays, its volume and
// mute state, and every output device. Republishes the audio service's
// property changes and sends a `Change` for each outside change, except
// within 0.6 s after one of the application's own writes (so dragging our own
// slider raises no alert of its own).
//
// Main thread only. Listener handlers hold the monitor weakly.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Audio.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace devices {

class VolumeMonitor {
public:
    enum class DeviceKind { speakers, headphones, airpods, bluetooth, display, airplay, other };
    enum class Change { volume, mute, device };

    struct Output {
        std::string name;
        DeviceKind kind = DeviceKind::speakers;
        std::optional<float> volume;  // 0...1; none when it cannot be read
        bool muted = false;
        bool operator==(const Output&) const = default;
    };

    struct Device {
        platform::AudioObjectID id = 0;
        std::string name;
        DeviceKind kind = DeviceKind::other;
        bool operator==(const Device&) const = default;
    };

    // Touches no audio state. `audio` may be null for monitors that are only
    // filled with `override` (the demo and the preview).
    VolumeMonitor(rt::MainLoop& loop, platform::Audio* audio);
    VolumeMonitor(const VolumeMonitor&) = delete;
    VolumeMonitor& operator=(const VolumeMonitor&) = delete;
    ~VolumeMonitor();

    rt::Published<Output> output;
    rt::Published<std::vector<Device>> devices;
    rt::Published<platform::AudioObjectID> currentDeviceID{0};
    rt::Subject<Change> changes;

    // Listens to the default output and the device list, reads both. Once.
    void start();
    void setVolume(float value);
    void setMuted(bool muted);
    // Makes `device` the system's default output, quietly: the switch that
    // follows raises no change event for a second. Does nothing for the
    // current device; a refused write is not reported (the list keeps
    // showing what the system reports).
    void selectDevice(platform::AudioObjectID device);
    // Demo and preview: publishes sample state; no audio, no event.
    void override(const Output& output, const std::vector<Device>& devices);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace devices
