#pragma once
// The Bluetooth devices connected right now, with their kind and batteries,
// read from the system profiler's report; and a monitor that keeps that
// list current and announces each device that connects or disconnects.
//
// The monitor does not poll. It reads again when the audio device list
// changes and when a Bluetooth HID device comes or goes: each burst of such
// changes is debounced for 0.8 s and read once, and read again 3 s later
// (the settling read, after which the devices count as battery-checked).
// The first successful read is applied silently; a failed read changes
// nothing. At most one read runs at a time.
//
// Main thread only, except the read itself, which runs on a utility worker
// and comes back through the main loop. Listeners, notifications and delayed
// reads hold the monitor weakly; a read that returns after the monitor is
// gone is dropped.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Audio.h"
#include "platform/BluetoothDevices.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace devices {

class BluetoothMonitor {
public:
    enum class Kind { airpods, headphones, speaker, keyboard, mouse, trackpad, gamepad, other };

    struct Battery {
        std::optional<int> main;
        std::optional<int> left;
        std::optional<int> right;
        std::optional<int> caseLevel;
        // `main`, else the lower earbud; the case never counts.
        std::optional<int> summary() const;
        bool operator==(const Battery&) const = default;
    };

    struct Device {
        // The address, or the name when the report gives none.
        std::string id;
        std::string name;
        Kind kind = Kind::other;
        Battery battery;
        std::optional<int> productID;
        std::optional<int> vendorID;  // 76 is Apple's company identifier
        bool operator==(const Device&) const = default;
    };

    struct Event {
        enum class Type { connected, disconnected };
        Type type;
        Device device;
        bool operator==(const Event&) const = default;
    };

    // Runs the profiler (blocking; never on the main thread) and reads its
    // report. Absent when the tool could not run or gave no usable report; an
    // empty list means no device is connected.
    static std::optional<std::vector<Device>> readConnectedDevices(
        platform::BluetoothDevices& devices);
    // The report's connected devices, sorted by name.
    static std::optional<std::vector<Device>> parseReport(std::string_view report);
    static std::string name(Kind kind);

    // Registers nothing. Either service may be null for monitors that are
    // only written (the demo and the preview): those never read.
    BluetoothMonitor(rt::MainLoop& loop, platform::BluetoothDevices* devices,
                     platform::Audio* audio);
    BluetoothMonitor(const BluetoothMonitor&) = delete;
    BluetoothMonitor& operator=(const BluetoothMonitor&) = delete;
    ~BluetoothMonitor();

    rt::Published<std::vector<Device>> connected;
    rt::Published<std::set<std::string>> batteryChecked;
    rt::Subject<Event> events;

    // Listens to the audio device list and the Bluetooth HID devices, then
    // reads at once. Once.
    void start();
    // The live record of a connected device.
    std::optional<Device> device(std::string_view id) const;
    bool isScanning() const { return scanning_; }
    rt::MainLoop& loop() const { return loop_; }

private:
    void scheduleScan();
    void scan(bool settling);
    void apply(std::vector<Device> devices);

    rt::MainLoop& loop_;
    platform::BluetoothDevices* devices_;
    platform::Audio* audio_;
    rt::Lifetime lifetime_;
    bool started_ = false;
    bool hasScanned_ = false;
    bool scanning_ = false;
    rt::WorkItem scanWork_;
    platform::Audio::Listener audioListener_;
    std::vector<rt::Subscription> hidWatches_;
};

}  // namespace devices
