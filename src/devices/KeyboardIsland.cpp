/*
 * Assembles two island activities, one for the keyboard's input source and one for its backlight.
 * `base` fills in what they have in common, and small view structs supply the compact, minimal and
 * expanded forms. Each of these views observes one published value of the monitor and builds its
 * content from the value it is handed. The backlight slider also works in the other direction and
 * passes its position to the monitor. The views and actions keep references, so the monitor, the
 * drag state and the workspace must outlive the activities.
 */
#include "devices/KeyboardIsland.h"

#include <cmath>

#include "app/Fmt.h"
#include "app/L10n.h"
#include "devices/Observing.h"
#include "island/GlassSlider.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace devices {

namespace {

using Source = std::optional<InputSource>;
using Level = std::optional<double>;

constexpr const char* kKeyboardSettings =
    "x-apple.systempreferences:com.apple.Keyboard-Settings.extension";

// Shared by the label, the percentage and the slider, so that they move alike.
ui::Animation spring() {
    return ui::Animation::spring(0.5, 0.85);
}

// Draws the general keyboard symbol when there is no source or the source has no icon. A template
// icon is a mere shape and takes the white set below; any other icon keeps its own colours.
ui::View iconFor(const Source& source, double size) {
    ui::Image image("keyboard");
    if (source && source->icon)
        image = source->icon->image.renderingMode(source->icon->isTemplate
                                                      ? ui::ImageRenderingMode::template_
                                                      : ui::ImageRenderingMode::original);
    return image.resizable().scaledToFit().frame(size, size).foregroundColor(ui::Color::white);
}

struct InputSourceIcon {
    const KeyboardMonitor& monitor;
    double size;

    ui::View body() const {
        // Copied to a local so that the closure holds the number and not a pointer to this struct,
        // which may be gone when the value changes.
        double edge = size;
        return observing<Source>(monitor.inputSource,
                                 [edge](const Source& source) { return iconFor(source, edge); });
    }
};

// The short label serves two places: the trailing view uses the default size, and the minimal view
// passes 11 to fit its smaller space.
struct InputSourceShort {
    const KeyboardMonitor& monitor;
    double fontSize = 14;

    ui::View body() const {
        double font = fontSize;
        // The animation is tied to `source`, so a switch of the input source animates while a
        // redraw with the same source does not.
        return observing<Source>(monitor.inputSource, [font](const Source& source) {
            return ui::Text(source ? source->shortLabel : "—")
                .font(font, ui::FontWeight::bold, ui::FontDesign::rounded)
                .foregroundColor(ui::Color::white)
                .contentTransition(ui::ContentTransition::interpolate())
                .animation(spring(), source);
        });
    }
};

struct InputSourceExpanded {
    const KeyboardMonitor& monitor;

    ui::View body() const {
        return observing<Source>(monitor.inputSource, [](const Source& source) {
            using namespace ui;
            // The icon is 22 points inside a 34-point tile, which leaves 6 points on each side.
            View icon =
                iconFor(source, 22)
                    .frame(34, 34)
                    .background(ShapeStyle(Color::white.opacity(0.12)), RoundedRectangle(9));
            View labels = VStack({.alignment = HorizontalAlignment::leading, .spacing = 1},
                                 {Text(source ? source->name : "—")
                                      .font(13, FontWeight::semibold)
                                      .foregroundColor(Color::white)
                                      .lineLimit(1),
                                  Text(app::L("Klavye dili"))
                                      .font(11)
                                      .foregroundColor(Color::white.opacity(0.6))
                                      .lineLimit(1)});
            return HStack({.alignment = VerticalAlignment::center, .spacing = 10},
                          {icon, labels, Spacer()});
        });
    }
};

// Shows the level as one of two symbols. The minimum width and the leading alignment keep the
// symbol's left edge in place when one replaces the other.
struct BacklightIcon {
    const KeyboardMonitor& monitor;

    ui::View body() const {
        return observing<Level>(monitor.backlight, [](const Level& level) {
            return ui::Image(KeyboardIsland::backlightSymbol(level))
                .font(13, ui::FontWeight::semibold)
                .foregroundColor(ui::Color::white)
                .contentTransition(ui::ContentTransition::symbolReplace())
                .frame(ui::FlexFrameOptions{.minWidth = 22, .alignment = ui::Alignment::leading});
        });
    }
};

// Digits of equal width keep the text from shifting sideways while the level changes.
struct BacklightValue {
    const KeyboardMonitor& monitor;

