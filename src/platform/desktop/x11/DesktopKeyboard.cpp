/*
 * Finds the keyboard's backlight once, at construction, and serves its level and the current input
 * source to callers. Reads come from the device itself, while writes go through UPower once it has
 * answered with a usable maximum, and through logind until then. The state sits in a shared block
 * that bus callbacks and the client's functions hold only weakly, so those that run after the
 * keyboard is gone do nothing or answer 0. Input source calls are passed on to the X server's
 * source list when there is one.
 */
#include "platform/desktop/x11/DesktopKeyboard.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/desktop/power/BacklightDisplays.h"
#include "platform/desktop/x11/XkbInputSources.h"

namespace platform {

namespace {

constexpr const char* kKbdUPower = "org.freedesktop.UPower";
constexpr const char* kKbdPath = "/org/freedesktop/UPower/KbdBacklight";
constexpr const char* kKbd = "org.freedesktop.UPower.KbdBacklight";

}  // namespace

struct DesktopKeyboard::State {
    State(rt::MainLoop& l, dbus::Bus& b) : loop(l), bus(b) {}
    rt::MainLoop& loop;
    dbus::Bus& bus;
    std::optional<SysBacklight> device;
    std::unique_ptr<LogindBrightness> logind;
    // UPower's own maximum when it offers the keyboard's light.
    std::optional<int64_t> upowerMax;
    std::vector<std::unique_ptr<BacklightWatch>> watches;
    std::vector<rt::Subscription> subscriptions;
    rt::Lifetime lifetime;

    // Scales a 0...1 level to UPower's own steps when its maximum is known: with a maximum of 3,
    // level 0.5 gives lround(1.5) = 2. Otherwise the device works out the value and logind sets
    // it. The reply is ignored, so a failed call is not retried.
    void set(double level) {
        if (!device) return;
        if (upowerMax && *upowerMax > 0) {
            const auto value = int32_t(std::lround(std::clamp(level, 0.0, 1.0) * double(*upowerMax)));
            bus.call({.destination = kKbdUPower, .path = kKbdPath, .interface = kKbd, .method = "SetBrightness",
                      .args = dbus::Value::tuple({dbus::Value::of(value)})},
                     [](dbus::Reply) {});
            return;
        }
        if (logind) logind->set(device->valueFor(level));
    }
};

DesktopKeyboard::DesktopKeyboard(rt::MainLoop& loop, XkbInputSources* sources, dbus::Bus& system,
                                 std::filesystem::path sysRoot)
    : sources_(sources), state_(std::make_shared<State>(loop, system)) {
    State& s = *state_;
    s.device = sysfs::keyboardBacklight(sysRoot);
    if (!s.device) return;
    s.logind = std::make_unique<LogindBrightness>(system, *s.device);
    std::weak_ptr<State> weak = state_;
    s.subscriptions.push_back(system.watchName(kKbdUPower, [weak](const std::string& owner) {
        auto st = weak.lock();
        if (!st) return;
        // Forgotten at each change of owner, so a maximum from an earlier UPower is not used with
        // a new one. Until the new answer comes, or if it fails, `set` goes through logind.
        st->upowerMax.reset();
        if (owner.empty()) return;
        st->bus.call({.destination = kKbdUPower, .path = kKbdPath, .interface = kKbd, .method = "GetMaxBrightness"},
                     st->lifetime.guard([weak](dbus::Reply r) {
                         auto st = weak.lock();
                         if (!st || !r.ok()) return;
                         st->upowerMax = upowerMaximum(r.args[0]);
                     }));
    }));
}

DesktopKeyboard::~DesktopKeyboard() = default;

std::optional<int64_t> DesktopKeyboard::upowerMaximum(const dbus::Value& answer) {
    const auto max = answer.integer();
    // The upper bound also keeps the scaled level in `set` within the int32 it is sent as.
    if (!max || *max <= 0 || *max > 0xFFFF) return std::nullopt;
    return max;
}

std::optional<InputSourceProperties> DesktopKeyboard::currentInputSource() {
    return sources_ ? sources_->current() : std::nullopt;
}

rt::Publisher<rt::Unit> DesktopKeyboard::inputSourceChanges() const {
    return sources_ ? sources_->changes() : none_.publisher();
}

std::optional<KeyboardBacklightClient> DesktopKeyboard::makeBacklightClient() {
    if (!state_->device) return std::nullopt;
    std::weak_ptr<State> weak = state_;
    KeyboardBacklightClient client;
    client.copyKeyboardBacklightIDs = [] { return nlohmann::json::array({1}); };
    client.brightnessForKeyboard = [weak](uint64_t) -> float {
        auto s = weak.lock();
        if (!s || !s->device) return 0;
        return float(s->device->level().value_or(0));
    };
    client.setBrightness = [weak](float level, uint64_t) {
        // NaN would pass through the clamp in `set` and has no meaningful rounded value, so levels
        // that are not finite are dropped here.
        if (auto s = weak.lock(); s && std::isfinite(level)) s->set(double(level));
    };
    client.registerNotification = [weak](const std::vector<std::string>&, uint64_t,
                                         KeyboardBacklightClient::ChangeBlock block) {
        auto s = weak.lock();
        if (!s || !s->device) return;
        // Each registration adds a watch of its own, kept until the state is destroyed.
        s->watches.push_back(std::make_unique<BacklightWatch>(
            s->loop, *s->device, [block](double level) { block(nlohmann::json(), nlohmann::json(level)); }));
    };
    return client;
}

}  // namespace platform
