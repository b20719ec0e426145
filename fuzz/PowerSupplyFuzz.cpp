// Arbitrary bytes as the attributes of the kernel's power-supply folder
// (drivers write them; a broken or hostile one can say anything), read as a
// battery or as line power and described for the battery reader.
//
// Holds for every input: reading neither crashes nor overflows, a battery's
// readings lie in their ranges, and its description carries only numbers
// within them (a percent of 0...100, minutes of at most a week).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "platform/desktop/power/PowerSupplyDescription.h"
#include "platform/desktop/power/SysPowerSupply.h"

using fuzz::check;

namespace {

constexpr const char* kAttributes[] = {"type",
                                       "status",
                                       "capacity",
                                       "energy_now",
                                       "energy_full",
                                       "energy_full_design",
                                       "charge_now",
                                       "charge_full",
                                       "charge_full_design",
                                       "power_now",
                                       "current_now",
                                       "voltage_now",
                                       "voltage_min_design",
                                       "temp",
                                       "cycle_count",
                                       "time_to_empty_now",
                                       "time_to_full_now",
                                       "health",
                                       "scope",
                                       "present",
                                       "online"};

void inRange(const std::optional<double>& v, double low, double high) {
    if (v) check(std::isfinite(*v) && *v >= low && *v <= high);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // NUL-separated values, one per attribute in order; missing ones are
    // absent files.
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string, std::less<>> attributes;
    for (const char* name : kAttributes) {
        if (input.empty()) break;
        const size_t end = input.find('\0');
        attributes[name] = std::string(input.substr(0, end));
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }
    platform::SysPowerSupply::Attributes at =
        [&](std::string_view name) -> std::optional<std::string> {
        auto it = attributes.find(name);
        if (it == attributes.end()) return std::nullopt;
        return it->second;
    };
    (void)platform::SysPowerSupply::parseLinePower(at);
    auto battery = platform::SysPowerSupply::parseBattery("BAT0", at);
    if (!battery) return 0;
    inRange(battery->percent, 0, 100);
    inRange(battery->energy, 0, 10000);
    inRange(battery->voltage, 0, 100);
    inRange(battery->power, 0, 1000);
    inRange(battery->temperature, -50, 150);
    // Two of it, as a machine with two batteries.
    platform::PowerSupplyState state;
    state.batteries = {*battery, *battery};
    state.onLinePower = attributes.count("online")
                            ? std::optional<bool>(attributes["online"] == "1")
                            : std::nullopt;
    for (const auto& s : {platform::PowerSupplyState{{*battery}, state.onLinePower, {}}, state}) {
        const auto described = platform::describePowerSupply(s);
        check(described.sources.size() == 1);
        const auto& source = described.sources.front();
        if (source.contains("Current Capacity")) {
            const auto percent = source["Current Capacity"].get<int64_t>();
            check(percent >= 0 && percent <= 100);
        }
        for (const char* key : {"Time to Empty", "Time to Full Charge"}) {
            const auto minutes = source[key].get<int64_t>();
            check(minutes == -1 || (minutes > 0 && minutes <= 7 * 24 * 60 + 1));
        }
        check(described.registry.has_value());
    }
    return 0;
}
