#pragma once
// Power on a Linux machine: the batteries and line power from UPower, or
// from the kernel's power-supply folder while UPower is not on the system
// bus; Low Power Mode as power-profiles-daemon's "power-saver" profile
// (org.freedesktop.UPower.PowerProfiles, or its older name
// net.hadess.PowerProfiles); waking from sleep as logind's
// PrepareForSleep(false); the charge limit as the battery's
// charge_control_end_threshold.
//
// The charge-limit report is answered one level up: no power-management
// tool runs; the report is written, in that tool's form, from the limit the
// kernel keeps for the battery ("pmset -g battlimit" has no Linux
// counterpart). A machine without a battery describes no power source.
//
// Guarantees, beyond the interface's:
// - Nothing waits for the bus or the file system on the main thread: the
//   descriptions are the last ones the sources gave, and the supply folder
//   is read on a worker.
// - `powerSourcesChanged` fires when the descriptions changed (and on a
//   source's return), `powerStateChanged` when the power-saver profile came
//   or went; without a bus both simply never fire for those sources.
// - With UPower gone the folder is followed instead, and UPower again once
//   it is back, without a restart.
// - Main thread only, except `chargeLimitReport`.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Power.h"
#include "platform/desktop/power/PowerSupplyDescription.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace platform {

namespace dbus {
class Bus;
}
class SysPowerSupply;
class UPowerSupply;

class DesktopPower : public Power {
public:
    struct Config {
        // Stands for /sys/class/power_supply.
        std::filesystem::path powerSupply = "/sys/class/power_supply";
        // How often the folder is read while it is the source.
        rt::Duration supplyInterval = std::chrono::seconds(30);
        // Follow the kernel's announcements of the folder's changes (only
        // for the real folder).
        bool listenToKernel = true;
    };

    // `system` may be null (no bus): the folder alone then.
    DesktopPower(rt::MainLoop& loop, dbus::Bus* system, Config config);
    ~DesktopPower() override;
    DesktopPower(const DesktopPower&) = delete;
    DesktopPower& operator=(const DesktopPower&) = delete;

    std::optional<std::vector<PropertyList>> powerSourceDescriptions() const override;
    std::optional<PropertyList> registryEntry(std::string_view className) const override;
    bool lowPowerModeEnabled() const override { return lowPower_; }
    std::optional<std::string> chargeLimitReport() override;
    std::optional<rt::Publisher<rt::Unit>> powerSourcesChanged() const override {
        return sourcesChanged_.publisher();
    }
    rt::Publisher<rt::Unit> powerStateChanged() const override { return powerState_.publisher(); }
    rt::Publisher<rt::Unit> didWake() const override { return wake_.publisher(); }

    // True once every source has given its first answer (or said it is not
    // there): a one-time reader waits for this.
    bool ready() const;
    // Where the batteries are read from now: "UPower", the folder's path, or
    // empty before the first answer.
    std::string supplySource() const;

private:
    struct Profiles;
    void supplyChanged();

    rt::MainLoop& loop_;
    dbus::Bus* bus_;
    Config config_;
    std::unique_ptr<UPowerSupply> upower_;
    std::unique_ptr<SysPowerSupply> folder_;
    std::unique_ptr<Profiles> profiles_;
    bool usingUPower_ = false;
    std::optional<PowerDescriptions> descriptions_;
    bool lowPower_ = false;
    rt::Subject<rt::Unit> sourcesChanged_;
    rt::Subject<rt::Unit> powerState_;
    rt::Subject<rt::Unit> wake_;
    rt::Subscriptions subscriptions_;

    mutable std::mutex mutex_;  // the charge limit's battery, read off the main thread
    std::string limitBattery_;

    rt::Lifetime lifetime_;
};

}  // namespace platform
