#pragma once
// The demo's stage: a fake desktop with its menu bar and battery item, the
// black notch, the real island view hanging from it, the battery menu,
// caption pills, the camera bubble, click ripples and a pointer. A pure
// function of the demo state, the island model and the glow.
#include <string>
#include <vector>

#include "demo/Demo.h"
#include "demo/DemoState.h"
#include "devices/BatteryReader.h"
#include "island/IslandGlow.h"
#include "island/IslandModel.h"
#include "ui/core/View.h"

namespace demo {

struct DemoStage {
    DemoState& state;
    island::IslandModel& model;
    island::IslandGlow& glow;
    Layout layout = Demo::layout();

    // The power history the battery menu draws (60 values).
    static const std::vector<double>& history();
    // The notch the stage draws, and the island model's notch size.
    static constexpr double notchWidth = 185;
    static constexpr double notchHeight = 32;

    ui::View body() const;
};

// Three gradients of a dusk sky.
struct Wallpaper {
    ui::View body() const;
};

struct MenuBar {
    devices::BatterySnapshot snapshot;
    double width = 0;
    Layout layout = Demo::layout();
    rt::WallTime now{};  // the clock's time

    // The clock as the menu bar shows it now: "Per 14:05" or "Thu 2:05 PM".
    static std::string clock(bool turkish, rt::WallTime now);
    ui::View body() const;
};

// An arrow pointer whose tip lies on its layout position.
struct Cursor {
    bool pressed = false;

    static constexpr double width = 17;
    static constexpr double height = 25;
    static constexpr double hotSpotX = 1.5;
    static constexpr double hotSpotY = 1.5;

    ui::View body() const;
};

// A ring that grows and fades in 0.45 s from `start`.
struct Ripple {
    rt::WallTime start;

    // Scale and opacity `seconds` after the click.
    static double scale(double seconds);
    static double opacity(double seconds);
    ui::View body() const;
};

// A drawn person in a warm room, standing in for the camera picture.
struct DemoCameraScene {
    ui::View body() const;
};

}  // namespace demo
