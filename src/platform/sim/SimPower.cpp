/*
 * Keeps one stated battery and derives from it the different descriptions that readers of power
 * data see. Changes to the battery pass through one path: build the new state, rewrite the
 * descriptions, then notify, so a subscriber that reads during the notification finds the new
 * values. Raw replacements bypass that path and last until the next rewrite. The charge-limit
 * report has its own mutex because it is read off the main thread, and it may come from a real
 * tool instead of the stored text.
 */
#include "platform/sim/SimPower.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "platform/sim/SimSmc.h"
#include "rt/Process.h"

namespace platform {

namespace {

using json = nlohmann::json;

// Voltage and charging current are fixed whatever the charge level, so charging always adds 12.1 V
// * 2.8 A = 33.88 W to the adapter's load.
constexpr double kVoltage = 12.1;     // V
constexpr int kChargeCurrent = 2800;  // mA

// Packs the value as a four-byte float in the machine's own byte order, copying the bytes rather
// than converting the number.
SimSmc::Entry floatEntry(double value) {
    const float f = static_cast<float>(value);
    std::vector<std::uint8_t> bytes(4);
    std::memcpy(bytes.data(), &f, 4);
    return {"flt ", bytes};
}

}  // namespace

// Fills in the descriptions at once so that the first reader finds the default battery. No
// notification is sent.
SimPower::SimPower(SimSmc* smc) : smc_(smc) {
    describe();
}

// Takes the charging flags as given, without checking them against the percentage or the adapter.
// The descriptions are rewritten before sending because subscribers run synchronously.
void SimPower::setBattery(const Battery& battery) {
    battery_ = battery;
    describe();
    sourcesChanged_.send();
}

// With a limit of 80, a battery at 79 starts charging, while one at 80 is neither charging nor
// charged. Charged needs a full 100 percent, and unplugging clears both flags.
void SimPower::plugCharger(bool plugged) {
    Battery next = battery_;
    next.onAC = plugged;
    const int stop = next.chargeLimit.value_or(100);
    next.charging = plugged && next.percent < stop;
    next.charged = plugged && next.percent >= 100;
    setBattery(next);
}

// Charging is worked out again only on the adapter; on battery power both flags stay as they were.
// The percentage is not range-checked here, so callers keep it within 0 to 100.
void SimPower::setPercent(int percent) {
    Battery next = battery_;
    next.percent = percent;
    if (next.onAC) {
        const int stop = next.chargeLimit.value_or(100);
        next.charging = percent < stop;
        next.charged = percent >= 100;
    }
    setBattery(next);
}

// Notifies on every call, even when the mode stays the same.
void SimPower::setLowPowerMode(bool on) {
    lowPowerMode_ = on;
    powerState_.send();
}

void SimPower::wake() {
    wake_.send();
}

void SimPower::setPowerSources(std::optional<std::vector<PropertyList>> sources) {
    sources_ = std::move(sources);
}

void SimPower::setRegistry(std::optional<PropertyList> entry) {
    registry_ = std::move(entry);
}

void SimPower::notifyPowerSources() {
    sourcesChanged_.send();
}

void SimPower::setChargeLimitReport(std::optional<std::string> report) {
    std::lock_guard lock(mutex_);
    report_ = std::move(report);
}

void SimPower::setChargeLimitTool(std::filesystem::path tool) {
    std::lock_guard lock(mutex_);
    tool_ = std::move(tool);
}

int SimPower::chargeLimitReads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

// Other class names have no entry, and neither does the battery's own class when no battery is
// present.
std::optional<PropertyList> SimPower::registryEntry(std::string_view className) const {
    if (className != "AppleSmartBattery") return std::nullopt;
    return registry_;
}

// The flag matters only at the moment of asking; a publisher handed out earlier is not withdrawn.
std::optional<rt::Publisher<rt::Unit>> SimPower::powerSourcesChanged() const {
    if (!notificationsAvailable_) return std::nullopt;
    return sourcesChanged_.publisher();
}

// Every call counts as a read, whether or not it yields a report. The tool and report are copied
// under the lock, which is released before the tool runs, so a slow tool does not hold up the
// setters on the main thread.
std::optional<std::string> SimPower::chargeLimitReport() {
    std::filesystem::path tool;
    std::optional<std::string> report;
    {
        std::lock_guard lock(mutex_);
        ++reads_;
        tool = tool_;
        report = report_;
    }
    std::error_code error;
    // The error code overload keeps a failed file check from throwing; the stored report is then
    // used, as it is when no tool is set.
    if (!tool.empty() && std::filesystem::is_regular_file(tool, error)) {
        rt::Command command;
        command.executable = tool.string();
        command.arguments = {"-g", "battlimit"};
        command.stderrMode = rt::Stdio::null;
        auto result = rt::run(command);
        // A tool that exists but cannot start gives no report at all, not the stored one. Once it
        // has started, its output is returned without looking at its exit status.
        if (!result.launched) return std::nullopt;
        return result.out;
    }
    return report;
}

// Writes every description from the stated battery, in the units the system
// uses (mV, mA, mAh, hundredths of a degree, mW).
void SimPower::describe() {
    const Battery& b = battery_;
    {
        // Written before the battery check, so a machine without a battery reports a limit too. No
        // limit is written as 100.
        std::lock_guard lock(mutex_);
        report_ = "Current Battery Limit:\n chargeSocLimitSoc = " +
                  std::to_string(b.chargeLimit.value_or(100)) + ";\n chargeSocLimitVoltage = 0;\n";
    }
    // No battery is described as an empty list of sources, which differs from having no list, and
    // as a missing registry entry.
    if (!b.present) {
        sources_ = std::vector<PropertyList>{};
        registry_ = std::nullopt;
        return;
    }
    // Whole-number division rounds down: 4300 mAh at 80 percent leaves 3440 mAh.
    const int remaining = b.fullChargeCapacity * b.percent / 100;
    // Positive while charging, zero when the adapter only carries the load, negative on battery.
    // At 7.5 W the draw is 7.5 / 12.1 * 1000, rounded to -620 mA, so 3440 mAh last 3440 * 60 / 620
    // = 332 minutes. The test for a negative current below also prevents a division by zero when
    // no power is drawn.
    const int amperage = b.charging ? kChargeCurrent
                         : b.onAC   ? 0
                                  : -static_cast<int>(std::lround(b.systemPower / kVoltage * 1000));
    json source = {{"Type", "InternalBattery"},
                   {"Name", "InternalBattery-0"},
                   {"Current Capacity", b.percent},
                   {"Max Capacity", 100},
                   {"Is Charging", b.charging},
                   {"Is Charged", b.charged},
                   {"Power Source State", b.onAC ? "AC Power" : "Battery Power"},
                   {"BatteryHealth", "Good"}};
    // The system reports -1 while it is still working a time out.
    source["Time to Empty"] = (!b.onAC && amperage < 0) ? remaining * 60 / -amperage : -1;
    // Minutes to the full capacity, not to the charge limit: from 3440 to 4300 mAh takes 860 * 60
    // / 2800 = 18.
    source["Time to Full Charge"] =
        b.charging ? (b.fullChargeCapacity - remaining) * 60 / kChargeCurrent : -1;
    sources_ = std::vector<PropertyList>{source};

    json entry = {
        {"CycleCount", b.cycleCount},
        {"DesignCycleCount9C", 1000},
        {"Voltage", static_cast<int>(kVoltage * 1000)},
        {"Amperage", amperage},
        {"BatteryData",
         {{"DesignCapacity", b.designCapacity},
          {"FullChargeCapacity", b.fullChargeCapacity},
          {"RemainingCapacity", remaining},
          {"NominalChargeCapacity", b.fullChargeCapacity}}},
        {"AppleRawMaxCapacity", b.fullChargeCapacity},
        {"AppleRawCurrentCapacity", remaining},
        {"Temperature", static_cast<int>(std::lround(b.temperature * 100))},
        {"AvgTimeToEmpty", 65535},
        {"AvgTimeToFull", 65535},
    };
    json telemetry = {{"SystemLoad", static_cast<int>(std::lround(b.systemPower * 1000))}};
    // Adapter details and incoming power appear only on the adapter. A 7.5 W load while charging
    // gives 7.5 + 33.88 W, written as 41380 mW; without charging, the incoming power equals the
    // load.
    if (b.onAC) {
        entry["AdapterDetails"] = {{"Watts", b.adapterWatts}};
        telemetry["SystemPowerIn"] = static_cast<int>(std::lround(
            (b.systemPower + (b.charging ? kVoltage * kChargeCurrent / 1000 : 0)) * 1000));
    }
    entry["PowerTelemetryData"] = telemetry;
    registry_ = entry;

    // These values are in °C, W, mA and mV, so the temperature is 30.5 here but 3050 in the
    // registry entry. The current keeps its sign.
    if (smc_) {
        smc_->set("TB0T", floatEntry(b.temperature));
        smc_->set("PSTR", floatEntry(b.systemPower));
        smc_->set("B0AC", floatEntry(amperage));
        smc_->set("B0AV", floatEntry(kVoltage * 1000));
    }
}

// The handlers hold a pointer to this object and go through the public setters, so each one also
// sends the matching notification.
std::vector<SimControlEvent> SimPower::controlEvents() {
    std::vector<SimControlEvent> events;
    events.push_back({"charger", "the power adapter plugged in or out: {\"plugged\":bool}",
                      [this](const nlohmann::json& request) -> nlohmann::json {
                          const bool plugged = simfield::requiredBool(request, "plugged");
                          plugCharger(plugged);
                          return nullptr;
                      }});
    events.push_back(
        {"batteryLevel",
         "the battery's charge: {\"percent\":0...100} (charging follows on the adapter)",
         [this](const nlohmann::json& request) -> nlohmann::json {
             auto percent = simfield::optionalInteger(request, "percent", 0, 100);
             // A request without a percentage is refused rather than given a default.
             if (!percent) simfield::reject("percent", "a whole number from 0 to 100");
             // Without a battery a new level would appear in no description, so the request is
             // refused before anything changes.
             if (!battery_.present) throw SimControl::BadRequest("the machine has no battery");
             setPercent(static_cast<int>(*percent));
             return nullptr;
         }});
    events.push_back({"lowPowerMode", "Low Power Mode on or off: {\"on\":bool}",
                      [this](const nlohmann::json& request) -> nlohmann::json {
                          setLowPowerMode(simfield::requiredBool(request, "on"));
                          return nullptr;
                      }});
    events.push_back({"wake", "the machine wakes from sleep: {}",
                      [this](const nlohmann::json&) -> nlohmann::json {
                          wake();
                          return nullptr;
                      }});
    return events;
}

}  // namespace platform