    ui::View body() const {
        return observing<Level>(monitor.backlight, [](const Level& level) {
            return ui::Text(KeyboardIsland::backlightText(level))
                .font(14, ui::FontWeight::semibold, ui::FontDesign::rounded)
                .monospacedDigit()
                .foregroundColor(ui::Color::white)
                .contentTransition(ui::ContentTransition::numericText(false))
                .animation(spring(), level);
        });
    }
};

struct BacklightExpanded {
    KeyboardMonitor& monitor;
    island::SliderDragState& sliders;

    ui::View body() const {
        // Pointers to the long-lived objects are captured, not `this`, because the closures
        // outlast this view value.
        KeyboardMonitor* target = &monitor;
        island::SliderDragState* drag = &sliders;
        return observing<Level>(monitor.backlight, [target, drag](const Level& level) {
            using namespace ui;
            std::vector<View> rows{
                Text(app::L("Klavye ışığı")).font(11).foregroundColor(Color::white.opacity(0.6))};
            // Without a level there is nothing a slider could show, so the caption stands alone.
            // The slider appears with the first level that is published.
            if (level)
                rows.push_back(
                    View(island::GlassSlider("keyboard-backlight", *level, Color::white, *drag,
                                             true, [target](double v) { target->setBacklight(v); }))
                        .id("keyboard-backlight")
                        .animation(spring(), level));
            return VStack({.alignment = HorizontalAlignment::leading, .spacing = 4},
                          std::move(rows))
                .frame(FlexFrameOptions{.maxWidth = inf, .alignment = Alignment::leading});
        });
    }
};

// Common settings of both activities; the callers add the views and the height. A click opens the
// keyboard settings, and the action holds the workspace by reference.
island::IslandActivity base(const char* id, int priority, platform::Workspace& workspace) {
    island::IslandActivity activity;
    activity.id = id;
    activity.priority = priority;
    activity.action = [&workspace] { workspace.openURL(kKeyboardSettings); };
    activity.indicator = std::nullopt;
    activity.showsLeadingWhenExpanded = true;
    activity.bubbleOnLeading = false;
    return activity;
}

}  // namespace

island::IslandActivity KeyboardIsland::inputActivity(KeyboardMonitor& monitor,
                                                     platform::Workspace& workspace) {
    // The priority of 50 sets this activity apart from the backlight one, which has 0.
    auto activity = base("input-source", 50, workspace);
    activity.leading = InputSourceIcon{monitor, 16};
    activity.trailing = InputSourceShort{monitor};
    activity.minimal = InputSourceShort{monitor, 11};
    activity.expanded = InputSourceExpanded{monitor};
    activity.expandedHeight = 46;
    return activity;
}

island::IslandActivity KeyboardIsland::backlightActivity(KeyboardMonitor& monitor,
                                                         island::SliderDragState& sliders,
                                                         platform::Workspace& workspace) {
    auto activity = base("keyboard-backlight", 0, workspace);
    activity.leading = BacklightIcon{monitor};
    activity.trailing = BacklightValue{monitor};
    // Reuses the compact icon at 0.85 of its size, so both forms follow the same symbol rule.
    activity.minimal = ui::View(BacklightIcon{monitor}).scaleEffect(0.85);
    // The one view here that gets the monitor without `const`, because its slider sets the
    // backlight.
    activity.expanded = BacklightExpanded{monitor, sliders};
    activity.expandedHeight = 34;
    return activity;
}

std::string KeyboardIsland::backlightSymbol(std::optional<double> level) {
    // An unknown level takes the bright symbol, as does exactly 0.5; 0.49 takes the dim one. The
    // test for a value must come first, since it guards the access after it.
    return level && *level < 0.5 ? "light.min" : "light.max";
}

// Halves round away from zero: 0.425 shows 43 per cent.
std::string KeyboardIsland::backlightText(std::optional<double> level) {
    // An unknown level shows a dash, which keeps it apart from a backlight that is off and shows 0
    // per cent.
    if (!level) return "—";
    return app::Fmt::percent(std::lround(*level * 100));
}

}  // namespace devices
