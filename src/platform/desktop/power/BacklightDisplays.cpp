/*
 * Offers the kernel's preferred backlight as one built-in display and changes its level through
 * logind. The display's functions hold only a weak link to a shared state, which owns the device,
 * its setter and the change watches. Levels are read straight from the device, while writes pass
 * through the setter, which has one bus call under way at a time. The device is looked for on
 * construction and again whenever the displays are listed, until one is found.
 */
#include "platform/desktop/power/BacklightDisplays.h"

#include <vector>

namespace platform {

namespace {

constexpr const char* kBacklightLogin = "org.freedesktop.login1";
// The caller's own session, as logind resolves it.
constexpr const char* kOwnLoginSession = "/org/freedesktop/login1/session/auto";
constexpr const char* kLoginSession = "org.freedesktop.login1.Session";

}  // namespace

LogindBrightness::LogindBrightness(dbus::Bus& system, SysBacklight device)
    : bus_(system), device_(std::move(device)) {}

LogindBrightness::~LogindBrightness() = default;

// If 10 is under way when 20 and then 30 arrive, 30 overwrites 20 and is sent once the reply for
// 10 comes; 20 is never sent.
void LogindBrightness::set(uint32_t value) {
    if (inFlight_) {
        next_ = value;
        return;
    }
    send(value);
}

void LogindBrightness::send(uint32_t value) {
    inFlight_ = true;
    bus_.call({.destination = kBacklightLogin,
               .path = kOwnLoginSession,
               .interface = kLoginSession,
               .method = "SetBrightness",
               .args = dbus::Value::tuple({dbus::Value::of(device_.subsystem), dbus::Value::of(device_.name),
                                           dbus::Value::of(value)})},
              lifetime_.guard([this](dbus::Reply r) {
                  inFlight_ = false;
                  lastError_ = r.ok() ? "" : r.error->name + ": " + r.error->message;
                  // The waiting value is emptied before it is sent, or the next reply would send
                  // it again. A failed call does not hold it back.
                  if (next_) send(*std::exchange(next_, std::nullopt));
              }));
}

struct BacklightDisplays::State {
    State(rt::MainLoop& l, dbus::Bus& b, std::filesystem::path r) : loop(l), bus(b), root(std::move(r)) {}
    rt::MainLoop& loop;
    dbus::Bus& bus;
    std::filesystem::path root;
    std::optional<SysBacklight> device;
    std::unique_ptr<LogindBrightness> setter;
    std::vector<std::unique_ptr<BacklightWatch>> watches;
    // Stays empty; gives lastError() something to refer to while there is no setter.
    std::string noError;

    void find() {
        // Once found, a device is kept for good, and its setter is made along with it.
        if (device) return;
        device = sysfs::preferredBacklight(root);
        if (device) setter = std::make_unique<LogindBrightness>(bus, *device);
    }
};

BacklightDisplays::BacklightDisplays(rt::MainLoop& loop, dbus::Bus& system, std::filesystem::path sysRoot)
    : state_(std::make_shared<State>(loop, system, std::move(sysRoot))) {
    state_->find();
    // A copy of these functions can outlive this object; the lock then fails and they report
    // failure instead of touching freed state.
    std::weak_ptr<State> weak = state_;
    functions_.get = [weak](DisplayID id, float* level) -> int32_t {
        auto s = weak.lock();
        if (!s || id != kBuiltIn || !s->device || !level) return -1;
        const auto now = s->device->level();
        if (!now) return -1;
        *level = float(*now);
        return 0;
    };
    functions_.set = [weak](DisplayID id, float level) -> int32_t {
        auto s = weak.lock();
        if (!s || id != kBuiltIn || !s->device || !s->setter) return -1;
        // The 0 below means the value was handed over, even if it only waits its turn. A refusal
        // by logind shows up later in lastError().
        s->setter->set(s->device->valueFor(double(level)));
        return 0;
    };
    functions_.canChange = [weak](DisplayID id) {
        auto s = weak.lock();
        return s && id == kBuiltIn && s->device.has_value();
    };
    functions_.registerForChanges = [weak](DisplayID id, BrightnessFunctions::ChangeCallback callback) -> int32_t {
        auto s = weak.lock();
        if (!s || id != kBuiltIn || !s->device) return -1;
        auto watch = std::make_unique<BacklightWatch>(
            s->loop, *s->device,
            [callback](double level) { callback(nlohmann::json{{"value", level}}); });
        // Read before the move, which leaves watch empty.
        const bool active = watch->active();
        s->watches.push_back(std::move(watch));
        return active ? 0 : -1;
    };
}

BacklightDisplays::~BacklightDisplays() = default;

std::optional<std::vector<DisplayID>> BacklightDisplays::activeDisplays() {
    state_->find();
    // No backlight gives an empty list, not a missing one.
    if (!state_->device) return std::vector<DisplayID>{};
    return std::vector<DisplayID>{kBuiltIn};
}

// Does not search itself, so a backlight that appears later counts only after activeDisplays() has
// found it.
bool BacklightDisplays::isBuiltin(DisplayID display) {
    return display == kBuiltIn && state_->device.has_value();
}

const BrightnessFunctions& BacklightDisplays::brightnessFunctions() {
    return functions_;
}

const std::optional<SysBacklight>& BacklightDisplays::device() const {
    return state_->device;
}

const std::string& BacklightDisplays::lastError() const {
    return state_->setter ? state_->setter->lastError() : state_->noError;
}

}  // namespace platform
