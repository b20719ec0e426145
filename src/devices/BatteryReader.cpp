/*
 * Builds a battery snapshot by passing one struct through four steps: power-source description,
 * registry entry, SMC sensors and a computed estimate. The first step must come first, because the
 * adapter and charging flags it sets decide which fields the others may fill. Times are filled
 * only where still absent, while plausible SMC readings replace the registry's temperature, power,
 * voltage and current. The charge limit takes a separate path, from a text report through a
 * bounded parser.
 */
#include "devices/BatteryReader.h"

#include <charconv>
#include <cmath>
#include <string>

#include "native/smc.h"

namespace devices {

namespace {

using json = nlohmann::json;

// A number's integer value; none when the key is missing or not a number.
// Booleans are not numbers here.
std::optional<int64_t> integerOf(const json& dict, const char* key) {
    if (!dict.is_object()) return std::nullopt;
    auto it = dict.find(key);
    if (it == dict.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // Converting a double outside the int64_t range is undefined behaviour, and 9.2e18 lies
        // just below that range's end. Within it the fraction is cut off: 12.9 becomes 12.
        if (!std::isfinite(value) || std::fabs(value) > 9.2e18) return std::nullopt;
        return static_cast<int64_t>(value);
    }
    return std::nullopt;
}

bool boolOf(const json& dict, const char* key) {
    auto it = dict.find(key);
    return it != dict.end() && it->is_boolean() && it->get<bool>();
}

std::optional<std::string> textOf(const json& dict, const char* key) {
    auto it = dict.find(key);
    if (it == dict.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Returns a reference in either case; the empty object is static so that it outlives the call.
// Callers can look up keys in the result without testing whether the dictionary was there.
const json& dictionaryOf(const json& dict, const char* key) {
    static const json empty = json::object();
    auto it = dict.find(key);
    return (it != dict.end() && it->is_object()) ? *it : empty;
}

void readPowerSource(const platform::Power& power, BatterySnapshot& s) {
    auto sources = power.powerSourceDescriptions();
    if (!sources) return;
    const json* battery = nullptr;
    // Takes the first internal battery and skips other sources. The pointer refers into the list
    // held by sources, which lives until the function returns.
    for (const auto& d : *sources) {
        if (d.is_object() && textOf(d, "Type") == "InternalBattery") {
            battery = &d;
            break;
        }
    }
    // The snapshot keeps its defaults here, and read() later uses hasBattery to set the power
    // side.
    if (!battery) return;
    const json& d = *battery;
    s.hasBattery = true;
    const int64_t current = integerOf(d, "Current Capacity").value_or(0);
    auto maxIt = d.find("Max Capacity");
    // Without an integer maximum, 100 is assumed, so the current capacity is taken as a percentage
    // as it stands. Otherwise 4000 of 5000 gives 80. A maximum of zero or less skips the division.
    const int64_t maximum =
        (maxIt != d.end() && maxIt->is_number_integer()) ? maxIt->get<int64_t>() : 100;
    s.percent = maximum <= 0
                    ? current
                    : static_cast<int64_t>(std::round(static_cast<double>(current) /
                                                      static_cast<double>(maximum) * 100.0));
    s.isCharging = boolOf(d, "Is Charging");
    s.onAC = textOf(d, "Power Source State") == "AC Power";
    s.fullyCharged = boolOf(d, "Is Charged");
    // The system reports a negative time while it is still working one out.
    if (auto empty = integerOf(d, "Time to Empty"); !s.onAC && empty && *empty > 0)
        s.minutesToEmpty = empty;
    if (auto full = integerOf(d, "Time to Full Charge"); full && *full > 0 && s.isCharging)
        s.minutesToFull = full;
    const auto health = textOf(d, "BatteryHealth");
    // The mere presence of the condition key asks for service, whatever its value.
    s.needsService = d.contains("BatteryHealthCondition") || health == "Poor";
    s.capacityReduced = health == "Fair";
}

void readRegistry(const platform::Power& power, BatterySnapshot& s) {
    auto entry = power.registryEntry("AppleSmartBattery");
    if (!entry || !entry->is_object()) return;
    const json& e = *entry;
    const json& batteryData = dictionaryOf(e, "BatteryData");
    // The nested battery data wins over a key of the same name at the top level.
    auto capacity = [&](const char* key) {
        auto inData = integerOf(batteryData, key);
        return inData ? inData : integerOf(e, key);
    };
    s.cycleCount = integerOf(e, "CycleCount");
    s.designCycleCount = integerOf(e, "DesignCycleCount9C");
    // Millivolts to volts: 12500 becomes 12.5.
    if (auto mv = integerOf(e, "Voltage")) s.voltage = static_cast<double>(*mv) / 1000.0;
    if (auto ma = integerOf(e, "Amperage")) s.amperage = ma;
    s.designCapacity = capacity("DesignCapacity");
    s.fullChargeCapacity = capacity("FullChargeCapacity");
    if (!s.fullChargeCapacity) s.fullChargeCapacity = integerOf(e, "AppleRawMaxCapacity");
    s.remainingCapacity = capacity("RemainingCapacity");
    if (!s.remainingCapacity) s.remainingCapacity = integerOf(e, "AppleRawCurrentCapacity");
    auto nominal = capacity("NominalChargeCapacity");
    if (!nominal) nominal = integerOf(e, "AppleRawMaxCapacity");
    // Multiplying first keeps the integer division from losing the ratio: 4500 of 5000 gives 90,
    // where 4500 / 5000 alone would be 0. A battery above its design capacity, such as 5200 of
    // 5000, is capped at 100.
    if (nominal && s.designCapacity && *s.designCapacity > 0)
        s.maxCapacityPercent = std::min<int64_t>(*nominal * 100 / *s.designCapacity, 100);
    if (s.onAC) {
        auto it = e.find("AdapterDetails");
        if (it != e.end() && it->is_object()) s.adapterWatts = integerOf(*it, "Watts");
    }
    const json& telemetry = dictionaryOf(e, "PowerTelemetryData");
    if (auto load = integerOf(telemetry, "SystemLoad"); load && *load > 0)
        s.systemPower = static_cast<double>(*load) / 1000.0;
    if (s.onAC) {
        if (auto in = integerOf(telemetry, "SystemPowerIn"); in && *in > 0)
            s.adapterInput = static_cast<double>(*in) / 1000.0;
    }
    // The fallback applies only when the Temperature key is absent, not when its value is
    // unusable. Values are in hundredths of a degree: 3050 becomes 30.5.
    auto temperature = e.contains("Temperature") ? integerOf(e, "Temperature")
                                                 : integerOf(e, "VirtualTemperature");
    if (temperature && *temperature > 0) s.temperature = static_cast<double>(*temperature) / 100.0;
    // 65535 is the registry's "unknown".
    auto average = [](std::optional<int64_t> v) {
        return v && *v >= 1 && *v <= 65534 ? v : std::nullopt;
    };
    // Only fills a time the power-source description left empty, and does not mark it as an
    // estimate.
    if (!s.onAC && !s.minutesToEmpty) s.minutesToEmpty = average(integerOf(e, "AvgTimeToEmpty"));
    if (!s.minutesToFull && s.isCharging) s.minutesToFull = average(integerOf(e, "AvgTimeToFull"));
}

std::optional<double> smc(const char* key) {
    double value = 0;
    if (!smc_read_double(key, &value)) return std::nullopt;
    return value;
}

void readSMC(BatterySnapshot& s) {
    double sum = 0;
    int count = 0;
    for (const char* key : {"TB0T", "TB1T", "TB2T"}) {
        // Implausible readings are left out of the mean: 30, 0 and 32 give 31. If none qualifies,
        // the registry's temperature stays.
        if (auto t = smc(key); t && *t > 0 && *t < 100) {
            sum += *t;
            ++count;
        }
    }
    if (count > 0) s.temperature = sum / count;
    if (auto v = smc("PSTR"); v && *v > 0 && *v < 1000) s.systemPower = v;
    if (s.onAC) {
        // Zero is accepted here, unlike for the system power above, so an adapter that delivers
        // nothing is recorded as 0.
        if (auto v = smc("PDTR"); v && *v >= 0 && *v < 1000) s.adapterInput = v;
    }
    if (auto v = smc("B0AC"); v && std::fabs(*v) < 20000)
        s.amperage = static_cast<int64_t>(std::trunc(*v));
    if (auto v = smc("B0AV"); v && *v > 1000 && *v < 30000) s.voltage = *v / 1000.0;
    // A time taken from these keys is flagged as an estimate, which makes the monitor smooth it.
    if (!s.onAC && !s.minutesToEmpty) {
        if (auto v = smc("B0TE"); v && *v > 0 && *v < 65535) {
            s.minutesToEmpty = static_cast<int64_t>(std::trunc(*v));
            s.timeIsEstimate = true;
        }
    }
    if (s.isCharging && !s.minutesToFull) {
        if (auto v = smc("B0TF"); v && *v > 0 && *v < 65535) {
            s.minutesToFull = static_cast<int64_t>(std::trunc(*v));
            s.timeIsEstimate = true;
        }
    }
}

void estimateTimeIfNeeded(BatterySnapshot& s) {
    if (!s.hasBattery || !s.amperage || !s.remainingCapacity) return;
    const int64_t amperage = *s.amperage;
    const int64_t remaining = *s.remainingCapacity;
    // Near-zero current would give huge, jumpy times; this also rules out a division by zero
    // below.
    if (std::llabs(amperage) < 50) return;
    auto accept = [&](int64_t minutes, std::optional<int64_t>& field) {
        // Accepts one minute up to one minute short of a day (24 × 60 = 1440); other results leave
        // the field empty and the flag untouched.
        if (minutes < 1 || minutes > 1439) return;
        field = minutes;
        s.timeIsEstimate = true;
    };
    if (!s.onAC && amperage < 0 && !s.minutesToEmpty) {
        // Charge over current, in minutes: 3000 mAh at -1500 mA gives 3000 × 60 / 1500 = 120.
        accept(remaining * 60 / -amperage, s.minutesToEmpty);
    } else if (s.isCharging && amperage > 0 && !s.minutesToFull && s.fullChargeCapacity &&
               remaining < *s.fullChargeCapacity) {
        // Only the missing charge counts: 5000 full, 4000 remaining and 2000 mA give 1000 × 60 /
        // 2000 = 30 minutes.
        accept((*s.fullChargeCapacity - remaining) * 60 / amperage, s.minutesToFull);
    }
}

}  // namespace

BatterySnapshot BatteryReader::read(const platform::Power& power) {
    BatterySnapshot s;
    readPowerSource(power, s);
    readRegistry(power, s);
    readSMC(s);
    estimateTimeIfNeeded(s);
    // A machine without a battery runs on line power: nothing else could
    // feed it.
    if (!s.hasBattery) s.onAC = true;
    s.lowPowerMode = power.lowPowerModeEnabled();
    return s;
}

std::optional<int64_t> BatteryReader::readChargeLimit(platform::Power& power) {
    auto report = power.chargeLimitReport();
    if (!report) return std::nullopt;
    return parseChargeLimit(*report);
}

std::optional<int64_t> BatteryReader::parseChargeLimit(std::string_view report) {
    // A plain scan, not a regular expression: the library's matcher recurses
    // once per digit, and the tool's output is not ours to bound.
    static constexpr std::string_view key = "chargeSocLimitSoc = ";
    std::string_view digits;
    // A key that is not followed by digits and a semicolon is passed over and the search goes on;
    // the first well-formed one ends it. "chargeSocLimitSoc = 80;" yields the digits 80.
    for (size_t at = report.find(key); at != std::string_view::npos; at = report.find(key, at + 1)) {
        const size_t from = at + key.size();
        size_t to = from;
        while (to < report.size() && report[to] >= '0' && report[to] <= '9') ++to;
        if (to > from && to < report.size() && report[to] == ';') {
            digits = report.substr(from, to - from);
            break;
        }
    }
    if (digits.empty()) return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A run of digits too long for int64_t fails here and counts as no limit.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // A reported 100 falls outside the range and so reads as no limit.
    if (value < 50 || value > 99) return std::nullopt;
    return value;
}

}  // namespace devices
