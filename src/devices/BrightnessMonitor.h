#pragma once
// The brightness of the Mac's built-in display: reads and sets it, and
// sends an event on `changes` for each change the system announces of at
// least 0.015, except within 0.6 s after the application's own `set` (so
// dragging our own slider raises no alert).
//
// Without the brightness library, without a built-in display, or when that
// display cannot change its brightness, the monitor stays inert: no level,
// no events, `set` does nothing. `start` may be called again later (after a
// screen-parameter change, when the lid opened) and binds the display then.
//
// The change callback carries no context: it delivers to the monitor that
// started last. Main thread only (the callback itself hops to the main loop).
#include <memory>
#include <optional>

#include "platform/Displays.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace devices {

class BrightnessMonitor {
public:
    // Binds the functions; reads nothing. `displays` may be null for
    // monitors that are only written to (the preview).
    BrightnessMonitor(rt::MainLoop& loop, platform::Displays* displays);
    BrightnessMonitor(const BrightnessMonitor&) = delete;
    BrightnessMonitor& operator=(const BrightnessMonitor&) = delete;
    ~BrightnessMonitor();

    // 0...1; none until read. Writing it only publishes.
    rt::Published<std::optional<double>> brightness;
    rt::Subject<rt::Unit> changes;

    void start();
    void set(double level);
    bool started() const;

    // A change notification's user info → the level it names.
    static std::optional<double> levelIn(const std::optional<nlohmann::json>& userInfo);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace devices
