#pragma once
// The hub's home page: a grid of three columns of tiles, each summarising
// one feature in a title and a state line beside a symbol; a click opens
// the feature's page, runs its action or closes the hub. The last row is the
// wide calendar tile.
//
// The tiles keep no state; the grid is rebuilt whenever one of the models it
// shows publishes a change, and only a running or paused countdown or
// stopwatch redraws every second (its live line). Main thread only.
#include <functional>
#include <optional>
#include <string>

#include "hub/HubIsland.h"
#include "ui/core/View.h"
#include "ui/drawing/Color.h"

namespace quicksettings {
class QuickSettings;
}

namespace hub {

struct HubTile {
    std::string symbol;
    ui::Color tint;
    // Replaces the symbol when present.
    std::optional<ui::View> icon;
    std::string title;
    std::string subtitle;
    // When present, the second line is its text for each second's date.
    std::function<std::string(rt::WallTime)> live;
    bool enabled = true;
    std::function<void()> action;
    // Where the live line's ticks start.
    rt::WallTime liveFrom{};

    ui::View body() const;
};

// The quick-settings tile: reads the Wi-Fi state each time it comes on
// screen (unless the model is a preview).
struct HubQuickTile {
    quicksettings::QuickSettings& quick;
    std::function<void()> action;

    static std::string subtitle(const quicksettings::QuickSettings& quick);
    HubTile tile() const;
    ui::View body() const;
};

// The tiles of the grid, built from the hub's sources.
struct HubHomeTiles {
    const HubIsland::Sources& sources;
    const HubIsland::Actions& actions;

    HubTile timerTile() const;
    HubTile stopwatchTile() const;
    HubTile nowPlayingTile() const;
    HubTile audioTile() const;
    HubTile batteryTile() const;
    HubTile weatherTile() const;
    HubTile shelfTile() const;
    HubTile focusTile() const;
    HubTile settingsTile() const;

    // The grid: three rows of tiles (the full or the lite set) and the
    // calendar tile.
    ui::View home() const;
    // What the grid observes.
    rt::Publisher<rt::Unit> changes() const;
};

}  // namespace hub
