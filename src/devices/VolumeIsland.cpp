/*
 * Builds the volume activity from three small views and picks the symbol for an output. Each view
 * wraps its drawing in `observing`, so a published `output` redraws icon, value and slider from
 * the same reading. Control runs the other way through the expanded row: the slider calls
 * `setVolume` on the monitor, and the value it publishes comes back to the views.
 */
#include "devices/VolumeIsland.h"

#include <any>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>

#include "app/Fmt.h"
#include "app/L10n.h"
#include "devices/Observing.h"
#include "devices/SliderActivity.h"
#include "island/GlassSlider.h"
#include "rt/Text.h"
#include "rt/VisibleText.h"
#include "ui/core/State.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Symbols.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace devices {

namespace {

using Output = VolumeMonitor::Output;
using OutputKind = VolumeMonitor::DeviceKind;

constexpr const char* kSoundSettings =
    "x-apple.systempreferences:com.apple.Sound-Settings.extension";

ui::Animation outputSpring() {
    return ui::Animation::spring(0.5, 0.85);
}

// The first symbol the system has, else a speaker that every system has.
std::string firstAvailable(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (ui::symbolExists(name)) return name;
    return "speaker.wave.2.fill";
}

// The search is case-sensitive, so `text` must already be in lower case, as `symbol` makes it, and
// `part` must be written that way.
bool outputNameContains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Fixes the observed value to the monitor's `output`; a change to its device list alone redraws
// nothing here.
ui::View observing(const VolumeMonitor& monitor, std::function<ui::View(const Output&)> body) {
    return devices::observing(monitor.output, std::move(body));
}

ui::Color tint(const Output& output) {
    return output.muted ? ui::Color::red : ui::Color::white;
}

// This view and the two below hold the monitor by reference, and copies of them share it.
struct VolumeIcon {
    const VolumeMonitor& monitor;

    ui::View body() const {
        return observing(monitor, [](const Output& output) {
            return ui::Image(VolumeIsland::symbol(output))
                .font(13, ui::FontWeight::semibold)
                .foregroundColor(tint(output))
                .contentTransition(ui::ContentTransition::symbolReplace())
                .frame(ui::FlexFrameOptions{.minWidth = 22, .alignment = ui::Alignment::leading});
        });
    }
};

struct VolumeValue {
    const VolumeMonitor& monitor;

    // Halves round away from zero: 0.125 shows 13 per cent.
    static std::string text(const Output& output) {
        // Mute is tested first, so a muted output shows the word even when its volume is known.
        if (output.muted) return app::L("Sessiz");
        // No volume means that the device gave none, which is different from zero; zero goes on to
        // show as a percentage.
        if (!output.volume) return "—";
        return app::Fmt::percent(std::lround(double(*output.volume) * 100));
    }

    ui::View body() const {
        return observing(monitor, [](const Output& output) {
            return sliderValue(text(output), tint(output)).animation(outputSpring(), output);
        });
    }
};

struct VolumeExpanded {
    VolumeMonitor& monitor;
    island::SliderDragState& sliders;

    ui::View body() const {
        // The closure runs again at later redraws, when this view value may be gone, so it takes
        // pointers to the monitor and the drag state instead of capturing `this`.
        VolumeMonitor* target = &monitor;
        island::SliderDragState* drag = &sliders;
        return observing(monitor, [target, drag](const Output& output) {
            using namespace ui;
            const Color secondary = Color::white.opacity(0.6);
            // The slider appears only when a volume could be read; otherwise a line of text says
            // that the level cannot be set. While muted, the slider keeps its position and is only
            // dimmed, and dragging it above zero also unmutes, through `setVolume`.
            View control =
                output.volume
                    ? View(island::GlassSlider(
                               "volume-alert", double(*output.volume),
                               output.muted ? Color::white.opacity(0.35) : Color::white, *drag,
                               true, [target](double v) { target->setVolume(float(v)); }))
                          .id("volume-alert")
                          .animation(outputSpring(), output)
                    : Text(app::L("Bu cihazda ses düzeyi ayarlanamıyor"))
                          .font(11)
                          .foregroundColor(secondary);
            // The name comes from the device and may hold characters that change the text
            // direction; they are made visible before it is drawn. One line keeps a long name from
            // pushing the slider down.
            return sliderColumn(
                {Text(rt::revealingBidiControls(output.name)).font(11).foregroundColor(secondary).lineLimit(1),
                 control});
        });
    }
};

}  // namespace

island::IslandActivity VolumeIsland::activity(VolumeMonitor& monitor,
                                              island::SliderDragState& sliders,
                                              platform::Workspace& workspace) {
    return sliderActivity({.id = "volume",
                           .icon = VolumeIcon{monitor},
                           .value = VolumeValue{monitor},
                           .expanded = VolumeExpanded{monitor, sliders},
                           .settingsURL = kSoundSettings},
                          workspace);
}

// Decides in the order mute, kind of device, level. Headphones at 0.2 therefore show the same
// symbol as at 0.9, and only speakers and unrecognised outputs reach the level steps at the end.
std::string VolumeIsland::symbol(const VolumeMonitor::Output& output) {
    if (output.muted) return "speaker.slash.fill";
    const std::string name = rt::lowercased(output.name);
    switch (output.kind) {
        case OutputKind::headphones:
            return "headphones";
        case OutputKind::airpods:
            // "max" before "pro": a name with both takes the "max" list.
            if (outputNameContains(name, "max"))
                return firstAvailable({"airpods.max", "airpodsmax", "headphones"});
            if (outputNameContains(name, "pro"))
                return firstAvailable({"airpods.pro", "airpodspro", "airpods", "headphones"});
            return firstAvailable({"airpods", "headphones"});
        // Bluetooth does not tell a speaker from headphones, so the name decides, in English or
        // Turkish; a name with neither word counts as headphones.
        case OutputKind::bluetooth:
            return outputNameContains(name, "speaker") || outputNameContains(name, "hoparlör") ? "hifispeaker.fill"
                                                                           : "headphones";
        case OutputKind::display:
            return "tv";
        case OutputKind::airplay:
            return "airplayaudio";
        case OutputKind::speakers:
        case OutputKind::other:
            break;
    }
    // An unknown level takes the full symbol. Otherwise the bounds belong to the step above: 0.33
    // shows one wave, 0.34 two and 0.67 three, while only exact zero shows none.
    if (!output.volume) return "speaker.wave.3.fill";
    if (*output.volume == 0) return "speaker.fill";
    if (*output.volume < 0.34f) return "speaker.wave.1.fill";
    if (*output.volume < 0.67f) return "speaker.wave.2.fill";
    return "speaker.wave.3.fill";
}

}  // namespace devices
