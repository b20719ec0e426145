/*
 * Builds the island activity for screen brightness: an icon, a percentage and an expanded slider,
 * handed to sliderActivity together with the settings page to open. The three views each observe
 * the monitor's optional brightness and are drawn from its current value, so none of them stores a
 * level. Control runs the other way only through the slider, which passes its values to the
 * monitor's set.
 */
#include "devices/BrightnessIsland.h"

#include <cmath>
#include <vector>

#include "app/Fmt.h"
#include "app/L10n.h"
#include "devices/Observing.h"
#include "devices/SliderActivity.h"
#include "island/GlassSlider.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace devices {

namespace {

using Level = std::optional<double>;

constexpr const char* kDisplaySettings =
    "x-apple.systempreferences:com.apple.Displays-Settings.extension";

// Used by both the percentage and the slider, so the two move at the same pace.
ui::Animation levelSpring() {
    return ui::Animation::spring(0.5, 0.85);
}

struct BrightnessIcon {
    const BrightnessMonitor& monitor;

    ui::View body() const {
        return observing<Level>(monitor.brightness, [](const Level& level) {
            // The least width with leading alignment keeps the icon's place steady while one sun
            // symbol is replaced by the other.
            return ui::Image(BrightnessIsland::symbol(level))
                .font(13, ui::FontWeight::semibold)
                .foregroundColor(BrightnessIsland::tint)
                .contentTransition(ui::ContentTransition::symbolReplace())
                .frame(ui::FlexFrameOptions{.minWidth = 22, .alignment = ui::Alignment::leading});
        });
    }
};

struct BrightnessValue {
    const BrightnessMonitor& monitor;

    ui::View body() const {
        return observing<Level>(monitor.brightness, [](const Level& level) {
            // The animation is keyed to the level, so it runs when the level changes and not at
            // other redraws.
            return sliderValue(BrightnessIsland::valueText(level), BrightnessIsland::tint)
                .animation(levelSpring(), level);
        });
    }
};

struct BrightnessExpanded {
    BrightnessMonitor& monitor;
    island::SliderDragState& sliders;

    ui::View body() const {
        // The closure outlives this struct, so it takes pointers to the monitor and the drag
        // state, both of which must outlive the activity.
        BrightnessMonitor* target = &monitor;
        island::SliderDragState* drag = &sliders;
        return observing<Level>(monitor.brightness, [target, drag](const Level& level) {
            using namespace ui;
            std::vector<View> rows{Text(app::L("Ekran parlaklığı"))
                                       .font(11)
                                       .foregroundColor(Color::white.opacity(0.6))};
            // With no known level the column holds the title alone, as a slider would have no
            // position to show.
            if (level)
                rows.push_back(
                    View(island::GlassSlider("brightness-alert", *level, Color::white, *drag, true,
                                             [target](double v) { target->set(v); }))
                        .id("brightness-alert")
                        .animation(levelSpring(), level));
            return sliderColumn(std::move(rows));
        });
    }
};

}  // namespace

island::IslandActivity BrightnessIsland::activity(BrightnessMonitor& monitor,
                                                  island::SliderDragState& sliders,
                                                  platform::Workspace& workspace) {
    return sliderActivity({.id = "brightness",
                           .icon = BrightnessIcon{monitor},
                           .value = BrightnessValue{monitor},
                           .expanded = BrightnessExpanded{monitor, sliders},
                           .settingsURL = kDisplaySettings},
                          workspace);
}

std::string BrightnessIsland::symbol(std::optional<double> level) {
    // An unknown level gets the bright symbol, and so does exactly 0.5. The raw level is compared,
    // not the rounded one: 0.496 reads as 50 per cent but still has the dim sun.
    return level && *level < 0.5 ? "sun.min.fill" : "sun.max.fill";
}

// Halves round away from zero: 0.125 shows 13 per cent.
std::string BrightnessIsland::valueText(std::optional<double> level) {
    // A dash keeps an unknown level apart from a real 0 per cent.
    if (!level) return "—";
    return app::Fmt::percent(std::lround(*level * 100));
}

}  // namespace devices
