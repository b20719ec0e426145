/*
 * Translates one PowerSupplyState into the power-source description and the battery's registry
 * entry. The batteries are first folded into a single one, the source's summary is laid over it,
 * and both outputs are then built from that result, so they agree on its state. Missing readings
 * travel as empty optionals, and for most keys that means the key is left out. The functions keep
 * no state between calls.
 */
#include "platform/desktop/power/PowerSupplyDescription.h"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

using json = nlohmann::json;
using State = LinuxBattery::State;

// One battery without the field makes the whole total unknown, because a partial sum would pass
// for the full amount: 40 Wh plus a missing reading gives none, not 40.
std::optional<double> sum(const std::vector<LinuxBattery>& batteries,
                          std::optional<double> LinuxBattery::*field) {
    double total = 0;
    for (const auto& b : batteries) {
        if (!(b.*field)) return std::nullopt;
        total += *(b.*field);
    }
    return total;
}

// Unlike `sum`, this skips batteries without the field, as an average of the rest is still
// meaningful: 11 V, none and 12 V give 11.5 V.
std::optional<double> mean(const std::vector<LinuxBattery>& batteries,
                           std::optional<double> LinuxBattery::*field) {
    double total = 0;
    int count = 0;
    for (const auto& b : batteries) {
        if (!(b.*field)) continue;
        total += *(b.*field);
        ++count;
    }
    if (count == 0) return std::nullopt;
    return total / count;
}

template <class T>
std::optional<T> largest(const std::vector<LinuxBattery>& batteries,
                         std::optional<T> LinuxBattery::*field) {
    std::optional<T> best;
    for (const auto& b : batteries)
        if (b.*field && (!best || *(b.*field) > *best)) best = b.*field;
    return best;
}

// The order of the tests is the rule. One charging battery beside a full one counts as charging;
// full is reported only when every battery is full, so full beside empty becomes notCharging. The
// list must not be empty, since `all_of` would then call it full.
State combinedState(const std::vector<LinuxBattery>& batteries) {
    auto any = [&](State s) {
        return std::any_of(batteries.begin(), batteries.end(),
                           [s](const auto& b) { return b.state == s; });
    };
    if (any(State::charging)) return State::charging;
    if (any(State::discharging)) return State::discharging;
    if (std::all_of(batteries.begin(), batteries.end(),
                    [](const auto& b) { return b.state == State::full; }))
        return State::full;
    if (any(State::notCharging) || any(State::full)) return State::notCharging;
    if (any(State::empty)) return State::empty;
    return State::unknown;
}

bool finite(const std::optional<double>& v) {
    return v && std::isfinite(*v);
}

// Callers must keep NaN out, because the clamp lets it through to the integer conversion. An
// infinity from a division is fine: it ends at the bound.
int64_t rounded(double v) {
    // A broken driver's readings (a current from a power over a near-zero
    // voltage) can lie past any integer; such a value is held at a bound
    // well inside one, so it can still be negated.
    constexpr double kBound = 1e15;
    return static_cast<int64_t>(std::llround(std::clamp(v, -kBound, kBound)));
}

// Whether line power feeds the machine: what a source says, else what the
// battery's state implies (it charges or sits full only on line power).
bool onLinePower(const PowerSupplyState& state, State battery) {
    if (state.onLinePower) return *state.onLinePower;
    return battery == State::charging || battery == State::full || battery == State::notCharging;
}

// Minutes for the description; the system's -1 when unknown.
int64_t minutes(const std::optional<int64_t>& seconds) {
    // Zero and negative times count as unknown. Others round to the nearest minute: 5400 s gives
    // 90, while 20 s gives 50 / 60 = 0 and is raised to 1.
    if (!seconds || *seconds <= 0) return -1;
    // Under half a minute left is still time left, never the 0 that reads
    // as "no estimate".
    return std::max<int64_t>(1, (*seconds + 30) / 60);
}

}  // namespace

