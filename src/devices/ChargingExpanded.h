#pragma once
// The expanded island of a charger connection: a large battery whose bar
// fills from a start level to the present charge, a percentage that counts
// along with it, and a sheen and pulsing bolt while charging.
//
// Main thread only. The monitor and the loop must outlive the views.
#include <memory>
#include <optional>
#include <string>

#include "devices/BatteryMonitor.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "ui/core/View.h"

namespace devices {

// The level the charging battery shows, as a fraction (0.72 is 72 %). Armed
// with a target, `play` animates to it once; a fill made `fixed` never moves.
class ChargeFill : public std::enable_shared_from_this<ChargeFill> {
public:
    static std::shared_ptr<ChargeFill> make(rt::MainLoop& loop, double from, double to);
    static std::shared_ptr<ChargeFill> fixed(rt::MainLoop& loop, double level);

    rt::Published<double> level;

    // With a target: 0.25 s later the level moves to it over 1.5 s. The target
    // is used up, so showing the view again does not replay it.
    void play();
    bool armed() const { return target_.has_value(); }

private:
    ChargeFill(rt::MainLoop& loop, double level, std::optional<double> target);

    rt::MainLoop& loop_;
    std::optional<double> target_;
    rt::WorkItem pending_;
};

struct ChargingBattery {
    double level = 0;  // fraction
    bool charging = false;
    double width = 58;
    double height = 28;

    ui::View body() const;
};

struct CountingPercent {
    double value = 0;  // fraction
    // The text for one frame: halves round away from zero.
    static std::string text(double value);
    ui::View body() const;
};

struct ChargingExpanded {
    BatteryMonitor& monitor;
    std::shared_ptr<ChargeFill> fill;

    static std::string title(const BatterySnapshot& snapshot);
    static std::string detail(const BatterySnapshot& snapshot);
    ui::View body() const;
};

}  // namespace devices
