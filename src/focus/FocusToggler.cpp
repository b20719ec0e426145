/*
 * Queues requests to switch a Focus mode and works through them one at a time. toggle appends a
 * request and startNext picks its road: the desktop switch, an installed shortcut or Control
 * Center. Whichever road is taken ends in finish, which removes the request, reports the outcome
 * and starts the next. pending_ and busy_ are touched on the main loop only; the worker posts its
 * results there.
 */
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

FocusToggler::FocusToggler(rt::MainLoop& loop, FocusShortcuts& shortcuts,
                           ControlCenterRoad controlCenter)
    : loop_(loop), shortcuts_(shortcuts), controlCenter_(std::move(controlCenter)) {}

// The queue is declared last, so it finishes its shortcut runs before the
// rest goes; what they post back then finds the toggler gone and does nothing.
FocusToggler::~FocusToggler() = default;

// The road is read when a request reaches it, so a new one also serves toggles already waiting.
void FocusToggler::setControlCenterRoad(ControlCenterRoad road) {
    controlCenter_ = std::move(road);
}

void FocusToggler::toggle(const FocusMonitor::Mode& mode, std::optional<bool> isActive,
                          std::function<void(Outcome)> completion) {
    pending_.push_back({mode, isActive, std::move(completion)});
    startNext();
}

void FocusToggler::startNext() {
    if (busy_ || pending_.empty()) return;
    busy_ = true;
    // The request stays at the front while it runs, since the Control Center step reads it from
    // there later; finish alone removes it.
    const Request& request = pending_.front();
    if (doNotDisturb_) {
        // An unknown state counts as off, so the switch is asked to turn on. For a mode that was
        // on, set(false) gives turnedOff when it works and turnedOn when it is refused.
        const bool wasOn = request.isActive.value_or(false);
        doNotDisturb_->set(!wasOn, lifetime_.guard([this, wasOn, name = request.mode.name](bool ok) {
            const bool on = ok ? !wasOn : wasOn;
            const Outcome outcome = on ? Outcome::turnedOn : Outcome::turnedOff;
            app::Log::write("odak düğmesi " + name + ": " + FocusToggler::name(outcome) +
                            (ok ? "" : " (masaüstü değiştirmedi)"));
            finish(outcome);
        }));
        return;
    }
    auto controlCenter = lifetime_.guard([this]() {
        const auto& request = pending_.front();
        auto done = lifetime_.guard([this, name = request.mode.name](Outcome outcome) {
            app::Log::write("odak düğmesi " + name + ": " + FocusToggler::name(outcome));
            finish(outcome);
        });
        // Without a road the toggle still ends, as notFound; otherwise busy_ would stay set and
        // block the requests behind it. done must come once only, as a second call would finish
        // the next request.
        if (controlCenter_)
            controlCenter_(request.mode.names(), done);
        else
            done(Outcome::notFound);
    });
    // On and off are separate shortcuts, so an unknown state can't choose one. The step is posted,
    // not called, to let toggle return first.
    if (!request.isActive) {
        loop_.post(controlCenter);
        return;
    }
    auto shortcutRan = lifetime_.guard([this](Outcome outcome) { finish(outcome); });
    queue_.async([this, mode = request.mode, isActive = *request.isActive, shortcutRan,
                  controlCenter]() mutable {
        // The wanted direction is the opposite of the present state: a mode that is on looks for
        // an off shortcut and reports turnedOff. A listing up to 15 s old will do, since a failed
        // run still has Control Center to fall back on.
        const auto shortcut =
            FocusShortcuts::find(!isActive, mode.names(), shortcuts_.names(false));
        if (shortcut && shortcuts_.runTool({"run", *shortcut})) {
            app::Log::write("odak kestirmesi çalıştı: " + *shortcut);
            const Outcome outcome = isActive ? Outcome::turnedOff : Outcome::turnedOn;
            loop_.post([shortcutRan, outcome]() mutable { shortcutRan(outcome); });
            return;
        }
        // No shortcut, or its run failed: on to Control Center, silently.
        loop_.post(controlCenter);
    });
}

// busy_ is cleared before the completion runs, so a toggle made inside it can start the front
// request at once. The startNext below then finds busy_ set and returns.
void FocusToggler::finish(Outcome outcome) {
    auto request = std::move(pending_.front());
    pending_.pop_front();
    busy_ = false;
    if (request.completion) request.completion(outcome);
    startNext();
}

void FocusToggler::openAccessibilitySettings(platform::Workspace& workspace) {
    workspace.openURL(
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
}

}  // namespace focus