LinuxBattery combineBatteries(const std::vector<LinuxBattery>& batteries) {
    if (batteries.empty()) return {};
    // A single battery passes through untouched, with its own times to empty and full. The
    // combined battery built below has no times; only a summary can supply them.
    if (batteries.size() == 1) return batteries.front();
    LinuxBattery all;
    all.name = batteries.front().name;
    all.state = combinedState(batteries);
    all.energy = sum(batteries, &LinuxBattery::energy);
    all.energyFull = sum(batteries, &LinuxBattery::energyFull);
    all.energyFullDesign = sum(batteries, &LinuxBattery::energyFullDesign);
    all.charge = sum(batteries, &LinuxBattery::charge);
    all.chargeFull = sum(batteries, &LinuxBattery::chargeFull);
    all.chargeFullDesign = sum(batteries, &LinuxBattery::chargeFullDesign);
    // Batteries that charge and discharge at once cancel out; the combined
    // flow is what leaves or enters them together.
    double power = 0;
    double current = 0;
    bool powerKnown = true;
    bool currentKnown = true;
    for (const auto& b : batteries) {
        // The sign turns magnitudes into a direction so they can be added. An idle battery has
        // sign 0, so its missing reading does not spoil the total, whereas a missing reading on a
        // charging or discharging one makes the total unknown.
        const double sign = b.state == State::discharging ? -1 : b.state == State::charging ? 1 : 0;
        if (b.power)
            power += sign * *b.power;
        else if (sign != 0)
            powerKnown = false;
        if (b.current)
            current += sign * *b.current;
        else if (sign != 0)
            currentKnown = false;
    }
    // Back to a magnitude, as the field requires: two batteries draining 6 W and 4 W add up to -10
    // and are stored as 10.
    if (powerKnown) all.power = std::fabs(power);
    if (currentKnown) all.current = std::fabs(current);
    all.voltage = mean(batteries, &LinuxBattery::voltage);
    all.designVoltage = mean(batteries, &LinuxBattery::designVoltage);
    // Dividing the totals weighs each battery by its size: 45 of 50 Wh and 5 of 20 Wh make 50 /
    // 70, about 71 %, where averaging 90 % and 25 % would say 57.5 %. The plain average is the
    // last resort, and the checks above zero keep the division valid.
    if (all.energy && all.energyFull && *all.energyFull > 0)
        all.percent = *all.energy / *all.energyFull * 100;
    else if (all.charge && all.chargeFull && *all.chargeFull > 0)
        all.percent = *all.charge / *all.chargeFull * 100;
    else
        all.percent = mean(batteries, &LinuxBattery::percent);
    all.cycleCount = largest(batteries, &LinuxBattery::cycleCount);
    all.temperature = largest(batteries, &LinuxBattery::temperature);
    // The worst word counts: one dead battery needs service.
    for (const auto& b : batteries) {
        if (!b.health) continue;
        // "Good" only fills an empty slot and cannot displace another word, so "Good", "Dead",
        // "Good" ends as "Dead".
        if (!all.health || *b.health != "Good") all.health = b.health;
    }
    return all;
}

