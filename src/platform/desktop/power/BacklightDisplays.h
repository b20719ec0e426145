#pragma once
// The built-in display's brightness on Linux: the backlight the kernel
// prefers under /sys/class/backlight, read from its attribute files and set
// without root through the login manager's Session.SetBrightness (logind
// writes the file for the session's user).
//
// Guarantees:
// - One display stands for the built-in panel (`kBuiltIn`), and only while
//   a backlight exists; without one there is no display and the brightness
//   stays unavailable. `activeDisplays` looks again each time while none
//   was found (a backlight that comes up later is taken then).
// - `get` reads the level from the file (a short sysfs read); `set` sends
//   the level to logind without waiting and answers 0 once sent; while a
//   call is under way only the latest level waits to go next, so a slider
//   drag never queues calls.
// - `registerForChanges` follows the device through `BacklightWatch`
//   (kernel and other programs' changes, no timer); the callback runs on
//   the main loop with {"value": level}.
// - Main thread only.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/Displays.h"
#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/power/SysBacklights.h"
#include "rt/MainLoop.h"

namespace platform {

class BacklightDisplays : public Displays {
public:
    static constexpr DisplayID kBuiltIn = 1;

    BacklightDisplays(rt::MainLoop& loop, dbus::Bus& system, std::filesystem::path sysRoot = "/sys");
    ~BacklightDisplays() override;
    BacklightDisplays(const BacklightDisplays&) = delete;
    BacklightDisplays& operator=(const BacklightDisplays&) = delete;

    std::optional<std::vector<DisplayID>> activeDisplays() override;
    bool isBuiltin(DisplayID display) override;
    const BrightnessFunctions& brightnessFunctions() override;

    const std::optional<SysBacklight>& device() const;
    // Why the last SetBrightness failed, for logs; empty after a success.
    const std::string& lastError() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    BrightnessFunctions functions_;
};

// Sets a backlight through logind's session, one call at a time with only
// the latest level waiting (shared by the display and the keyboard).
class LogindBrightness {
public:
    LogindBrightness(dbus::Bus& system, SysBacklight device);
    ~LogindBrightness();
    void set(uint32_t value);
    const std::string& lastError() const { return lastError_; }

private:
    void send(uint32_t value);
    dbus::Bus& bus_;
    SysBacklight device_;
    bool inFlight_ = false;
    std::optional<uint32_t> next_;
    std::string lastError_;
    rt::Lifetime lifetime_;
};

}  // namespace platform
