#pragma once
// Turns one Focus mode on or off. The system has no call for it, so there are
// two roads: when the caller knows whether the mode is on, an installed
// shortcut for the wanted direction is run (in the background); otherwise, or
// when there is none or its run fails, the Control Center road presses the
// mode in the system's Focus menu.
//
// Guarantees:
// - `toggle` returns at once; toggles run one after another, so the second
//   sees what the first left. The shortcut road runs on the toggler's own
//   queue (the tool blocks); the Control Center road on the main loop, in
//   steps (the accessibility interface is the main thread's).
// - The completion is called once per toggle, on the main loop, and not after
//   the toggler is gone.
// - Only the final outcome is logged; a failed shortcut run falls through to
//   Control Center silently.
// - With the desktop's Do Not Disturb switch (a Linux desktop), the one road
//   is that switch: on when the mode was off, off otherwise; a switch the
//   desktop refused leaves the outcome at the state it had.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "focus/FocusMonitor.h"
#include "focus/FocusShortcuts.h"
#include "platform/Workspace.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "rt/SerialQueue.h"

namespace focus {

class FocusToggler {
public:
    enum class Outcome { turnedOn, turnedOff, notFound };
    static std::string name(Outcome outcome);

    // The Control Center road: presses the checkbox of the mode with one of
    // these names, then calls `done` once, on the main loop.
    using ControlCenterRoad = std::function<void(const std::vector<std::string>& names,
                                                 std::function<void(Outcome)> done)>;

    FocusToggler(rt::MainLoop& loop, FocusShortcuts& shortcuts,
                 ControlCenterRoad controlCenter = {});
    ~FocusToggler();
    FocusToggler(const FocusToggler&) = delete;
    FocusToggler& operator=(const FocusToggler&) = delete;

    void setControlCenterRoad(ControlCenterRoad road);
    void setDoNotDisturb(platform::DoNotDisturb* doNotDisturb) { doNotDisturb_ = doNotDisturb; }
    void toggle(const FocusMonitor::Mode& mode, std::optional<bool> isActive,
                std::function<void(Outcome)> completion);

    static void openAccessibilitySettings(platform::Workspace& workspace);

private:
    struct Request {
        FocusMonitor::Mode mode;
        std::optional<bool> isActive;
        std::function<void(Outcome)> completion;
    };
    void startNext();
    void finish(Outcome outcome);

    rt::MainLoop& loop_;
    FocusShortcuts& shortcuts_;
    ControlCenterRoad controlCenter_;
    platform::DoNotDisturb* doNotDisturb_ = nullptr;
    std::deque<Request> pending_;
    bool busy_ = false;
    rt::Lifetime lifetime_;
    rt::SerialQueue queue_{"tobrel.focus-toggle"};
};

}  // namespace focus