PowerDescriptions describePowerSupply(const PowerSupplyState& state) {
    PowerDescriptions out;
    // Without a battery both outputs stay empty, even if line power is known.
    if (state.batteries.empty()) return out;
    LinuxBattery b = combineBatteries(state.batteries);
    // Percent and state are replaced only where the summary knows them, but the times are taken as
    // they are: a summary without times clears the battery's own. This has to precede the flags
    // below, which are derived from the state.
    if (state.summary) {
        const auto& s = *state.summary;
        if (s.percent) b.percent = s.percent;
        if (s.state != State::unknown) b.state = s.state;
        b.secondsToEmpty = s.secondsToEmpty;
        b.secondsToFull = s.secondsToFull;
    }
    const bool ac = onLinePower(state, b.state);
    const bool charging = b.state == State::charging;
    const bool discharging = b.state == State::discharging;

    std::optional<double> percent = b.percent;
    // Covers a lone battery that gives energies but no usable percent; `combineBatteries` returned
    // it without computing one.
    if (!finite(percent) && finite(b.energy) && finite(b.energyFull) && *b.energyFull > 0)
        percent = *b.energy / *b.energyFull * 100;
    // Max Capacity is 100, so Current Capacity below is a percentage. A time for the direction the
    // battery is not going in is -1, even if the source gave one.
    json source = {{"Type", "InternalBattery"},
                   {"Name", "InternalBattery-0"},
                   {"Transport Type", "Internal"},
                   {"Is Present", true},
                   {"Max Capacity", 100},
                   {"Is Charging", charging},
                   {"Is Charged", b.state == State::full},
                   {"Power Source State", ac ? "AC Power" : "Battery Power"},
                   {"Time to Empty", discharging ? minutes(b.secondsToEmpty) : -1},
                   {"Time to Full Charge", charging ? minutes(b.secondsToFull) : -1}};
    // Readings past the ends are held in range: 104 % is shown as 100.
    if (finite(percent)) source["Current Capacity"] = rounded(std::clamp(*percent, 0.0, 100.0));
    // A missing health word equals neither string, so it adds no key, and neither does a word
    // other than these two.
    if (b.health == "Good")
        source["BatteryHealth"] = "Good";
    else if (b.health == "Dead")
        source["BatteryHealth"] = "Poor";
    out.sources.push_back(std::move(source));

    json entry = json::object();
    const std::optional<double> volts =
        finite(b.voltage) && *b.voltage > 0 ? b.voltage : std::nullopt;
    // Energies become charges at the voltage the capacity is rated for.
    const std::optional<double> ratedVolts =
        finite(b.designVoltage) && *b.designVoltage > 0 ? b.designVoltage : volts;
    // A charge reading is preferred, as it needs no voltage. Otherwise 57 Wh at a rated 11.4 V is
    // 5 Ah, giving 5000 mAh; with no voltage either, the value stays unknown.
    auto milliampHours = [&](const std::optional<double>& ah,
                             const std::optional<double>& wh) -> std::optional<int64_t> {
        if (finite(ah)) return rounded(*ah * 1000);
        if (finite(wh) && ratedVolts) return rounded(*wh / *ratedVolts * 1000);
        return std::nullopt;
    };
    const auto remaining = milliampHours(b.charge, b.energy);
    const auto full = milliampHours(b.chargeFull, b.energyFull);
    const auto design = milliampHours(b.chargeFullDesign, b.energyFullDesign);
    json data = json::object();
    if (design) data["DesignCapacity"] = *design;
    if (full) {
        data["FullChargeCapacity"] = *full;
        data["NominalChargeCapacity"] = *full;
        entry["AppleRawMaxCapacity"] = *full;
    }
    if (remaining) {
        data["RemainingCapacity"] = *remaining;
        entry["AppleRawCurrentCapacity"] = *remaining;
    }
    if (!data.empty()) entry["BatteryData"] = data;
    if (volts) entry["Voltage"] = rounded(*volts * 1000);
    // -1 marks an unknown flow, which keeps it apart from a measured 0 A. Without a current
    // reading, 22.8 W at 11.4 V gives 2 A.
    double amps = -1;
    if (finite(b.current))
        amps = *b.current;
    else if (finite(b.power) && volts)
        amps = *b.power / *volts;
    // The magnitude gets its sign from the state: 2 A is 2000 when charging and -2000 when
    // discharging. Full and notCharging report 0 whatever was measured; an unknown or empty state
    // leaves the key out.
    if (amps >= 0 && charging)
        entry["Amperage"] = rounded(amps * 1000);
    else if (amps >= 0 && discharging)
        entry["Amperage"] = -rounded(amps * 1000);
    else if (b.state == State::full || b.state == State::notCharging)
        entry["Amperage"] = 0;
    if (b.cycleCount) entry["CycleCount"] = *b.cycleCount;
    // Zero or less is taken as no reading; 31.5 °C becomes 3150.
    if (finite(b.temperature) && *b.temperature > 0)
        entry["Temperature"] = rounded(*b.temperature * 100);
    // On battery the battery feeds the whole system: its draw is the load.
    double watts = 0;
    if (finite(b.power))
        watts = *b.power;
    else if (amps > 0 && volts)
        watts = amps * *volts;
    // Both tests are needed: a source may report line power while the battery discharges, and the
    // battery's draw is then not the whole load.
    if (discharging && !ac && watts > 0)
        entry["PowerTelemetryData"] = {{"SystemLoad", rounded(watts * 1000)}};
    out.registry = std::move(entry);
    return out;
}

std::string chargeLimitReportFor(int percent) {
    return "Current Battery Limit:\n chargeSocLimitSoc = " + std::to_string(percent) + ";\n";
}

}  // namespace platform
