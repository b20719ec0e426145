#pragma once
// The machine's battery state as one value, and the one reader that makes it
// from the power-source description, the battery's registry entry, the SMC
// and a computed time estimate, in that order (later sources fill absent
// times and replace the sensor values; see `read`).
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/Power.h"

namespace devices {

struct BatterySnapshot {
    bool hasBattery = false;
    int64_t percent = 0;  // not clamped
    bool isCharging = false;
    bool onAC = false;
    bool fullyCharged = false;
    std::optional<int64_t> minutesToEmpty;
    std::optional<int64_t> minutesToFull;
    bool timeIsEstimate = false;        // the time came from the SMC or from the estimate
    std::optional<double> temperature;  // °C
    std::optional<double> systemPower;  // W
    std::optional<int64_t> adapterWatts;
    std::optional<double> adapterInput;  // W
    std::optional<int64_t> cycleCount;
    std::optional<int64_t> designCycleCount;
    std::optional<int64_t> maxCapacityPercent;  // at most 100
    bool needsService = false;
    bool capacityReduced = false;
    std::optional<int64_t> designCapacity;      // mAh
    std::optional<int64_t> fullChargeCapacity;  // mAh
    std::optional<int64_t> remainingCapacity;   // mAh
    std::optional<double> voltage;              // V
    std::optional<int64_t> amperage;            // mA, negative while discharging
    bool lowPowerMode = false;
    std::optional<int64_t> chargeLimit;  // 50...99; set by the monitor, never by `read`

    bool operator==(const BatterySnapshot&) const = default;
};

struct BatteryReader {
    BatteryReader() = delete;

    // Short system reads only (no child process); main thread. Whatever a
    // source cannot give stays empty. SMC keys go through `smc_read_double`.
    static BatterySnapshot read(const platform::Power& power);
    // Runs the power-management tool and blocks until it has ended: not for
    // the main thread.
    static std::optional<int64_t> readChargeLimit(platform::Power& power);
    // The limit in a "pmset -g battlimit" report: 50...99, else none.
    static std::optional<int64_t> parseChargeLimit(std::string_view report);
};

}  // namespace devices
