#pragma once
// The island states the preview draws, in their order: each a name (the
// image is "ada-" + name + ".png") and the steps that bring a fresh island
// model into that state through the features' own activity builders.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/BatteryMonitor.h"
#include "island/IslandGlow.h"
#include "island/IslandModel.h"
#include "preview/PreviewKit.h"

namespace preview {

struct PreviewStateContext {
    PreviewKit& kit;
    island::IslandModel& model;
    // The run's island battery: the charging sample, never started.
    devices::BatteryMonitor& battery;
    // The menu-bar grid's battery columns (on battery first).
    const std::vector<devices::BatterySnapshot>& columns;
    // The glow the island is drawn with; none unless the state sets one.
    std::shared_ptr<island::IslandGlow> glow;
};

struct PreviewState {
    std::string name;
    std::function<void(PreviewStateContext&)> configure;
};

// The island states, in the order they are drawn.
const std::vector<PreviewState>& previewIslandStates();
// The floating island's states ("kompakt", "acik").
const std::vector<PreviewState>& previewFloatingStates();
// How long after the set-up an image is taken (virtual seconds).
double previewStatesSettleSeconds();

}  // namespace preview
