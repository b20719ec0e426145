/*
 * Reads the kernel's power-supply folders into one PowerSupplyState and keeps that state current
 * on the main loop. A reading lists the folder names, wraps each folder in a function that fetches
 * an attribute by name, and offers it first to the battery parser, then to the line-power parser.
 * The timer, the kernel's announcements and outside callers share one entry, refresh, which sends
 * the blocking read to a worker and takes the result back on the main loop. Two flags, reading_
 * and readAgain_, keep a second read from starting while one is under way.
 */
#include "platform/desktop/power/SysPowerSupply.h"

#include <linux/netlink.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rt/Files.h"
#include "rt/SerialQueue.h"

namespace platform {

namespace {

namespace fs = std::filesystem;
using State = LinuxBattery::State;

// The attribute's first line without its end.
std::optional<std::string> readAttribute(const fs::path& file) {
    auto read = rt::readRegularFile(file, SysPowerSupply::kAttributeBytes);
    if (!read.result) return std::nullopt;
    std::string text = std::move(read.data);
    text.resize(std::min(text.find('\n'), text.size()));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return text;
}

// The whole text must be one number: "85" gives 85, while "85%" stops at the percent sign and
// gives none, as does a value too large for 64 bits.
std::optional<int64_t> integer(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

// A number in the kernel's micro-units, as the whole unit, when it lies in
// [low, high]; drivers report some flows signed, so those take magnitudes.
std::optional<double> micro(const std::optional<std::string>& text, int64_t low, int64_t high,
                            bool magnitude = false) {
    auto v = integer(text);
    if (!v) return std::nullopt;
    int64_t value = *v;
    // A flow of -1500000 becomes 1500000 and so 1.5. INT64_MIN has no positive counterpart, so it
    // stays negative and fails the callers' lower bound of 0.
    if (magnitude && value < 0 && value > INT64_MIN) value = -value;
    if (value < low || value > high) return std::nullopt;
    return static_cast<double>(value) / 1e6;
}

State stateOfStatus(const std::optional<std::string>& status) {
    if (!status) return State::unknown;
    if (*status == "Charging") return State::charging;
    if (*status == "Discharging") return State::discharging;
    if (*status == "Full") return State::full;
    if (*status == "Not charging") return State::notCharging;
    return State::unknown;
}

}  // namespace

// The name becomes a path component under the root, so a slash is not among the accepted
// characters and the two dot names are refused.
bool SysPowerSupply::isSupplyName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.' || c == ':' || c == '@';
    });
}

