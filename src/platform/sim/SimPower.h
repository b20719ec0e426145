#pragma once
// A simulated machine's power: one internal battery and the power adapter,
// described the way the system describes them (the power-source description,
// the "AppleSmartBattery" registry entry and, when an SMC is given, the
// battery's SMC keys), Low Power Mode, the charge-limit report and the three
// notifications.
//
// Two levels of control: `setBattery` states what the machine does and the
// simulation writes every description from it; `setPowerSources`,
// `setRegistry` and `setChargeLimitReport` replace the raw descriptions with
// fixture values (a later `setBattery` writes its own report again). Changes
// made through `setBattery`, `setLowPowerMode` and
// `wake` fire their notifications synchronously; raw replacements fire
// nothing (tests send `notifyPowerSources` themselves).
//
// The charge-limit tool: when `setChargeLimitTool` names an executable file it
// runs for real (with "-g battlimit"); otherwise the simulation answers with
// its own report. Everything except `chargeLimitReport` is main-thread only.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Power.h"
#include "platform/sim/SimControlEvents.h"

namespace platform {

class SimSmc;

class SimPower : public Power {
public:
    struct Battery {
        bool present = true;
        int percent = 80;
        bool onAC = false;
        bool charging = false;
        bool charged = false;
        // 50...99, or none.
        std::optional<int> chargeLimit;
        int designCapacity = 4500;      // mAh
        int fullChargeCapacity = 4300;  // mAh
        int cycleCount = 214;
        double temperature = 30.5;  // °C
        double systemPower = 7.5;   // W
        int adapterWatts = 70;
        bool operator==(const Battery&) const = default;
    };

    // `smc`, when given, receives the battery's SMC keys; it must outlive
    // this.
    explicit SimPower(SimSmc* smc = nullptr);

    const Battery& battery() const { return battery_; }
    void setBattery(const Battery& battery);
    // The adapter in or out: charging follows (it stops at the charge limit
    // or when full).
    void plugCharger(bool plugged);
    void setPercent(int percent);
    void setLowPowerMode(bool on);
    void wake();

    void setPowerSources(std::optional<std::vector<PropertyList>> sources);
    void setRegistry(std::optional<PropertyList> entry);
    void notifyPowerSources();
    // Whether the power-source notification can be delivered at all.
    void setPowerSourceNotifications(bool available) { notificationsAvailable_ = available; }
    void setChargeLimitReport(std::optional<std::string> report);
    void setChargeLimitTool(std::filesystem::path tool);
    int chargeLimitReads() const;

    // "charger", "batteryLevel", "lowPowerMode", "wake".
    std::vector<SimControlEvent> controlEvents();
    void addControlEvents(SimControl& control) {
        platform::addControlEvents(control, controlEvents());
    }

    std::optional<std::vector<PropertyList>> powerSourceDescriptions() const override {
        return sources_;
    }
    std::optional<PropertyList> registryEntry(std::string_view className) const override;
    bool lowPowerModeEnabled() const override { return lowPowerMode_; }
    std::optional<std::string> chargeLimitReport() override;
    std::optional<rt::Publisher<rt::Unit>> powerSourcesChanged() const override;
    rt::Publisher<rt::Unit> powerStateChanged() const override { return powerState_.publisher(); }
    rt::Publisher<rt::Unit> didWake() const override { return wake_.publisher(); }

private:
    void describe();

    SimSmc* smc_;
    Battery battery_;
    std::optional<std::vector<PropertyList>> sources_;
    std::optional<PropertyList> registry_;
    bool lowPowerMode_ = false;
    bool notificationsAvailable_ = true;
    rt::Subject<rt::Unit> sourcesChanged_;
    rt::Subject<rt::Unit> powerState_;
    rt::Subject<rt::Unit> wake_;

    mutable std::mutex mutex_;  // the charge-limit fields, read off the main thread
    std::optional<std::string> report_;
    std::filesystem::path tool_;
    int reads_ = 0;
};

}  // namespace platform
