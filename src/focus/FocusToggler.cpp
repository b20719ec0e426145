#include "focus/FocusToggler.h"

#include "app/Log.h"

namespace focus {

std::string FocusToggler::name(Outcome outcome) {
    switch (outcome) {
        case Outcome::turnedOn:
            return "turnedOn";
        case Outcome::turnedOff:
            return "turnedOff";
        case Outcome::notFound:
            return "notFound";
    }
    return {};
}

FocusToggler::FocusToggler(rt::MainLoop& loop, FocusShortcuts& shortcuts, ControlCenterRoad controlCenter)
    : loop_(loop), shortcuts_(shortcuts), controlCenter_(std::make_shared<ControlCenterRoad>(std::move(controlCenter))) {}

// The queue is declared last, so it finishes its toggles before the rest goes.
FocusToggler::~FocusToggler() = default;

void FocusToggler::setControlCenterRoad(ControlCenterRoad road) {
    // Main thread; a toggle already queued keeps the road it was given.
    controlCenter_ = std::make_shared<ControlCenterRoad>(std::move(road));
}

void FocusToggler::toggle(const FocusMonitor::Mode& mode, std::optional<bool> isActive,
                          std::function<void(Outcome)> completion) {
    auto done = lifetime_.guard([completion = std::move(completion)](Outcome outcome) {
        if (completion) completion(outcome);
    });
    queue_.async([this, mode, isActive, road = controlCenter_, done]() mutable {
        std::optional<Outcome> outcome;
        if (isActive) {
            const auto shortcut = FocusShortcuts::find(!*isActive, mode.names(), shortcuts_.names(false));
            if (shortcut && shortcuts_.runTool({"run", *shortcut})) {
                app::Log::write("odak kestirmesi çalıştı: " + *shortcut);
                outcome = *isActive ? Outcome::turnedOff : Outcome::turnedOn;
            }
        }
        if (!outcome) {
            outcome = *road ? (*road)(mode.names()) : Outcome::notFound;
            app::Log::write("odak düğmesi " + mode.name + ": " + name(*outcome));
        }
        loop_.post([done, result = *outcome]() mutable { done(result); });
    });
}

void FocusToggler::openAccessibilitySettings(platform::Workspace& workspace) {
    workspace.openURL("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
}

}  // namespace focus
