#pragma once
// The strip of three small sliders at the foot of the quick-settings page:
// display brightness, keyboard backlight and output volume. Each shows what
// its monitor publishes and writes the user's changes back through it; a
// slot whose level is unknown takes no room. While the system holds the
// keyboard backlight off in bright light, a notice stands in its place and
// a click on it tries again. The monitors outlive the strip. Main thread
// only.
#include "island/SliderDragState.h"
#include "ui/core/View.h"

namespace devices {
class BrightnessMonitor;
class KeyboardMonitor;
class VolumeMonitor;
}  // namespace devices

namespace quicksettings {

struct QuickSliders {
    devices::BrightnessMonitor& brightness;
    devices::KeyboardMonitor& keyboard;
    devices::VolumeMonitor& volume;
    island::SliderDragState& drag;

    static const char* brightnessSymbol(double level) {
        return level < 0.5 ? "sun.min.fill" : "sun.max.fill";
    }
    static const char* backlightSymbol(double level) {
        return level < 0.5 ? "light.min" : "light.max";
    }

    ui::View body() const;
};

}  // namespace quicksettings
