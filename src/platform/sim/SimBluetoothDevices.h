#pragma once
// The Bluetooth devices of a simulated Mac: a list of connected devices from
// which the profiler report is written in the system's own shape, and the
// notifications a connection or disconnection causes. An audio device comes
// and goes through the simulated audio device list (when one is given); any
// other device through the HID notifications of its transport.
//
// The report: by default written from the connected devices (with one paired
// device that is not connected, which readers must ignore). `setReport`
// replaces it with fixture text; `setProfilerTool` names an executable that
// runs for real instead (with "SPBluetoothDataType" "-json"); a tool that
// cannot be started answers nullopt, as a missing one does on the system.
//
// Guarantees: connecting or disconnecting notifies synchronously; battery
// changes notify nothing (the system does not either). Failure injection:
// any HID watch may fail to arm. `profilerReport` may run on any thread;
// everything else is main-thread only.
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/BluetoothDevices.h"
#include "platform/sim/SimControlEvents.h"

namespace platform {

class SimAudio;

class SimBluetoothDevices : public BluetoothDevices {
public:
    struct Device {
        std::string name;
        std::optional<std::string> address;
        std::optional<std::string> minorType;
        std::optional<int> main, left, right, caseLevel;
        std::optional<std::string> productID, vendorID;  // "0x200E"
        // Plays sound: comes through the audio device list.
        bool audio = false;
        // Its HID transport is Bluetooth Low Energy.
        bool lowEnergy = false;
        bool operator==(const Device&) const = default;
    };

    // Sample devices by name: "airpods", "airpods-3", "airpods-4",
    // "airpods-pro", "airpods-pro-2", "airpods-max", "buds", "headphones",
    // "speaker", "mouse", "keyboard", "trackpad", "gamepad", "no-battery".
    static std::optional<Device> preset(std::string_view name);
    static std::vector<std::string> presetNames();

    // `audio`, when given, receives the audio devices; it must outlive this.
    explicit SimBluetoothDevices(SimAudio* audio = nullptr);
    // Lets held runs answer and waits until every run has left
    // `profilerReport`: a worker may still be inside it when its owner goes.
    ~SimBluetoothDevices() override;

    // Replaces a connected device of the same name.
    void connect(const Device& device);
    // By name or address; false when no such device is connected.
    bool disconnect(std::string_view nameOrAddress);
    // Changes a connected device's record without a notification.
    bool update(std::string_view nameOrAddress, const std::function<void(Device&)>& change);
    std::vector<Device> connected() const;

    void setReport(std::optional<std::string> text);
    void setProfilerTool(std::filesystem::path tool);
    // Runs started, and runs that have answered.
    int profilerRuns() const;
    int profilerAnswers() const;
    // While held, runs wait before they answer (a profiler that takes its
    // time); letting go answers them.
    void holdReports(bool hold);
    // The report the simulation writes for these devices.
    static std::string report(const std::vector<Device>& devices);
    // The same with the paired devices that are not connected and the
    // controller's state ("attrib_on", "attrib_off", or another text).
    static std::string report(const std::vector<Device>& devices, const std::vector<Device>& paired,
                              const std::string& controllerState);

    // Paired devices that are not connected ("Old Speaker" at start), and
    // the controller's state in the report.
    void addPaired(const Device& device);
    std::vector<Device> paired() const;
    void setControllerState(std::string state);
    std::string controllerState() const;
    // Whether a connection change of that address could be made now: a
    // paired device to connect, a connected one to disconnect. Any thread.
    bool canChangeConnection(std::string_view address, bool connect) const;
    // Connects a paired device (notifying as `connect` does) or disconnects
    // a connected one, which stays paired; false when there is none.
    bool changeConnection(std::string_view address, bool connect);

    void failHidWatch(std::string_view transport, HidMatch match, bool fail = true);
    // HID devices appear or go without a profiler change (a second mouse).
    void notifyHid(std::string_view transport, HidMatch match);

    // "bluetoothConnect", "bluetoothDisconnect".
    std::vector<SimControlEvent> controlEvents();
    void addControlEvents(SimControl& control) {
        platform::addControlEvents(control, controlEvents());
    }

    std::optional<std::string> profilerReport() override;
    std::optional<rt::Publisher<rt::Unit>> hidDevices(std::string_view transport,
                                                      HidMatch match) override;

private:
    using WatchKey = std::pair<std::string, HidMatch>;
    void notify(const Device& device, HidMatch match);
    std::optional<std::string> answerReport();
    std::vector<Device>::iterator find(std::string_view nameOrAddress);

    SimAudio* audio_;
    std::map<std::string, uint32_t> audioDevices_;  // by name
    std::map<WatchKey, rt::Subject<rt::Unit>> hid_;
    std::set<WatchKey> failing_;

    mutable std::mutex mutex_;  // what the profiler reads, off the main thread
    std::vector<Device> devices_;
    std::vector<Device> paired_;
    std::string controllerState_ = "attrib_on";
    std::optional<std::string> report_;
    std::filesystem::path tool_;
    int runs_ = 0;
    int answers_ = 0;
    // Runs inside `profilerReport`; the destructor waits for none.
    int inside_ = 0;
    bool held_ = false;
    std::condition_variable released_;
};

}  // namespace platform
