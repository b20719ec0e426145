#pragma once
// Bluetooth from BlueZ ("org.bluez" on the system bus): its adapters with
// their power, the paired and connected devices with their kind and
// battery, followed through its object manager (the managed objects, then
// interfaces added and removed, and property changes).
//
// The Parts read Bluetooth as the Mac's profiler report; this backend
// writes what BlueZ says in that report's shape ("SPBluetoothDataType",
// one controller per adapter with "controller_state", "device_connected"
// and "device_not_connected", each device with "device_address",
// "device_minorType" and, with a battery, "device_batteryLevelMain"), so
// the readers of the report stay the same. A device's kind comes from its
// icon, else from its class of device. BlueZ gives one battery level per
// device: left, right and case levels never appear.
//
// Guarantees:
// - Nothing waits for the bus on the main thread. `profilerReport` answers
//   from what BlueZ said last, on any thread; without BlueZ on the bus it
//   answers none (as a profiler that cannot start). Off the main thread, a
//   read before BlueZ's first answer waits for it, at most `kFirstAnswer`
//   and only until one such wait has run out: the first report is the list
//   of devices already there, so it must be BlueZ's and not an empty guess.
// - The HID notifications fire on the main loop: a first match when a
//   device connects or its battery changes, and when BlueZ's objects have
//   been read (the report exists from then on, or anew after BlueZ
//   restarted); a termination when one disconnects or goes. Only the
//   classic transport is armed; the low-energy one answers none (BlueZ does
//   not tell them apart here, and every device reaches the first).
// - `setPowered` and `connect` answer once on the main loop.
// - Main thread only, except `profilerReport`.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/BluetoothDevices.h"
#include "platform/desktop/bus/Bus.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class BluezBluetooth : public BluetoothDevices {
public:
    // How long a connection may take: a headset's profiles can take many
    // seconds to come up.
    static constexpr std::chrono::seconds kConnectTimeout{45};
    // How long a read may wait for BlueZ's first answer (the profiler it
    // stands for takes about as long to run).
    static constexpr std::chrono::seconds kFirstAnswer{5};

    struct Adapter {
        std::string address;
        std::string name;
        bool powered = false;
        bool operator==(const Adapter&) const = default;
    };
    struct Device {
        std::string adapter;  // the adapter's object path
        std::string address;
        std::string name;
        std::string icon;
        uint32_t deviceClass = 0;
        bool paired = false;
        bool connected = false;
        std::optional<int> battery;
        bool operator==(const Device&) const = default;
    };
    // By object path.
    struct State {
        std::map<std::string, Adapter> adapters;
        std::map<std::string, Device> devices;
    };

    BluezBluetooth(rt::MainLoop& loop, dbus::Bus& system);
    ~BluezBluetooth() override;
    BluezBluetooth(const BluezBluetooth&) = delete;
    BluezBluetooth& operator=(const BluezBluetooth&) = delete;

    // --- BluetoothDevices
    std::optional<std::string> profilerReport() override;
    std::optional<rt::Publisher<rt::Unit>> hidDevices(std::string_view transport, HidMatch match) override;

    // --- What the quick settings switch
    // BlueZ is on the bus and has an adapter.
    bool hasAdapter() const;
    // The bus said whether BlueZ runs and, when it does, BlueZ gave its
    // objects (what the report modes wait for).
    bool answered() const { return answered_; }
    // Powers the first adapter; `done` gets the refusal, or none.
    void setPowered(bool on, std::function<void(std::optional<std::string>)> done);
    // Connects or disconnects the paired device with that address; `done`
    // gets 0, or SystemControls::kIOReturnError when it failed.
    void connect(const std::string& address, bool connect, std::function<void(int32_t status)> done);
    // Anything BlueZ told changed.
    rt::Publisher<rt::Unit> changes() const { return changes_.publisher(); }
    const State& state() const { return state_; }

    // --- Pure parts
    // The profiler's name of a device's kind ("Headset", "Headphones",
    // "Speaker", "Keyboard", "Mouse", "Gamepad", ...); empty when unknown.
    static std::string minorType(std::string_view icon, uint32_t deviceClass);
    static std::string report(const State& state);
    // Takes in one object's interfaces (an a{sa{sv}}), as the managed
    // objects and InterfacesAdded give them.
    static void addInterfaces(State& state, const std::string& path, const dbus::Value& interfaces);
    // One interface's changed properties.
    static void changeProperties(State& state, const std::string& path, std::string_view interface,
                                 const dbus::Value& changed);
    static void removeInterfaces(State& state, const std::string& path,
                                 const std::vector<std::string>& interfaces);

private:
    void ownerChanged(const std::string& owner);
    void loadObjects();
    // Publishes the state: the report for other threads, and the events of
    // what changed since `before`; `loaded` after a new read of all objects.
    void publish(const State& before, bool loaded = false);

    rt::MainLoop& loop_;
    dbus::Bus& bus_;
    rt::Lifetime lifetime_;
    State state_;
    bool present_ = false;
    bool answered_ = false;
    uint64_t generation_ = 0;
    // The report other threads read. A reader that waits holds it, so the
    // wait ends safely however the backend goes.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::optional<std::string> report;
        // BlueZ answered (or is absent), or a wait for that ran out.
        bool settled = false;
    };
    void settle();
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::thread::id mainThread_ = std::this_thread::get_id();
    rt::Subject<rt::Unit> changes_;
    rt::Subject<rt::Unit> appeared_;
    rt::Subject<rt::Unit> went_;
    std::vector<rt::Subscription> subscriptions_;
};

}  // namespace platform
