// Arbitrary bytes as the properties of a UPower device (what a peer on the
// system bus sends as an a{sv}), read as a device and, several of them
// together with a display device, described for the battery reader.
//
// Holds for every input: reading neither crashes nor overflows; a battery's
// readings lie in their ranges; its kernel name is one the supply folder
// can hold (never a path); the description's percent lies in 0...100.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "FuzzCheck.h"
#include "platform/desktop/power/PowerSupplyDescription.h"
#include "platform/desktop/power/SysPowerSupply.h"
#include "platform/desktop/power/UPowerSupply.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto value = platform::dbus::Value::fromData(
        "a{sv}", std::string_view(reinterpret_cast<const char*>(data), size));
    const auto properties = value.toJson();
    const auto device = platform::UPowerSupply::parseDevice(properties);
    const auto& b = device.battery;
    if (b.percent) check(*b.percent >= 0 && *b.percent <= 100);
    if (b.voltage) check(std::isfinite(*b.voltage) && *b.voltage > 0 && *b.voltage <= 100);
    if (b.power) check(std::isfinite(*b.power) && *b.power >= 0 && *b.power <= 1000);
    check(b.name.empty() || platform::SysPowerSupply::isSupplyName(b.name));
    check(b.name.find('/') == std::string::npos);

    std::map<std::string, nlohmann::json> devices{{"/a", properties}, {"/b", properties}};
    for (const auto& onBattery : {std::optional<bool>(), std::optional<bool>(true)}) {
        const auto state = platform::UPowerSupply::assemble(devices, properties, onBattery);
        const auto described = platform::describePowerSupply(state);
        for (const auto& source : described.sources) {
            if (!source.contains("Current Capacity")) continue;
            const auto percent = source["Current Capacity"].get<int64_t>();
            check(percent >= 0 && percent <= 100);
        }
    }
    return 0;
}
