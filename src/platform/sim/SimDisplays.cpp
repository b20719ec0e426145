/*
 * Simulates a display list and one brightness level shared by all built-in displays. The
 * application reaches the level through a table of functions that is filled once, on first
 * request, and whose entries read and write this object's state. Application writes, key presses
 * and control requests all pass through `setLevel`, which clamps, stores and then notifies the
 * registered callbacks. The functions capture `this`, so copies of them must not be called after
 * the object is gone.
 */
#include "platform/sim/SimDisplays.h"

#include <algorithm>
#include <cmath>

#include "platform/sim/SimScreens.h"

namespace platform {

namespace {
constexpr float kBrightnessKeyStep = 1.0f / 16;

float clamped(float level) {
    return std::clamp(level, 0.0f, 1.0f);
}
}  // namespace

SimDisplays::SimDisplays(SimScreens& screens) : screens_(screens) {}

std::optional<std::vector<DisplayID>> SimDisplays::activeDisplays() {
    // A failed listing gives nullopt, which differs from the empty list returned when no screen
    // has a display ID.
    if (failList_) return std::nullopt;
    std::vector<DisplayID> ids;
    for (const auto& screen : screens_.screens())
        if (screen.displayID) ids.push_back(*screen.displayID);
    return ids;
}

bool SimDisplays::isBuiltin(DisplayID display) {
    for (const auto& screen : screens_.screens())
        if (screen.displayID == display) return screen.builtIn;
    return false;
}

const BrightnessFunctions& SimDisplays::brightnessFunctions() {
    if (!bound_) bind();
    return functions_;
}

void SimDisplays::bind() {
    // Set even when the library is absent, so the table is settled by the first request and later
    // removals no longer alter it.
    bound_ = true;
    if (!library_) return;
    auto present = [this](Function f) {
        return std::find(removed_.begin(), removed_.end(), f) == removed_.end();
    };
    if (present(Function::get))
        functions_.get = [this](DisplayID display, float* out) -> int32_t {
            // Checked on each call, unlike the removals, so a test can make reads fail or recover
            // after binding.
            if (failReads_ || !isBuiltin(display) || !out) return 1;
            *out = level_;
            return 0;
        };
    if (present(Function::set))
        functions_.set = [this](DisplayID display, float level) -> int32_t {
            if (!isBuiltin(display)) return 1;
            // Records the level as asked for, before clamping: a write of 1.5 is listed as 1.5
            // while `level_` becomes 1.
            writes_.push_back(level);
            setLevel(level);
            return 0;
        };
    if (present(Function::canChange))
        functions_.canChange = [this](DisplayID display) {
            return canChange_ && isBuiltin(display);
        };
    if (present(Function::registerForChanges))
        functions_.registerForChanges = [this](DisplayID,
                                               BrightnessFunctions::ChangeCallback callback) {
            callbacks_.push_back(std::move(callback));
            return int32_t(0);
        };
}

void SimDisplays::removeLibrary() {
    library_ = false;
}

void SimDisplays::removeFunction(Function function) {
    removed_.push_back(function);
}

void SimDisplays::setLevel(float level) {
    level_ = clamped(level);
    notify(nlohmann::json{{"value", level_}});
}

void SimDisplays::press(Key key) {
    // From 0.5 one press up gives 0.5625; at 1 a further press stays at 1 but still notifies.
    setLevel(level_ + (key == Key::brightnessUp ? kBrightnessKeyStep : -kBrightnessKeyStep));
}

void SimDisplays::notify(const std::optional<nlohmann::json>& userInfo) {
    // Iterates over a copy because a callback may register another, which could reallocate
    // `callbacks_`; the new one is first called at the next change.
    auto callbacks = callbacks_;
    for (const auto& callback : callbacks) callback(userInfo);
}

std::vector<SimControlEvent> SimDisplays::controlEvents() {
    using Json = nlohmann::json;
    std::vector<SimControlEvent> events;
    events.push_back(
        {"brightness", "the built-in display's brightness set from outside: {\"value\":0...1}",
         [this](const Json& request) -> Json {
             const Json* value = simfield::find(request, "value");
             // The type test must come before `get`, which throws the JSON library's own error,
             // not BadRequest, on a string.
             if (!value || !value->is_number() || !std::isfinite(value->get<double>()) ||
                 value->get<double>() < 0 || value->get<double>() > 1)
                 simfield::reject("value", "a number from 0 to 1");
             setLevel(value->get<float>());
             return nullptr;
         }});
    events.push_back({"brightnessKey",
                      "a brightness key press: {\"direction\":\"up\"|\"down\"} (1/16 steps)",
                      [this](const Json& request) -> Json {
                          auto direction = simfield::optionalString(request, "direction");
                          if (!direction || (*direction != "up" && *direction != "down"))
                              simfield::reject("direction", "\"up\" or \"down\"");
                          press(*direction == "up" ? Key::brightnessUp : Key::brightnessDown);
                          return nullptr;
                      }});
    return events;
}

}  // namespace platform
