/*
 * Builds one row of compact sliders for screen brightness, keyboard light and sound volume. The
 * row observes the device monitors and is built again from their current values when one of them
 * publishes a change. A drag goes the other way, through the slider's callback into the monitor's
 * setter, so the row keeps no level of its own. The sliders share one drag state, and the ids
 * passed to them tell them apart.
 */
#include "quicksettings/QuickSliders.h"

#include "app/L10n.h"
#include "devices/BrightnessIsland.h"
#include "devices/BrightnessMonitor.h"
#include "devices/KeyboardMonitor.h"
#include "devices/Observing.h"
#include "devices/VolumeIsland.h"
#include "devices/VolumeMonitor.h"
#include "island/GlassSlider.h"
#include "ui/controls/Button.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/motion/Animation.h"
#include "ui/stacks/Stack.h"

namespace quicksettings {

using namespace ui;

namespace {

// The fixed frame keeps the slider beside it from shifting when a level change swaps in a symbol
// of another width.
View icon(const std::string& symbol, Color tint) {
    return Image(symbol)
        .font(11, FontWeight::semibold)
        .foregroundColor(tint)
        .contentTransition(ContentTransition::symbolReplace())
        .frame(18, 22);
}

// An empty `tap` leaves the icon as a plain picture; otherwise it becomes a button. The icon's id
// derives from the row's: "quick-volume" gives "quick-volume-icon".
View slider(const std::string& symbol, Color tint, const std::string& help, const char* id,
            std::optional<double> value, std::function<void(double)> onChange,
            std::function<void()> tap, island::SliderDragState& drag) {
    View glyph = icon(symbol, tint);
    if (tap) glyph = Button(glyph, std::move(tap)).buttonStyle(ButtonStyle::plain);
    return HStack({.alignment = VerticalAlignment::center, .spacing = 6},
                  {glyph.help(help).id(std::string(id) + "-icon"),
                   View(island::GlassSlider(id, value, Color::white, drag, true, std::move(onChange)))
                       .animation(Animation::spring(0.5, 0.85), EquatableValue(value))})
        .frame(FlexFrameOptions{.maxWidth = inf})
        .id(id);
}

}  // namespace

View QuickSliders::body() const {
    // The closures below copy these pointers instead of capturing `this`, so the monitors and the
    // drag state must outlive the view returned here.
    devices::BrightnessMonitor* b = &brightness;
    devices::KeyboardMonitor* k = &keyboard;
    devices::VolumeMonitor* v = &volume;
    island::SliderDragState* d = &drag;
    // A published value read in the closure below needs its publisher in this list, or the row
    // would go stale when that value alone changes.
    const auto changes = rt::merge<rt::Unit>(
        {b->brightness.objectWillChange(), k->backlight.objectWillChange(),
         k->backlightBlocked.objectWillChange(), v->output.objectWillChange()});
    View strip = devices::observing(changes, [b, k, v, d] {
        std::vector<View> parts;
        // Tests whether a level exists, not its size: at 0.0 the slider still shows.
        if (const auto level = b->brightness.value()) {
            parts.push_back(slider(brightnessSymbol(*level), devices::BrightnessIsland::tint,
                                   app::L("Ekran parlaklığı"), "quick-brightness", level,
                                   [b](double x) { b->set(x); }, nullptr, *d));
        }
        // Blocked wins over a known level. A tap clears the flag, whose publisher is merged above,
        // so the next build can reach the slider branch.
        if (*k->backlightBlocked) {
            parts.push_back(
                Button(HStack({.alignment = VerticalAlignment::center, .spacing = 6},
                              {icon("light.min", Color::white.opacity(0.4)),
                               Text(app::L("Ortam aydınlık"))
                                   .font(10)
                                   .foregroundColor(Color::white.opacity(0.5))
                                   .lineLimit(1)
                                   .minimumScaleFactor(0.8),
                               Spacer(0)})
                           .frame(FlexFrameOptions{.maxWidth = inf})
                           .contentShape(Rectangle()),
                       [k] { k->backlightBlocked = false; })
                    .buttonStyle(ButtonStyle::plain)
                    .help(app::L("Ortam aydınlıkken macOS klavye ışığını kapalı tutar. Yeniden "
                                 "denemek için tıkla."))
                    .id("quick-backlight-blocked"));
        } else if (const auto level = k->backlight.value()) {
            parts.push_back(slider(backlightSymbol(*level), Color::white, app::L("Klavye ışığı"),
                                   "quick-backlight", level, [k](double x) { k->setBacklight(x); },
                                   nullptr, *d));
        }
        // Unlike the other two, this slider is added even without a level, which keeps its mute
        // button reachable. The tap uses the mute state captured at build time: built while muted,
        // it calls setMuted(false), matching the help text shown.
        const auto output = v->output.value();
        std::optional<double> volumeLevel;
        if (output.volume) volumeLevel = double(*output.volume);
        const bool muted = output.muted;
        parts.push_back(slider(devices::VolumeIsland::symbol(output), Color::white,
                               muted ? app::L("Sesi aç") : app::L("Sesi kapat"), "quick-volume",
                               volumeLevel, [v](double x) { v->setVolume(float(x)); },
                               [v, muted] { v->setMuted(!muted); }, *d));
        return HStack({.alignment = VerticalAlignment::center, .spacing = 14}, std::move(parts))
            .frame(FrameOptions{.height = 22});
    });
    return strip.onAppear([k] { k->refreshBacklight(); });
}

}  // namespace quicksettings
