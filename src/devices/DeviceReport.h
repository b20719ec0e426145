#pragma once
// What the entry's "--dump" mode prints: the battery as its reader sees it,
// one line per connected Bluetooth device with its glyph, the charge limit,
// and the battery's electrical readings.
#include <optional>
#include <string>
#include <vector>

#include "devices/BatteryReader.h"
#include "devices/BluetoothMonitor.h"

namespace platform {
class UniformTypes;
}

namespace devices {

struct DeviceReport {
    DeviceReport() = delete;

    // The report's lines, in order. An absent device list counts as empty.
    static std::vector<std::string> lines(const BatterySnapshot& battery,
                                          const std::optional<std::vector<BluetoothMonitor::Device>>& devices,
                                          const platform::UniformTypes& types,
                                          std::optional<int64_t> chargeLimit);
    // A device's battery record: each level, "-" where there is none.
    static std::string batteryText(const BluetoothMonitor::Battery& battery);
};

}  // namespace devices
