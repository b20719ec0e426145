#pragma once
// The power supply as UPower (org.freedesktop.UPower on the system bus)
// describes it: its devices' properties (the machine's batteries and line
// power, not a mouse's battery), its display device's summary and whether
// the machine runs on battery, followed through the devices'
// PropertiesChanged signals and the DeviceAdded and DeviceRemoved signals.
//
// Guarantees:
// - Nothing here waits for the bus; every answer arrives through the main
//   loop. Answers from an earlier owner of the name (UPower restarted) are
//   dropped.
// - `state` is none while UPower is not on the bus, or has not answered
//   (its first questions time out after the bus layer's limit, and are asked
//   again `kRetry` later while it stays on the bus), else the supply as its
//   last answers and signals tell it; it changes only when that differs.
// - `settled` turns true once it is known whether UPower serves: no owner,
//   or an owner whose first answers came in or timed out.
// - What the bus brings is checked: numbers out of their range count as
//   unknown, at most `kMaxDevices` devices are followed.
// - Main thread only.
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/bus/BusPresence.h"
#include "platform/desktop/power/PowerSupplyDescription.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

class UPowerSupply {
public:
    static constexpr const char* kService = "org.freedesktop.UPower";
    static constexpr const char* kPath = "/org/freedesktop/UPower";
    static constexpr const char* kDisplayDevice = "/org/freedesktop/UPower/devices/DisplayDevice";
    static constexpr size_t kMaxDevices = 64;
    static constexpr rt::Duration kRetry = std::chrono::seconds(30);

    // One device as its properties describe it.
    struct Device {
        enum class Kind { other, linePower, battery };
        Kind kind = Kind::other;
        // Part of the machine's own supply (not a peripheral's).
        bool powerSupply = false;
        bool present = true;
        std::optional<bool> online;  // line power
        LinuxBattery battery;        // a battery's readings
    };
    // Reads the a{sv} of a device (as the bus layer's JSON).
    static Device parseDevice(const nlohmann::json& properties);
    // The supply that the devices (by object path), the display device and
    // the daemon's OnBattery make together.
    static PowerSupplyState assemble(const std::map<std::string, nlohmann::json>& devices,
                                     const nlohmann::json& display, std::optional<bool> onBattery);

    UPowerSupply(rt::MainLoop& loop, dbus::Bus& system);
    ~UPowerSupply();
    UPowerSupply(const UPowerSupply&) = delete;
    UPowerSupply& operator=(const UPowerSupply&) = delete;

    const rt::Published<std::optional<PowerSupplyState>>& state() const { return state_; }
    const rt::Published<bool>& settled() const { return settled_; }

private:
    void ownerChanged(const std::string& owner);
    void fetch();
    void fetchDevice(const std::string& path);
    void answered();
    void signal(const dbus::Signal& s);
    void publish();
    void away();

    rt::MainLoop& loop_;
    dbus::Bus& bus_;
    std::string owner_;
    // Bumped with every owner: answers carry the one they were asked under.
    uint64_t generation_ = 0;
    int pending_ = 0;
    bool fetched_ = false;
    std::map<std::string, nlohmann::json> devices_;
    nlohmann::json display_ = nlohmann::json::object();
    std::optional<bool> onBattery_;
    rt::Published<std::optional<PowerSupplyState>> state_;
    rt::Published<bool> settled_{false};
    rt::WorkItem retry_;
    BusPresence presence_;
    rt::Subscription nameWatch_;
    rt::Subscription changes_;
    rt::Subscription added_;
    rt::Subscription removed_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
