#pragma once
// What the demo's stage shows besides the island: the pointer, its press and
// ripple, the caption pill, the battery menu, the camera bubble and the
// battery state of the fake menu bar. The tour's steps change it; the stage
// redraws on `objectWillChange`. Main thread only.
#include <optional>
#include <string>

#include "devices/BatteryReader.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "ui/core/Geometry.h"

namespace demo {

class DemoState {
public:
    struct Ripple {
        ui::Point point;
        rt::WallTime time;
        friend bool operator==(const Ripple&, const Ripple&) = default;
    };

    // `snapshot`: the battery the fake menu bar starts with.
    DemoState(rt::MainLoop& loop, devices::BatterySnapshot snapshot);
    DemoState(const DemoState&) = delete;
    DemoState& operator=(const DemoState&) = delete;

    // Stage coordinates: origin top-left, y down.
    rt::Published<ui::Point> cursor{ui::Point{600, 300}};
    rt::Published<bool> cursorVisible{false};
    rt::Published<bool> pressed{false};
    rt::Published<std::optional<Ripple>> ripple;
    rt::Published<std::optional<std::string>> caption;
    rt::Published<bool> menuOpen{false};
    rt::Published<bool> bubble{false};
    rt::Published<devices::BatterySnapshot> snapshot;

    // Glides the pointer on the curve (0.45, 0) (0.2, 1).
    void move(ui::Point to, double duration);
    // Press (0.08 s ease-out), a ripple where the pointer is, and the
    // release 0.14 s later (0.12 s ease-out). A second click before the
    // first release lets both releases run. The ripple is cleared once it
    // has faded (unless a newer click replaced it).
    void click();
    static constexpr double rippleSeconds = 0.45;
    // Jumps there, then fades in over 0.25 s.
    void showCursor(ui::Point at);
    void hideCursor();

    rt::Publisher<rt::Unit> objectWillChange() const;
    rt::MainLoop& loop() const { return loop_; }

private:
    rt::MainLoop& loop_;
    rt::Lifetime lifetime_;
};

}  // namespace demo