std::optional<LinuxBattery> SysPowerSupply::parseBattery(const std::string& name,
                                                         const Attributes& at) {
    // An absent type compares unequal to the text and ends here, whereas an absent scope or
    // present attribute passes its test: it takes an explicit "Device" or "0" to exclude a
    // battery.
    if (at("type") != "Battery") return std::nullopt;
    // A peripheral's battery (a mouse, a pen) reports the scope "Device".
    if (at("scope") == "Device") return std::nullopt;
    if (at("present") == "0") return std::nullopt;
    LinuxBattery b;
    b.name = name;
    b.state = stateOfStatus(at("status"));
    if (auto capacity = integer(at("capacity")); capacity && *capacity >= 0 && *capacity <= 150)
        b.percent = double(std::min<int64_t>(*capacity, 100));
    // Up to 10 kWh and 1000 Ah: anything larger is a broken driver.
    b.energy = micro(at("energy_now"), 0, 10'000'000'000);
    // Full capacities start at 1, so a reported 0 stays unknown; energy_now may be 0, since a
    // battery can be drained. A value of 50000000 becomes 50.0.
    b.energyFull = micro(at("energy_full"), 1, 10'000'000'000);
    b.energyFullDesign = micro(at("energy_full_design"), 1, 10'000'000'000);
    b.charge = micro(at("charge_now"), 0, 1'000'000'000);
    b.chargeFull = micro(at("charge_full"), 1, 1'000'000'000);
    b.chargeFullDesign = micro(at("charge_full_design"), 1, 1'000'000'000);
    b.power = micro(at("power_now"), 0, 1'000'000'000, true);
    b.current = micro(at("current_now"), 0, 100'000'000, true);
    b.voltage = micro(at("voltage_now"), 1, 100'000'000);
    b.designVoltage = micro(at("voltage_min_design"), 1, 100'000'000);
    // The kernel gives tenths of a degree: 312 becomes 31.2, and the accepted range is -50 to 150
    // degrees.
    if (auto tenths = integer(at("temp")); tenths && *tenths >= -500 && *tenths <= 1500)
        b.temperature = double(*tenths) / 10;
    // Most drivers that do not count cycles report 0.
    if (auto cycles = integer(at("cycle_count")); cycles && *cycles > 0 && *cycles <= 1'000'000)
        b.cycleCount = cycles;
    if (auto s = integer(at("time_to_empty_now")); s && *s > 0 && *s <= kLongestBatteryTime)
        b.secondsToEmpty = s;
    if (auto s = integer(at("time_to_full_now")); s && *s > 0 && *s <= kLongestBatteryTime)
        b.secondsToFull = s;
    if (auto health = at("health"); health && !health->empty() && health->size() <= 64)
        b.health = health;
    return b;
}

std::optional<bool> SysPowerSupply::parseLinePower(const Attributes& at) {
    const auto type = at("type");
    if (type != "Mains" && type != "USB") return std::nullopt;
    if (at("scope") == "Device") return std::nullopt;
    auto online = integer(at("online"));
    if (!online) return std::nullopt;
    return *online != 0;
}

std::optional<PowerSupplyState> SysPowerSupply::read(const fs::path& root) {
    std::error_code error;
    fs::directory_iterator it(root, error);
    if (error) return std::nullopt;
    std::vector<std::string> names;
    // The limit counts accepted names, not folder entries. If the listing fails midway, the names
    // gathered so far are still read.
    for (; it != fs::directory_iterator() && names.size() < kMaxSupplies; it.increment(error)) {
        if (error) break;
        std::string name = it->path().filename().string();
        if (isSupplyName(name)) names.push_back(std::move(name));
    }
    // The kernel lists in no fixed order; BAT0 before BAT1 keeps the
    // charge limit's battery the same from one reading to the next.
    std::sort(names.begin(), names.end());
    PowerSupplyState state;
    for (const auto& name : names) {
        const fs::path folder = root / name;
        Attributes at = [&folder](std::string_view attribute) {
            return readAttribute(folder / attribute);
        };
        if (auto battery = parseBattery(name, at)) {
            state.batteries.push_back(std::move(*battery));
        } else if (auto online = parseLinePower(at)) {
            // Stays none until a line supply is found; after that one online supply is enough:
            // Mains at 0 and USB at 1 give true.
            state.onLinePower = state.onLinePower.value_or(false) || *online;
        }
    }
    return state;
}

std::optional<int> SysPowerSupply::chargeEndThreshold(const fs::path& root,
                                                      const std::string& name) {
    if (!isSupplyName(name)) return std::nullopt;
    auto value = integer(readAttribute(root / name / "charge_control_end_threshold"));
    if (!value || *value < 0 || *value > 100) return std::nullopt;
    return int(*value);
}

SysPowerSupply::SysPowerSupply(rt::MainLoop& loop, fs::path root, rt::Duration interval,
                               bool listenToKernel)
    : loop_(loop), root_(std::move(root)), interval_(interval), listenToKernel_(listenToKernel) {}

SysPowerSupply::~SysPowerSupply() {
    stop();
}

void SysPowerSupply::start() {
    if (started_) return;
    started_ = true;
    // state_ keeps its last reading across a stop, but settled_ goes back to false until a reading
    // arrives after this start.
    settled_ = false;
    timer_ = loop_.every(interval_, lifetime_.guard([this] { refresh(); }), interval_ / 5);
    // The kernel announces a supply's change (the adapter in or out, a
    // battery's new state) as a device event, any process may listen.
    if (listenToKernel_)
        announcements_ = std::make_unique<KernelAnnouncements>(
            loop_, NETLINK_KOBJECT_UEVENT, 1u, std::chrono::milliseconds(500),
            lifetime_.guard([this] { refresh(); }), [](std::string_view datagram) {
                return KernelAnnouncements::hasField(datagram, "SUBSYSTEM=power_supply");
            });
    refresh();
}

// A read under way on the worker is not interrupted; its result is dropped on arrival if the
// follower is still stopped then.
void SysPowerSupply::stop() {
    if (!started_) return;
    started_ = false;
    timer_.invalidate();
    announcements_.reset();
}

void SysPowerSupply::refresh() {
    if (!started_) return;
    // Requests made during a read merge into one: three calls while it runs lead to a single
    // further read, begun once the current one has come back.
    if (reading_) {
        readAgain_ = true;
        return;
    }
    reading_ = true;
    auto done = lifetime_.guard([this](std::optional<PowerSupplyState> reading) {
        // Cleared before the started_ test; otherwise a stop during a read would leave the flag
        // set and block reads after the next start.
        reading_ = false;
        if (!started_) return;
        if (reading != *state_) state_ = std::move(reading);
        // Set after state_, so whoever sees settled_ turn true finds the reading already in place.
        if (!*settled_) settled_ = true;
        if (std::exchange(readAgain_, false)) refresh();
    });
    // The job reads through its own copies of the root and the loop's poster, because the follower
    // may be destroyed before the read ends.
    rt::globalQueue(rt::QoS::utility).async([root = root_, loop = loop_.poster(), done]() mutable {
        auto reading = read(root);
        loop->post([done, reading = std::move(reading)]() mutable { done(std::move(reading)); });
    });
}

}  // namespace platform
