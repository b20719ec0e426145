/*
 * Gathers a battery snapshot, a device list and a charge limit into text lines. The wording of
 * each line comes from `app::EntryReports`; the code here brings the values into the types those
 * functions take and fixes the order: battery, devices, limit, electrical readings.
 */
#include "devices/DeviceReport.h"

#include <limits>

#include "app/EntryReports.h"
#include "devices/DeviceGlyphs.h"

namespace devices {

namespace {

// An absent level stays distinct from a level of 0.
std::string reportLevel(const std::optional<int>& value) { return value ? std::to_string(*value) : "-"; }

// The readers keep 64-bit values; the lines print plain integers.
std::optional<int> narrow(const std::optional<int64_t>& value) {
    // Checked before the cast, which would otherwise change the number: 3000000000 does not fit a
    // 32-bit `int` and is reported as missing.
    if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*value);
}

std::optional<uint32_t> identifier(const std::optional<int>& value) {
    // A negative number would wrap in the unsigned type, -1 becoming 4294967295, so it counts as
    // missing.
    if (!value || *value < 0) return std::nullopt;
    return uint32_t(*value);
}

}  // namespace

std::string DeviceReport::batteryText(const BluetoothMonitor::Battery& battery) {
    return "main: " + reportLevel(battery.main) + ", left: " + reportLevel(battery.left) + ", right: " + reportLevel(battery.right) +
           ", caseLevel: " + reportLevel(battery.caseLevel);
}

std::vector<std::string> DeviceReport::lines(const BatterySnapshot& battery,
                                             const std::optional<std::vector<BluetoothMonitor::Device>>& devices,
                                             const platform::UniformTypes& types,
                                             std::optional<int64_t> chargeLimit) {
    using namespace app::EntryReports;
    std::vector<std::string> out;
    if (battery.hasBattery) {
        // A percentage that does not fit is printed as 0, since this line needs a number.
        out.push_back(batteryLine(narrow(battery.percent).value_or(0), battery.onAC, battery.isCharging));
        out.push_back(remainingLine(narrow(battery.minutesToEmpty), narrow(battery.minutesToFull),
                                    battery.timeIsEstimate));
    } else {
        // Replaces both battery lines, so the report is one line shorter without a battery.
        out.push_back(noBatteryLine(battery.onAC));
    }
    for (const auto& device : devices.value_or(std::vector<BluetoothMonitor::Device>{})) {
        const std::string identity = bluetoothIdentity(identifier(device.productID), identifier(device.vendorID));
        // Built without a symbol test of its own, so the glyph is checked against the system's
        // symbol table. Only the pair is printed.
        out.push_back(bluetoothLine(device.name, BluetoothMonitor::name(device.kind), identity,
                                    DeviceGlyphs(device, types).pair, batteryText(device.battery)));
    }
    // The last two lines are added with or without a battery; missing values are passed on as
    // such.
    out.push_back(chargeLimitLine(narrow(chargeLimit)));
    out.push_back(electricalLine(narrow(battery.amperage), battery.voltage, battery.temperature));
    return out;
}

}  // namespace devices
