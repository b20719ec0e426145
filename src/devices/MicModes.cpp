/*
 * Reads and sets the microphone mode the system keeps for each application, through a state object
 * that is looked up by bundle id and addressed by string keys. Reading and setting share the same
 * lookup and the same tolerant decoding, so an absent class, key or number ends in none, a default
 * or false. The panel state keeps one application's status current: start() refreshes it and
 * repeats that each second until stop(), and views are told only when the status differs.
 */
#include "devices/MicModes.h"

#include <algorithm>
#include <cmath>

#include "app/L10n.h"
#include "app/Log.h"
#include "rt/Numbers.h"

namespace devices {

namespace {

using json = nlohmann::json;
using Mode = MicModes::Mode;

// The trailing colon is part of a selector's name and marks its argument; without it the test
// would ask about another method.
constexpr const char* kLookup = "moduleStateForBundleID:";
constexpr const char* kModeKey = "microphoneMode";
constexpr const char* kSupportedKey = "supportedMicrophoneModes";
constexpr const char* kActiveKey = "isActive";
constexpr const char* kSetter = "setMicrophoneMode:";

// A number as the runtime hands one out; Booleans are numbers there too.
std::optional<double> number(const json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
    if (value.is_number()) return value.get<double>();
    return std::nullopt;
}

// The integer value of a number, as the runtime truncates it.
std::optional<long long> integer(const json& value) {
    auto n = number(value);
    if (!n) return std::nullopt;
    // Has to come before the next test, which is true for unsigned values as well: a plain
    // conversion would turn 2^64 - 1 into -1.
    if (value.is_number_unsigned()) return rt::checkedInteger<long long>(value.get<uint64_t>());
    if (value.is_number_integer()) return value.get<long long>();
    return rt::checkedInteger<long long>(*n);
}

std::shared_ptr<platform::MicrophoneModuleState> moduleState(platform::MicrophoneModes& modes,
                                                             const std::string& bundleID) {
    // Reading the preferred mode first makes the capture framework load the
    // module state class.
    (void)modes.preferredMicrophoneMode();
    // The class and its lookup method are tested before the call. Either one absent gives null,
    // which status() reports as none and set() as false.
    if (!modes.hasModuleStateClass()) return nullptr;
    if (!modes.moduleStateClassResponds(kLookup)) return nullptr;
    return modes.moduleState(bundleID);
}

json value(const platform::MicrophoneModuleState& state, const char* key) {
    // The nullptr becomes a JSON null, which is neither a number nor an array, so read() passes
    // over it.
    if (!state.respondsTo(key)) return nullptr;
    return state.value(key);
}

MicModes::Status read(const platform::MicrophoneModuleState& state) {
    MicModes::Status status;
    // A number outside the known modes, such as 7, is taken as standard; no number at all leaves
    // the field at its initial value.
    if (auto raw = integer(value(state, kModeKey)))
        status.mode = MicModes::mode(*raw).value_or(Mode::standard);
    const json supported = value(state, kSupportedKey);
    if (supported.is_array())
        for (const auto& entry : supported) {
            // A list holding something other than numbers is not a list of
            // numbers at all.
            if (!number(entry)) {
                // Drops the modes collected so far too: [0, "x", 2] ends as an empty list, which
                // the panel treats as no modes offered.
                status.supported.clear();
                break;
            }
            // An unknown number is merely skipped: [0, 5, 2] keeps the modes for 0 and 2, in that
            // order.
            if (auto raw = integer(entry))
                if (auto mode = MicModes::mode(*raw)) status.supported.push_back(*mode);
        }
    if (auto active = number(value(state, kActiveKey))) status.isActive = *active != 0;
    return status;
}

}  // namespace

std::optional<Mode> MicModes::mode(long long raw) {
    // The bounds keep the cast to values that have an enumerator; set() sends the same integers
    // back.
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<Mode>(raw);
}

// Returns the untranslated text, which callers pass through app::L.
std::string MicModes::title(Mode mode) {
    switch (mode) {
        case Mode::standard:
            return "Standart";
        case Mode::wideSpectrum:
            return "Geniş Spektrum";
        case Mode::voiceIsolation:
            return "Ses İzolasyonu";
    }
    return "Standart";
}

std::string MicModes::symbol(Mode mode) {
    switch (mode) {
        case Mode::standard:
            return "mic.fill";
        case Mode::wideSpectrum:
            return "waveform.and.mic";
        case Mode::voiceIsolation:
            return "person.wave.2.fill";
    }
    return "mic.fill";
}

std::optional<MicModes::Status> MicModes::status(platform::MicrophoneModes& modes,
                                                 const std::string& bundleID) {
    auto state = moduleState(modes, bundleID);
    if (!state) return std::nullopt;
    return read(*state);
}

bool MicModes::set(platform::MicrophoneModes& modes, Mode mode, const std::string& bundleID) {
    auto state = moduleState(modes, bundleID);
    if (!state) return false;
    // Read afresh, because the status the panel shows can be up to a second old.
    const Status current = read(*state);
    if (std::find(current.supported.begin(), current.supported.end(), mode) ==
        current.supported.end())
        return false;
    if (!state->respondsTo(kSetter)) return false;
    const int raw = static_cast<int>(mode);
    state->setValue(kModeKey, raw);
    // Success is judged by reading the value back. If it cannot be read, the empty result differs
    // from `raw` and counts as unchanged; asking for the mode already in force counts as success.
    const bool changed = integer(value(*state, kModeKey)) == raw;
    app::Log::write("mikrofon modu " + bundleID + " → " + app::L(title(mode)) + ": " +
                    (changed ? "değişti" : "değişmedi"));
    return changed;
}

MicModePanelState::MicModePanelState(rt::MainLoop& loop, platform::MicrophoneModes& modes)
    : loop_(loop), modes_(modes) {}

void MicModePanelState::refresh() {
    if (frozen) return;
    std::optional<MicModes::Status> next;
    // Without a chosen application `next` stays none, which clears a status left from an earlier
    // one.
    if (*bundleID) next = MicModes::status(modes_, **bundleID);
    // Assigning only on a difference keeps the one-second timer from asking the views for a frame
    // at each tick.
    if (next != *status) status = next;
}

void MicModePanelState::start() {
    // Gives the view a current status without waiting for the first tick.
    refresh();
    timer_ = loop_.every(rt::seconds(1.0), lifetime_.guard([this] { refresh(); }));
}

// The last status stays published, and the next start() brings it up to date.
void MicModePanelState::stop() {
    timer_.invalidate();
}

}  // namespace devices
