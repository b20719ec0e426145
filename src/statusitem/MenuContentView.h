#pragma once
// The battery details at the top of the status menu: the charge and its
// state in words, four tiles (time remaining, temperature, power draw with
// its recent history, health), the details list and, where the battery has
// a charge limit, a bar of the charge against the limit that opens the
// battery settings. `MenuContentView` draws one reading and has no state;
// `LiveMenuView` draws the live monitor's. Main thread.
#include <functional>
#include <string>
#include <vector>

#include "devices/BatteryMonitor.h"
#include "rt/MainLoop.h"
#include "ui/core/View.h"

namespace statusitem {

struct MenuContentView {
    static constexpr double width = 300;

    devices::BatterySnapshot snapshot;
    std::vector<double> powerHistory;  // watts, oldest first
    std::function<void()> onOpenChargeSettings = [] {};
    // The moment the clock captions count from.
    rt::WallTime now{};
    // The reduced look of the demo's lite scenario: an unreadable
    // temperature gives its tile to the cycle count.
    bool liteLook = false;

    ui::View body() const;

    std::string statusLine() const;
    std::string electricalText() const;
    std::string adapterText() const;
    // "<text> ≈ <time of day>", as an estimate where the minutes are one.
    std::string timeCaption(const std::string& text, int64_t afterMinutes) const;
    // The time tile's icon, title, value and caption.
    struct TileText {
        std::string icon, title, value, caption;
    };
    TileText timeTile() const;
    TileText temperatureTile() const;
    TileText healthTile() const;
};

struct LiveMenuView {
    const devices::BatteryMonitor& monitor;
    std::function<void()> onOpenChargeSettings;
    bool liteLook = false;

    ui::View body() const;
};

// The history line of the power tile, across the space it is given: the
// highest value reaches 1/1.1 of the height (values up to 1 W are drawn
// against 1.1 W), under it a fading area.
ui::View Sparkline(std::vector<double> values);

}  // namespace statusitem
