#pragma once
// The machine's power supply as Linux reports it (UPower's devices or the
// kernel's power-supply class), and its translation into the descriptions
// `Power` carries: one "InternalBattery" power-source description and the
// battery's registry entry, in the Mac's keys and units (minutes, mAh, mV,
// mA, hundredths of a degree, mW).
//
// Several system batteries are described as the one battery they make
// together. Values Linux does not give are left out, never made up: no
// adapter rating, no designed cycle count, no system load while the
// machine runs on line power (only a discharging battery measures it).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Power.h"

namespace platform {

// The longest time to empty or full believed, in seconds: a week.
inline constexpr int64_t kLongestBatteryTime = 7 * 24 * 3600;

struct LinuxBattery {
    enum class State { unknown, charging, discharging, empty, full, notCharging };

    // The kernel's name for it ("BAT0"): its charge limit lives there.
    std::string name;
    std::optional<double> percent;  // 0...100
    State state = State::unknown;
    // Energy in Wh, or charge in Ah (drivers give one or the other).
    std::optional<double> energy, energyFull, energyFullDesign;
    std::optional<double> charge, chargeFull, chargeFullDesign;
    // The flow in or out, as magnitudes: W and A.
    std::optional<double> power;
    std::optional<double> current;
    std::optional<double> voltage;        // V, now
    std::optional<double> designVoltage;  // V, the minimum design voltage
    std::optional<int64_t> secondsToEmpty;
    std::optional<int64_t> secondsToFull;
    std::optional<int64_t> cycleCount;
    std::optional<double> temperature;  // °C
    // The kernel's health word ("Good", "Dead", ...).
    std::optional<std::string> health;

    bool operator==(const LinuxBattery&) const = default;
};

struct PowerSupplyState {
    // The machine's own batteries that are present (not a mouse's).
    std::vector<LinuxBattery> batteries;
    // Whether line power feeds the machine; none when no source says.
    std::optional<bool> onLinePower;
    // The source's own summary of all batteries (UPower's display device):
    // its percent, state and times replace the combined ones.
    std::optional<LinuxBattery> summary;

    bool operator==(const PowerSupplyState&) const = default;
};

struct PowerDescriptions {
    // Empty when the machine has no battery.
    std::vector<PropertyList> sources;
    // The "AppleSmartBattery" entry; none without a battery.
    std::optional<PropertyList> registry;

    bool operator==(const PowerDescriptions&) const = default;
};

// The batteries as one: energies, charges and flows add up, the state is
// the one that matters most (charging, then discharging, then full).
LinuxBattery combineBatteries(const std::vector<LinuxBattery>& batteries);

PowerDescriptions describePowerSupply(const PowerSupplyState& state);

// "pmset -g battlimit"'s report for a charge limit in percent: the line the
// application reads from it.
std::string chargeLimitReportFor(int percent);

}  // namespace platform
