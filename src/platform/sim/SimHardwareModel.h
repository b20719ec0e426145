#pragma once
// The Mac models the simulation can be, with what each gives its main
// display: the camera notch's size at the top centre and whether the display
// is the computer's own panel.
//
// VELKA_SIM_MODEL=<model id> (e.g. "Mac14,13") chooses the simulated Mac for
// the whole process: the main display's notch (SimScreens) and "hw.model"
// (SimSystemInfo) both come from `fromEnvironment`, so they always agree.
// Unset or an id missing from the table gives the default, a 14-inch laptop
// with a notch.
#include <string>
#include <string_view>
#include <vector>

#include "platform/SystemInfo.h"
#include "rt/Geometry.h"

namespace platform {

struct SimHardwareModel {
    static constexpr std::string_view environmentVariable = "VELKA_SIM_MODEL";

    std::string id;
    std::string description;
    // The notch's width in points; 0 for a model without one.
    double notchWidth = 0;
    // The band the camera housing takes at the top; 0 without a notch.
    double safeAreaTopInset = 0;
    bool builtInDisplay = false;
    // The main display when no real display tells its size, in points.
    rt::Size defaultScreenSize;
    double defaultScale = 2;
    // What the Mac calls itself where it names its parts ("... Speakers").
    std::string productName = "MacBook Pro";
    // Desktops run from the mains and have none.
    bool hasBattery = true;

    bool hasNotch() const { return notchWidth > 0; }

    static const std::vector<SimHardwareModel>& all();
    static const SimHardwareModel& defaultModel();
    static const SimHardwareModel* find(std::string_view id);
    static const SimHardwareModel& fromEnvironment(const EnvironmentLookup& environment);
};

}  // namespace platform
